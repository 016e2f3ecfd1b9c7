/*
 * Provides the two option dialogs shown before a TTAL import or export, and copies the chosen
 * options into the task. Settings that should last between uses live in the user defaults, which
 * both dialogs register before reading them. The export dialog must be given its languages through
 * prepareWithLanguageList() before its choices mean anything, as its combo boxes are addressed by
 * index into lists filled there. Confirming stores the settings and closes the dialog with 1; the
 * caller then uses configure() to set up the task.
 */
#include "SubtitleFormats/NETFLIX/ZNTTALSheets.h"

#include "Models/ZNLanguage.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNOptionSheetParts.h"
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/ZNSubtitleSheetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace zn {

namespace {

// Called by both constructors before they read a setting. The placeholder has no control in either
// dialog, so its value comes from the defaults alone.
void registerTTALDefaults(UserDefaults& defaults)
{
    defaults.registerDefaults({{kZNTTALMapOnScreenToNoteKey, false},
                               {kZNTTALLastScriptTypeKey, QStringLiteral("DUB_SCRIPT")},
                               {kZNTTALExportOriginalLanguageKey, false},
                               {kZNTTALEmptyStringPlaceholderKey, QStringLiteral("*")}});
}

} // namespace

ZNTTALImportSettingsSheet::ZNTTALImportSettingsSheet(UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults)
{
    makeOptionSheet(this, "ZNTTALImportSettingsSheet", tr("Import TTAL"));
    registerTTALDefaults(m_defaults);
    auto* layout = new QVBoxLayout(this);
    m_onScreenToNote = addOptionSheetBox(this, layout, tr("Also make the on-screen texts line notes"), "onScreenToNote",
                                         m_defaults.boolForKey(kZNTTALMapOnScreenToNoteKey));
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNTTALImportSettingsSheet::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNTTALImportSettingsSheet::cancelImport);
}

bool ZNTTALImportSettingsSheet::shouldMapOnScreenToNote() const
{
    return m_onScreenToNote->isChecked();
}

// Event keys are tied to the filmed line, not the spoken one. The export dialog makes the same
// choice, and the two must agree for a re-imported file to find its lines.
void ZNTTALImportSettingsSheet::configure(ZNTTALImportTask& task) const
{
    task.setShouldMapOnScreenToNote(shouldMapOnScreenToNote());
    task.setShouldMapEventKeyToSpokenLine(false);
}

// The choice is stored only on confirming, so a cancelled dialog leaves the setting as it was.
void ZNTTALImportSettingsSheet::confirmImport()
{
    m_defaults.setBool(kZNTTALMapOnScreenToNoteKey, shouldMapOnScreenToNote());
    m_defaults.sync();
    done(1);
}

// Builds the controls but leaves both language boxes empty; only the script types are known at
// this point.
ZNTTALExportSettingsSheet::ZNTTALExportSettingsSheet(UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults)
{
    makeOptionSheet(this, "ZNTTALExportSettingsSheet", tr("Export TTAL"));
    registerTTALDefaults(m_defaults);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    form->addRow(tr("Language:"), m_language);
    m_original = new QComboBox(this);
    m_original->setObjectName(QStringLiteral("originalLanguage"));
    form->addRow(tr("Original language:"), m_original);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("scriptType"));
    m_type->addItems(possibleScriptTypes());
    form->addRow(tr("Script type:"), m_type);
    layout->addLayout(form);
    m_includeOriginal = addOptionSheetBox(this, layout, tr("Write the original language"), "includeOriginal",
                                          m_defaults.boolForKey(kZNTTALExportOriginalLanguageKey));
    // Stored as soon as it is toggled, because isValid() and configure() read the stored setting
    // and not the box. The setting therefore also changes when the dialog is cancelled afterwards.
    connect(m_includeOriginal, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(kZNTTALExportOriginalLanguageKey, on); });
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNTTALExportSettingsSheet::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNTTALExportSettingsSheet::cancelExport);
}

// The order matters: the combo box is filled from this list, and selectedScriptType() uses the
// box's index to read from it again.
QStringList ZNTTALExportSettingsSheet::possibleScriptTypes()
{
    return {
        QStringLiteral("DUB_SCRIPT"),        QStringLiteral("DIALOG_LIST"), QStringLiteral("AUDIO_DESCRIPTION_SCRIPT"),
        QStringLiteral("LANGUAGE_TEMPLATE"), QStringLiteral("SUBTITLE"),    QStringLiteral("CLOSED_CAPTIONING"),
        QStringLiteral("FORCED_NARRATIVE")};
}

// Fills both language boxes and restores the last choices. m_names, m_codes and the boxes share
// one index, so all of them must be rebuilt together.
void ZNTTALExportSettingsSheet::prepareWithLanguageList(const std::vector<ZNLanguage*>& languages)
{
    m_languages = languages;
    m_names.clear();
    m_codes.clear();
    // −1 means that no English was found. Only the plain code counts, in any letter case: "EN" is
    // accepted, "en-US" is not.
    m_englishIndex = -1;
    qsizetype selected = 0;
    for (qsizetype i = 0; i < qsizetype(languages.size()); ++i) {
        const ZNLanguage* language = languages[std::size_t(i)];
        const QString code = language->code().value_or(QString());
        m_names << QStringLiteral("%1 (%2)").arg(language->name().value_or(QString()), code);
        m_codes << code;
        if (code.toLower() == QLatin1String("en"))
            m_englishIndex = i;
        // If several languages are marked as default, the last one is selected; if none is, the
        // first.
        if (language->isDefault().value_or(false))
            selected = i;
    }
    m_language->clear();
    m_language->addItems(m_names);
    m_original->clear();
    m_original->addItems(m_names);
    m_language->setCurrentIndex(int(selected));
    // With no languages at all, −1 leaves the box without a selection, which configure() then
    // takes as no original language.
    m_original->setCurrentIndex(m_names.isEmpty() ? -1 : 0);
    const QVariant stored = m_defaults.objectForKey(kZNTTALLastScriptTypeKey);
    const QString type = stored.toString().isEmpty() ? QStringLiteral("DIALOG_LIST") : stored.toString();
    // indexOf() gives −1 for a stored type that is no longer in the list; the maximum with 0 turns
    // that into the first entry, DUB_SCRIPT.
    m_type->setCurrentIndex(std::max<int>(int(possibleScriptTypes().indexOf(type)), 0));
    m_includeOriginal->setChecked(m_defaults.boolForKey(kZNTTALExportOriginalLanguageKey));
}

qsizetype ZNTTALExportSettingsSheet::indexOfSelectedLanguage() const
{
    return m_language->currentIndex();
}
void ZNTTALExportSettingsSheet::setIndexOfSelectedLanguage(qsizetype index)
{
    m_language->setCurrentIndex(int(index));
}
qsizetype ZNTTALExportSettingsSheet::indexOfSelectedOriginalLanguage() const
{
    return m_original->currentIndex();
}
void ZNTTALExportSettingsSheet::setIndexOfSelectedOriginalLanguage(qsizetype index)
{
    m_original->setCurrentIndex(int(index));
}
qsizetype ZNTTALExportSettingsSheet::indexOfSelectedScriptType() const
{
    return m_type->currentIndex();
}
void ZNTTALExportSettingsSheet::setIndexOfSelectedScriptType(qsizetype index)
{
    m_type->setCurrentIndex(int(index));
}

// Checks the index, since a combo box reports −1 when nothing is selected, and then falls back to
// DIALOG_LIST.
QString ZNTTALExportSettingsSheet::selectedScriptType() const
{
    const QStringList types = possibleScriptTypes();
    const qsizetype index = indexOfSelectedScriptType();
    return index >= 0 && index < types.size() ? types[index] : QStringLiteral("DIALOG_LIST");
}

bool ZNTTALExportSettingsSheet::shouldIncludeOriginalLanguage() const
{
    return m_includeOriginal->isChecked();
}
void ZNTTALExportSettingsSheet::setShouldIncludeOriginalLanguage(bool on)
{
    m_includeOriginal->setChecked(on);
}

// Only DIALOG_LIST has conditions, tested in this order: English is in the project, the original
// language is to be written, and English is the export language. The first one that fails leaves
// its message in m_validationResult for confirmExport(). A type such as SUBTITLE passes at once.
bool ZNTTALExportSettingsSheet::isValid()
{
    if (selectedScriptType() != QLatin1String("DIALOG_LIST"))
        return true;
    if (!englishExists()) {
        m_validationResult = tr("Cannot export DIALOG_LIST without English language.");
        return false;
    }
    if (!m_defaults.boolForKey(kZNTTALExportOriginalLanguageKey)) {
        m_validationResult = tr("Cannot export DIALOG_LIST without the original language.");
        return false;
    }
    if (indexOfSelectedLanguage() == m_englishIndex)
        return true;
    m_validationResult = tr("To export a Pivot Language Dialogue List (PLDL), the export language must be English "
                            "and the original language should be specified.");
    return false;
}

// Copies the choices into the task. It returns false, with the task unchanged, if no language is
// selected. It does not validate; confirmExport() does that beforehand.
bool ZNTTALExportSettingsSheet::configure(ZNTTALExportTask& task) const
{
    const qsizetype index = indexOfSelectedLanguage();
    if (index < 0 || index >= m_codes.size())
        return false;
    QString code = m_codes[index];
    // The format wants a hyphen, so "pt_BR" is passed on as "pt-BR". Only the local copy is
    // altered; m_codes keeps its form.
    task.setSelectedLanguageCode(code.replace(u'_', u'-'));
    task.setEmptyStringPlaceholder(m_defaults.stringForKey(kZNTTALEmptyStringPlaceholderKey));
    bool includeOriginal = m_defaults.boolForKey(kZNTTALExportOriginalLanguageKey);
    const qsizetype original = indexOfSelectedOriginalLanguage();
    const QString originalCode = original >= 0 && original < m_codes.size() ? m_codes[original] : QString();
    // An original language that is wanted but has no code is dropped, and the export goes on
    // without it.
    if (includeOriginal && originalCode.isEmpty()) {
        qCInfo(lcSubtitleFormats) << "No original language code. Skipping...";
        includeOriginal = false;
    }
    task.setShouldIncludeOriginalLanguage(includeOriginal);
    // The code is passed on only when it is to be written. Without it the task does not recognise
    // a pivot-language list and fills in no transcription texts.
    if (includeOriginal)
        task.setSelectedOriginalLanguageCode(originalCode);
    // Existing keys are kept and only missing ones are created, on the filmed line, so a file
    // exported again can be matched to the earlier one.
    task.setShouldMapEventKeyToSpokenLine(false);
    task.setShouldAllocateNewGUIDForCharacter(false);
    task.setShouldAllocateNewGUIDForLine(false);
    task.setScriptType(selectedScriptType());
    return true;
}

// Stores the script type and closes only if the options are valid. Otherwise the message from
// isValid() is shown and the dialog stays open for a correction.
void ZNTTALExportSettingsSheet::confirmExport()
{
    if (isValid()) {
        m_defaults.setObject(kZNTTALLastScriptTypeKey, selectedScriptType());
        m_defaults.sync();
        done(1);
        return;
    }
    AlertRequest request;
    request.title = tr("Invalid export options");
    request.message = m_validationResult;
    request.buttons = {tr("Close")};
    request.style = AlertRequest::Style::Critical;
    // There is only one button, so the answer carries no information and the callback is empty.
    AlertService::instance().ask(request, this, [](AlertResponse) {});
}

} // namespace zn
