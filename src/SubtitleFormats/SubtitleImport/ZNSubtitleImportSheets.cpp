/*
 * Builds the option dialogs shown before a timed-text import and turns what the user settles there
 * into a configured import task. The shared base owns the common widgets, the stored preferences
 * and the metadata, while each subclass inserts its own frame-rate row and decides which rate the
 * project may adopt. Metadata is stored first and prepare() then refreshes the widgets from it, so
 * a later setMetadata() call overwrites edits made in the dialog. frameRateToAdopt() and
 * configure() read the widgets directly, so the dialog must still exist when they are called.
 */
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNImportedFrameRate.h"
#include "ScriptFormats/ZNOptionSheetParts.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleFormats/ZNSubtitleSheetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

// Leaves the fields without the stored preferences: a subclass constructor calls prepare() once
// its own row exists.
ZNTimedTextImportOptionsSheet::ZNTimedTextImportOptionsSheet(UserDefaults& defaults, ZNTimedTextProjectState project,
                                                             const char* name, const QString& title,
                                                             QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults), m_project(std::move(project))
{
    makeOptionSheet(this, name, title);
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    m_language = makeLanguageMenu(this, m_project.defaultLanguageCode);
    m_form->addRow(tr("Language:"), m_language);
    m_character = makeSheetField(this, "characterName", QString());
    m_form->addRow(tr("Character of lines without one:"), m_character);
    layout->addLayout(m_form);
    m_adopt =
        addOptionSheetBox(this, layout, tr("Change the project's frame rate to the file's"), "adoptFramerate", true);
    QDialogButtonBox* buttons = addOptionSheetButtons(this, layout, tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNTimedTextImportOptionsSheet::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNTimedTextImportOptionsSheet::cancelImport);
}

// Loads language, character name and tick afresh. The fallback values are registered ahead of the
// reads below, so that a first run with nothing stored has something to show.
void ZNTimedTextImportOptionsSheet::prepareCommon()
{
    m_defaults.registerDefaults(
        {{kZNSubtitleImportChangeFramerateKey, true}, {kZNSubRipCharacterNameKey, QStringLiteral("No Name")}});
    // An empty code, which is what an unknown STL language leaves, falls back to the project's
    // language.
    const QString code = m_metadata && !m_metadata->originalLanguageCode.isEmpty() ? m_metadata->originalLanguageCode
                                                                                   : m_project.defaultLanguageCode;
    // MatchFixedString ignores case, so "EN" finds "en". A code the menu lacks gives -1, which the
    // next line turns into the first entry.
    const int index = m_language->findData(code, Qt::UserRole, Qt::MatchFixedString);
    m_language->setCurrentIndex(std::max(index, 0));
    m_character->setText(m_defaults.stringForKey(kZNSubRipCharacterNameKey));
    m_adopt->setChecked(m_defaults.boolForKey(kZNSubtitleImportChangeFramerateKey));
}

void ZNTimedTextImportOptionsSheet::setMetadataFields(std::optional<ZNSubtitleMetadata> metadata)
{
    m_metadata = std::move(metadata);
}

// Hiding the box leaves its tick as it is, so the tick alone does not say that a rate is to be
// adopted; hasDifferentFramerate() has to be tested too.
void ZNTimedTextImportOptionsSheet::setFramerateFields(const QString& name, bool different)
{
    m_framerateName = name;
    m_hasDifferentFramerate = different;
    m_adopt->setVisible(different);
}

QString ZNTimedTextImportOptionsSheet::selectedLanguageCode() const
{
    return m_language->currentIndex() >= 0 ? m_language->currentData().toString() : QString();
}

QString ZNTimedTextImportOptionsSheet::nameOfDefaultCharacter() const
{
    return m_character->text();
}
bool ZNTimedTextImportOptionsSheet::shouldChangeProjectFramerate() const
{
    return m_adopt->isChecked();
}

// Preferences are written only here, so cancelling leaves the stored ones as they were. The tick
// is stored even while the box is hidden.
void ZNTimedTextImportOptionsSheet::confirmImport()
{
    m_defaults.setBool(kZNSubtitleImportChangeFramerateKey, shouldChangeProjectFramerate());
    m_defaults.setObject(kZNSubRipCharacterNameKey, nameOfDefaultCharacter());
    m_defaults.sync();
    done(1);
}

ZNTTMLImportOptionsWindowController::ZNTTMLImportOptionsWindowController(UserDefaults& defaults,
                                                                         ZNTimedTextProjectState project,
                                                                         QWidget* sheetOwner)
    : ZNTimedTextImportOptionsSheet(defaults, std::move(project), "ZNTTMLImportOptionsWindowController",
                                    tr("Import Timed Text"), sheetOwner)
{
    m_rate = new QLabel(this);
    m_rate->setObjectName(QStringLiteral("framerate"));
    // Row 0 is the language; the character name moves down to row 2.
    form()->insertRow(1, tr("Frame rate of the file:"), m_rate);
    prepare();
}

// The rate is settled while the argument is still intact, since storing it moves it away, and
// prepare() comes last because it takes the language from the stored copy. Example: a 29.97 file
// silent on drop frame in a 29.97 drop-frame project gets dropFrame = true, so the two count alike
// and the box is hidden.
void ZNTTMLImportOptionsWindowController::setMetadata(ZNSubtitleMetadata metadata)
{
    const ZNFramesPerSecondOption& own = project().frameRate;
    const bool fileRate = metadata.framerate > 0.0f;
    // A file at the project's rate that says nothing of drop frame counts as the project does:
    // taking it as non-drop would relabel every frame of a drop-frame project.
    if (fileRate && !metadata.dropFrameGiven && own.dropFrames() &&
        ZNImportedFrameRate::countAlike(ZNFramesPerSecondOption::fpsOptionWithFrameRate(metadata.framerate, true), own))
        metadata.dropFrame = true;
    // Has to follow the adjustment above, because the option carries the drop-frame flag.
    const ZNFramesPerSecondOption option = metadata.framesPerSecondOption();
    // A rate the file does not give is the project's own.
    const QString name = fileRate ? option.name() : own.name();
    setFramerateFields(name, fileRate && !ZNImportedFrameRate::countAlike(option, own));
    m_rate->setText(name);
    setMetadataFields(std::move(metadata));
    prepare();
}

void ZNTTMLImportOptionsWindowController::prepare()
{
    prepareCommon();
}

// A difference is recorded only for a file rate above 0, so the conversion below is not handed a
// missing rate.
std::optional<ZNFramesPerSecondOption> ZNTTMLImportOptionsWindowController::frameRateToAdopt() const
{
    if (!hasDifferentFramerate() || !shouldChangeProjectFramerate() || !metadata())
        return std::nullopt;
    // Off the list too (50, 59.94): the rate the sheet names is the one taken.
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(ZNImportedFrameRate::namedValue(metadata()->framerate),
                                                           metadata()->dropFrame);
}

void ZNTTMLImportOptionsWindowController::configure(ZNTTMLImportTask& task) const
{
    task.setFileURL(importFileURL());
    // This is the sheet's copy, in which dropFrame may already have been matched to the project.
    if (metadata())
        task.setMetadata(*metadata());
    task.setDefaultCharacterName(nameOfDefaultCharacter());
    task.setDefaultLanguageCode(selectedLanguageCode());
}

ZNSTLImportOptionsWindowController::ZNSTLImportOptionsWindowController(UserDefaults& defaults,
                                                                       ZNTimedTextProjectState project,
                                                                       QWidget* sheetOwner)
    : ZNTimedTextImportOptionsSheet(defaults, std::move(project), "ZNSTLImportOptionsWindowController",
                                    tr("Import EBU STL"), sheetOwner)
{
    // m_options and the menu run parallel: the selected index of the menu looks up the rate in the
    // list, so whatever is added to one must be added to the other at the same position.
    m_options = ZNFramesPerSecondOption::possibleFpsOptions();
    // A project off the list (50, 59.94) finds its own rate too: choosing it keeps the project's.
    if (!m_options.contains(this->project().frameRate))
        m_options.append(this->project().frameRate);
    m_rates = new QComboBox(this);
    m_rates->setObjectName(QStringLiteral("framerate"));
    for (const ZNFramesPerSecondOption& option : m_options)
        m_rates->addItem(option.name());
    form()->insertRow(1, tr("Frame rate of the file:"), m_rates);
    // Connected after the menu is filled, because adding the first item to an empty combo box
    // already changes the current index.
    connect(m_rates, &QComboBox::currentIndexChanged, this, [this] { checkFramerate(); });
    setMetadata(std::nullopt);
}

// Alters only a file rate over 1000 beside a picture rate over 1001. STL30 beside 29.97 becomes
// 30000/1001, about 29.97. STL25 would become 25000/1001, about 24.975, which is not a known rate,
// so 25 stands.
ZNFramesPerSecondOption ZNSTLImportOptionsWindowController::fileFramerate(const ZNSubtitleMetadata& metadata,
                                                                          const ZNFramesPerSecondOption& picture)
{
    const ZNFramesPerSecondOption own = metadata.framesPerSecondOption();
    const std::optional<ZNExactFrameRate> fileRate = znExactFrameRateOf(own.frameRate());
    const std::optional<ZNExactFrameRate> pictureRate = znExactFrameRateOf(picture.frameRate());
    if (!fileRate || fileRate->denominator != 1000 || !pictureRate || pictureRate->denominator != 1001)
        return own;
    // 24, 30, 48 and 60 have one; 25 and 50 have none.
    const std::optional<ZNExactFrameRate> ntsc = znExactFrameRateOf(double(fileRate->numerator) / 1001.0);
    if (!ntsc || ntsc->denominator != 1001)
        return own;
    // Drop frame only beside a picture counted 29.97 so: 59.94 has no drop-frame count.
    const bool drop = ntsc->nominal == 30 && picture.frameRateCloseEnoughTo(29.97f) && picture.dropFrames();
    // STL24 beside a 29.97 drop-frame picture arrives here as 23.976 with drop false, since its
    // nominal rate is 24.
    return ZNFramesPerSecondOption::fpsOptionWithFrameRate(ZNImportedFrameRate::namedValue(ntsc->framesPerSecond()),
                                                           drop);
}

// Guards against a menu choice that would misnumber the file's frames. For an STL30 file, choosing
// 29.97 keeps 29.97, as both label 30 frames a second; choosing 23.976 labels 24, so the file is
// read at its own 29.97 instead.
ZNFramesPerSecondOption ZNSTLImportOptionsWindowController::readingFramerate() const
{
    const ZNFramesPerSecondOption chosen = selectedFramerate();
    if (!metadata())
        return chosen;
    const ZNFramesPerSecondOption own = fileFramerate(*metadata(), chosen);
    return znLabelsPerSecond(chosen.frameRate()) == znLabelsPerSecond(own.frameRate()) ? chosen : own;
}

void ZNSTLImportOptionsWindowController::setMetadata(std::optional<ZNSubtitleMetadata> metadata)
{
    setMetadataFields(std::move(metadata));
    prepare();
}

void ZNSTLImportOptionsWindowController::prepare()
{
    prepareCommon();
    const ZNFramesPerSecondOption rate =
        metadata() ? fileFramerate(*metadata(), project().frameRate) : project().frameRate;
    // A general block of another rate than 25 or 30 (STL50.01) is read at that rate.
    if (!m_options.contains(rate)) {
        // A rate added for one file stays in the menu if metadata of another file is set later.
        m_options.append(rate);
        m_rates->addItem(rate.name());
    }
    m_rates->setCurrentIndex(int(m_options.indexOf(rate)));
    // Called explicitly because setCurrentIndex() sends no signal when the index is already the
    // right one, and the name and the box would then stay stale.
    checkFramerate();
}

qint64 ZNSTLImportOptionsWindowController::indexOfSelectedFramerate() const
{
    return m_rates->currentIndex();
}

// An index outside the list, such as -1 for no selection, yields the project's rate, which then
// counts as no difference.
ZNFramesPerSecondOption ZNSTLImportOptionsWindowController::selectedFramerate() const
{
    const qint64 index = indexOfSelectedFramerate();
    return index >= 0 && index < m_options.size() ? m_options.at(qsizetype(index)) : project().frameRate;
}

// Runs on menu changes as well as from prepare(), so the adoption box comes and goes as the user
// moves between rates.
void ZNSTLImportOptionsWindowController::checkFramerate()
{
    setFramerateFields(selectedFramerate().name(), selectedFramerate() != project().frameRate);
}

// Adopts the menu's rate, not readingFramerate(). With an STL25 file in a 25 project, choosing
// 29.97 moves the project to 29.97 while the file is still read at 25.
std::optional<ZNFramesPerSecondOption> ZNSTLImportOptionsWindowController::frameRateToAdopt() const
{
    if (!hasDifferentFramerate() || !shouldChangeProjectFramerate())
        return std::nullopt;
    return selectedFramerate();
}

void ZNSTLImportOptionsWindowController::configure(ZNSTLImportTask& task) const
{
    task.setFileURL(importFileURL());
    // Handed over even when empty, so the task can tell that the general block was not read.
    task.setMetadata(metadata());
    task.setFileFramerate(readingFramerate());
    // The language the sheet shows is the one the lines go into.
    task.setDefaultLanguageCode(selectedLanguageCode());
    task.setDefaultCharacterName(nameOfDefaultCharacter());
}

} // namespace zn
