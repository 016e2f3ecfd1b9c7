/*
 * Turns the checks, order and widths of the sheet's lists into preset options and back again, and
 * keeps such options as files in the preset folder. Saving reads the live lists through
 * currentExportOptionsWithName and hands the archived result to writePresetFile; picking or
 * importing a preset ends in applyPreset, which sets the filters first and the columns second. The
 * pop-up and m_presets share one index, so both are refilled together by loadPresets, and the
 * Update and Remove buttons must be refreshed after the current index changes. Questions and file
 * panels answer through callbacks, which check that the sheet still exists before touching it.
 */
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"
#include "Reports/ZNReportSheet.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

namespace zn {

QString ZNAdvancedGenericExportWindowController::presetFolder() const
{
    return znUserPresetFolder(m_presetFolder);
}

// Refills m_presets and the pop-up in the same order, so a pop-up index is also an index into
// m_presets. It leaves the choice of the current entry and the state of the buttons to the caller.
// References into m_presets do not survive this call.
void ZNAdvancedGenericExportWindowController::loadPresets()
{
    const QString folder = presetFolder();
    // An empty folder is reported, but loading goes on, so the pop-up still gets whatever the
    // loader returns for it.
    if (folder.isEmpty())
        alert(tr("Failed to load application support directory"), tr("Export presets cannot be kept."));
    m_presets = ZNAdvancedGenericExportPresets::loadPresets(folder);
    // Clearing and refilling moves the pop-up's current index; blocking its signals keeps those
    // passing values from being taken for a choice.
    QSignalBlocker blocker(m_presetPopUp);
    m_presetPopUp->clear();
    for (const ZNAdvancedGenericExportPresetItem& item : m_presets)
        m_presetPopUp->addItem(item.name);
}

// Takes a snapshot of the lists as they stand now. The full lists are stored beside the chosen
// parts, so that applyFilters can later tell an entry that was unchecked from one that did not
// exist when the preset was saved.
ZNAdvancedGenericExportOptions
ZNAdvancedGenericExportWindowController::currentExportOptionsWithName(const QString& name) const
{
    ZNAdvancedGenericExportOptions options;
    options.name = name;
    // Counts checked items only, because the preview has columns just for shown kinds: with the
    // first and third items checked and the second not, their widths come from preview columns 0
    // and 1.
    int shown = 0;
    for (int i = 0; i < m_columns->count(); ++i) {
        const QListWidgetItem* item = m_columns->item(i);
        ZNFilmedLineColumnType kind = kindOf(*item);
        if (item->checkState() == Qt::Checked) {
            // The pixel width is divided by 7.5, so a column 150 pixels wide is stored as 20.
            kind.desiredWidth = m_preview->columnWidth(shown++) / 7.5;
            options.selected.push_back(kind);
            // Only shown columns add to usedLanguages; a language found just in hidden columns
            // will not make applyPreset ask about it.
            if (kind.languageCode && !options.usedLanguages.contains(*kind.languageCode))
                options.usedLanguages.append(*kind.languageCode);
        }
        // Hidden kinds go into the order too, so they return to their places when the preset is
        // applied. This runs after the width is set, so a shown kind carries the same width in
        // both lists.
        options.order.push_back(kind);
    }
    for (int i = 0; i < m_languages->count(); ++i) {
        options.allLanguages.append(m_languages->item(i)->data(kCodeRole).toString());
        if (m_languages->item(i)->checkState() == Qt::Checked)
            options.filteredLanguages.append(m_languages->item(i)->data(kCodeRole).toString());
    }
    for (int i = 0; i < m_characters->count(); ++i) {
        options.allCharacters.append(m_characters->item(i)->text());
        if (m_characters->item(i)->checkState() == Qt::Checked)
            options.filteredCharacters.append(m_characters->item(i)->text());
    }
    return options;
}

// Makes the entry current and applies it to the sheet; an index outside m_presets changes nothing.
// An entry stands for everything checked, for options kept in the user defaults, or for options it
// carries itself.
void ZNAdvancedGenericExportWindowController::selectPreset(int index)
{
    if (index < 0 || std::size_t(index) >= m_presets.size())
        return;
    {
        QSignalBlocker blocker(m_presetPopUp);
        m_presetPopUp->setCurrentIndex(index);
    }
    updatePresetButtons();
    const ZNAdvancedGenericExportPresetItem& item = m_presets[std::size_t(index)];
    if (item.selectAll) {
        // Blocked signals turn many check changes into one rebuild of the columns and one update
        // of the rows, done below once both lists are final.
        QSignalBlocker languages(m_languages);
        QSignalBlocker characters(m_characters);
        for (QListWidget* list : {m_languages, m_characters})
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
        rebuildColumns();
        updateExportRows();
        return;
    }
    std::optional<ZNAdvancedGenericExportOptions> options = item.preset;
    // These options are read at the moment of choice, not when the list was loaded, so they
    // reflect the latest stored value. If nothing is stored or it cannot be decoded, the lists
    // stay as they are, though the pop-up already shows this entry.
    if (item.fromUserDefaults) {
        const QByteArray stored = defaults().dataForKey(ZNAdvancedGenericExportPresets::kLastUsedKey);
        if (stored.isEmpty())
            return;
        Expected<ZNAdvancedGenericExportOptions> read = ZNAdvancedGenericExportOptions::fromArchivedData(stored);
        if (!read)
            return;
        options = *read;
    }
    if (options)
        applyPreset(*options);
}

void ZNAdvancedGenericExportWindowController::applyFilters(const ZNAdvancedGenericExportOptions& options)
{
    const auto apply = [](QListWidget* list, const QStringList& all, const QStringList& filtered, bool byCode) {
        if (QSet<QString>(all.cbegin(), all.cend()) == QSet<QString>(filtered.cbegin(), filtered.cend()))
            return;
        // Entries unknown to the preset keep their check. With all = A, B, C and filtered = A, a
        // project holding A, B, D ends with A checked, B unchecked and D untouched. The uncheck
        // comes first, so a key in both lists ends up checked.
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            const QString key = byCode ? item->data(kCodeRole).toString() : item->text();
            if (all.contains(key))
                item->setCheckState(Qt::Unchecked);
            if (filtered.contains(key))
                item->setCheckState(Qt::Checked);
        }
    };
    {
        QSignalBlocker languages(m_languages);
        QSignalBlocker characters(m_characters);
        apply(m_languages, options.allLanguages, options.filteredLanguages, true);
        apply(m_characters, options.allCharacters, options.filteredCharacters, false);
    }
    // The column list has to be rebuilt for the new languages before applyColumns runs, since that
    // function reorders the entries it finds there.
    rebuildColumns();
    updateExportRows();
}

// Positions come from order alone and visibility from shown alone; the sequence of shown has no
// effect. Kinds the column list doesn't offer are skipped.
void ZNAdvancedGenericExportWindowController::applyColumns(const std::vector<ZNFilmedLineColumnType>& order,
                                                           const std::vector<ZNFilmedLineColumnType>& shown)
{
    // The language counts only for localisable kinds, and widths are not compared, so a kind
    // matches whatever width it was saved with.
    const auto same = [](const ZNFilmedLineColumnType& a, const ZNFilmedLineColumnType& b) {
        return a.type == b.type && (!a.isLocalisable() || a.languageCode == b.languageCode);
    };
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> current = columnEntries();
    std::vector<std::pair<ZNFilmedLineColumnType, bool>> reordered;
    for (const ZNFilmedLineColumnType& wanted : order) {
        const auto found =
            std::find_if(current.begin(), current.end(), [&](const auto& entry) { return same(entry.first, wanted); });
        // Moving the entry out of current means a kind repeated in order is placed once, and what
        // remains at the end is exactly what order didn't name.
        if (found != current.end()) {
            reordered.push_back(*found);
            current.erase(found);
        }
    }
    // Current entries A, B, C, D with order C, X, A become C, A, B, D: X has no match, and the
    // unnamed B and D follow in their old sequence.
    reordered.insert(reordered.end(), current.begin(), current.end());
    for (auto& entry : reordered)
        entry.second = std::any_of(shown.cbegin(), shown.cend(), [&](const auto& k) { return same(k, entry.first); });
    setColumnEntries(reordered);
}

// Applies the options at once when the project has every language used by the preset's shown
// columns, checked or not; a preset using no language passes as well. Otherwise nothing changes
// until the question is answered.
void ZNAdvancedGenericExportWindowController::applyPreset(const ZNAdvancedGenericExportOptions& options)
{
    QStringList projectCodes;
    for (int i = 0; i < m_languages->count(); ++i)
        projectCodes.append(m_languages->item(i)->data(kCodeRole).toString());
    const bool complete = std::all_of(options.usedLanguages.cbegin(), options.usedLanguages.cend(),
                                      [&](const QString& code) { return projectCodes.contains(code); });
    if (complete) {
        applyFilters(options);
        applyColumns(options.order, options.selected);
        return;
    }
    qCInfo(lcReports) << "Missing languages";
    AlertRequest request;
    request.title = tr("Missing language(s)");
    request.message = tr("The project doesn't have all the languages in the preset.");
    request.buttons = {tr("Use project languages"), tr("Ignore missing languages"), tr("Cancel")};
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    // The options and codes are captured by value, because the caller's options may be gone by the
    // time the answer arrives. Button numbers follow request.buttons: 0 uses the project's
    // languages, 1 ignores the missing ones, 2 cancels.
    AlertService::instance().ask(request, this, [self, options, projectCodes](AlertResponse response) {
        if (!self || response.button == 2)
            return;
        self->applyFilters(options);
        std::vector<ZNFilmedLineColumnType> shown = options.selected;
        if (response.button == 0) {
            // Each language kind, at its first place, stands for every project language.
            std::vector<ZNFilmedLineColumnType> expanded;
            // Keyed by type without language, so each type is expanded once. In a project with en
            // and fr, a type shown for en and de becomes that type for en and fr; the second
            // mention adds nothing.
            QSet<quint64> done;
            for (const ZNFilmedLineColumnType& kind : shown) {
                if (!kind.isLocalisable()) {
                    expanded.push_back(kind);
                } else if (!done.contains(kind.type)) {
                    done.insert(kind.type);
                    for (const QString& code : projectCodes)
                        expanded.push_back({kind.type, code, kind.desiredWidth});
                }
            }
            shown = expanded;
        }
        // With button 1 the kinds of missing languages are still in shown, but they match no entry
        // of the column list and so drop out here.
        self->applyColumns(options.order, shown);
    });
}

bool ZNAdvancedGenericExportWindowController::addNewPreset(const QString& name)
{
    const QString folder = presetFolder();
    if (folder.isEmpty()) {
        alert(tr("Failed to save preset"), tr("The folder of export presets could not be made."));
        return false;
    }
    // The path is made from the folder and the current time, not from the name, so the name
    // needn't be usable as a file name.
    const QString path = ZNAdvancedGenericExportPresets::freePresetPath(folder, QDateTime::currentDateTime());
    if (!writePresetFile(path, name, tr("Failed to save preset")))
        return false;
    loadPresets();
    // Picking the last entry relies on the loader listing the newly written file last.
    selectPreset(int(m_presets.size()) - 1);
    return true;
}

// Acts only on an editable entry that has a file; otherwise it returns without a change.
// Afterwards the first entry is not just made current but applied, which replaces the sheet's
// current choices.
void ZNAdvancedGenericExportWindowController::removeSelectedPreset()
{
    const int index = m_presetPopUp->currentIndex();
    if (index < 0 || std::size_t(index) >= m_presets.size())
        return;
    const ZNAdvancedGenericExportPresetItem& item = m_presets[std::size_t(index)];
    if (!item.canEdit || item.filepath.isEmpty())
        return;
    // The item refers into m_presets, so its path must be used before loadPresets replaces that
    // list.
    QFile::remove(item.filepath);
    loadPresets();
    selectPreset(0);
}

bool ZNAdvancedGenericExportWindowController::updateSelectedPreset()
{
    const int index = m_presetPopUp->currentIndex();
    if (index < 0 || std::size_t(index) >= m_presets.size()) {
        qCInfo(lcReports) << "No preset item";
        return false;
    }
    // A copy, unlike in removeSelectedPreset, because the path is needed again after loadPresets
    // has replaced the list.
    const ZNAdvancedGenericExportPresetItem item = m_presets[std::size_t(index)];
    if (!item.canEdit || item.filepath.isEmpty()) {
        qCInfo(lcReports) << "No filepath";
        return false;
    }
    if (!writePresetFile(item.filepath, item.name, tr("Failed to update preset")))
        return false;
    loadPresets();
    // The file keeps its place in the list; the sheet already shows its options.
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        if (m_presets[i].filepath == item.filepath) {
            // Found again by path rather than by the old index. Setting the index directly,
            // without selectPreset, avoids applying options that were just read from the sheet.
            const QSignalBlocker blocker(m_presetPopUp);
            m_presetPopUp->setCurrentIndex(int(i));
        }
    updatePresetButtons();
    return true;
}

void ZNAdvancedGenericExportWindowController::exportPreset()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    request.suggestedName =
        QStringLiteral("AdvancedExportPreset.%1").arg(QLatin1String(ZNAdvancedGenericExportPresets::kExtension));
    request.nameFilters = {tr("Export presets (*.%1)").arg(QLatin1String(ZNAdvancedGenericExportPresets::kExtension))};
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    // An empty path means no file was chosen. The options are read when the answer arrives, not
    // when the panel is requested.
    FileDialogService::instance().save(request, this, [self](const QString& path) {
        if (!self || path.isEmpty())
            return;
        // Only the last suffix is removed, so a file called "my.set" plus the preset extension
        // gives the name "my.set".
        self->writePresetFile(path, QFileInfo(path).completeBaseName(), tr("Failed to export preset"));
    });
}

void ZNAdvancedGenericExportWindowController::importPreset()
{
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    znImportPresetFile(*this, m_document.data(),
                       tr("Export presets (*.%1)").arg(QLatin1String(ZNAdvancedGenericExportPresets::kExtension)),
                       [self](const QByteArray& bytes, const QString& path) {
                           Expected<ZNAdvancedGenericExportOptions> options =
                               ZNAdvancedGenericExportOptions::fromArchivedData(bytes);
                           // Returns false only when the bytes can't be decoded; a sheet closed in
                           // the meantime still counts as success, with nothing applied.
                           if (!options) {
                               qCWarning(lcReports)
                                   << "Failed to decode export preset" << path << options.error().message;
                               return false;
                           }
                           if (self)
                               self->applyPreset(*options);
                           return true;
                       });
}

// Stores the sheet's current state, so callers must not change the lists before calling it. On
// failure it returns false before the alert appears, since alert waits for a later turn of the
// main queue.
bool ZNAdvancedGenericExportWindowController::writePresetFile(const QString& path, const QString& name,
                                                              const QString& failureTitle)
{
    ZNError error;
    if (znWriteReportFile(path, currentExportOptionsWithName(name).archivedData(), &error))
        return true;
    qCWarning(lcReports) << "Failed to write preset file..." << error.message;
    alert(failureTitle, error.message);
    return false;
}

void ZNAdvancedGenericExportWindowController::updatePresetButtons()
{
    // The index is -1 when the pop-up is empty, so it is checked before m_presets is read. The
    // conditions match those in updateSelectedPreset and removeSelectedPreset and should change
    // together with them.
    const int index = m_presetPopUp->currentIndex();
    const bool editable = index >= 0 && std::size_t(index) < m_presets.size() &&
                          m_presets[std::size_t(index)].canEdit && !m_presets[std::size_t(index)].filepath.isEmpty();
    m_updatePresetButton->setEnabled(editable);
    m_removePresetButton->setEnabled(editable);
}

// The texts are captured by value because the caller has returned by the time they are shown. If
// the sheet or its document is gone by then, the message is dropped.
void ZNAdvancedGenericExportWindowController::alert(const QString& title, const QString& message)
{
    // Answers of panels arrive inside their callbacks; the alert follows once they are done.
    QPointer<ZNAdvancedGenericExportWindowController> self(this);
    mainQueue().nextTurn([self, title, message] {
        if (self && self->m_document)
            self->m_document->sheets().showAlertMessageInformativeMessage(title, message);
    });
}

} // namespace zn
