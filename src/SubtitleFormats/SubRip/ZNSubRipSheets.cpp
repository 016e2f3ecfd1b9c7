/*
 * Backs the two option sheets shown before a SubRip import and a SubRip export. Each constructor
 * builds its widgets, connects them and then fills them from the user defaults. From then on the
 * widgets hold the choices: the getters read them live, and configure copies them into a task
 * without going through the defaults. Confirming writes the choices back and ends the dialog with
 * 1, while cancelling ends it with 0 and stores nothing. Both sheets use the same key for the row
 * prefix, so a prefix confirmed in one appears in the other, whereas each has its own key for
 * joining lines.
 */
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"

#include "Models/ZNCharacter.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNOptionSheetParts.h"
#include "SubtitleFormats/SubRip/ZNSubRipExportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/ZNSubtitleSheetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

// Keeps a reference to the defaults, which must therefore outlive the dialog. The project language
// is kept too, as the fallback for a language menu with nothing selected.
ZNSubRipImportOptionsWindowController::ZNSubRipImportOptionsWindowController(UserDefaults& defaults,
                                                                             const QString& projectLanguageCode,
                                                                             QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults), m_projectLanguageCode(projectLanguageCode)
{
    makeOptionSheet(this, "ZNSubRipImportOptionsWindowController", tr("Import SubRip"));
    auto* layout = new QVBoxLayout(this);
    m_detect = addOptionSheetBox(this, layout, tr("Detect the language"), "detectLanguage", true);
    auto* form = new QFormLayout;
    m_language = makeLanguageMenu(this, projectLanguageCode);
    form->addRow(tr("Language:"), m_language);
    layout->addLayout(form);
    m_generateCharacter = addOptionSheetBox(this, layout, tr("Give the lines a character"), "generateCharacter", true);
    m_characterName = makeSheetField(this, "characterName", QString());
    layout->addWidget(m_characterName);
    m_combine = addOptionSheetBox(this, layout, tr("Join the rows of a subtitle into one line"), "combineLines", false);
    m_removePrefix = addOptionSheetBox(this, layout, tr("Remove this prefix from each row:"), "removePrefix", true);
    m_prefix = makeSheetField(this, "prefix", QString());
    layout->addWidget(m_prefix);
    // The menu works opposite to its box: a language can be picked just while detection is off,
    // hence the lambda where the two connections below pass the state straight on.
    connect(m_detect, &QCheckBox::toggled, m_language, [this](bool on) { m_language->setEnabled(!on); });
    connect(m_generateCharacter, &QCheckBox::toggled, m_characterName, &QWidget::setEnabled);
    connect(m_removePrefix, &QCheckBox::toggled, m_prefix, &QWidget::setEnabled);
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNSubRipImportOptionsWindowController::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNSubRipImportOptionsWindowController::cancelImport);
    // Has to come last, since it writes to every field made above and relies on the connections
    // for later toggles.
    prepare();
}

void ZNSubRipImportOptionsWindowController::prepare()
{
    // Registered before the reads below, so that a key the user has never stored still gives a
    // sensible first value.
    m_defaults.registerDefaults({{kZNSubRipDetectLanguageKey, true},
                                 {kZNSubRipGenerateCharacterKey, true},
                                 {kZNSubRipCombineLinesKey, false},
                                 {kZNSubRipCharacterNameKey, QStringLiteral("No Name")},
                                 {kZNSubRipRemovePrefixKey, true},
                                 {kZNSubRipPrefixKey, QStringLiteral("- ")}});
    m_detect->setChecked(m_defaults.boolForKey(kZNSubRipDetectLanguageKey));
    // Set by hand because toggled is emitted only when a box changes state. If the stored value
    // equals the state the box already has, setChecked emits nothing and the menu would keep its
    // old enabled state. The name and prefix fields below need the same.
    m_language->setEnabled(!m_detect->isChecked());
    m_generateCharacter->setChecked(m_defaults.boolForKey(kZNSubRipGenerateCharacterKey));
    m_characterName->setText(m_defaults.stringForKey(kZNSubRipCharacterNameKey));
    m_characterName->setEnabled(m_generateCharacter->isChecked());
    m_combine->setChecked(m_defaults.boolForKey(kZNSubRipCombineLinesKey));
    m_removePrefix->setChecked(m_defaults.boolForKey(kZNSubRipRemovePrefixKey));
    m_prefix->setText(m_defaults.stringForKey(kZNSubRipPrefixKey));
    m_prefix->setEnabled(m_removePrefix->isChecked());
}

bool ZNSubRipImportOptionsWindowController::shouldAutoDetectLanguage() const
{
    return m_detect->isChecked();
}
bool ZNSubRipImportOptionsWindowController::shouldGenerateCharacter() const
{
    return m_generateCharacter->isChecked();
}
bool ZNSubRipImportOptionsWindowController::shouldCombineMultipleLines() const
{
    return m_combine->isChecked();
}
bool ZNSubRipImportOptionsWindowController::shouldRemovePrefixForMultipleLines() const
{
    return m_removePrefix->isChecked();
}
QString ZNSubRipImportOptionsWindowController::defaultCharacterName() const
{
    return m_characterName->text();
}
QString ZNSubRipImportOptionsWindowController::prefixForMultipleLines() const
{
    return m_prefix->text();
}

QString ZNSubRipImportOptionsWindowController::selectedLanguageCode() const
{
    // The index is -1 when the menu has no current entry; the project's language then stands in,
    // so the caller doesn't get an empty code from missing data.
    return m_language->currentIndex() >= 0 ? m_language->currentData().toString() : m_projectLanguageCode;
}

void ZNSubRipImportOptionsWindowController::configure(ZNSubRipImportTask& task) const
{
    // The sheet asks whether to join rows and the task whether to split them, so the answer is
    // negated: a ticked box means one filmed line per cue.
    task.setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(!shouldCombineMultipleLines());
    // With the box off, or a name of nothing but spaces, the setter is not called and the task
    // keeps the name it has, "No Name" on a fresh one.
    const QString name = defaultCharacterName().trimmed();
    if (shouldGenerateCharacter() && !name.isEmpty())
        task.setDefaultCharacterName(name);
    task.setShouldDetectLanguage(shouldAutoDetectLanguage());
    // While detecting, the menu's disabled choice is not passed on: no code makes the task fall
    // back to the project's default language.
    task.setDefaultLanguageCode(shouldAutoDetectLanguage() ? std::nullopt
                                                           : std::optional<QString>(selectedLanguageCode()));
    // The prefix is passed untrimmed, because its spaces count: with "- " the blank after the dash
    // belongs to what is removed.
    task.setShouldRemovePrefixForMultipleLines(shouldRemovePrefixForMultipleLines());
    if (shouldRemovePrefixForMultipleLines())
        task.setPrefixForMultipleLines(prefixForMultipleLines());
}

// The chosen language is not stored, so a new sheet starts from the project's language again.
void ZNSubRipImportOptionsWindowController::confirmImport()
{
    m_defaults.setBool(kZNSubRipDetectLanguageKey, shouldAutoDetectLanguage());
    m_defaults.setBool(kZNSubRipGenerateCharacterKey, shouldGenerateCharacter());
    m_defaults.setBool(kZNSubRipCombineLinesKey, shouldCombineMultipleLines());
    m_defaults.setBool(kZNSubRipRemovePrefixKey, shouldRemovePrefixForMultipleLines());
    m_defaults.setObject(kZNSubRipPrefixKey, prefixForMultipleLines());
    // A blank name leaves the stored one alone, so the next sheet offers the last real name; "
    // Anna " is stored as "Anna". The prefix above is stored even when empty.
    if (const QString name = defaultCharacterName().trimmed(); !name.isEmpty())
        m_defaults.setObject(kZNSubRipCharacterNameKey, name);
    m_defaults.sync();
    done(1);
}

// The vector holds plain pointers that the sheet does not own; the characters must stay alive as
// long as the sheet can be asked for its selection.
ZNSubtitlingOptionsWindowController::ZNSubtitlingOptionsWindowController(UserDefaults& defaults,
                                                                         std::vector<ZNCharacter*> allCharacters,
                                                                         bool showAllCharacters, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults), m_allCharacters(std::move(allCharacters)),
      m_showAllCharacters(showAllCharacters)
{
    makeOptionSheet(this, "ZNSubtitlingOptionsWindowController", tr("Export SubRip"));
    auto* layout = new QVBoxLayout(this);
    m_characters = new ZNCharacterSelectionTableViewController(this);
    m_characters->setDelegate(this);
    layout->addWidget(m_characters, 1);
    auto* form = new QFormLayout;
    // Both time fields share these limits, which also apply to stored values: 75 would show as
    // 60.00 and 0.128 as 0.13, and confirming then stores the shown value.
    auto seconds = [this](const char* name) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0.0, 60.0);
        box->setDecimals(2);
        box->setSingleStep(0.1);
        box->setSuffix(tr(" s"));
        return box;
    };
    m_minimum = seconds("minimumDuration");
    form->addRow(tr("Shortest subtitle:"), m_minimum);
    m_within = seconds("combineWithin");
    form->addRow(tr("Join lines within:"), m_within);
    layout->addLayout(form);
    m_combine = addOptionSheetBox(this, layout, tr("Join lines that overlap"), "combineLines", true);
    m_addPrefix = addOptionSheetBox(this, layout, tr("Begin each joined line with:"), "addPrefix", true);
    m_prefix = makeSheetField(this, "prefix", QString());
    layout->addWidget(m_prefix);
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Export"));
    // Looked up by object name, so the button must keep the name "confirm". The selection handler
    // uses this pointer unchecked.
    m_exportButton = buttons->findChild<QPushButton*>(QStringLiteral("confirm"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNSubtitlingOptionsWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNSubtitlingOptionsWindowController::cancelExport);
    loadFromDefaults();
    // Must follow the lookup of the export button, which this call enables or disables.
    udpateCharacterTable();
}

void ZNSubtitlingOptionsWindowController::loadFromDefaults()
{
    m_defaults.registerDefaults({{kZNSubRipMinimumDurationKey, 0.5},
                                 {kZNSubRipCombineExportKey, true},
                                 {kZNSubRipCombineWithinKey, 1.0},
                                 {kZNSubRipAddPrefixKey, true},
                                 {kZNSubRipPrefixKey, QStringLiteral("- ")}});
    m_minimum->setValue(m_defaults.doubleForKey(kZNSubRipMinimumDurationKey));
    m_within->setValue(m_defaults.doubleForKey(kZNSubRipCombineWithinKey));
    m_combine->setChecked(m_defaults.boolForKey(kZNSubRipCombineExportKey));
    m_addPrefix->setChecked(m_defaults.boolForKey(kZNSubRipAddPrefixKey));
    m_prefix->setText(m_defaults.stringForKey(kZNSubRipPrefixKey));
}

void ZNSubtitlingOptionsWindowController::udpateCharacterTable()
{
    // Runs parallel to m_allCharacters, one flag per character in the same order. An unset filter
    // counts as not ticked: without showAllCharacters, filters of true, false and unset give true,
    // false, false.
    std::vector<bool> ticked;
    for (const ZNCharacter* character : m_allCharacters)
        ticked.push_back(m_showAllCharacters || character->isFiltered().value_or(false));
    m_characters->setCharactersWithSelectionList(m_allCharacters, ticked);
    // Called directly so that the button matches the first selection whether or not filling the
    // table reports a change.
    characterSelectionTableViewControllerSelectionDidChange(m_characters);
}

void ZNSubtitlingOptionsWindowController::characterSelectionTableViewControllerSelectionDidChange(
    ZNCharacterSelectionTableViewController*)
{
    // Disabling the button is what keeps an empty selection from being exported; confirmExport
    // does not check again.
    const bool any = !exportingCharacters().empty();
    m_exportButton->setEnabled(any);
    m_exportButton->setToolTip(any ? tr("Export") : tr("Can't export when no characters selected."));
}

std::vector<ZNCharacter*> ZNSubtitlingOptionsWindowController::exportingCharacters() const
{
    return m_characters->selectedCharacters();
}

bool ZNSubtitlingOptionsWindowController::shouldExportAllCharacters() const
{
    // Comparing sizes is enough as long as the selection is a subset of m_allCharacters without
    // repeats: 3 of 3 means all. With no characters at all, 0 equals 0 and the answer is true.
    return exportingCharacters().size() == m_allCharacters.size();
}

double ZNSubtitlingOptionsWindowController::subtitleMinimumDuration() const
{
    return m_minimum->value();
}
double ZNSubtitlingOptionsWindowController::combineSubtitlesWithin() const
{
    return m_within->value();
}
bool ZNSubtitlingOptionsWindowController::shouldCombineMultipleLines() const
{
    return m_combine->isChecked();
}
bool ZNSubtitlingOptionsWindowController::shouldAddPrefixForMultipleLines() const
{
    return m_addPrefix->isChecked();
}
QString ZNSubtitlingOptionsWindowController::prefixForMultipleLines() const
{
    return m_prefix->text();
}

void ZNSubtitlingOptionsWindowController::configure(ZNSubRipExportTask& task) const
{
    task.setNeedsToCombineLines(shouldCombineMultipleLines());
    // Passed on even when joining is off; the flag set above tells the task whether joining is
    // wanted.
    task.setCombiningTime(combineSubtitlesWithin());
    task.setMinimumDuration(subtitleMinimumDuration());
    std::vector<ObjectId> ids;
    // The task is given object ids instead of the model pointers, so it does not depend on the
    // sheet's character objects.
    for (const ZNCharacter* character : exportingCharacters())
        ids.push_back(character->objectId());
    task.setExportingCharacterObjectIDs(std::move(ids));
    const QString prefix = prefixForMultipleLines();
    // An unticked box and an empty field both become no prefix. The text is not trimmed, so a
    // single space still counts as one.
    task.setPrefixForCombinedLines(
        shouldAddPrefixForMultipleLines() && !prefix.isEmpty() ? std::optional<QString>(prefix) : std::nullopt);
}

// The ticked characters are not stored; a new sheet works them out again from its arguments and
// the filter.
void ZNSubtitlingOptionsWindowController::confirmExport()
{
    m_defaults.setBool(kZNSubRipAddPrefixKey, shouldAddPrefixForMultipleLines());
    m_defaults.setBool(kZNSubRipCombineExportKey, shouldCombineMultipleLines());
    m_defaults.setObject(kZNSubRipCombineWithinKey, combineSubtitlesWithin());
    m_defaults.setObject(kZNSubRipMinimumDurationKey, subtitleMinimumDuration());
    m_defaults.setObject(kZNSubRipPrefixKey, prefixForMultipleLines());
    m_defaults.sync();
    done(1);
}

} // namespace zn
