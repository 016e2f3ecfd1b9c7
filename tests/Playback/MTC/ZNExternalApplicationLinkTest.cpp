/*
 * Runs the real link manager between a fake MIDI host, a fake document and a fake ReWire panel,
 * and checks what passes through in each direction. Incoming bytes enter through the fake
 * endpoints, and their effects are read from the document's list of calls after the event queue is
 * drained. Outgoing commands are read from the endpoints' sent list or the panel's calls. The time
 * on the host clock is a fixed number, so latencies follow from the packet stamps alone, while
 * timeouts run on a manual clock. Most settings are read through the defaults store, so a test can
 * change them without building a new link.
 */
#include "Playback/ZNExternalApplicationCommunicationManager.h"

#include "ExternalLinkFakes.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;
using namespace zn::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Host time counts nanoseconds, so this is 90 s; a packet stamped 4'000'000 below it is 4 ms old.
constexpr std::int64_t kHostNow = 90'000'000'000;
const Bytes kMMCPlay{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
const Bytes kMMCStop{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};

// Writes each request into the fixture's list, which outlives the panel, so the sequence can still
// be read after a panel has been replaced.
class FakePanel final : public ZNReWirePanelLink {
public:
    explicit FakePanel(QStringList& calls, bool connects) : m_calls(calls), m_connects(connects) { }
    // The comma notes the call first and then returns the second value, so a connection that fails
    // is in the list as well.
    bool connectReWireDevice() override { return note("connect"), m_connects; }
    void startPolling() override { note("poll"); }
    bool disconnectReWire() override { return note("disconnect"), true; }
    bool sendPlayMessage() override { return note("play"), true; }
    bool sendStopMessage() override { return note("stop"), true; }
    bool sendSeekMessage(double s) override { return note(QStringLiteral("seek %1").arg(s)), true; }
    bool sendRequestSeekToCurrentTimeMessage() override { return note("request seek"), true; }
    bool sendDidPlayResponse() override { return note("did play"), true; }
    bool sendDidStopResponse() override { return note("did stop"), true; }

private:
    void note(const QString& what) { m_calls << what; }
    QStringList& m_calls;
    bool m_connects;
};

// Each test starts with a link already built and its endpoints open. The callbacks given to the
// link read the fixture's fields when they are called, so a change to hostNow, withDocument or
// rewireInstalled takes effect without another make.
class ExternalLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are registered, not set, so they lie under whatever a test sets by itself.
        defaults.registerDefaults({{"midi_should_send_msgs", true},
                                   {"midi_send_msgs_to_name", "ZN & PT"},
                                   {"midi_streamer_msg", "90 3C 63"},
                                   {"midi_seek_compensate", 0.0},
                                   {"midi_latency_test_result", 500},
                                   {"ext_app_latency", 0.0},
                                   {"zn_midi_sync_option", "MTC"}});
        make();
    }
    void make()
    {
        // The old link goes before the new one opens anything. Its input clears endpoints.handler
        // as it closes, which would otherwise cut off the new link's input.
        manager.reset();
        ZNExternalApplicationCommunicationManager::Environment env;
        env.endpoints = &endpoints;
        env.defaults = &defaults;
        env.hostClock = [this] { return hostNow; };
        env.currentDocument = [this]() -> ZNExternalApplicationDocument* { return withDocument ? &document : nullptr; };
        env.documents = [this] {
            return withDocument ? std::vector<ZNExternalApplicationDocument*>{&document}
                                : std::vector<ZNExternalApplicationDocument*>{};
        };
        env.isReWireInstalled = [this] { return rewireInstalled; };
        // Unlike the other callbacks, this one copies mixerRunning into the panel, so a test must
        // set it before the panel is made.
        env.makeReWirePanel = [this](OTReWirePanelDelegate&) {
            return std::make_unique<FakePanel>(panelCalls, mixerRunning);
        };
        manager = std::make_unique<ZNExternalApplicationCommunicationManager>(std::move(env));
        manager->prepareCommunicationManager();
        manager->receivingMayHaveChanged();
    }
    // One packet list from the host, then what it queued for the main thread.
    void receive(std::initializer_list<std::uint8_t> bytes, std::int64_t stamp = kHostNow - 1000)
    {
        endpoints.receive(bytes, stamp);
        drainEvents();
    }
    void quarterFrames(std::initializer_list<std::uint8_t> data, std::int64_t stamp)
    {
        // The pieces of a time code go in one after another with the same stamp, and the queue is
        // drained once after the last, as when the reading thread is ahead of the main thread.
        for (std::uint8_t d : data)
            endpoints.receive({0xF1, d}, stamp);
        drainEvents();
    }

    // The order of the fields matters: the folder is there before the store that takes its path,
    // and the clock before the scope that refers to it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ManualClock clock;
    ScopedClock scopedClock{clock};
    std::int64_t hostNow = kHostNow;
    FakeMIDIEndpoints endpoints;
    FakeLinkDocument document;
    bool withDocument = true;
    bool rewireInstalled = false;
    bool mixerRunning = true;
    QStringList panelCalls;
    // Declared last and so destroyed first, while the endpoints, defaults and document it points
    // to still exist.
    std::unique_ptr<ZNExternalApplicationCommunicationManager> manager;
};

TEST_F(ExternalLinkTest, OpensTheEndpointsUnderTheirNames)
{
    // Index 1 is the place of "ZN & PT", the preferred name, in the fake's list of destinations.
    EXPECT_EQ(endpoints.created, QStringList({"output Zarnel MIDI locate/Zarnel MIDI locate port -> 1",
                                              "input Zarnel_MTC/Zarnel MIDI Input/Zarnel MIDI Listen"}));
    EXPECT_TRUE(manager->connector().shouldReceiveMIDIMessages());
    // A name that matches no destination still gives a sender, whose sends then fail.
    defaults.setString(QStringLiteral("midi_send_msgs_to_name"), QStringLiteral("Nobody"));
    // Emptied so that first() below is the output made by the reset and not the one from SetUp.
    endpoints.created.clear();
    manager->connector().resetConnection();
    EXPECT_EQ(endpoints.created.first(), QStringLiteral("output Zarnel MIDI locate/Zarnel MIDI locate port -> -1"));
}

// The preferences and the script editor reach the link the application provided; a link that
// goes withdraws itself, so none of them reaches a dead one.
TEST_F(ExternalLinkTest, TheProvidedLinkIsSharedUntilItGoes)
{
    EXPECT_EQ(ZNExternalApplicationCommunicationManager::sharedManager(), nullptr);
    providePart(kZNExternalApplicationManager, manager.get());
    EXPECT_EQ(ZNExternalApplicationCommunicationManager::sharedManager(), manager.get());
    manager.reset();
    EXPECT_EQ(ZNExternalApplicationCommunicationManager::sharedManager(), nullptr);
}

TEST_F(ExternalLinkTest, WithoutASequencerMIDIIsOffWithOneLogLine)
{
    endpoints.unavailable = QStringLiteral("no ALSA sequencer (/dev/snd/seq) on this machine");
    // SetUp has already opened endpoints once; without this the list would not be empty even if
    // the new link opened none.
    endpoints.created.clear();
    LogCapture log;
    make();
    EXPECT_TRUE(endpoints.created.isEmpty());
    EXPECT_EQ(log.lines(), QStringList({"MIDI is off: no ALSA sequencer (/dev/snd/seq) on this machine"}));
    EXPECT_FALSE(manager->shouldReceiveMessageFromExternalApplication());
    EXPECT_FALSE(manager->shouldSendMessageToExternalApplication());
}

TEST_F(ExternalLinkTest, FailingEndpointsLeaveNoConnectionAndARetryWorks)
{
    // Only the input fails here, yet the sender must be gone as well: a connection has both halves
    // or neither.
    endpoints.failInput = true;
    LogCapture log;
    EXPECT_FALSE(manager->connector().prepareConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create MIDI command listener with destination at index = 1")));
    EXPECT_EQ(manager->connector().sender(), nullptr);
    EXPECT_FALSE(manager->connector().shouldReceiveMIDIMessages());
    endpoints.failInput = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNMIDIConnectRequestNotification"));
    drainEvents();
    EXPECT_TRUE(manager->connector().shouldReceiveMIDIMessages());
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNMIDIDisconnectRequestNotification"));
    drainEvents();
    EXPECT_FALSE(manager->connector().shouldReceiveMIDIMessages());
}

TEST_F(ExternalLinkTest, ReadsTheStreamerTriggerText)
{
    struct Case {
        const char* text;
        Bytes bytes;
        const char* log;
    };
    QString threeHundred;
    // Two hexadecimal digits and a space for each number, wrapping after ff: 300 numbers, of which
    // the first 256 are 00 to ff in order.
    for (int i = 0; i < 300; ++i)
        threeHundred += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0'));
    Bytes first256;
    for (int i = 0; i < 256; ++i)
        first256.push_back(std::uint8_t(i));
    const std::vector<Case> cases = {
        {"90 3C 63", {0x90, 0x3C, 0x63}, nullptr},
        {"B0 40 7F", {0xB0, 0x40, 0x7F}, nullptr},
        {"1FF 90", {0x90}, nullptr}, // too large for a byte: skipped
        {"0x90 0X3c\t63", {0x90, 0x3C, 0x63}, nullptr},
        {"", {}, nullptr},
        {"90 zz 63", {0x90}, "not hexadecimal"}, // scanning stops at the first text that is not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // The same link is used for every row, so the trigger text has to be read again after each
        // change.
        defaults.setString(QStringLiteral("midi_streamer_msg"), QString::fromLatin1(c.text));
        EXPECT_EQ(manager->connector().streamerTriggerMIDIMessage(), c.bytes);
        // A row without a log text makes no claim about the log; it does not say that nothing was
        // logged.
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.log)));
        }
    }
    LogCapture log;
    defaults.setString(QStringLiteral("midi_streamer_msg"), threeHundred);
    EXPECT_EQ(manager->connector().streamerTriggerMIDIMessage(), first256);
    // One line for the whole text, although 44 numbers are over the limit.
    EXPECT_EQ(log.text().count(QStringLiteral("Too long MIDI message for streamer (over 256)")), 1);
}

TEST_F(ExternalLinkTest, TheTriggerFiresStreamersAndOnlyIt)
{
    receive({0x90, 0x3C, 0x63});
    EXPECT_EQ(document.calls, QStringList({"streamer"}));
    document.calls.clear();
    LogCapture log;
    // Only the last byte differs from the trigger, 64 instead of 63, so all three bytes have to
    // match, the velocity too.
    receive({0x90, 0x3C, 0x64});
    EXPECT_TRUE(document.calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Not recognisable packet?")));
    // Messages the listener takes itself never reach the trigger.
    for (const char* trigger : {"F0 7F 7F 06 01 F7", "F1 70", "F2 10 00", "F8", "FA", "FB", "FC"}) {
        SCOPED_TRACE(trigger);
        defaults.setString(QStringLiteral("midi_streamer_msg"), QString::fromLatin1(trigger));
        const Bytes bytes = manager->connector().streamerTriggerMIDIMessage();
        const MidiPacket packet{kHostNow, bytes};
        // Called directly because the fake's receive takes only a literal list of bytes. It skips
        // the check for an empty handler, so the input must be open.
        endpoints.handler.packets({&packet, 1}, nullptr);
        drainEvents();
        EXPECT_FALSE(document.calls.contains(QStringLiteral("streamer")));
    }
}

// A continue (or a start: the same) waits for the next whole time code and starts two frames
// after it plus the host's latency, at the quarter frame's arrival.
TEST_F(ExternalLinkTest, TimeCodeStartIsTwoFramesAfterTheQuarterFrame)
{
    for (std::uint8_t command : {0xFB, 0xFA}) {
        SCOPED_TRACE(command);
        defaults.setDouble(QStringLiteral("ext_app_latency"), 100.0);
        document.calls.clear();
        // The pass before has left the host playing; without this the second command would not
        // begin from a stopped state.
        manager->connector().setPlayingCausedByMIDI(false);
        receive({command});
        EXPECT_TRUE(manager->shouldWaitQuarterFrameCompleteAndPlay());
        EXPECT_TRUE(document.calls.isEmpty());
        const std::int64_t arrival = kHostNow - 20'000'000;
        // The high digit of each byte numbers the piece and the low one holds its value: 0x2A puts
        // 10 in the low digit of the seconds, and the rest are zero.
        quarterFrames({0x00, 0x10, 0x2A, 0x30, 0x40, 0x50, 0x60, 0x70}, arrival); // 00:00:10:00
        // 10 s, two frames of 0.04 s and 0.1 s of latency make 10.18.
        EXPECT_NEAR(manager->startTimeForSync(), 10.18, 1e-9);
        EXPECT_EQ(manager->hostTimeWhenSyncInfoArrived(), arrival);
        EXPECT_TRUE(manager->shouldStartWithSync());
        EXPECT_FALSE(manager->shouldWaitQuarterFrameCompleteAndPlay());
        EXPECT_EQ(document.calls, QStringList({"continue"}));
        // Later time codes are compared with the player, not started again.
        quarterFrames({0x02, 0x10, 0x2A, 0x30, 0x40, 0x50, 0x60, 0x70}, arrival);
        // The time passed on has the same allowance: frame 2 is 10.08 s, and 0.08 s and 0.1 s more
        // make 10.26.
        EXPECT_EQ(document.calls, QStringList({"continue", "qf 10.26"}));
        // Left set, it would let the next pass meet its expectation before its own command had
        // done anything.
        manager->setShouldStartWithSync(false);
    }
}

TEST_F(ExternalLinkTest, SongPositionStartTakesTheLastPosition)
{
    defaults.setString(QStringLiteral("zn_midi_sync_option"), QStringLiteral("SPP"));
    manager->setLastSongPositionPointer(12.0);
    receive({0xFA});
    EXPECT_DOUBLE_EQ(manager->startTimeForSync(), 12.0);
    // The packet was stamped 1000 earlier, so this is the host clock as the start was handled, not
    // the arrival of the packet.
    EXPECT_EQ(manager->hostTimeWhenSyncInfoArrived(), kHostNow);
    EXPECT_TRUE(manager->shouldStartWithSync());
    EXPECT_EQ(document.calls, QStringList({"continue"}));
    // Quarter frames mean nothing in this mode; song positions go to the documents.
    quarterFrames({0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, kHostNow);
    // Position 0x10 is 16 sixteenth notes, or four quarters; 2 s for them is half a second each,
    // 120 beats a minute.
    receive({0xF2, 0x10, 0x00});
    EXPECT_EQ(document.calls, QStringList({"continue", "spp 2"}));
}

TEST_F(ExternalLinkTest, TheListAfterOurOwnLocateIsDropped)
{
    // 3723.16 s is 1 h, 2 min, 3 s and 0.16 s, which is four frames. The hour byte is 0x21 because
    // the MIDI time code format puts the frame rate above the hour: 0x20 for 25 fps and 1 for the
    // hour.
    ASSERT_TRUE(manager->sendSeekMessageToTime(3723.16)); // 01:02:03:04 at 25 fps
    EXPECT_EQ(endpoints.sent.back(),
              Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x00, 0xF7}));
    // The first stop after the locate is lost and the next one is read, so the mask covers one
    // list and is then used up.
    receive({0xFC});
    EXPECT_TRUE(document.calls.isEmpty());
    receive({0xFC});
    EXPECT_EQ(document.calls, QStringList({"stop"}));
    // Unmasked, the host's answer is read.
    ASSERT_TRUE(manager->sendSeekMessageToTime(1.0, false, false));
    receive({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0xF7});
    EXPECT_EQ(document.calls, QStringList({"stop", "locate 5"}));
}

TEST_F(ExternalLinkTest, LatencyTestAveragesClockBytesAfterTheThird)
{
    manager->calculateAutoDetectedLatency();
    EXPECT_EQ(endpoints.sent, std::vector<Bytes>({kMMCPlay}));
    // It must not be counted at all: if it were, the 499 below would make 500 and end the test
    // before the checks that it is still running.
    receive({0xF8}, kHostNow - 6'000'000'000); // beyond ±5000 ms: not a sample
    // The three slow ones count towards the 500 but not in the average. With them it would be (3 ×
    // 900 + 497 × 4) / 500, about 9.4 ms instead of 4.
    for (int i = 1; i <= 499; ++i)
        endpoints.receive({0xF8}, kHostNow - (i <= 3 ? 900'000'000 : 4'000'000)); // the first three do not count
    drainEvents();
    EXPECT_EQ(document.calls, QStringList({"sheet Testing MIDI Latency..."}));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_seek_compensate")), 0.0);
    // The 500th sample, which ends the test: the stop is sent, the result stored and the sheet
    // hidden.
    endpoints.receive({0xF8}, kHostNow - 4'000'000);
    drainEvents();
    // 4 ms, stored in microseconds and shown in milliseconds.
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_seek_compensate")), 4000.0);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_latency_test_result")), 4000.0);
    EXPECT_EQ(endpoints.sent, std::vector<Bytes>({kMMCPlay, kMMCStop}));
    EXPECT_EQ(document.calls,
              QStringList({"sheet Testing MIDI Latency...", "hide sheet",
                           "MIDI Latency Test Finished: MIDI latency comopensation set to 4ms after testing."}));
    EXPECT_EQ(document.progress.front(), 1.0 / 500);
    EXPECT_EQ(document.progress.back(), 1.0);
    EXPECT_EQ(document.progress.size(), 51u); // samples 1, 11, ..., 491 and the end
    EXPECT_FALSE(manager->connector().isExecutingLatencyAutoDetection());
}

TEST_F(ExternalLinkTest, LatencyTestEndsAfterTenSecondsWithoutClock)
{
    defaults.setDouble(QStringLiteral("midi_seek_compensate"), 1234.0);
    manager->calculateAutoDetectedLatency();
    clock.advance(std::chrono::seconds(6));
    receive({0xF8}, kHostNow - 4'000'000);
    clock.advance(std::chrono::seconds(6)); // ten seconds after the start, not after the sample
    drainEvents();
    EXPECT_TRUE(manager->connector().isExecutingLatencyAutoDetection());
    // At 12 s the test was still running, as its one sample came only 6 s before. At 17 s that
    // sample is 11 s old and the test has ended.
    clock.advance(std::chrono::seconds(5));
    drainEvents();
    EXPECT_FALSE(manager->connector().isExecutingLatencyAutoDetection());
    EXPECT_EQ(endpoints.sent, std::vector<Bytes>({kMMCPlay, kMMCStop}));
    // A failed test leaves both values alone: the compensation set above and the registered result
    // of 500.
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_seek_compensate")), 1234.0);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_latency_test_result")), 500.0);
    ASSERT_EQ(document.calls.size(), 3);
    EXPECT_EQ(document.calls[1], QStringLiteral("hide sheet"));
    EXPECT_TRUE(document.calls[2].startsWith(QStringLiteral("MIDI Latency Test Failed: ")));
}

// Without a sequencer the test cannot start: an alert says why, nothing is sent or changed.
TEST_F(ExternalLinkTest, LatencyTestWithoutASequencerSaysWhy)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    endpoints.unavailable = QStringLiteral("no ALSA sequencer (/dev/snd/seq) on this machine");
    // SetUp built its link while the sequencer was still there, so another is built under the new
    // condition.
    make();
    defaults.setDouble(QStringLiteral("midi_seek_compensate"), 1234.0);
    manager->calculateAutoDetectedLatency();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("MIDI Latency Test Unavailable"));
    EXPECT_TRUE(alerts->requests()[0].message.contains(QStringLiteral("/dev/snd/seq")));
    EXPECT_TRUE(endpoints.sent.empty());
    EXPECT_FALSE(manager->connector().isExecutingLatencyAutoDetection());
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("midi_seek_compensate")), 1234.0);
}

TEST_F(ExternalLinkTest, NothingGoesToTheHostUnlessTheProjectChases)
{
    struct Case {
        const char* what;
        bool chase;
        bool sendPreference;
        bool sends;
    };
    const Case cases[] = {
        {"chasing", true, true, true},
        {"not chasing", false, true, false},
        {"chasing, sending turned off", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new link for each row, so a latency test begun in one row is not still running in the
        // next.
        make();
        document.chase = c.chase;
        defaults.setBool(QStringLiteral("midi_should_send_msgs"), c.sendPreference);
        // Emptied after make, so anything the old link sent while closing is not counted.
        endpoints.sent.clear();
        manager->sendPlayMessage();
        manager->sendStopMessage();
        EXPECT_EQ(manager->sendSeekMessageToTime(2.0), c.sends);
        manager->calculateAutoDetectedLatency();
        // Four messages: play, stop, the locate, and the play with which the latency test starts
        // the host.
        EXPECT_EQ(endpoints.sent.size(), c.sends ? 4u : 0u);
        EXPECT_EQ(manager->connector().isExecutingLatencyAutoDetection(), c.sends);
    }
}

TEST_F(ExternalLinkTest, IncomingSeeksFollowTheRules)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::function<void()> seek;
        QStringList calls;
    };
    // The steps are functions because they must act on the link that make builds in the loop, not
    // on the one in place when the table is written.
    const std::vector<Case> cases = {
        {"a locate", [] {}, [this] { manager->handleSeekCommandToTime(7.0); }, {"locate 7"}},
        {"while the host plays",
         [this] { manager->connector().setPlayingCausedByMIDI(true); },
         [this] { manager->handleSeekCommandToTime(7.0); },
         {}},
        {"while our play head is dragged",
         [this] { manager->setSeekInvokedByZarnel(true); },
         [this] { manager->handleSeekCommandToTime(7.0); },
         {}},
        {"a ReWire seek adds the start offset",
         [this] {
             // make does not reset these two fields, so a row added after this one would start
             // with ReWire installed and an offset of 3600 s.
             rewireInstalled = true;
             document.masterOffset = 3600.0;
             manager->setCurrentMethod(ZNExternalApplicationCommunicationManager::ReWire);
         },
         [this] { manager->seekByMixer(5.0); },
         {"locate 3605"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        document.calls.clear();
        c.setUp();
        c.seek();
        drainEvents();
        // The start offset is added to the mixer's time, 3600 + 5 = 3605, while a plain locate is
        // passed on as it is.
        EXPECT_EQ(document.calls, c.calls);
    }
}

TEST_F(ExternalLinkTest, SettingsTheLinkReads)
{
    defaults.setDouble(QStringLiteral("ext_app_latency"), 40.0);
    EXPECT_DOUBLE_EQ(manager->externalApplicationLatency(), 0.04);
    EXPECT_EQ(manager->possibleCommunicationMethodNames(), QStringList({"Using MIDI"}));
    rewireInstalled = true;
    EXPECT_EQ(manager->possibleCommunicationMethodNames(), QStringList({"Using MIDI", "Using ReWire"}));
    // A negative locate goes out as the time code of 0.
    endpoints.sent.clear();
    EXPECT_TRUE(manager->sendSeekMessageToTime(-3.0));
    // The hour byte is 0x20 and not zero because it carries the 25 fps rate even when the time is
    // 0.
    EXPECT_EQ(endpoints.sent.back(),
              Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00, 0xF7}));
}

TEST_F(ExternalLinkTest, ReWireThatCannotConnectFallsBackToMIDI)
{
    rewireInstalled = true;
    mixerRunning = false;
    // Declared before the observer that writes to it, so it is still there when the observer is
    // removed.
    QVariantMap posted;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ExtAppCommMethodDidChange"), nullptr, [&](const Notification& n) { posted = n.userInfo; }));
    LogCapture log;
    manager->setCurrentMethod(ZNExternalApplicationCommunicationManager::ReWire);
    drainEvents();
    EXPECT_TRUE(manager->isUsingMIDI());
    // The fallback is stored as well as used, and the notification carries the same number, so the
    // preference does not keep naming a method that failed.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ext_communication_method")), 0);
    EXPECT_EQ(posted.value(QStringLiteral("ext_comm_method")).toInt(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Connection failed. Use MIDI instead...")));
    // Connected, MIDI input is ignored and the host hears the panel.
    mixerRunning = true;
    make();
    manager->setCurrentMethod(ZNExternalApplicationCommunicationManager::ReWire);
    EXPECT_TRUE(manager->isUsingReWire());
    receive({0xFC});
    EXPECT_TRUE(document.calls.isEmpty());
    manager->sendPlayMessage();
    manager->sendSeekMessageToTime(12.0);
    manager->setCurrentMethod(ZNExternalApplicationCommunicationManager::MIDI);
    // The first "connect" is the failed attempt, which is followed by no polling. The second
    // belongs to the new link, and "disconnect" comes from going back to MIDI.
    EXPECT_EQ(panelCalls, QStringList({"connect", "connect", "poll", "play", "seek 12", "disconnect"}));
}

TEST_F(ExternalLinkTest, AnEndOfPlaybackEndsTheHostsPlayback)
{
    manager->handleStartMessage();
    EXPECT_TRUE(manager->connector().playingCausedByMIDI());
    // The fixture is given as the sender, which the link knows nothing of, so the link has to
    // listen for this name whoever posts it.
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"), this);
    drainEvents();
    EXPECT_FALSE(manager->connector().playingCausedByMIDI());
    manager->handleStartMessage();
    receive({0xFC});
    EXPECT_FALSE(manager->connector().playingCausedByMIDI());
    // The end of playback adds no line: it only clears the link's own flag, while a stop from the
    // host also reaches the document.
    EXPECT_EQ(document.calls, QStringList({"start", "start", "stop"}));
}

} // namespace
