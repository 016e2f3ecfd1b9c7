/*
 * Checks the sheets a user goes through to export a project: the video options, the audio options
 * and the progress display. The video tests share a fixture with a two-scene project and follow
 * one path: setup fills the sheet, the range and menus are changed, confirmExport turns them into
 * options, and options stays empty while the range is refused. One of them drives the real widgets
 * with mouse and keyboard instead of the setters. The audio test goes through stored defaults, and
 * the progress test sends a frame from a second thread.
 */
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"
#include "VideoExport/ZNAudioExportOptionWindowController.h"
#include "VideoExport/ZNVideoExportOptionsWindowController.h"
#include "VideoExport/ZNVideoExportProgressWindowController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace zn::test {
namespace {

// The fixture project: master start 01:00:00:00, scenes "Opening" (1:00:00) and "Ending"
// (1:01:00), characters BOB and ALICE; the timeline ends at 01:02:00:00.
class VideoExportOptionsSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = buildFixtureProject(context);
        // 3720 seconds is 01:02:00:00, the upper limit for a typed range. It is passed separately
        // because the last scene ends earlier, at 01:01:02:00.
        sheet.setup(project, 3720.0);
    }
    // Declared before the sheet so that it is destroyed after it: the sheet is set up with a
    // project that was built in this context.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNVideoExportOptionsWindowController sheet{nullptr};
};

TEST_F(VideoExportOptionsSheet, StartsWithTheWholeProjectAndEveryCharacter)
{
    EXPECT_TRUE(sheet.exportFullProject());
    // The fields show the scenes' span, what is written, not the timeline's end.
    EXPECT_EQ(sheet.startTimecode(), "01:00:00:00");
    EXPECT_EQ(sheet.endTimecode(), "01:01:02:00");
    EXPECT_TRUE(sheet.canExport());
    EXPECT_EQ(sheet.characterNames().size(), 2);
    sheet.confirmExport();
    ASSERT_TRUE(sheet.options());
    EXPECT_DOUBLE_EQ(sheet.options()->startTime, project->projectStart());
    EXPECT_DOUBLE_EQ(sheet.options()->durationTime, project->projectDuration());
    // Converting the exported seconds back to a timecode ties the options to the text the user
    // saw, so the two cannot drift apart unnoticed.
    EXPECT_EQ(project->timeCodeOption()->timeCodeStringFromTimeInterval(sheet.options()->startTime),
              sheet.startTimecode());
    EXPECT_EQ(project->timeCodeOption()->timeCodeStringFromTimeInterval(sheet.options()->startTime +
                                                                        sheet.options()->durationTime),
              sheet.endTimecode());
    EXPECT_EQ(sheet.options()->selectedCharacterUUIDs.size(), 2);
    EXPECT_EQ(sheet.options()->frameDuration, ZNMediaTime{}); // the project's rate
    EXPECT_TRUE(sheet.options()->videoSize.isEmpty()); // the source's size
}

// Each case breaks one rule and names the field that gets the blame. When both timecodes are
// within the project but in the wrong order, or equal, the end is marked invalid and the start
// stays valid.
TEST_F(VideoExportOptionsSheet, RangesAreCheckedAgainstTheProjectAndEachOther)
{
    // The lower limit is the master start and the upper one is the 3720 seconds given to setup. A
    // QString, so that the literals in the table can be joined to it with +.
    const QString limits = "(01:00:00:00~01:02:00:00)";
    const struct {
        const char* name;
        const char* start;
        const char* end;
        QString error;
        bool startValid;
        bool endValid;
    } cases[] = {
        {"start before the master offset", "00:59:00:00", "01:01:00:00", "Start time is out of project " + limits,
         false, true},
        {"end after the timeline", "01:00:10:00", "01:03:00:00", "End time is out of project " + limits, true, false},
        {"start equals end", "01:01:00:00", "01:01:00:00", "End time is same or earlier than start time", true, false},
        {"end before start", "01:01:00:00", "01:00:30:00", "End time is same or earlier than start time", true, false},
        {"start not a timecode", "soon", "01:01:00:00", "Invalid Timecode", false, true},
        {"end not a timecode", "01:00:10:00", "later", "Invalid Timecode", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sheet, so each starts from a fresh setup. That also ticks the whole
        // project again, which is why it is switched off on the next step.
        sheet.setup(project, 3720.0);
        sheet.setExportFullProject(false);
        sheet.setStartTimecode(c.start);
        sheet.setEndTimecode(c.end);
        // Read only after both fields are set, since a new start next to the previous end may be a
        // passing error of its own.
        EXPECT_EQ(sheet.errorString(), c.error);
        EXPECT_EQ(sheet.startTimecodeValid(), c.startValid);
        EXPECT_EQ(sheet.endTimecodeValid(), c.endValid);
        EXPECT_FALSE(sheet.canExport());
        // Export is refused: nothing becomes the whole project.
        sheet.confirmExport();
        EXPECT_FALSE(sheet.options());
    }
}

TEST_F(VideoExportOptionsSheet, AValidRangeBecomesTheOptionsStartAndDuration)
{
    sheet.setExportFullProject(false);
    // A start before the master offset is set first, so the checks below also show that a later
    // valid start clears the error.
    sheet.setStartTimecode("00:59:00:00");
    sheet.setStartTimecode("01:00:10:00");
    sheet.setEndTimecode("01:00:20:00");
    EXPECT_TRUE(sheet.canExport());
    EXPECT_TRUE(sheet.errorString().isEmpty()); // a valid range has nothing to say
    sheet.setIndexOfSelectedFramerate(3); // 25
    sheet.setIndexOfSelectedVideoSize(2); // 720p
    // Both characters are unticked: an empty selection is allowed and reaches the options as an
    // empty list, not as every character.
    sheet.setCharacterTicked(0, false);
    sheet.setCharacterTicked(1, false);
    sheet.confirmExport();
    ASSERT_TRUE(sheet.options());
    // 01:00:10:00 is 3600 + 10 = 3610 seconds; the end is 3620, which leaves a duration of 10.
    EXPECT_DOUBLE_EQ(sheet.options()->startTime, 3610.0);
    EXPECT_DOUBLE_EQ(sheet.options()->durationTime, 10.0);
    // 100/2500 of a second is 0.04, one frame at 25 fps.
    EXPECT_EQ(sheet.options()->frameDuration, (ZNMediaTime{100, 2500}));
    EXPECT_EQ(sheet.options()->videoSize, QSize(1280, 720));
    EXPECT_TRUE(sheet.options()->selectedCharacterUUIDs.isEmpty());

    // The next showing starts over, but keeps the size and the rate.
    sheet.setup(project, 3720.0);
    EXPECT_TRUE(sheet.exportFullProject());
    EXPECT_EQ(sheet.indexOfSelectedFramerate(), 3);
    EXPECT_EQ(sheet.indexOfSelectedVideoSize(), 2);
}

// A project at 59.94 (off the frame-rate menu, as a project-data or XML import leaves it): the
// typed range is the frames of its labels at 60000/1001, as the movie's own frames are, not 2 ms
// an hour later at the rate as written.
TEST_F(VideoExportOptionsSheet, ARangeAt5994IsTheFramesOfItsLabels)
{
    project->setTimeCodeOptionWithFramerate(59.94f, false, false);
    // SetUp prepared the sheet before the rate was changed, so it is set up again to start from
    // the new one.
    sheet.setup(project, 3720.0);
    sheet.setExportFullProject(false);
    sheet.setStartTimecode("01:00:10:00");
    sheet.setEndTimecode("01:00:20:00");
    ASSERT_TRUE(sheet.canExport()) << sheet.errorString().toStdString();
    sheet.setIndexOfSelectedFramerate(7); // 59.94
    sheet.confirmExport();
    ASSERT_TRUE(sheet.options());
    // The label counts 60 frames to a second with none dropped: 3610 × 60 = 216600 frames, each
    // lasting 1001/60000 s, so about 3613.61 seconds and not 3610. The range of 10 labelled
    // seconds is 600 frames, or 10.01 seconds.
    EXPECT_NEAR(sheet.options()->startTime, 216600 * 1001.0 / 60000.0, 1e-9);
    EXPECT_NEAR(sheet.options()->durationTime, 600 * 1001.0 / 60000.0, 1e-9);
    EXPECT_EQ(sheet.options()->frameDuration, (ZNMediaTime{1001, 60000}));
}

TEST_F(VideoExportOptionsSheet, ASceneRangeFillsTheTimecodesFromItsScenes)
{
    const std::vector<ZNScene*> scenes = project->allSortedScenes();
    ASSERT_EQ(scenes.size(), 2u);
    // The arguments are the first and last scene, both included, as indexes into the sorted
    // scenes. The same index twice selects the second scene alone.
    sheet.selectSceneRange(1, 1);
    EXPECT_FALSE(sheet.exportFullProject());
    EXPECT_EQ(sheet.startTimecode(), scenes[1]->startTimeCode());
    EXPECT_EQ(sheet.endTimecode(), scenes[1]->endTimeCode());
    sheet.setExportFullProject(true);
    EXPECT_EQ(sheet.startTimecode(), "01:00:00:00");
}

// The sheet as the user works it, by its boxes, fields and Return, on a project with a scene
// before the movie's start (as an import makes one at 00:00:00:00).
TEST_F(VideoExportOptionsSheet, ItsControlsKeepTheRangeTheUserSeesAndExportIt)
{
    auto* early = context.insert<ZNScene>();
    early->setProject(project);
    early->setName(QStringLiteral("Imported"));
    early->setStart(0.0);
    early->setUuid(QStringLiteral("S-0"));
    // Done before setup, so that the sheet is filled from a project that already holds the early
    // scene.
    context.processPendingChanges();
    sheet.setup(project, 3720.0);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QCheckBox* whole = nullptr;
    QCheckBox* scenes = nullptr;
    // Any box without the whole-project text is taken as the scenes box, so a third check box on
    // the sheet would make this lookup ambiguous.
    for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
        (box->text() == "Export whole project" ? whole : scenes) = box;
    ASSERT_TRUE(whole && scenes);
    const QList<QLineEdit*> fields = sheet.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    // The fields are told apart only by their order among the sheet's children: the start field
    // has to come first.
    QLineEdit* start = fields[0];
    QLineEdit* end = fields[1];
    auto* error = sheet.findChild<QLabel*>("errorString");
    QPushButton* exportButton = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == "Export")
            exportButton = button;
    ASSERT_TRUE(error && exportButton);
    // Selecting everything first makes the keys replace the old text. Real key clicks also edit
    // the field one character at a time, as a user does, passing through incomplete timecodes.
    const auto type = [](QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    };

    {
        SCOPED_TRACE("the whole project starts with the movie");
        EXPECT_TRUE(whole->isChecked());
        EXPECT_EQ(start->text(), "01:00:00:00");
        EXPECT_EQ(end->text(), "01:01:02:00");
        EXPECT_TRUE(start->styleSheet().isEmpty());
        EXPECT_TRUE(error->text().isEmpty());
        EXPECT_TRUE(exportButton->isEnabled());
    }
    {
        SCOPED_TRACE("unticking Scenes keeps the scenes' range, ticking nothing");
        // Clicks near the left edge, on the box itself. The default position is the widget's
        // centre, which can miss the box and its label when the widget is stretched wide.
        QTest::mouseClick(scenes, Qt::LeftButton, {}, QPoint(4, scenes->height() / 2));
        EXPECT_TRUE(scenes->isChecked());
        EXPECT_FALSE(whole->isChecked());
        const QString sceneStart = start->text();
        QTest::mouseClick(scenes, Qt::LeftButton, {}, QPoint(4, scenes->height() / 2));
        EXPECT_FALSE(scenes->isChecked());
        EXPECT_FALSE(whole->isChecked());
        EXPECT_EQ(start->text(), sceneStart);
    }
    {
        SCOPED_TRACE("an out-of-range end, then a valid one: the message goes");
        type(start, "01:00:10:00");
        type(end, "01:05:00:00");
        EXPECT_EQ(error->text(), "End time is out of project (01:00:00:00~01:02:00:00)");
        EXPECT_FALSE(exportButton->isEnabled());
        QTest::keyClick(end, Qt::Key_Return);
        EXPECT_FALSE(sheet.options()); // Return exports nothing out of range
        type(end, "01:00:20:00");
        EXPECT_TRUE(error->text().isEmpty());
        EXPECT_TRUE(exportButton->isEnabled());
        EXPECT_TRUE(end->styleSheet().isEmpty());
    }
    {
        SCOPED_TRACE("typing with the whole project ticked exports what is typed");
        QTest::mouseClick(whole, Qt::LeftButton, {}, QPoint(4, whole->height() / 2));
        ASSERT_TRUE(whole->isChecked());
        // Typing has to untick the whole project by itself; if it stayed ticked, the export would
        // ignore the typed range.
        type(start, "01:00:10:00");
        type(end, "01:00:20:00");
        EXPECT_FALSE(whole->isChecked());
        QTest::keyClick(end, Qt::Key_Return);
        ASSERT_TRUE(sheet.options());
        EXPECT_DOUBLE_EQ(sheet.options()->startTime, 3610.0);
        EXPECT_DOUBLE_EQ(sheet.options()->durationTime, 10.0);
    }
}

// Rates under 8000 rise to the lowest entry, index 0, while 22050, which is above that but not
// offered, falls back to index 2. An unknown format such as "ogg" falls back to index 0, m4a.
TEST(AudioExportOptionSheet, LoadsTheStoredChoicesWithFallbacksAndStoresTheConfirmedOnes)
{
    const struct {
        const char* name;
        double storedRate;
        const char* storedFormat;
        int rateIndex;
        int formatIndex;
    } cases[] = {
        {"rate 0 rises to 8000", 0.0, "wav", 0, 1},
        {"rate 4000 rises to 8000", 4000.0, "m4a", 0, 0},
        {"a rate not offered", 22050.0, "m4a", 2, 0},
        {"an offered rate", 44100.0, "ogg", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's stored values from reaching the next. It
        // is declared before the defaults so that it outlives them.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("defaults.ini"));
        defaults.setDouble(kZNAnalysisAudioSampleRateKey, c.storedRate);
        defaults.setString(kZNAnalysisAudioFileFormatKey, c.storedFormat);
        ZNAudioExportOptionWindowController sheet(defaults, nullptr);
        EXPECT_EQ(sheet.indexOfSelectedSamplingRate(), c.rateIndex);
        EXPECT_EQ(sheet.indexOfSelectedFileFormat(), c.formatIndex);
    }

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // Stored as true, the opposite of what is chosen below, so that reading false at the end
    // proves the choice was written.
    defaults.setBool(kZNAnalysisAudioMonoKey, true);
    ZNAudioExportOptionWindowController sheet(defaults, nullptr);
    sheet.setUseMonoChannel(false);
    sheet.setIndexOfSelectedSamplingRate(4);
    sheet.setIndexOfSelectedFileFormat(1);
    const ZNAudioExportOption option = sheet.audioExportOption();
    EXPECT_EQ(option.numberOfChannels, 2);
    EXPECT_EQ(option.samplingRate, 48000.0f);
    EXPECT_EQ(option.fileFormat, "wav");
    EXPECT_FALSE(defaults.boolForKey(kZNAnalysisAudioMonoKey));
    EXPECT_EQ(defaults.doubleForKey(kZNAnalysisAudioSampleRateKey), 48000.0);
    EXPECT_EQ(defaults.stringForKey(kZNAnalysisAudioFileFormatKey), "wav");
}

TEST(VideoExportProgressSheet, FramesArriveFromAnyThreadFittedAndCentredOnBlack)
{
    // The smaller of the two scales wins: 480/1920 = 0.25 against 360/1080 = 0.33. The frame
    // becomes 480 × 270, and the spare 90 rows are split into 45 above and below.
    EXPECT_EQ(ZNVideoExportProgressWindowController::fittedFrame(QSize(1920, 1080), QSize(480, 360)),
              QRect(0, 45, 480, 270));
    EXPECT_EQ(ZNVideoExportProgressWindowController::fittedFrame(QSize(640, 480), QSize(480, 360)),
              QRect(0, 0, 480, 360));
    // A tall frame is limited by height instead: 360/400 = 0.9 gives 90 × 360, with (480 - 90) / 2
    // = 195 columns on each side.
    EXPECT_EQ(ZNVideoExportProgressWindowController::fittedFrame(QSize(100, 400), QSize(480, 360)),
              QRect(195, 0, 90, 360));

    ZNVideoExportProgressWindowController sheet(nullptr);
    bool cancelled = false;
    sheet.setCancelHandler([&] { cancelled = true; });
    QImage frame(1920, 1080, QImage::Format_ARGB32);
    frame.fill(Qt::gray);
    // Qt widgets may be touched only on the GUI thread, so calls made from this one have to be
    // handed over to it.
    std::thread writer([&] {
        sheet.updateImage(frame);
        sheet.updateProgress(0.25);
    });
    // Joining first makes sure both updates have been sent before the events are drained; the
    // checks below then see their result.
    writer.join();
    drainEvents();
    EXPECT_EQ(sheet.frameLayerGeometry(), QRect(0, 45, 480, 270));
    EXPECT_DOUBLE_EQ(sheet.progressValue(), 0.25);
    sheet.reject(); // Escape: asks to stop, the sheet stays
    EXPECT_TRUE(cancelled);
}

} // namespace
} // namespace zn::test
