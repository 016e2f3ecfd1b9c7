/*
 * Drives the MIDI and ReWire host commands against a fake transport and a fake link, then checks
 * what the commands asked of them. The transport writes each command down as text in the order it
 * came and never changes its own state, so a test sets playing, time and preroll by hand. The link
 * is plain state that the commands read and, for chasing and song position, write back.
 * Notifications are gathered in a list that is compared after drainEvents has run.
 */
#include "DocumentCommands/ZNHostCommands.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zn;
using namespace zn::test;

namespace {

class FakeTransport final : public ZNHostCommandTransport {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    std::optional<double> playerTime() const override { return player; }
    double desiredPrerollTimeFromMIDI() const override { return preroll; }
    void resetAllMIDITriggeredStreamers() override { calls << QStringLiteral("reset streamers"); }
    // A bool goes through arg as an integer, so true is recorded as "triggered 1".
    void setPlayTriggeredByMIDI(bool on) override { calls << QStringLiteral("triggered %1").arg(on); }
    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void stop() override { calls << QStringLiteral("stop"); }
    // arg writes a double in general format with up to six significant digits: 42.0 becomes "seek
    // 42" and 20.017 keeps its three decimals. Expected strings have to be written in that form.
    void seekTimeToTimeIntervalByMIDI(double t) override { calls << QStringLiteral("seek %1").arg(t); }
    void seekTimeToTimeIntervalByMIDIForPlay(double t) override { calls << QStringLiteral("seek and play %1").arg(t); }
    void setReservedSongPosition(double t) override { calls << QStringLiteral("song position %1").arg(t); }
    void handleMIDIStreamerTriggerWithTargetTime(double t) override { calls << QStringLiteral("streamer %1").arg(t); }

    bool playing = false;
    double time = 20.0;
    // Empty means there is no player time; the quarter frame command then goes by currentTime.
    std::optional<double> player;
    double preroll = 0.0;
    // Most checks compare the whole list, so an extra call, a lost one or a changed order fails
    // the test.
    QStringList calls;
};

class FakeLink final : public ZNHostCommandLink {
public:
    bool isUsingMIDI() const override { return method == 0; }
    bool isUsingReWire() const override { return method == 1; }
    bool shouldStartWithSync() const override { return syncPending; }
    double externalApplicationLatency() const override { return latency; }
    bool isUsingSPPForSynchonisation() const override { return spp; }
    bool chased() const override { return isChased; }
    void setChased(bool c) override { isChased = c; }
    std::int64_t previousNumberOfFramesInPlayer() const override { return previousFrames; }
    void setPreviousNumberOfFramesInPlayer(std::int64_t f) override { previousFrames = f; }
    void setLastSongPositionPointer(double s) override { lastSongPosition = s; }

    int method = 0; // 0 MIDI, 1 ReWire, 2 neither
    bool syncPending = false;
    double latency = 0.0;
    bool spp = false;
    bool isChased = false;
    // No frame count in these tests is negative, so a value still at -1 shows that the command
    // left it alone.
    std::int64_t previousFrames = -1;
    double lastSongPosition = 0.0;
};

class HostCommandsTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the callbacks can append to posted at once. The pointer
    // given to addObserver is the one commands was built with.
    HostCommandsTest()
    {
        for (const char* name : {kZNMIDIWillTriggerPlayBackNotification, kZNMIDIDidTriggerStopBackNotification})
            observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), this, [this](const Notification& n) { posted << n.name; }));
    }
    // The project starts at 10 s and runs at 25 fps. Expected values below rest on both numbers,
    // such as 2 + 10 = 12 s for a song position and 15 s * 25 = frame 375.
    ZNHostCommands::Project project{10.0, std::make_shared<ZNTimeCodeOption>(25.0f, false)};
    FakeTransport transport;
    FakeLink link;
    // Built from transport and link, so it has to stay declared after them.
    ZNHostCommands commands{transport, link, this};
    QStringList posted;
    // Declared after posted and so destroyed before it: no callback is left that could append to a
    // dead list.
    std::vector<ScopedObserver> observers;
};

// ReWire adds its latency to the current time, MIDI subtracts its preroll, and the result is never
// earlier than the project's start. For the offset case that is 3 + 0.5 = 3.5, raised to 10. Up to
// 0.016 s the latency counts as nothing and a plain play is sent; 0.017 s already gives a seek to
// 20.017.
TEST_F(HostCommandsTest, StartCompensatesByMethodAndBand)
{
    struct Case {
        const char* what;
        int method;
        double latency;
        double preroll;
        double time;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        {"MIDI without preroll starts where it is", 0, 0.0, 0.0, 20.0, {"reset streamers", "triggered 1", "play"}},
        {"ReWire latency on the band's edge starts at once",
         1,
         0.016,
         0.0,
         20.0,
         {"reset streamers", "triggered 1", "play"}},
        {"ReWire latency beyond it seeks ahead first",
         1,
         0.017,
         0.0,
         20.0,
         {"reset streamers", "triggered 1", "seek and play 20.017"}},
        {"the project's start offset wins over an earlier start",
         1,
         0.5,
         0.0,
         3.0,
         {"reset streamers", "triggered 1", "seek and play 10"}},
        {"a MIDI preroll starts that much earlier",
         0,
         0.0,
         2.0,
         20.0,
         {"reset streamers", "triggered 1", "seek and play 18"}},
        {"neither method: no compensation", 2, 0.5, 2.0, 20.0, {"reset streamers", "triggered 1", "play"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, because the triggered flag set by one start would otherwise
        // make the next case's check pass by itself.
        ZNHostCommands fresh(transport, link, this);
        link.method = c.method;
        link.latency = c.latency;
        transport.preroll = c.preroll;
        transport.time = c.time;
        transport.calls.clear();
        posted.clear();
        LogCapture log;
        fresh.handleMIDIContinueCommand(project);
        drainEvents();
        EXPECT_EQ(transport.calls, c.calls);
        EXPECT_EQ(posted, QStringList({kZNMIDIWillTriggerPlayBackNotification}));
        EXPECT_TRUE(fresh.triggeredByMIDI());
        // Picks the start offset case, as the other one with 0.5 s latency uses neither method.
        // The log gives the uncompensated time, 3 s, beside the start actually used, 10 s.
        if (c.method == 1 && c.latency == 0.5) {
            EXPECT_TRUE(log.contains(
                QStringLiteral("Start from 10.000000 (Current Time = 3.000000, Compensation Time = 0.500000)")));
        }
    }
}

TEST_F(HostCommandsTest, StartWhilePlayingChangesNothingUnlessASyncedStartWaits)
{
    transport.playing = true;
    commands.handleMIDIStartCommand(project);
    drainEvents();
    EXPECT_TRUE(transport.calls.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(commands.triggeredByMIDI());
    // A pending synced start lets the command through although the transport reports playing. With
    // MIDI and no preroll it ends in a plain play.
    link.syncPending = true;
    commands.handleMIDIStartCommand(project);
    EXPECT_EQ(transport.calls.last(), QStringLiteral("play"));
}

// The stop notification depends on isPlaying, not on the triggered flag: the first stop finds the
// flag set but nothing playing and posts nothing, the second finds the flag already cleared and
// still posts.
TEST_F(HostCommandsTest, StopPostsOnlyWhenSomethingPlayed)
{
    commands.handleMIDIStartCommand(project);
    commands.handleMIDIStopCommand(); // stopped: no notification, flag still cleared
    drainEvents();
    EXPECT_FALSE(commands.triggeredByMIDI());
    EXPECT_EQ(posted, QStringList({kZNMIDIWillTriggerPlayBackNotification}));
    transport.playing = true;
    transport.calls.clear();
    commands.handleMIDIStopCommand();
    drainEvents();
    EXPECT_EQ(transport.calls, QStringList({"stop"}));
    EXPECT_EQ(posted.last(), QString::fromLatin1(kZNMIDIDidTriggerStopBackNotification));
}

// The time is passed on as it is, without the project's start offset, and through the plain seek
// rather than the one that also plays. Only ReWire looks at isPlaying, to pause before it seeks.
TEST_F(HostCommandsTest, LocateByMethod)
{
    struct Case {
        int method;
        bool playing;
        QStringList calls;
    };
    const Case cases[] = {
        {0, true, {"seek 42"}}, // MIDI seeks without pausing
        {1, true, {"pause", "seek 42"}}, // ReWire pauses first
        {1, false, {"seek 42"}},
        {2, true, {}}, // neither: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        link.method = c.method;
        transport.playing = c.playing;
        transport.calls.clear();
        commands.handleMIDILocateCommandWithTime(42.0);
        EXPECT_EQ(transport.calls, c.calls);
    }
}

// The host's 2 s count from the project's start, so 2 + 10 = 12 s goes to both the transport and
// the link. At 25 fps the log shows that as 00:00:12:00.
TEST_F(HostCommandsTest, SongPositionIsReservedWithTheStartOffset)
{
    transport.playing = true; // taken whatever the transport does
    link.spp = true;
    LogCapture log;
    commands.handleMIDISongPositionCommand(project, 2.0);
    EXPECT_EQ(transport.calls, QStringList({"song position 12"}));
    EXPECT_EQ(link.lastSongPosition, 12.0);
    EXPECT_TRUE(log.contains(QStringLiteral("Song Position to 00:00:12:00 (12.000000)")));
}

// The host's time is compared with the local time while playing and not yet chased. A difference
// of 4 ms sets chased, 6 ms does not, and both store the local frame count. When stopped or
// already chased nothing is touched, even with the host half a second away.
TEST_F(HostCommandsTest, QuarterFramesChaseUntilTheyAgreeOnce)
{
    struct Case {
        const char* what;
        bool playing;
        bool alreadyChased;
        double hostTime;
        bool chased;
        std::int64_t frames;
    };
    // Local time: player 5 s + offset 10 s = 15 s = frame 375 at 25 fps.
    const Case cases[] = {
        {"stopped", false, false, 15.0, false, -1},
        {"already chased", true, true, 15.5, true, -1},
        {"4 ms apart agree", true, false, 15.004, true, 375},
        {"6 ms apart only count frames", true, false, 15.006, false, 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transport.playing = c.playing;
        transport.player = 5.0;
        link.isChased = c.alreadyChased;
        link.previousFrames = -1;
        commands.handleMIDIQuarterFrameCommandWithTime(project, c.hostTime);
        EXPECT_EQ(link.isChased, c.chased);
        EXPECT_EQ(link.previousFrames, c.frames);
    }
    // Without a player the transport's time counts.
    transport.player.reset();
    // Taken as it is, without the 10 s offset that a player time gets: 2.0 against 2.003 is 3 ms
    // and agrees. The transport is still playing from the last case above.
    transport.time = 2.0;
    link.isChased = false;
    commands.handleMIDIQuarterFrameCommandWithTime(project, 2.003);
    EXPECT_TRUE(link.isChased);
}

// The first trigger passes the transport's current time on and closes the way for more. A start
// command opens it again, which is why the same streamer call is counted twice at the end.
TEST_F(HostCommandsTest, OneStreamerPerHostPlayback)
{
    transport.time = 12.5;
    commands.handleMIDITriggerStreamerCommand();
    // Created after the first trigger, so the message found in it can only come from the second.
    LogCapture log;
    commands.handleMIDITriggerStreamerCommand();
    EXPECT_EQ(transport.calls, QStringList({"streamer 12.5"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Streamer already triggered. Ignored.")));
    commands.handleMIDIStartCommand(project);
    commands.handleMIDITriggerStreamerCommand();
    EXPECT_EQ(transport.calls.last(), QStringLiteral("streamer 12.5"));
    EXPECT_EQ(transport.calls.count(QStringLiteral("streamer 12.5")), 2);
}

// Here the triggered flag decides, not isPlaying: the fake reports stopped throughout, yet after a
// host start both the stop call and its notification come. Without a host start nothing is sent.
TEST_F(HostCommandsTest, TurningChaseOffStopsOnlyAHostPlayback)
{
    commands.didTurnOffChaseExternalTimecode();
    EXPECT_TRUE(transport.calls.isEmpty());
    commands.handleMIDIStartCommand(project);
    transport.calls.clear();
    commands.didTurnOffChaseExternalTimecode();
    drainEvents();
    EXPECT_EQ(transport.calls, QStringList({"stop"}));
    EXPECT_EQ(posted.last(), QString::fromLatin1(kZNMIDIDidTriggerStopBackNotification));
    EXPECT_FALSE(commands.triggeredByMIDI());
}

} // namespace
