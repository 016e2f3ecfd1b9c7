/*
 * Runs document commands by their action names, as the menus do, and checks what reaches the fake
 * neighbours, the project, the user defaults and the undo history. A command is given a name and
 * sometimes a tag; the tests then read the fields and call lists of the fakes, or ask the commands
 * for marks and enabled states. Tests about undo clear the history just before the command, so
 * that one undo must take back everything it did. Commands that use dialogs or alerts get queued
 * answers, and the event queue is drained before results are read. The last test leaves the fakes
 * behind and uses a real shell document.
 */
#include "CommandFakes.h"
#include "Document/ZNAutoSaveManager.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNShellCommandDocument.h"
#include "MainWindow/ZNShellDocument.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class DocumentCommandsTest : public CommandsFixture {
protected:
    // Asks the project each time, so it follows a test that swaps the setting. The fixture project
    // has been given one, otherwise the dereference would fail.
    ZNProjectSetting& setting() { return *doc->fixtureProject->currentSetting(); }
    bool perform(const char* action, int tag = 0) { return commands->perform(QString::fromLatin1(action), tag); }
    // The tags of a group whose marks are on.
    std::vector<int> marked(std::initializer_list<int> tags)
    {
        // A tag that has no mark at all counts as off here, so an unknown tag and an unset one
        // look the same in the result.
        std::vector<int> on;
        for (int tag : tags)
            if (commands->overlayMark(tag).value_or(false))
                on.push_back(tag);
        return on;
    }
};

TEST_F(DocumentCommandsTest, OverlayMenuWritesTheSettingsAndMarksFollowThem)
{
    // The four tags of this row stand for modes 0 to 3 in order, so 1034 writes 3.
    perform("didClickOverlayMenuItem:", 1034);
    EXPECT_EQ(setting().videoStreamerLineMode(), 3);
    EXPECT_EQ(marked({1031, 1032, 1033, 1034}), std::vector<int>{1034});

    // An absent mask flag reads as off: the first choice switches it on, the second back.
    setting().setVideoMaskShowUpperPictureMask(std::nullopt);
    perform("didClickOverlayMenuItem:", 1061);
    EXPECT_EQ(setting().videoMaskShowUpperPictureMask(), true);
    perform("didClickOverlayMenuItem:", 1061);
    EXPECT_EQ(setting().videoMaskShowUpperPictureMask(), false);

    // A value outside the row's range marks nothing.
    defaults->setInteger(QStringLiteral("zn_playback_progress_show_option"), 5);
    EXPECT_TRUE(marked({1081, 1082, 1083}).empty());
    // The tags 1081 to 1083 stand for 0 to 2, so 1082 writes 1. This row is kept in the user
    // defaults and not in the project's setting.
    perform("didClickOverlayMenuItem:", 1082);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("zn_playback_progress_show_option")), 1);

    // The state is read first, with absent taken as off, so the check holds whatever the fixture
    // starts with.
    const bool shown = setting().videoShowRuler().value_or(false);
    perform("didClickOverlayMenuItem:", 1004);
    EXPECT_EQ(setting().videoShowRuler(), !shown);
    perform("didClickOverlayMenuItem:", 999); // no such tag: nothing
    // An unknown tag has no mark, which is a different answer from a mark that is off.
    EXPECT_EQ(commands->overlayMark(999), std::nullopt);
}

// The marks are kept between askings: a change made anywhere else (a direct write, an undo,
// another setting, the user default from the preferences) shows at the next asking.
TEST_F(DocumentCommandsTest, OverlayMarksFollowChangesMadeOutsideTheMenu)
{
    setting().setVideoCountdownMode(1);
    setting().setVideoMaskShowLowerPictureMask(false);
    // Closes and clears the history, so that the undo further down takes back only the two later
    // writes.
    doc->objects.processPendingChanges();
    doc->objects.undoManager()->removeAllActions();
    EXPECT_EQ(marked({1021, 1022, 1023, 1062}), std::vector<int>{1022});

    // Written straight to the setting and asked for at once, without processing pending changes:
    // the marks must not wait for that.
    setting().setVideoCountdownMode(2);
    setting().setVideoMaskShowLowerPictureMask(true);
    EXPECT_EQ(marked({1021, 1022, 1023, 1062}), (std::vector<int>{1023, 1062}));

    // Puts both writes into the history before undoing, so one undo brings back mode 1 and the
    // hidden lower mask.
    doc->objects.processPendingChanges();
    doc->objects.undoManager()->undo();
    EXPECT_EQ(marked({1021, 1022, 1023, 1062}), std::vector<int>{1022});

    // Replaces the whole setting object. Marks remembered for the old object would still show 1022
    // for its mode 1, while the new one has mode 0 and must show 1021.
    auto* other = doc->objects.insert<ZNProjectSetting>();
    other->setVideoCountdownMode(0);
    doc->fixtureProject->setSetting(other);
    EXPECT_EQ(marked({1021, 1022, 1023}), std::vector<int>{1021});

    defaults->setInteger(QStringLiteral("zn_playback_progress_show_option"), 0);
    // The value goes from 0 to 2 and is then removed, so each asking has to give a different mark
    // from the one before.
    EXPECT_EQ(marked({1081, 1082, 1083}), std::vector<int>{1081});
    defaults->setInteger(QStringLiteral("zn_playback_progress_show_option"), 2);
    EXPECT_EQ(marked({1081, 1082, 1083}), std::vector<int>{1083});
    defaults->removeObject(QStringLiteral("zn_playback_progress_show_option"));
    EXPECT_EQ(marked({1081, 1082, 1083}), std::vector<int>{1081}); // absent reads as 0
}

TEST_F(DocumentCommandsTest, MarkUpdateTouchesOnlyTaggedItems)
{
    QMenu menu;
    // Carries no action or tag property, so the update must leave its check mark as it was.
    QAction* plain = menu.addAction(QStringLiteral("Other"));
    plain->setCheckable(true);
    plain->setChecked(true);
    QAction* streamer = menu.addAction(QStringLiteral("MIDI streamer"));
    streamer->setCheckable(true);
    // These two properties are how an item is matched to its mark; its text plays no part.
    streamer->setProperty(kZNMenuActionProperty, QStringLiteral("didClickOverlayMenuItem:"));
    streamer->setProperty(kZNMenuTagProperty, 1034);
    // The item starts unchecked, so the first update has to set the mark and the second has to
    // clear it.
    setting().setVideoStreamerLineMode(3);
    commands->menuNeedsUpdate(&menu);
    EXPECT_TRUE(plain->isChecked());
    EXPECT_TRUE(streamer->isChecked());
    setting().setVideoStreamerLineMode(0);
    commands->menuNeedsUpdate(&menu);
    EXPECT_FALSE(streamer->isChecked());
}

TEST_F(DocumentCommandsTest, ScrollSpeedStaysWithinItsLimits)
{
    // 995 and 25 lie closer to a limit than one step, so the result must be the limit itself, 1000
    // or 20. Starting on a limit must change nothing.
    const struct {
        qint64 from;
        bool faster;
        qint64 to;
    } cases[] = {{995, true, 1000}, {1000, true, 1000}, {25, false, 20}, {20, false, 20}};
    for (const auto& c : cases) {
        setting().setVideoScrollTextSpeed(c.from);
        perform(c.faster ? "increaseScrollSpeed:" : "decreaseScrollSpeed:");
        EXPECT_EQ(setting().videoScrollTextSpeed(), c.to) << c.from;
    }
}

TEST_F(DocumentCommandsTest, ZoomStepsFollowTheFinerRange)
{
    FakeCommandTimeline& t = doc->timelineFake;
    defaults->setBool(QStringLiteral("timeline_higher_zoom_allowed"), true);
    t.minimum = 0.2;
    t.maximum = 300.0;
    t.zoom = 4.0;
    // Each step starts from the result of the one before, so the order matters. From 4.0 a coarse
    // step of 5 would pass below zero, so it stops at 1.0. From there down, and from 1.0 up to
    // 1.05, the step is 0.05. Above 1.0 it is 5 again, which gives 6.05.
    const struct {
        const char* action;
        double expected;
    } steps[] = {{"timelineZoomOut:", 1.0},
                 {"timelineZoomOut:", 0.95},
                 {"timelineZoomIn:", 1.0},
                 {"timelineZoomIn:", 1.05},
                 {"timelineZoomIn:", 6.05}};
    for (const auto& s : steps) {
        perform(s.action);
        // Compared with a tolerance, because steps of 0.05 are not exact in binary.
        EXPECT_NEAR(t.zoom, s.expected, 1e-9) << s.action;
    }
    defaults->setBool(QStringLiteral("timeline_higher_zoom_allowed"), false);
    t.minimum = 20.0;
    t.maximum = 3600.0;
    // With the finer range off, zooming out from 30 ends on the minimum of 20.
    t.zoom = 30.0;
    perform("timelineZoomOut:");
    EXPECT_EQ(t.zoom, 20.0);
}

TEST_F(DocumentCommandsTest, TheThirdRatePlaysOneAndAHalfUntilTheDocumentCloses)
{
    perform("handlePlaybackRateChange:", 2);
    EXPECT_EQ(doc->rate, 1.5f);
    // Tags 0 to 3 are the rates on offer, and only the chosen one may be checked.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(commands->validate(QStringLiteral("handlePlaybackRateChange:"), i).checked, i == 2) << i;
    // Starts at 1.5 so that the 1.0 expected at the end can only have been written while closing.
    float clock = 1.5f;
    doc->rateSink = &clock;
    // Destroys the document along with the commands, so doc must not be used after this. The
    // result is read through the sink.
    commands.reset(); // the document closes
    EXPECT_EQ(clock, 1.0f);
}

TEST_F(DocumentCommandsTest, PlayStopInLocalRecordingOnlyStopsATakeBeingRecorded)
{
    commands->setLocalRecordingMode(true);
    // Something is already playing, so the first press may only stop it and must not start a take.
    doc->transportFake.playing = true;
    perform("handlePlayStopMenuItem:");
    EXPECT_EQ(doc->transportFake.calls, QStringList{"stop"});
    EXPECT_TRUE(doc->scriptFake.calls.isEmpty());
    // The fake transport stopped on the first press, so this one starts a take: recording and auto
    // stop on, preview off, and -1 for the last value.
    perform("handlePlayStopMenuItem:");
    EXPECT_EQ(doc->scriptFake.calls, QStringList{"local 1 1 0 -1"});
}

TEST_F(DocumentCommandsTest, PlayStopPlaysTheSelectionInLoopMode)
{
    QAction item(QStringLiteral("Play/Stop"));
    // In loop mode the script plays the selected line, and the transport is not asked to play.
    commands->setLoopEnabled(true);
    commands->perform(QStringLiteral("handlePlayStopMenuItem:"), 0, &item);
    EXPECT_EQ(doc->scriptFake.calls, QStringList{"play line"});
    EXPECT_TRUE(doc->transportFake.calls.isEmpty());
    EXPECT_EQ(item.text(), QStringLiteral("Stop"));
    // The fake script never starts the fake transport, so that is still stopped here. The next two
    // presses therefore play and then stop.
    commands->setLoopEnabled(false);
    // The item is passed along because its text is rewritten to name what the next press will do.
    commands->perform(QStringLiteral("handlePlayStopMenuItem:"), 0, &item);
    commands->perform(QStringLiteral("handlePlayStopMenuItem:"), 0, &item);
    EXPECT_EQ(doc->transportFake.calls, (QStringList{"play", "stop"}));
    EXPECT_EQ(item.text(), QStringLiteral("Play"));
    EXPECT_FALSE(doc->timelineFake.timelinePlaying);
}

TEST_F(DocumentCommandsTest, MarkersAreFoundAroundTheCurrentTime)
{
    // The search starts from the fake transport's 3610.0. Going back skips 3609.995 as too close;
    // going forward from 3605.0 finds that same marker, now nearly five seconds away.
    doc->timelineFake.markers = {3605.0, 3609.995, 3620.0};
    perform("selectPreviousMarker:"); // the marker 5 ms back is skipped
    EXPECT_EQ(doc->transportFake.time, 3605.0);
    perform("selectNextMarker:");
    EXPECT_EQ(doc->transportFake.time, 3609.995);
    // The marker is placed at the current time, which the two seeks have moved to 3609.995.
    perform("addMarkerFromMainMenu:");
    EXPECT_EQ(doc->timelineFake.added, std::vector<double>{3609.995});
    perform("showMarkerNavigator:");
    EXPECT_TRUE(doc->timelineFake.navigator);
    perform("showMarkerNavigator:");
    EXPECT_FALSE(doc->timelineFake.navigator);
}

TEST_F(DocumentCommandsTest, HighPerformanceModeAnnouncesEachValue)
{
    // Collects the value carried by each notification. It is looked up under the literal key, so a
    // sender using another spelling would yield invalid values instead of true and false.
    QVariantList values;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNHighPerformanceModeDidChangeNotification), doc->notificationSender(),
        [&](const Notification& n) { values << n.userInfo.value(QStringLiteral("high_perfomance_mode")); }));
    perform("toggleHighPerformanceMode:");
    perform("toggleHighPerformanceMode:");
    EXPECT_EQ(values, (QVariantList{true, false}));
}

// A project whose snapshots are written beside it.
struct SnapshotHost : ZNSnapshotHost {
    QString projectNameForPrint() const override { return QStringLiteral("My Show"); }
    QString projectFilePath() const override { return path; }
    bool isDocumentEdited() const override { return true; }
    // The completion runs before this method returns. It reports success only if the file opened
    // and both bytes of "{}" were written.
    void writeProjectData(const QString& file, std::function<void(bool, const ZNError&)> completion) override
    {
        QFile f(file);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write("{}") == 2;
        completion(ok, ZNError());
    }
    const void* notificationSender() const override { return this; }
    QString path;
};

TEST_F(DocumentCommandsTest, DeletingSnapshotsAsksAndKeepsOtherProjects)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    // Set before the manager starts, so that the snapshot folder is placed relative to the
    // project's path and stays inside the temporary directory.
    defaults->setBool(QStringLiteral("zn_autosave_snapshot_under_same_dir"), true);
    SnapshotHost host;
    host.path = dir.filePath(QStringLiteral("My Show.znproj"));
    ZNAutoSaveManager manager(ZNSnapshotClock::system(), defaults.get());
    manager.setZnDocument(&host);
    manager.startAutoSave();
    manager.saveSnapshotWithName(QStringLiteral("Before_Import_TextFile"));
    // Lets queued work finish, so the snapshot exists before the folder is listed.
    drainEvents();
    const QDir folder(manager.snapshotPath());
    ASSERT_FALSE(manager.snapshotPath().isEmpty());
    // Named in the manner of a snapshot, but for another project, so a deletion that took the
    // whole folder would be noticed.
    QFile other(folder.filePath(QStringLiteral("Other_Show_2020-01-01_00-00-00.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    doc->snapshotManager = &manager;
    // Lists the folder again on each call, so every check sees its present content.
    const auto files = [&] { return folder.entryList(QDir::Files, QDir::Name); };
    ASSERT_EQ(files().size(), 2);

    // Answers are queued before the command runs and are button positions: 0 is Cancel and 1 is
    // Delete, in the order checked below.
    alerts->enqueue(0); // Cancel
    perform("removeSnapshotsOfProject:");
    drainEvents();
    EXPECT_EQ(files().size(), 2);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));

    alerts->enqueue(1); // Delete
    perform("removeSnapshotsOfProject:");
    drainEvents();
    EXPECT_EQ(files(), QStringList{QStringLiteral("Other_Show_2020-01-01_00-00-00.json")});

    perform("openSnapshotDir:");
    EXPECT_EQ(doc->revealed, QStringList{manager.snapshotPath()});
    manager.stopAutoSave();
}

// Lines timed at 23.976 fps keep their frame numbers at 25 fps.
TEST_F(DocumentCommandsTest, FrameRateConversionKeepsFrameNumbersInOneUndoStep)
{
    ZNProject* project = doc->fixtureProject;
    // The master offset, and the offset of each line below, is set to zero so that a time of 0 is
    // also frame 0 and the numbers can be worked out by hand.
    project->setMasterStartOffsetTime(0.0);
    project->setMasterFrameRate(23.976f);
    std::vector<ZNFilmedLine*> lines = project->sortedFilmedLinesWithoutFiltering();
    // Three lines are given times by index below: one ordinary, one at zero and one before zero.
    ASSERT_GE(lines.size(), 3u);
    for (ZNFilmedLine* line : lines)
        line->currentlyDefaultSpokenLine()->setStartOffset(0.0);
    // 00:00:10:12 at 23.976 fps is frame 252; the next line starts at 0, the last before zero.
    lines[0]->setStartTime(252.0 / 23.976);
    // 24 frames long, so the line ends at frame 276.
    lines[0]->setDurationTime(24.0 / 23.976);
    lines[1]->setStartTime(0.0);
    lines[1]->setDurationTime(1.0);
    lines[2]->setStartTime(-2.0);
    lines[2]->setDurationTime(1.0);
    doc->objects.processPendingChanges();
    for (ZNFilmedLine* line : lines)
        line->currentlyDefaultSpokenLine()->forceUpdateTimeCode(); // the texts follow the new rate
    ASSERT_EQ(lines[0]->startTimeCode(), QStringLiteral("00:00:10:12"));
    doc->objects.undoManager()->removeAllActions();
    // Read back after the setup, so the check compares with what the line really stores.
    const double before = lines[2]->startTime();

    int refreshes = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNRefreshUserInterfaceNotification), doc->notificationSender(),
        [&](const Notification&) { ++refreshes; }));
    // Changed only after the time codes have been made at 23.976, because the command is about
    // moving such lines to 25.
    doc->fps = 25.0f;
    ASSERT_TRUE(commands->validate(QStringLiteral("fpsChange23_976To25:")).enabled);
    perform("fpsChange23_976To25:");
    // Frame 252 at 25 fps is 252 / 25 = 10.08 s, and the end is 276 / 25 = 11.04 s. The line
    // starts about 0.43 s earlier than before, but its time code stays the same.
    EXPECT_NEAR(lines[0]->startTime(), 10.08, 1e-9);
    EXPECT_NEAR(lines[0]->end(), 11.04, 1e-9);
    EXPECT_EQ(lines[1]->startTime(), 0.0);
    EXPECT_EQ(lines[2]->startTime(), before); // "-00:00:02:00" is left as it is
    // One refresh for the whole conversion, not one per line.
    EXPECT_EQ(refreshes, 1);

    doc->objects.undoManager()->undo();
    doc->objects.processPendingChanges();
    EXPECT_NEAR(lines[0]->startTime(), 252.0 / 23.976, 1e-9);
    // Nothing is left after one undo, which shows that all lines were changed in a single step.
    EXPECT_FALSE(doc->objects.undoManager()->canUndo());
}

// Edit ▸ Undo names what a project-changing command did, and one undo takes all of it back.
TEST_F(DocumentCommandsTest, CommandsThatChangeTheProjectNameTheirUndoSteps)
{
    ZNProject* project = doc->fixtureProject;
    // The project's rate and the document's differ so that the conversion is enabled and has lines
    // to move.
    project->setMasterFrameRate(23.976f);
    doc->fps = 25.0f;
    doc->objects.processPendingChanges();
    UndoManager* undo = doc->objects.undoManager();
    const struct {
        const char* action;
        int tag;
        const char* name;
    } cases[] = {
        {"fpsChange23_976To25:", 0, "Convert Line Times"},
        {"didClickOverlayMenuItem:", 1004, "Overlays"},
        {"didClickOverlayMenuItem:", 1034, "Overlays"},
        {"increaseScrollSpeed:", 0, "Faster Scrolling Text"},
        {"decreaseScrollSpeed:", 0, "Slower Scrolling Text"},
        {"configureForSingleLineHighlightMode:", 0, "Single Line Highlight Preset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        drainEvents();
        // Clears what earlier cases and the setup left, so the step found afterwards belongs to
        // this command.
        undo->removeAllActions();
        ASSERT_TRUE(commands->validate(QString::fromLatin1(c.action), c.tag).enabled);
        perform(c.action, c.tag);
        // Checked before the name, since a command that changed nothing would have no step to
        // name.
        ASSERT_TRUE(undo->canUndo()) << "the command changed nothing";
        EXPECT_EQ(undo->undoActionName().toStdString(), c.name);
        // Also puts the project back, so that each case starts from the same state.
        undo->undo();
        EXPECT_FALSE(undo->canUndo());
    }
}

// Every line of every scene moves once, whatever order the scenes keep their lines in.
TEST_F(DocumentCommandsTest, FrameRateConversionMovesEveryLineOfEveryScene)
{
    ZNProject* project = doc->fixtureProject;
    project->setMasterStartOffsetTime(0.0);
    project->setMasterFrameRate(23.976f);
    const std::vector<ZNFilmedLine*> lines = project->sortedFilmedLinesWithoutFiltering();
    ASSERT_GE(project->allScenes().size(), 2u);
    // Later lines in script order get earlier frames, so the stored order and time order disagree.
    std::vector<std::int64_t> startFrames, endFrames;
    // For three lines the starts are 216, 145 and 74, and the lengths 30, 31 and 32 frames. The
    // part 24 * 3 * (n - i) is whole seconds, and adding i gives lines different frame numbers
    // within the second, so a conversion that kept only seconds would fail.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t start = 24 * std::int64_t(lines.size() - i) * 3 + std::int64_t(i);
        startFrames.push_back(start);
        endFrames.push_back(start + 30 + std::int64_t(i));
        lines[i]->currentlyDefaultSpokenLine()->setStartOffset(0.0);
        lines[i]->setStartTime(double(start) / 23.976);
        lines[i]->setDurationTime(double(endFrames.back() - start) / 23.976);
    }
    doc->objects.processPendingChanges();
    doc->objects.undoManager()->removeAllActions();

    doc->fps = 25.0f;
    perform("fpsChange23_976To25:");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // The same frame at the new rate: 145 / 25 = 5.8 s. A line that was skipped, or moved
        // twice, would not land there.
        EXPECT_NEAR(lines[i]->startTime(), double(startFrames[i]) / 25.0, 1e-9);
        EXPECT_NEAR(lines[i]->end(), double(endFrames[i]) / 25.0, 1e-9);
    }
}

// A scene row moves with its lines: it keeps its frame number as they do, so it still starts at
// or before its first line and shows the length they span, and one undo takes it back too.
TEST_F(DocumentCommandsTest, FrameRateConversionMovesEachSceneWithItsLines)
{
    ZNProject* project = doc->fixtureProject;
    project->setMasterStartOffsetTime(0.0);
    // The time codes are at 25 here, but the command still reads them as 24 frames to the second.
    // That is why a whole second shrinks to 24/25.
    project->setMasterFrameRate(25.0f);
    doc->fps = 25.0f;
    const std::vector<ZNScene*> scenes = project->allSortedScenes();
    ASSERT_GE(scenes.size(), 2u);
    // Whole seconds from 10:00:00:00: their labels have frame 0, so every one maps to 24/25 of
    // its time.
    std::vector<double> sceneStarts;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        // Scenes are two minutes apart. Lines begin one second into the scene, last two seconds
        // and leave a gap of one, so all times are whole seconds.
        const double start = 36000.0 + 120.0 * double(i);
        sceneStarts.push_back(start);
        scenes[i]->setStart(start);
        double at = start + 1.0;
        for (ZNFilmedLine* line : scenes[i]->sortedFilmedLine()) {
            line->currentlyDefaultSpokenLine()->setStartOffset(0.0);
            line->setStartTime(at);
            line->setDurationTime(2.0);
            at += 3.0;
        }
        // The first line of each scene is taken without a check below, so an empty scene has to
        // stop the test here.
        ASSERT_FALSE(scenes[i]->sortedFilmedLine().empty());
    }
    doc->objects.processPendingChanges();
    doc->objects.undoManager()->removeAllActions();
    // The expected texts are made before the conversion, from the old length times 24/25, so they
    // do not depend on the code under test.
    std::vector<QString> durations;
    for (ZNScene* scene : scenes)
        durations.push_back(project->timeCodeOption()->timeCodeStringFromTimeInterval(scene->duration() * 24.0 / 25.0));

    perform("fpsChange23_976To25:");
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(scenes[i]->startTime(), sceneStarts[i] * 24.0 / 25.0, 1e-9);
        // For the first scene this is 36001 * 24 / 25 = 34560.96 s, still 0.96 s after the scene's
        // own start.
        EXPECT_NEAR(scenes[i]->sortedFilmedLine().front()->startTime(), (sceneStarts[i] + 1.0) * 24.0 / 25.0, 1e-9);
        EXPECT_LE(scenes[i]->startTime(), scenes[i]->minLineStartTime());
        // What the scene's row shows.
        EXPECT_EQ(scenes[i]->durationTimeCode(), durations[i]);
        EXPECT_FALSE(scenes[i]->durationTimeCode().startsWith(u'-'));
    }
    // 36000 * 24 / 25 = 34560 s, which is 9 hours and 36 minutes.
    EXPECT_EQ(scenes[0]->startTimeCode(), QStringLiteral("09:36:00:00"));

    doc->objects.undoManager()->undo();
    doc->objects.processPendingChanges();
    // Compared exactly, since undo brings back the stored value and does not calculate it again.
    for (std::size_t i = 0; i < scenes.size(); ++i)
        EXPECT_EQ(scenes[i]->startTime(), sceneStarts[i]);
}

TEST_F(DocumentCommandsTest, TheCloudLanguageListIsWrittenWhereChosenAndShown)
{
    // No answer is queued for the first save panel, which counts as cancelling it.
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    commands->perform(QStringLiteral("exportLanguageListForZarnelCloud:")); // cancelled
    drainEvents();
    EXPECT_TRUE(doc->revealed.isEmpty());
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    dialogs->enqueueSave(path);
    // Set only after the first attempt, so the first request comes from an unsaved project and the
    // second from a saved one.
    doc->savedAt = dir.filePath(QStringLiteral("Show/Show.znproj"));
    ASSERT_TRUE(commands->validate(QStringLiteral("exportLanguageListForZarnelCloud:")).enabled);
    commands->perform(QStringLiteral("exportLanguageListForZarnelCloud:"));
    drainEvents();
    // The cancelled panel is recorded as well, hence two requests.
    ASSERT_EQ(dialogs->saveRequests().size(), 2u);
    EXPECT_EQ(dialogs->saveRequests().front().directory, QDir::homePath()) << "an unsaved project: home";
    EXPECT_EQ(dialogs->saveRequests().back().directory, dir.filePath(QStringLiteral("Show")))
        << "a saved project: its folder";
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("zn_language_list.csv"));
    // Only the file that was written is shown; the cancelled attempt added nothing.
    EXPECT_EQ(doc->revealed, QStringList{path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("en-US"))) << text.left(200).toStdString();
}

// Each reset keeps a named snapshot first and asks the cloud client for its part of the reset.
TEST_F(DocumentCommandsTest, CloudResetsKeepASnapshotThenResetWhatTheyName)
{
    struct Case {
        const char* action;
        const char* snapshot;
        std::pair<bool, bool> reset; // information, identifiers
    };
    const Case cases[] = {
        {"resetCloudVersion:", "Before_Reset_Cloud_Sync_Data", {true, false}},
        {"resetAllUUIDs:", "Before_Reset_UUIDs", {false, true}},
        {"resetAllCloudData:", "Before_Reset_Cloud_Related_Data", {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The same document serves all cases, so both records are emptied for each one.
        doc->snapshotNames.clear();
        doc->cloudFake.resets.clear();
        const QString action = QString::fromLatin1(c.action);
        // The fake cloud is not logged in here, so these resets have to be available without a
        // login.
        ASSERT_TRUE(commands->validate(action).enabled);
        commands->perform(action);
        EXPECT_EQ(doc->snapshotNames, QStringList{QString::fromLatin1(c.snapshot)});
        // The pair shows which parts were asked for: the version reset takes the information only,
        // the UUID reset the identifiers only, and the last one both. Comparing the whole list
        // also proves a single call.
        EXPECT_EQ(doc->cloudFake.resets, (std::vector<std::pair<bool, bool>>{c.reset}));
    }
}

// The upload's dictionary is written as JSON where chosen; a cancelled panel writes nothing.
TEST_F(DocumentCommandsTest, TheCloudUploadIsWrittenAsJSONWhereChosen)
{
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    // A nested map, so the export has to write inner objects and not just the top level.
    doc->cloudFake.dictionary = {
        {QStringLiteral("project"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Show")}}}};
    commands->perform(QStringLiteral("exportJSONFileForCloud:")); // cancelled
    drainEvents();
    const QString path = dir.filePath(QStringLiteral("pushed.json"));
    // Looks at the path that the second attempt will use, so the file found later must come from
    // that attempt.
    EXPECT_FALSE(QFile::exists(path));
    dialogs->enqueueSave(path);
    commands->perform(QStringLiteral("exportJSONFileForCloud:"));
    drainEvents();
    ASSERT_EQ(dialogs->saveRequests().size(), 2u);
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("pushed.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Parsed before comparing, so spacing and the order of keys in the file do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).toVariant().toMap(), doc->cloudFake.dictionary);
}

// The loop mode the menu and the toolbar switch is the one the transport plays by.
TEST(DocumentLoopMode, TheTransportReadsTheCommandsLoopMode)
{
    ScopedHome home;
    // Has to be in place before the document is made, so that the shell gets the commands as an
    // extension. The commands are built around a document wrapper that refers to that same shell.
    ScopedDocumentExtensionMaker commandsMaker(
        QString::fromLatin1(kZNDocumentCommandsExtension), [](ZNShellDocument& shell) {
            return std::make_unique<ZNDocumentCommands>(std::make_unique<ZNShellCommandDocument>(shell));
        });
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    ASSERT_TRUE(made);
    // Takes ownership over from the result, under the shell's own type.
    std::unique_ptr<ZNShellDocument> shell(dynamic_cast<ZNShellDocument*>(made->release()));
    ASSERT_TRUE(shell);
    // A plain pointer to an extension that belongs to the shell, so it must not be used once the
    // shell is gone.
    auto* commands = shell->extension<ZNDocumentCommands>(QString::fromLatin1(kZNDocumentCommandsExtension));
    ASSERT_NE(commands, nullptr);
    // A separate object that shares nothing with the commands except the shell, so it can see the
    // switch only if both use the same loop mode.
    const ZNShellTransportDocument transportSide(*shell);
    EXPECT_FALSE(transportSide.isLoopingEnabled());
    commands->perform(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
    EXPECT_TRUE(transportSide.isLoopingEnabled());
    commands->perform(QStringLiteral("toggleSelectedLinesPlaybackLooping:"));
    EXPECT_FALSE(transportSide.isLoopingEnabled());
    shell->close();
}

} // namespace
} // namespace zn::test
