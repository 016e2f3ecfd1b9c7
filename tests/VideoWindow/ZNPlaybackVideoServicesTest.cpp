/*
 * Checks that ZNPlaybackOverlayClock passes the playback clock's updates on to its observers while
 * they are registered. The test sets the host time and fires the ticks itself, so both the number
 * of updates and their times can be foretold.
 */
#include "VideoWindowTestSupport.h"

#include "PlaybackFakes.h"
#include "VideoWindow/ZNPlaybackVideoServices.h"

namespace zn::test {
namespace {

struct TimeRecorder final : ZNOverlayClockObserver {
    void overlayClockDidPerformMainUpdate(ZNPlayerTime t) override { times.push_back(t.seconds()); }
    std::vector<double> times;
};

// The playback clock without a player: its time runs with the host time the test sets.
TEST(PlaybackOverlayClock, HandsTheClocksTicksToEveryOverlayObserverAndLeavesWithTheLast)
{
    double host = 100.0;
    ZNVideoOverlayTimeUpdateController::Sources sources;
    auto tick = std::make_unique<ManualTickSource>();
    // The clock takes the tick source over; this pointer is kept to fire it later.
    ManualTickSource* ticks = tick.get();
    sources.tickSource = std::move(tick);
    sources.hostSeconds = [&] { return host; };
    ZNVideoOverlayTimeUpdateController clock(std::move(sources));
    clock.setAutoStopTime(1e9);

    ZNPlaybackOverlayClock overlays(clock);
    TimeRecorder a, b;
    overlays.addObserver(&a);
    overlays.addObserver(&a); // once only
    overlays.addObserver(&b);
    EXPECT_FALSE(overlays.isVideoPlaying());
    clock.startUpdateFromTime(10.0);
    EXPECT_TRUE(overlays.isVideoPlaying());
    EXPECT_DOUBLE_EQ(overlays.animationUpdateRate(), clock.animationUpdateRate());
    host += 0.5;
    ticks->tick();
    ASSERT_EQ(a.times.size(), 1u);
    ASSERT_EQ(b.times.size(), 1u);
    // Started at 10.0, with the host time moved on by 0.5, the clock stands at 10.5.
    EXPECT_NEAR(a.times[0], 10.5, 0.01);

    overlays.removeObserver(&a);
    overlays.removeObserver(&b);
    host += 0.5;
    ticks->tick();
    EXPECT_EQ(a.times.size(), 1u);
    EXPECT_EQ(b.times.size(), 1u);
    clock.stopUpdate();
}

} // namespace
} // namespace zn::test
