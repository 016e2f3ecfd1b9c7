/*
 * Builds three modal option sheets for script import and character export, with widgets that start
 * from the user defaults. The buttons lead to a confirm or cancel method, which ends the dialog
 * with done(1) or done(0), and the getters read the widgets directly, so they still answer after
 * the sheet has closed. The Final Draft and character sheets write to the defaults only on
 * confirmation. The Detx sheet writes at every toggle, so cancelling it does not take a changed
 * box back.
 */
#include "ScriptFormats/ZNScriptFormatSheets.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNOptionSheetParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNFDXImportOptionsWindowController::ZNFDXImportOptionsWindowController(UserDefaults& defaults,
                                                                       const QString& defaultLanguageCode,
                                                                       QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults), m_fallbackCode(defaultLanguageCode)
{
    makeOptionSheet(this, "ZNFDXImportOptionsWindowController", tr("Import Final Draft"));
    // Has to come before the boolForKey calls below, which set the boxes: with nothing stored,
    // detection and abbreviations start on and actions start off.
    m_defaults.registerDefaults(
        {{kZNFDXDetectLanguageKey, true}, {kZNFDXAbbreviationsKey, true}, {kZNFDXActionsAsLinesKey, false}});
    auto* layout = new QVBoxLayout(this);
    m_detect = addOptionSheetBox(this, layout, tr("Detect the language of the dialogue"), "detectLanguage",
                                 m_defaults.boolForKey(kZNFDXDetectLanguageKey));
    auto* form = new QFormLayout;
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    QList<ZNLanguageTemplate> templates = ZNLanguageTemplate::possibleLanguageTemplates();
    // Equal names fall back to the code, so two templates with the same name still get a fixed
    // order.
    std::stable_sort(templates.begin(), templates.end(), [](const ZNLanguageTemplate& a, const ZNLanguageTemplate& b) {
        const int byName = QString::localeAwareCompare(a.name(), b.name());
        return byName != 0 ? byName < 0 : a.code() < b.code();
    });
    // Row 0, the first name in sorted order, stays selected when no template has the default
    // language's code.
    int selected = 0;
    for (const ZNLanguageTemplate& language : templates) {
        // Compared without regard to case. The count is taken before addItem, so it is the row
        // this language is about to get: with two rows present, count() is 2 and the new row is
        // number 2.
        if (language.code().toLower() == defaultLanguageCode.toLower())
            selected = m_language->count();
        // The code travels as item data, which selectedLanguageCode() reads back; the visible text
        // is only for display.
        m_language->addItem(QStringLiteral("%1 (%2)").arg(language.name(), language.code()), language.code());
    }
    // Without templates the box stays empty and its index remains -1, the case in which
    // selectedLanguageCode() returns the fallback code.
    m_language->setCurrentIndex(selected);
    form->addRow(tr("Language:"), m_language);
    layout->addLayout(form);
    m_abbreviations =
        addOptionSheetBox(this, layout, tr("Map cue extensions such as (V.O.) to the plain character"),
                          "useExistingCharacterForAbbreviations", m_defaults.boolForKey(kZNFDXAbbreviationsKey));
    // confirmImport() does not store this box, so a new sheet ignores what was ticked in an
    // earlier one.
    m_actions = addOptionSheetBox(this, layout, tr("Import actions as lines"), "importActionsAsLines",
                                  m_defaults.boolForKey(kZNFDXActionsAsLinesKey));
    // toggled fires only on a change, so the starting state is set by hand here and the connection
    // below keeps it in step afterwards.
    m_language->setEnabled(!m_detect->isChecked());
    connect(m_detect, &QCheckBox::toggled, m_language, [this](bool on) { m_language->setEnabled(!on); });
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNFDXImportOptionsWindowController::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNFDXImportOptionsWindowController::cancelImport);
}

bool ZNFDXImportOptionsWindowController::shouldAutoDetectLanguage() const
{
    return m_detect->isChecked();
}
bool ZNFDXImportOptionsWindowController::useExistingCharacterForAbbreviations() const
{
    return m_abbreviations->isChecked();
}
bool ZNFDXImportOptionsWindowController::shouldImportFDXActionsAsLines() const
{
    return m_actions->isChecked();
}

QString ZNFDXImportOptionsWindowController::selectedLanguageCode() const
{
    // Gives the selected row's code even while detection is on and the box is disabled, so callers
    // need to ask shouldAutoDetectLanguage() as well.
    return m_language->currentIndex() >= 0 ? m_language->currentData().toString() : m_fallbackCode;
}

void ZNFDXImportOptionsWindowController::confirmImport()
{
    // The actions choice stays with this sheet only.
    m_defaults.setBool(kZNFDXDetectLanguageKey, shouldAutoDetectLanguage());
    m_defaults.setBool(kZNFDXAbbreviationsKey, useExistingCharacterForAbbreviations());
    m_defaults.sync();
    done(1);
}

ZNDetxImportOptionWindowController::ZNDetxImportOptionWindowController(UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner)
{
    makeOptionSheet(this, "ZNDetxImportOptionWindowController", tr("Import Detx"));
    auto* layout = new QVBoxLayout(this);
    const std::pair<const char*, const QString*> boxes[] = {{"loopAsScene", &kZNDetxLoopAsSceneKey},
                                                            {"shotAsScene", &kZNDetxShotAsSceneKey}};
    for (const auto& [name, key] : boxes) {
        // The address of the key tells the two boxes apart when choosing the title. A key with no
        // stored value counts as on; only a stored false starts the box unticked.
        QCheckBox* box = addOptionSheetBox(this, layout,
                                           key == &kZNDetxLoopAsSceneKey ? tr("Start a scene at every loop")
                                                                         : tr("Start a scene at every shot"),
                                           name, !defaults.objectForKey(*key).isValid() || defaults.boolForKey(*key));
        // The lambda copies the key string, because the boxes array is gone once the constructor
        // returns. The defaults are held by reference and must outlive the sheet.
        connect(box, &QCheckBox::toggled, this, [&defaults, key = *key](bool on) { defaults.setBool(key, on); });
    }
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNDetxImportOptionWindowController::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNDetxImportOptionWindowController::cancelImport);
}

ZNCharacterInfoExportFormatSelectWindowController::ZNCharacterInfoExportFormatSelectWindowController(
    UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults)
{
    makeOptionSheet(this, "ZNCharacterInfoExportFormatSelectWindowController", tr("Export Character Information"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("format"));
    m_format->addItems(possibleExportFormats());
    form->addRow(tr("Format:"), m_format);
    layout->addLayout(form);
    // indexOf gives -1 for a missing or unknown format, and max lifts that to 0, so XLSX is
    // selected; a stored "CSV" gives 1.
    setIndexOfSelectedExportFormat(int(std::max<qsizetype>(
        0, possibleExportFormats().indexOf(defaults.stringForKey(kZNCharacterInfoExportFormatKey)))));
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Export"));
    connect(buttons, &QDialogButtonBox::accepted, this,
            &ZNCharacterInfoExportFormatSelectWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this,
            &ZNCharacterInfoExportFormatSelectWindowController::cancelExport);
}

int ZNCharacterInfoExportFormatSelectWindowController::indexOfSelectedExportFormat() const
{
    return m_format->currentIndex();
}

void ZNCharacterInfoExportFormatSelectWindowController::setIndexOfSelectedExportFormat(int index)
{
    // An index outside the list clears the selection, after which selectedFormat() returns an
    // empty string.
    m_format->setCurrentIndex(index);
}

void ZNCharacterInfoExportFormatSelectWindowController::confirmExport()
{
    // Stores the format's name rather than its row, which is what the constructor looks up next
    // time.
    m_defaults.setString(kZNCharacterInfoExportFormatKey, selectedFormat());
    m_defaults.sync();
    done(1);
}

} // namespace zn
