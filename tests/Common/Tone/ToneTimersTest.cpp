/*
 * Runs timers on the real main loop to check that dropping a timer's handle cancels it, even from
 * inside its own callback.
 */
#include "Common/Tone/ToneTimers.h"

#include "Support/TestUtil.h"

#include <gtest/gtest.h>

using namespace zn;

TEST(MainLoopToneTimers, ATimerMayDropItselfFromItsOwnCallback)
{
    MainLoopToneTimers timers;
    int ticks = 0;
    std::unique_ptr<ToneTimer> repeating;
    // The handle is declared before the lambda that captures it by reference, so the third tick
    // can reset it while that callback is still running.
    repeating = timers.repeating(0.005, [&] {
        if (++ticks == 3)
            repeating.reset();
    });
    ASSERT_TRUE(test::runUntil([&] { return !repeating; }));
    test::runUntil([] { return false; }, 60); // time for ticks that must not come
    EXPECT_EQ(ticks, 3);

    bool fired = false;
    std::unique_ptr<ToneTimer> once = timers.singleShot(0.0, [&] { fired = true; });
    EXPECT_TRUE(test::runUntil([&] { return fired; }));

    bool cancelledFired = false;
    std::unique_ptr<ToneTimer> cancelled = timers.singleShot(0.01, [&] { cancelledFired = true; });
    cancelled.reset();
    test::runUntil([] { return false; }, 60);
    EXPECT_FALSE(cancelledFired);
}
