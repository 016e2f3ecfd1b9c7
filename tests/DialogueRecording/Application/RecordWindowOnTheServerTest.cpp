// The Record window of the launched application on the test audio server: takes recorded with its
// Record line(s) and played with a take row's Play, the project's movie playing.

#include "RecordWindowOnTheServer.h"
#include "ServerRecordingSupport.h"
#include "Support/AudioServer.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

// The row of the take list that holds the take.
int rowOf(ZNLocalRecordingModeWindowController& window, const QString& path)
{
    const std::vector<ZNRecordingFilePtr>& takes = window.recordingFilesOfSelectedLine();
    for (size_t row = 0; row < takes.size(); ++row)
        if (takes[row]->filepath == path)
            return int(row);
    return -1;
}

// A take is recorded and played through its pre-roll and post-roll, and the line stays selected
// and the Record window's, wherever its pre-roll starts: for a scene's first line it starts in
// the scene before, under the play head while the transport plays. After each, the transport
// stands on the line again, ready for the next take.
TEST_F(RecordWindowOnTheServer, ALinesTakeIsRecordedAndPlayedThroughItsRollsAndTheLineStays)
{

    struct Case {
        const char* uuid;
        double lineAt; // media time
        const char* timeCode; // the line's start
        const char* what;
    };
    for (const Case& c :
         {Case{"F-3", 21.0, "01:00:21:00", "the scene's first line: its pre-roll starts in the scene before"},
          Case{"F-4", 25.0, "01:00:25:00", "a later line: its pre-roll is in its own scene"}}) {
        SCOPED_TRACE(c.what);
        const QString uuid = QString::fromLatin1(c.uuid);
        const QString title = booth.select(uuid);
        ASSERT_NE(title, QStringLiteral("Record")) << "the Record window shows the line";

        Booth::Watched recorded;
        const std::optional<QString> take = booth.recordLine(&recorded, uuid);
        ASSERT_TRUE(recorded.played);
        EXPECT_TRUE(recorded.stopped) << "the transport stopped by itself";
        EXPECT_LT(recorded.from, c.lineAt - Booth::kPreroll + 0.2) << "played from the pre-roll";
        EXPECT_GT(recorded.to, c.lineAt + 1.0 + Booth::kPostroll - 0.2) << "played through the post-roll";
        EXPECT_TRUE(recorded.lineKept) << "the line was deselected while its take was recorded";
        EXPECT_EQ(booth.window()->windowTitle().toStdString(), title.toStdString());
        EXPECT_EQ(booth.timeCode().toStdString(), c.timeCode) << "back on the line after the take";
        ASSERT_TRUE(take) << "the take is in the Record window's list";
        const std::optional<std::vector<float>> sound = wavSamples(*take);
        ASSERT_TRUE(sound);
        const double takeSeconds = double(sound->size()) / Booth::kRate;
        EXPECT_GT(takeSeconds, 1.0 + Booth::kPostroll - 0.1);

        const int row = rowOf(*booth.window(), *take);
        ASSERT_GE(row, 0);
        QPushButton* play = booth.playButton(row);
        ASSERT_TRUE(play);
        const Booth::Watched played = booth.watch([&] { play->click(); }, uuid);
        ASSERT_TRUE(played.played);
        EXPECT_TRUE(played.stopped) << "the transport stopped by itself";
        EXPECT_LT(played.from, c.lineAt - Booth::kPreroll + 0.2) << "played from the pre-roll";
        EXPECT_GT(played.to, c.lineAt + takeSeconds - 0.2) << "played to the take's end";
        EXPECT_TRUE(played.lineKept) << "the line was deselected while its take played";
        EXPECT_EQ(booth.window()->windowTitle().toStdString(), title.toStdString());
        EXPECT_EQ(booth.timeCode().toStdString(), c.timeCode) << "back on the line after the take's Play";
    }
}

// The film's sound is muted while a take plays from its row, and comes back at its end as the
// settings have it (the film's sound on, by default): a take recorded after a take's Play holds
// the film's guide, where it was heard, as the one before it does.
TEST_F(RecordWindowOnTheServer, ATakeRecordedAfterATakesPlayHoldsTheFilmsGuide)
{
    const QString uuid = QStringLiteral("F-4");
    booth.select(uuid);
    const auto guideAt = [&](const QString& take) -> std::optional<double> {
        const std::optional<std::vector<float>> sound = wavSamples(take);
        const std::optional<qsizetype> click = sound ? firstPast(*sound, 0.2f) : std::nullopt;
        if (!click)
            return std::nullopt;
        return (double(*click) / Booth::kRate - Booth::kClickInSecond) * 1000.0;
    };
    Booth::Watched recorded;
    const std::optional<QString> before = booth.recordLine(&recorded, uuid);
    ASSERT_TRUE(before);
    ASSERT_TRUE(guideAt(*before)) << "the first take holds the film's sound";

    QPushButton* play = booth.playButton(rowOf(*booth.window(), *before));
    ASSERT_TRUE(play);
    const Booth::Watched played = booth.watch([&] { play->click(); }, uuid);
    ASSERT_TRUE(played.played);
    ASSERT_TRUE(played.stopped);

    const std::optional<QString> after = booth.recordLine(&recorded, uuid);
    ASSERT_TRUE(after);
    const std::optional<double> offset = guideAt(*after);
    ASSERT_TRUE(offset) << "the take after the take's Play holds the film's sound";
    EXPECT_LT(std::fabs(*offset), 40.0) << "ms from where it was heard";
}

// A take whose post-roll ends in the next scene, of a line and of a pass over a scene's lines:
// the lines stay selected and the Record window's through the pre-roll, the lines, the post-roll
// and the stop, which used to select the scene the post-roll ended in.
TEST_F(RecordWindowOnTheServer, LinesWhosePostRollEndsInTheNextSceneStaySelected)
{
    constexpr double kLastLineEnd = 19.25; // F-2's, 0.75 s before scene B begins
    struct Case {
        const char* what;
        QStringList uuids;
    };
    for (const Case& c :
         {Case{"a line", {QStringLiteral("F-2")}}, Case{"a pass", {QStringLiteral("F-1"), QStringLiteral("F-2")}}}) {
        SCOPED_TRACE(c.what);
        const QString title = booth.selectPass(c.uuids);
        ASSERT_NE(title, QStringLiteral("Record")) << "the Record window shows the line";
        Booth::Watched recorded;
        const std::optional<QString> take = booth.recordLine(&recorded, c.uuids.front(), 60000);
        ASSERT_TRUE(recorded.played);
        EXPECT_TRUE(recorded.stopped) << "the transport stopped by itself";
        EXPECT_GT(recorded.to, kLastLineEnd + Booth::kPostroll - 0.2) << "played into the next scene";
        EXPECT_TRUE(recorded.lineKept) << "the lines were deselected";
        EXPECT_EQ(booth.window()->windowTitle().toStdString(), title.toStdString());
        EXPECT_TRUE(take) << "the take is in the Record window's list";
    }
}

// With no microphone, Record line(s) says so and records nothing; the line stays selected and the
// Record window's, the transport on it, although its pre-roll began in the scene before.
TEST_F(RecordWindowOnTheServer, RecordWithNoMicrophoneSaysSoAndKeepsTheLine)
{
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    engine.setIndexOfSelectedCaptureDevice(engine.audioCaptureDevices().size()); // none chosen
    const QString uuid = QStringLiteral("F-3");
    const QString title = booth.select(uuid);
    ASSERT_NE(title, QStringLiteral("Record"));

    const size_t asked = booth.alerts->requests().size();
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return booth.alerts->requests().size() > asked; }, 15000));
    EXPECT_EQ(booth.alerts->requests().back().message.toStdString(), "No microphone is available to record from.");
    ASSERT_TRUE(runUntil([&] { return !booth.transport()->isPlaying(); }, 15000));
    runUntil([] { return false; }, 300);
    EXPECT_EQ(booth.editing()->currentlySelectedFilmedLine(), booth.line(uuid)) << "the line was deselected";
    EXPECT_EQ(booth.window()->windowTitle().toStdString(), title.toStdString());
    EXPECT_EQ(booth.timeCode().toStdString(), "01:00:21:00");
    EXPECT_TRUE(booth.window()->recordingFilesOfSelectedLine().empty()) << "no take";
}

// A line's Done box is ticked by a take of it that was written, and by nothing else: not by a
// Record with no microphone, nor by one stopped in its pre-roll, before anything was recorded. A
// pass ticks each of its lines, and each only once its take is written.
TEST_F(RecordWindowOnTheServer, OnlyAWrittenTakeTicksItsLinesDoneBox)
{
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    const std::uint64_t microphone = engine.indexOfSelectedCaptureDevice();
    const auto done = [&](const char* uuid) { return booth.line(QString::fromLatin1(uuid))->isDone(); };
    const auto undone = [&](std::initializer_list<const char*> uuids) {
        for (const char* uuid : uuids)
            booth.line(QString::fromLatin1(uuid))->setIsDone(false);
    };
    // Waits for the take's end and a moment after it, where its completion would tick the box.
    const auto settled = [&] {
        EXPECT_TRUE(runUntil([&] { return !booth.transport()->isPlaying() && !engine.isRecording(); }, 20000));
        runUntil([] { return false; }, OTDialogueRecordingManager::kFinishPatienceMs + 500);
    };

    {
        SCOPED_TRACE("no microphone");
        undone({"F-3"});
        engine.setIndexOfSelectedCaptureDevice(engine.audioCaptureDevices().size()); // none chosen
        booth.select(QStringLiteral("F-3"));
        const size_t asked = booth.alerts->requests().size();
        booth.window()->recordSelectedLinesButton()->click();
        ASSERT_TRUE(runUntil([&] { return booth.alerts->requests().size() > asked; }, 15000));
        settled();
        EXPECT_FALSE(done("F-3"));
        engine.setIndexOfSelectedCaptureDevice(microphone);
    }
    {
        SCOPED_TRACE("stopped in its pre-roll");
        undone({"F-4"});
        booth.select(QStringLiteral("F-4"));
        booth.window()->recordSelectedLinesButton()->click();
        ASSERT_TRUE(runUntil([&] { return booth.transport()->isPlaying(); }, 15000));
        booth.menuCommand("playMenuItem"); // Play/Stop
        settled();
        EXPECT_TRUE(booth.window()->recordingFilesOfSelectedLine().empty()) << "no take";
        EXPECT_FALSE(done("F-4"));
    }
    {
        SCOPED_TRACE("a take written");
        undone({"F-4"});
        booth.select(QStringLiteral("F-4"));
        Booth::Watched recorded;
        ASSERT_TRUE(booth.recordLine(&recorded, QStringLiteral("F-4")));
        EXPECT_TRUE(runUntil([&] { return done("F-4"); }, 15000));
    }
    {
        SCOPED_TRACE("a pass over two lines");
        undone({"F-3", "F-4"});
        booth.selectPass({QStringLiteral("F-3"), QStringLiteral("F-4")});
        Booth::Watched recorded;
        ASSERT_TRUE(booth.recordLine(&recorded, QStringLiteral("F-3"), 60000));
        EXPECT_TRUE(runUntil([&] { return done("F-3") && done("F-4"); }, 15000));
        EXPECT_TRUE(done("F-3"));
        EXPECT_TRUE(done("F-4"));
    }
}

// The Playback menu is titled Record while the Record window is open, and Playback again as soon as
// the window closes, the project's window active throughout (no change of focus to refresh it).
TEST_F(RecordWindowOnTheServer, ThePlaybackMenuIsTitledPlaybackAgainOnceTheRecordWindowCloses)
{
    QAction* play = booth.app->menuItem(QStringLiteral("playMenuItem"));
    ASSERT_TRUE(play);
    const auto titles = [&] {
        QStringList menus;
        for (QObject* holder : play->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(holder))
                menus << menu->title();
        return menus;
    };
    QWidget* projectWindow = booth.shell()->mainWindow();
    projectWindow->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == projectWindow; }, 15000));
    ASSERT_FALSE(titles().isEmpty());
    EXPECT_EQ(titles(), QStringList(titles().size(), QStringLiteral("Record")));

    booth.window()->close();
    drainEvents();
    EXPECT_EQ(QApplication::activeWindow(), projectWindow);
    EXPECT_EQ(titles(), QStringList(titles().size(), QStringLiteral("Playback")));
}

// The Record window refreshed while a take plays from its row (here shown again from the menu)
// leaves the play alone: it plays to the take's end.
TEST_F(RecordWindowOnTheServer, ARefreshOfTheRecordWindowLetsATakePlayOn)
{
    const QString uuid = QStringLiteral("F-4");
    booth.select(uuid);
    Booth::Watched recorded;
    const std::optional<QString> take = booth.recordLine(&recorded, uuid);
    ASSERT_TRUE(take);
    const std::optional<std::vector<float>> sound = wavSamples(*take);
    ASSERT_TRUE(sound);
    const double takeSeconds = double(sound->size()) / Booth::kRate;

    QPushButton* play = booth.playButton(rowOf(*booth.window(), *take));
    ASSERT_TRUE(play);
    const Booth::Watched played =
        booth.watch([&] { play->click(); }, uuid, [&] { booth.menuCommand("localRecordingMenuItem"); });
    ASSERT_TRUE(played.played);
    EXPECT_GT(played.to, 25.0 + takeSeconds - 0.2) << "played to the take's end, from " << played.from;
    EXPECT_TRUE(played.lineKept);
}

// The movie's sound, a click half a second into every second, is what the microphone hears while
// the takes are recorded: four takes of a scene's first line in a row, recorded with Record
// line(s), each hold the click where it was spoken against the line, within a frame at 25 fps.
TEST_F(RecordWindowOnTheServer, FourTakesInARowLandWithinAFrameOfWhereTheyWereSpoken)
{
    const QString uuid = QStringLiteral("F-3");
    booth.select(uuid);
    std::vector<double> offsets;
    for (int round = 0; round < 4; ++round) {
        Booth::Watched recorded;
        const std::optional<QString> take = booth.recordLine(&recorded, uuid);
        ASSERT_TRUE(take) << "take " << round + 1;
        const std::optional<std::vector<float>> sound = wavSamples(*take);
        ASSERT_TRUE(sound);
        const std::optional<qsizetype> click = firstPast(*sound, 0.2f);
        ASSERT_TRUE(click) << "take " << round + 1 << " holds the movie's click";
        offsets.push_back((double(*click) / Booth::kRate - Booth::kClickInSecond) * 1000.0);
        RecordProperty("offset_ms_" + std::to_string(round + 1), std::to_string(offsets.back()));
    }
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_LT(std::fabs(offsets[i]), 40.0)
            << "take " << i + 1 << " of " << testing::PrintToString(offsets) << " ms from where it was spoken";
    // Where they sit as a rule, whatever one take a loaded machine puts off: not a capture block
    // away from where they were spoken.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[1] + sorted[2]) / 2.0;
    EXPECT_LT(std::fabs(median), 15.0) << "offsets " << testing::PrintToString(offsets) << " ms";
}

// The Record window just opened: the capture's clock has not settled yet.
class FreshRecordWindowOnTheServer : public RecordWindowOnTheServer {
protected:
    Booth::Options options() const override
    {
        Booth::Options options;
        options.pastSettling = false;
        return options;
    }
};

// The movie's click, as the microphone hears it, lands within a frame of where it was spoken in
// the launch's first take, recorded at once while the capture's clock settles and the film's
// output is seconds old (its sound used to run up to 45 ms ahead of the take's start then), and
// in a take whose pre-roll the sound server stalled in for 0.3 s (its output ran dry; the film's
// sound went on that much late, and the take with it, unless the player keeps to its start's
// schedule). Each take holds every sample of its span, from the line's start to the end of its
// post-roll: one whose first or last samples are missing is short, however fast the machine.
// (How close the takes come, a quarter frame as a rule, TakePlacementBench measures: held to that
// here, the test would depend on how loaded the machine is.)
TEST_F(FreshRecordWindowOnTheServer, TheFirstTakeAndATakeThroughAStalledServerLandWithinAFrame)
{
    const QString uuid = QStringLiteral("F-3");
    booth.select(uuid);
    struct Case {
        bool stall;
        const char* what;
    };
    // F-3 lasts 1 s; its take runs on through the post-roll.
    const auto span = qsizetype(std::llround((1.0 + Booth::kPostroll) * Booth::kRate));
    for (const Case& c : {Case{false, "the launch's first take"}, Case{true, "the server stalled in the pre-roll"}}) {
        SCOPED_TRACE(c.what);
        HeldServer server(soundServerProcess());
        QObject timers; // the holds go with the server's guard
        if (c.stall) {
            ASSERT_GT(soundServerProcess(), 0) << "the test server's process";
            QTimer::singleShot(1500, &timers, [&] { server.hold(); });
            QTimer::singleShot(1800, &timers, [&] { server.release(); });
        }
        Booth::Watched recorded;
        const std::optional<QString> take = booth.recordLine(&recorded, uuid);
        server.release();
        ASSERT_TRUE(take);
        const std::optional<std::vector<float>> sound = wavSamples(*take);
        ASSERT_TRUE(sound);
        const std::optional<qsizetype> click = firstPast(*sound, 0.2f);
        ASSERT_TRUE(click) << "the take holds the movie's click";
        const double offset = double(*click) / Booth::kRate - Booth::kClickInSecond;
        RecordProperty(std::string(c.stall ? "stalled" : "first") + "_offset_ms", std::to_string(offset * 1000.0));
        EXPECT_LT(std::fabs(offset), 1.0 / 25.0) << offset * 1000.0 << " ms from where it was spoken";
        EXPECT_EQ(sound->size(), span) << "samples of the take's " << span;
    }
}

// Quit during a take: when the application leaves its event loop, the take is in its folder and
// in the folder's recordings.json, not only at the next load of the folder.
TEST_F(RecordWindowOnTheServer, QuitDuringATakeFilesTheTakeBeforeTheApplicationEnds)
{
    booth.select(QStringLiteral("F-3"));
    const std::optional<QString> folder = booth.manager()->recordingFolder();
    ASSERT_TRUE(folder);
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return engine.isRecording() && !engine.prepareRecording(); }, 20000));
    runUntil([] { return false; }, 500);

    QStringList takes;
    QJsonObject filed;
    booth.onQuit = [&] {
        takes = QDir(*folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QFile json(QDir(*folder).filePath(QStringLiteral("recordings.json")));
        if (json.open(QIODevice::ReadOnly))
            filed = QJsonDocument::fromJson(json.readAll()).object();
    };
    booth.alerts->enqueue(1); // the edited project's "save?": Don't Save
    booth.app->terminate();
    ASSERT_TRUE(runUntil([&] { return booth.quits > 0; }, 30000)) << "the application quit";
    ASSERT_EQ(takes.size(), 1) << takes.join(u' ').toStdString();
    const QJsonObject line = filed.value(QStringLiteral("F-3")).toObject();
    EXPECT_TRUE(line.contains(takes.front()))
        << "recordings.json holds " << QJsonDocument(filed).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace
} // namespace zn::test
