/*
 * Runs the sheet on which the user chooses what part of the project to export, for which
 * characters, and at what size and rate. The range has three modes, whole project, scenes and
 * typed; they meet in the two timecode fields, which validateOptions judges and turns into the
 * state of the Export button. setup has to come first: it supplies the timecode option the
 * validation dereferences, fills the lists and starts in whole project mode. Confirming turns the
 * widgets into a set of options, while cancelling leaves none.
 */
#include "VideoExport/ZNVideoExportOptionsWindowController.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zn {

ZNVideoExportOptionsWindowController::ZNVideoExportOptionsWindowController(QWidget* sheetOwner) : QDialog(sheetOwner)
{
    setObjectName(QStringLiteral("ZNVideoExportOptionsWindowController"));
    setWindowTitle(tr("Export Video"));
    setWindowModality(Qt::WindowModal);

    m_fullProject = new QCheckBox(tr("Export whole project"), this);
    m_sceneRange = new QCheckBox(tr("Scenes"), this);
    m_firstScene = new QComboBox(this);
    m_lastScene = new QComboBox(this);
    m_start = new QLineEdit(this);
    m_end = new QLineEdit(this);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorString"));
    m_characters = new QListWidget(this);
    m_sizes = new QComboBox(this);
    m_rates = new QComboBox(this);
    // Filled once here and not by setup, so a size or rate picked in one showing is still selected
    // in the next. Row numbers match the list indexes fillOptions uses.
    for (const ZNVideoExportResolutionValue& value : ZNVideoExportOption::possibleResolutions())
        m_sizes->addItem(value.description());
    for (const ZNVideoExportFrameOptionValue& value : ZNVideoExportOption::possibleFrameDuartions())
        m_rates->addItem(value.description());

    auto* buttons = new QDialogButtonBox(this);
    m_export = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNVideoExportOptionsWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNVideoExportOptionsWindowController::cancelExport);

    auto* scenes = new QHBoxLayout;
    scenes->addWidget(m_sceneRange);
    scenes->addWidget(m_firstScene, 1);
    scenes->addWidget(new QLabel(QStringLiteral("–"), this));
    scenes->addWidget(m_lastScene, 1);
    auto* form = new QFormLayout;
    form->addRow(m_fullProject);
    form->addRow(scenes);
    form->addRow(tr("Start:"), m_start);
    form->addRow(tr("End:"), m_end);
    form->addRow(m_error);
    form->addRow(tr("Characters:"), m_characters);
    form->addRow(tr("Size:"), m_sizes);
    form->addRow(tr("Frame rate:"), m_rates);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_fullProject, &QCheckBox::toggled, this, [this](bool on) { setExportFullProject(on); });
    connect(m_sceneRange, &QCheckBox::toggled, this, [this](bool on) { setSceneRangeSelected(on); });
    connect(m_firstScene, &QComboBox::currentIndexChanged, this, [this] { sceneRangeChanged(); });
    connect(m_lastScene, &QComboBox::currentIndexChanged, this, [this] { sceneRangeChanged(); });
    // textEdited fires for the user's typing but not for setText, so filling the fields from
    // scenes or the whole project does not switch the sheet to the typed range.
    connect(m_start, &QLineEdit::textEdited, this, [this] { typedRangeEdited(); });
    connect(m_end, &QLineEdit::textEdited, this, [this] { typedRangeEdited(); });
}

ZNVideoExportOptionsWindowController::~ZNVideoExportOptionsWindowController() = default;

void ZNVideoExportOptionsWindowController::setup(ZNProject* project, double actualTimelineEndTime)
{
    m_project = project;
    m_timelineEnd = actualTimelineEndTime;
    m_timecodeOption = project ? project->timeCodeOption() : ZNTimeCodeOption::defaultTimeCodeOption();
    m_options.reset();
    // Clearing the combo boxes and adding their first item can emit currentIndexChanged. The flag
    // makes sceneRangeChanged ignore these signals, which would otherwise read scene choices that
    // are only half filled in.
    m_filling = true;

    // Every character, ticked as the project's character filter shows them.
    m_characters->clear();
    m_characterUUIDs.clear();
    const std::vector<ZNCharacter*> characters = project ? project->sortedCharacters() : std::vector<ZNCharacter*>{};
    const auto filtered = project ? project->indexesOfFilteredCharacters() : std::nullopt;
    const bool all = !filtered || filtered->empty();
    for (ZNCharacter* character : characters) {
        auto* item = new QListWidgetItem(character->name().value_or(QString()), m_characters);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(all || character->isFiltered().value_or(false) ? Qt::Checked : Qt::Unchecked);
        // Kept in step with the list's rows: fillOptions finds a ticked row's UUID by the row
        // number, so a character without one still needs its empty entry.
        m_characterUUIDs.push_back(character->uuid().value_or(QString()));
    }

    m_scenes = project ? project->allSortedScenes() : std::vector<ZNScene*>{};
    m_firstScene->clear();
    m_lastScene->clear();
    for (ZNScene* scene : m_scenes) {
        m_firstScene->addItem(scene->name().value_or(QString()));
        m_lastScene->addItem(scene->name().value_or(QString()));
    }
    m_firstScene->setCurrentIndex(m_scenes.empty() ? -1 : 0);
    m_lastScene->setCurrentIndex(int(m_scenes.size()) - 1);
    m_filling = false;
    // Has to be last, since it writes the timecode fields from the scenes, timeline end and
    // timecode option set above and then validates them.
    setExportFullProject(true);
}

// Falls back to the span from the movie's start to the timeline's end when there are no scenes or
// when they all end by the movie's start. With a movie start of 3600 s, scenes spanning 0 to 3700
// s give 3600 to 3700, while scenes ending at 3500 s give 3600 to the timeline's end.
std::pair<double, double> ZNVideoExportOptionsWindowController::wholeProjectRange() const
{
    const double movieStart = m_project ? m_project->masterStartOffsetTime() : 0.0;
    if (!m_project || m_scenes.empty())
        return {movieStart, m_timelineEnd};
    // The scenes' span, what is written; a scene before the movie's start (an import's scene at
    // 00:00:00:00) has no picture to write.
    const double start = std::max(m_project->projectStart(), movieStart);
    const double end = m_project->projectEnd();
    if (end <= start)
        return {movieStart, m_timelineEnd};
    return {start, end};
}

void ZNVideoExportOptionsWindowController::fillTimecodeTextFieldsWithFullLength()
{
    const auto [start, end] = wholeProjectRange();
    m_start->setText(m_timecodeOption->timeCodeStringFromTimeInterval(start));
    m_end->setText(m_timecodeOption->timeCodeStringFromTimeInterval(end));
    validateOptions();
}

// Judges the text in both fields and sets the two valid flags, the message and whether Export is
// enabled. Start is checked first, so when both fields are wrong the message about the end
// replaces the one about the start. Both limits are inclusive, but start must lie strictly before
// end: 10 s to 10 s is refused.
void ZNVideoExportOptionsWindowController::validateOptions()
{
    const ZNTimeCodeOption& tc = *m_timecodeOption;
    // The limits fall on frames, as typed timecodes do.
    auto onFrame = [&tc](double t) {
        // The round trip through text lands on the frame the timecode names. At 25 frames per
        // second frames are 0.04 s apart, so a timeline end of 10.01 s is replaced by a frame's
        // time, and the limit's own timecode, typed back in, compares equal to it.
        auto parsed = tc.timeCodeStringToTimeInterval(tc.timeCodeStringFromTimeInterval(t));
        return parsed ? *parsed : t;
    };
    const double lo = onFrame(m_project ? m_project->masterStartOffsetTime() : 0.0);
    const double hi = onFrame(m_timelineEnd);
    const QString limits = QStringLiteral("%1~%2").arg(m_project ? m_project->masterStartOffsetTimecode()
                                                                 : tc.timeCodeStringFromTimeInterval(0.0),
                                                       tc.timeCodeStringFromTimeInterval(hi));
    auto parse = [&tc](const QString& text) -> std::optional<double> {
        auto parsed = tc.timeCodeStringToTimeInterval(text);
        // NaN has to be caught here because the range comparisons below are all false for it,
        // which would let it pass as valid.
        if (!parsed || std::isnan(*parsed))
            return std::nullopt;
        return *parsed;
    };
    m_errorString.clear();
    const std::optional<double> start = parse(m_start->text());
    m_startValid = false;
    if (!start)
        m_errorString = QStringLiteral("Invalid Timecode");
    else if (*start < lo || *start > hi)
        m_errorString = QStringLiteral("Start time is out of project (%1)").arg(limits);
    else
        m_startValid = true;

    const std::optional<double> end = parse(m_end->text());
    m_endValid = false;
    if (!end)
        m_errorString = QStringLiteral("Invalid Timecode");
    else if (*end < lo || *end > hi)
        m_errorString = QStringLiteral("End time is out of project (%1)").arg(limits);
    else if (m_startValid && *start >= *end)
        m_errorString = QStringLiteral("End time is same or earlier than start time");
    else
        m_endValid = true;
    // A range that ends before it starts exports nothing; it never becomes the whole project.
    m_canExport = m_startValid && m_endValid;
    applyValidity();
}

void ZNVideoExportOptionsWindowController::applyValidity()
{
    const QString red = QStringLiteral("color: red;");
    m_start->setStyleSheet(m_startValid ? QString() : red);
    m_end->setStyleSheet(m_endValid ? QString() : red);
    m_error->setText(m_errorString);
    m_export->setEnabled(m_canExport);
}

void ZNVideoExportOptionsWindowController::setStartTimecode(const QString& text)
{
    m_start->setText(text);
    validateOptions();
}

void ZNVideoExportOptionsWindowController::setEndTimecode(const QString& text)
{
    m_end->setText(text);
    validateOptions();
}

// Switches between whole project and scenes; the two boxes are set as opposites. Either way the
// timecode fields are rewritten and validated, except when no scene is selected, where the fields
// stay as they were.
void ZNVideoExportOptionsWindowController::setExportFullProject(bool on)
{
    m_exportFullProject = on;
    // Without the blockers, setChecked would emit toggled and call back into this method or
    // setSceneRangeSelected while the switch is half done.
    const QSignalBlocker a(m_fullProject), b(m_sceneRange);
    m_fullProject->setChecked(on);
    m_sceneRange->setChecked(!on);
    m_firstScene->setEnabled(!on);
    m_lastScene->setEnabled(!on);
    if (on)
        fillTimecodeTextFieldsWithFullLength();
    else
        sceneRangeChanged();
}

void ZNVideoExportOptionsWindowController::setSceneRangeSelected(bool on)
{
    if (on) {
        setExportFullProject(false);
        return;
    }
    // Neither the whole project nor scenes: the range is the one in the fields, as it stands.
    useTypedRange();
    validateOptions();
}

// The third mode: both boxes unticked and the scene menus disabled, which leaves the fields as the
// source of the range. fillOptions sees it as not the whole project and parses the text.
void ZNVideoExportOptionsWindowController::useTypedRange()
{
    m_exportFullProject = false;
    const QSignalBlocker a(m_fullProject), b(m_sceneRange);
    m_fullProject->setChecked(false);
    m_sceneRange->setChecked(false);
    m_firstScene->setEnabled(false);
    m_lastScene->setEnabled(false);
}

void ZNVideoExportOptionsWindowController::typedRangeEdited()
{
    // What is exported is what the fields say.
    useTypedRange();
    validateOptions();
}

void ZNVideoExportOptionsWindowController::selectSceneRange(int first, int last)
{
    setExportFullProject(false);
    // Both menus change under the flag so that the new range is worked out once, from the final
    // pair. Otherwise the new first scene would be validated against the old last one.
    m_filling = true;
    m_firstScene->setCurrentIndex(first);
    m_lastScene->setCurrentIndex(last);
    m_filling = false;
    sceneRangeChanged();
}

void ZNVideoExportOptionsWindowController::sceneRangeChanged()
{
    if (m_filling || m_exportFullProject)
        return;
    const int first = m_firstScene->currentIndex();
    const int last = m_lastScene->currentIndex();
    // An index of -1 means a menu has no selection, as when the project has no scenes; the fields
    // and their validity are then left alone.
    if (first < 0 || last < 0 || first >= int(m_scenes.size()) || last >= int(m_scenes.size()))
        return;
    m_start->setText(m_scenes[size_t(first)]->startTimeCode());
    m_end->setText(m_scenes[size_t(last)]->endTimeCode());
    validateOptions();
}

void ZNVideoExportOptionsWindowController::setIndexOfSelectedFramerate(int index)
{
    m_rates->setCurrentIndex(index);
}

void ZNVideoExportOptionsWindowController::setIndexOfSelectedVideoSize(int index)
{
    m_sizes->setCurrentIndex(index);
}

void ZNVideoExportOptionsWindowController::setCharacterTicked(int row, bool ticked)
{
    if (QListWidgetItem* item = m_characters->item(row))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QString ZNVideoExportOptionsWindowController::startTimecode() const
{
    return m_start->text();
}

QString ZNVideoExportOptionsWindowController::endTimecode() const
{
    return m_end->text();
}

int ZNVideoExportOptionsWindowController::indexOfSelectedFramerate() const
{
    return m_rates->currentIndex();
}

int ZNVideoExportOptionsWindowController::indexOfSelectedVideoSize() const
{
    return m_sizes->currentIndex();
}

QStringList ZNVideoExportOptionsWindowController::characterNames() const
{
    QStringList names;
    for (int i = 0; i < m_characters->count(); ++i)
        names << m_characters->item(i)->text();
    return names;
}

void ZNVideoExportOptionsWindowController::fillOptions()
{
    ZNVideoExportOption option;
    const auto& rates = ZNVideoExportOption::possibleFrameDuartions();
    if (const int i = indexOfSelectedFramerate(); i >= 0 && i < int(rates.size()))
        option.frameDuration = rates[size_t(i)].frameDuration;
    const auto& sizes = ZNVideoExportOption::possibleResolutions();
    if (const int i = indexOfSelectedVideoSize(); i >= 0 && i < int(sizes.size()))
        option.videoSize = sizes[size_t(i)].size;
    if (m_exportFullProject) {
        // Without scenes the project is the whole timeline, chosen as such.
        if (m_scenes.empty()) {
            // A negative duration is the export task's sign for the whole timeline; startTime
            // keeps its default and is not read in that case.
            option.durationTime = -1.0;
        } else {
            const auto [start, end] = wholeProjectRange();
            option.startTime = start;
            option.durationTime = end - start;
        }
    } else {
        const ZNTimeCodeOption& tc = *m_timecodeOption;
        // confirmExport gets here only while m_canExport holds, so validateOptions has already
        // parsed both texts and value() finds a result.
        const double start = tc.timeCodeStringToTimeInterval(m_start->text()).value();
        option.startTime = start;
        option.durationTime = tc.timeCodeStringToTimeInterval(m_end->text()).value() - start;
    }
    for (int i = 0; i < m_characters->count(); ++i)
        if (m_characters->item(i)->checkState() == Qt::Checked)
            option.selectedCharacterUUIDs.insert(m_characterUUIDs[size_t(i)]);
    m_options = option;
}

void ZNVideoExportOptionsWindowController::confirmExport()
{
    // Tested again because this method is public and can be called without the button, which is
    // disabled for a bad range.
    if (!m_canExport)
        return;
    fillOptions();
    done(QDialog::Accepted);
}

void ZNVideoExportOptionsWindowController::cancelExport()
{
    m_options.reset();
    done(QDialog::Rejected);
}

} // namespace zn
