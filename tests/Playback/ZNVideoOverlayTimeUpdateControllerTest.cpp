/*
 * Drives the overlay clock with hand-made time so that each outcome is exact. ClockRig builds a
 * controller around a manual tick source, a host clock the test advances and, when asked, a
 * display link whose frames the test presents, while CountingObserver records what the controller
 * reports. A test sets the stop time, starts the clock, moves the host or player time, ticks, and
 * reads the time or the counters. Stops are read only after the event queue is drained, since they
 * may arrive through it.
 */
#include "Playback/ZNVideoOverlayTimeUpdateController.h"

#include "Platform/UserDefaults.h"
#include "PlaybackFakes.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

using test::ManualTickSource;

class CountingObserver final : public ZNVideoOverlayTimeUpdateControllerObserver {
public:
    void videoOverlayTimeUpdateControllerDidPerformMainUpdate() override { ++main; }
    void videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(MediaTime t) override
    {
        ++minor;
        minorTimes.push_back(t.seconds());
    }
    void stopByVideoOverlayTimeUpdateController() override { ++stops; }
    int main = 0;
    int minor = 0;
    int stops = 0;
    std::vector<double> minorTimes;
};

// A display whose frames the test presents.
class ManualDisplayLink final : public ZNDisplayLink {
public:
    bool start(Callback callback) override
    {
        if (failStart)
            return false;
        m_callback = std::move(callback);
        running = true;
        return true;
    }
    bool stop() override
    {
        running = false;
        return true;
    }
    bool isRunning() const override { return running; }
    double refreshPeriod() const override { return 1.0 / 50.0; }
    // Only valid after start() has stored a callback. Frame 100 is reported as 100000 over 50000,
    // which is 2.0 s, and each further frame adds 0.02 s.
    void present(std::int64_t frame) { m_callback(frame * 1000, 50000); } // 50 Hz over a 50 kHz scale
    bool running = false;
    bool failStart = false;

private:
    Callback m_callback;
};

struct ClockRig {
    explicit ClockRig(bool displayLink = false, bool linkFails = false)
    {
        // The setting lives in the process-wide defaults, so it is written before the controller
        // is built and removed again in the destructor. Otherwise the mode of one test would carry
        // over into the next.
        UserDefaults::standard().setBool(QStringLiteral("zn_use_display_link_as_timer"), displayLink);
        ZNVideoOverlayTimeUpdateController::Sources sources;
        auto tick = std::make_unique<ManualTickSource>();
        // The raw pointer is kept because ownership moves into the controller; it may be used only
        // while the controller holds the source.
        ticks = tick.get();
        sources.tickSource = std::move(tick);
        // Captures the rig itself, so changing host moves the clock's real time. The rig must stay
        // where it was built.
        sources.hostSeconds = [this] { return host; };
        if (displayLink)
            sources.displayLinkFactory = [this, linkFails]() -> std::unique_ptr<ZNDisplayLink> {
                if (linkFails)
                    return nullptr;
                auto made = std::make_unique<ManualDisplayLink>();
                link = made.get();
                return made;
            };
        clock = std::make_unique<ZNVideoOverlayTimeUpdateController>(std::move(sources));
        clock->addObserver(&observer);
    }
    ~ClockRig() { UserDefaults::standard().removeObject(QStringLiteral("zn_use_display_link_as_timer")); }

    ManualTickSource* ticks = nullptr;
    ManualDisplayLink* link = nullptr;
    double host = 1000.0;
    CountingObserver observer;
    // Declared last so that it is destroyed first, while the observer and host time it refers to
    // still exist.
    std::unique_ptr<ZNVideoOverlayTimeUpdateController> clock;
};

TEST(PlaybackClock, TimerModeWithoutMediaFollowsMeasuredTimeTimesRate)
{
    ClockRig rig;
    rig.clock->setTimelineRate(2.0f);
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(10.0);
    // Ticks that come late (a busy main thread) must not leave the clock behind real time.
    for (double late : {0.016, 0.050, 0.200, 0.016}) {
        rig.host += late;
        rig.ticks->tick();
    }
    // The four delays add up to 0.282 s, which at twice the speed is 0.564 s, so 10.564 is
    // expected. Counting ticks at a nominal length would fall short because of the 0.2 s one.
    EXPECT_NEAR(rig.clock->currentPlayerTime().seconds(), 10.0 + 2.0 * 0.282, 0.001);
}

TEST(PlaybackClock, TimerModeSamplesThePlayerAndStopsAtTheStopTimeInclusive)
{
    ClockRig rig;
    FakePlayer player(std::make_shared<PlayerItem>(std::make_shared<PlaybackComposition>()));
    player.currentItem()->setStatus(PlayerItemStatus::ReadyToPlay);
    rig.clock->setPlayer(&player);
    rig.clock->setAutoStopTime(5.0);
    rig.clock->startUpdateFromTime(4.9);
    player.setTime(4.96);
    rig.ticks->tick();
    // Drained before the zero check too, so that a stop wrongly queued at 4.96 would be counted
    // here and not slip by.
    test::drainEvents();
    EXPECT_EQ(rig.observer.stops, 0);
    player.setTime(5.0); // equal is enough
    rig.ticks->tick();
    test::drainEvents();
    EXPECT_EQ(rig.observer.stops, 1);
    EXPECT_DOUBLE_EQ(rig.clock->stopUpdate(), 5.0);
    EXPECT_FALSE(rig.clock->videoPlaying());
}

TEST(PlaybackClock, HostStartsStopOnTheirOwnOnlyInOneLineMode)
{
    struct Case {
        bool triggeredByHost, oneLine, stops;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.triggeredByHost << c.oneLine);
        ClockRig rig;
        rig.clock->setTriggeredByMIDI(c.triggeredByHost);
        rig.clock->setOneLinePlayMode(c.oneLine);
        rig.clock->setAutoStopTime(1.0);
        // Starting at 2.0 is already past the stop time of 1.0, so a single tick decides whether a
        // stop is sent. Only a host start outside one-line mode keeps running.
        rig.clock->startUpdateFromTime(2.0);
        rig.ticks->tick();
        test::drainEvents();
        EXPECT_EQ(rig.observer.stops > 0, c.stops);
    }
}

TEST(PlaybackClock, MinorUpdatesComeAtMostEveryTwelfthOfASecond)
{
    ClockRig rig;
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(0.0);
    for (int i = 0; i < 60; ++i) { // one second of 60 Hz ticks
        rig.host += 1.0 / 60.0;
        rig.ticks->tick();
    }
    EXPECT_EQ(rig.observer.main, 60);
    // 1/12 s in single precision is a hair more than five ticks of 1/60 s, so every sixth tick.
    EXPECT_GE(rig.observer.minor, 10);
    EXPECT_LE(rig.observer.minor, 12);
}

TEST(PlaybackClock, SecondStartWhileRunningOnlyMovesTheTime)
{
    ClockRig rig;
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(1.0);
    rig.clock->startUpdateFromTime(7.0);
    EXPECT_TRUE(rig.ticks->running);
    EXPECT_DOUBLE_EQ(rig.clock->currentPlayerTime().seconds(), 7.0);
}

TEST(PlaybackClock, DisplayLinkRunsAtOneTimesFromTheStartWithMinorEveryFifthFrame)
{
    ClockRig rig(true);
    rig.clock->setTimelineRate(0.5f); // not applied without media on the display link
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(3.0);
    ASSERT_TRUE(rig.clock->runningOnDisplayLink());
    EXPECT_DOUBLE_EQ(rig.clock->mainUpdateRate(), 1.0 / 50.0);
    for (std::int64_t frame = 100; frame < 106; ++frame)
        rig.link->present(frame);
    test::drainEvents();
    EXPECT_EQ(rig.observer.main, 6);
    ASSERT_EQ(rig.observer.minor, 2); // the first and the sixth
    EXPECT_DOUBLE_EQ(rig.observer.minorTimes[0], 3.0);
    // The sixth frame is five frames after the first, 5 / 50 = 0.1 s, giving 3.1. With the rate of
    // 0.5 applied it would be 3.05.
    EXPECT_DOUBLE_EQ(rig.observer.minorTimes[1], 3.1);
}

TEST(PlaybackClock, NoDisplayLinkFallsBackToTheTimerForThatRun)
{
    test::LogCapture log;
    ClockRig rig(true, true);
    rig.clock->setAutoStopTime(1.0);
    rig.clock->startUpdateFromTime(0.0);
    EXPECT_TRUE(rig.clock->videoPlaying());
    EXPECT_FALSE(rig.clock->runningOnDisplayLink());
    EXPECT_TRUE(rig.ticks->running);
    EXPECT_TRUE(log.contains(QStringLiteral("runs on its timer instead")));
    // Moves real time 1.5 s on, past the stop time of 1.0, so one timer tick is enough.
    rig.host += 1.5;
    rig.ticks->tick();
    test::drainEvents();
    EXPECT_EQ(rig.observer.stops, 1); // it ticks, so it stops on its own
}

TEST(PlaybackClock, NaNPlayerTimeFallsBackToTheLastValidTime)
{
    ClockRig rig;
    FakePlayer player(std::make_shared<PlayerItem>(std::make_shared<PlaybackComposition>()));
    player.currentItem()->setStatus(PlayerItemStatus::ReadyToPlay);
    rig.clock->setPlayer(&player);
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(0.0);
    player.setTime(2.5);
    rig.ticks->tick();
    // The valid 2.5 has to be sampled by a tick first, as it is the value the clock must hold on
    // to.
    player.setTime(std::nan(""));
    rig.ticks->tick();
    EXPECT_DOUBLE_EQ(rig.clock->currentPlayerTime().seconds(), 2.5);
    EXPECT_DOUBLE_EQ(rig.clock->stopUpdate(), 2.5);
}

TEST(PlaybackClock, SwitchingTheModeStopsPlaybackFirst)
{
    ClockRig rig;
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(0.0);
    // Changed while the clock runs. The controller has to announce the stop before it changes
    // mode, so the old mode is still reported until the queue is drained.
    UserDefaults::standard().setBool(QStringLiteral("zn_use_display_link_as_timer"), true);
    EXPECT_FALSE(rig.clock->usesDisplayLink()); // not before the stop went out
    test::drainEvents();
    EXPECT_EQ(rig.observer.stops, 1);
    EXPECT_TRUE(rig.clock->usesDisplayLink());
}

TEST(PlaybackClock, AnimationOnlyWhilePlaying)
{
    ClockRig rig;
    EXPECT_FALSE(rig.clock->animationEnabledForOverlayController(true));
    rig.clock->setAutoStopTime(1e9);
    rig.clock->startUpdateFromTime(0.0);
    EXPECT_TRUE(rig.clock->animationEnabledForOverlayController(true));
    EXPECT_FALSE(rig.clock->animationEnabledForOverlayController(false));
}

} // namespace
} // namespace zn
