/*
 * Checks that delays in seconds convert to exact clock durations, and that ManualClock carries its
 * wall time, sleeping threads and timers along when advance() moves it. Its time starts at
 * Clock::TimePoint{}, so the expected times are plain offsets from there.
 */
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace zn;
using namespace std::chrono_literals;

TEST(Clock, SecondsBecomeADurationRoundedToTheNanosecond)
{
    struct Case {
        double seconds;
        Clock::Duration expected;
    };
    const Case cases[] = {
        {0.033, 33ms},
        {1e-9 * 0.6, 1ns}, // rounds, not truncates
        {0.0, 0ns},
        {-1.0, 0ns}, // the past is now
        {std::nan(""), 0ns}, // a broken delay does not wait forever
        {std::numeric_limits<double>::infinity(), Clock::Duration::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(clockDuration(c.seconds), c.expected);
    }
}

TEST(ManualClock, WallTimeMovesWithTheClock)
{
    ManualClock clock;
    const QDateTime start = clock.currentDateTimeUtc();
    EXPECT_EQ(start, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    clock.advance(1500ms);
    EXPECT_EQ(clock.currentDateTimeUtc(), start.addMSecs(1500));
    EXPECT_EQ(clock.now() - Clock::TimePoint{}, 1500ms);
}

TEST(ManualClock, ASleepingThreadWakesOnlyOnceItsTimeHasCome)
{
    ManualClock clock;
    std::atomic_bool woke = false;
    std::thread sleeper([&] {
        clock.sleepUntil(clock.now() + 50ms);
        woke = true;
    });
    // Waiting here makes sure the thread has fixed its deadline before time moves. Were the clock
    // advanced first, the deadline could become 49 + 50 = 99 ms and the join below would hang.
    EXPECT_EQ(clock.waitForSleeper(), Clock::TimePoint{} + 50ms);
    clock.advance(49ms);
    EXPECT_EQ(clock.waitForSleeper(), Clock::TimePoint{} + 50ms); // still asleep
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(ManualClock, TimersRunInTimeOrderWithTheClockAtTheirTime)
{
    ManualClock clock;
    std::vector<std::pair<int, Clock::Duration>> runs;
    // The tag is copied because the parameter is gone once at() returns, while runs and clock
    // outlive the timers.
    const auto at = [&](int tag) { return [&, tag] { runs.emplace_back(tag, clock.now() - Clock::TimePoint{}); }; };
    clock.singleShot(20ms, at(2));
    clock.singleShot(10ms, at(1));
    clock.singleShot(20ms, at(3)); // same time: in the order started
    // One step passes all three timers, yet each must see its own due time, 10 or 20 ms, not 1 s.
    clock.advance(1s);
    const std::vector<std::pair<int, Clock::Duration>> expected{{1, 10ms}, {2, 20ms}, {3, 20ms}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}
