/*
 * Checks that work handed to the main queue runs on the main thread, in order and in a later turn,
 * and that delayed work can be cancelled or replaced. Tests of delays use a manual clock that
 * moves only when told to, so they are exact and do not wait. Work that is due at once still needs
 * the event loop to turn, which runUntil provides.
 */
#include "Platform/MainQueue.h"

#include "Platform/Clock.h"
#include "Support/TestUtil.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zn;

TEST(MainQueue, PostFromWorkerRunsOnMainThreadInOrder)
{
    // No lock is needed: the worker only passes references on, and the posted calls that write
    // here run on the main thread, where the test reads them.
    std::vector<int> seen;
    bool allOnMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            mainQueue().post([&seen, &allOnMain, i] {
                allOnMain = allOnMain && MainQueue::isMainThread();
                seen.push_back(i);
            });
    });
    worker.join();
    // An assertion, since the loop below would read past the end of a shorter vector.
    ASSERT_TRUE(test::runUntil([&] { return seen.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(MainQueue, NextTurnDoesNotRunInsideTheCurrentTurn)
{
    bool ran = false;
    mainQueue().nextTurn([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::runUntil([&] { return ran; }));
}

// The clock is declared before the scope that puts it to use, so it is destroyed after it.
class DelayedWork : public ::testing::Test {
protected:
    ManualClock clock;
    ScopedClock useClock{clock};
};

TEST_F(DelayedWork, AfterFiresWhenItsTimeHasComeAndNotBefore)
{
    std::vector<int> fired;
    // The later call is requested first, so the firing order has to come from the due times. The
    // checks fall at 9, 10 and 29 ms, just around the due times of 10 and 30.
    mainQueue().after(0.03, [&] { fired.push_back(30); });
    mainQueue().after(0.01, [&] { fired.push_back(10); });
    clock.advance(std::chrono::milliseconds(9));
    EXPECT_TRUE(fired.empty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, std::vector<int>{10});
    clock.advance(std::chrono::milliseconds(19));
    EXPECT_EQ(fired, std::vector<int>{10});
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(fired, (std::vector<int>{10, 30}));
}

TEST_F(DelayedWork, CancelledAfterNeverRuns)
{
    int fired = 0;
    CancelHandle cancelled = mainQueue().after(0.01, [&] { fired += 1; });
    // Adding 1 and 10 tells the calls apart: 11 would mean that both ran. The handle returned here
    // is dropped, which does not cancel the call.
    mainQueue().after(0.03, [&] { fired += 10; });
    cancelled.cancel();
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(fired, 10);
    EXPECT_TRUE(cancelled.isCancelled());
}

// A zero delay is the next turn, as with a timer: never inside the current one.
TEST_F(DelayedWork, ZeroDelayRunsOnTheNextTurnWithoutTimePassing)
{
    bool fired = false;
    mainQueue().after(0, [&] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(test::runUntil([&] { return fired; }));
}

TEST_F(DelayedWork, AfterFromWorkerThreadFiresOnMain)
{
    bool onMain = false;
    bool fired = false;
    std::thread([&] {
        mainQueue().after(0.005, [&] {
            onMain = MainQueue::isMainThread();
            fired = true;
        });
    }).join();
    // The timer starts once the main thread takes the request.
    ASSERT_TRUE(test::runUntil([&] { return clock.pendingTimers() == 1; }));
    // Advancing before the timer existed would be lost: started at 5 ms, it would be due only at
    // 10.
    clock.advance(std::chrono::milliseconds(5));
    EXPECT_TRUE(fired);
    EXPECT_TRUE(onMain);
}

TEST_F(DelayedWork, DelayedCallsLaterRequestReplacesThePendingOne)
{
    std::vector<int> calls;
    DelayedCall call;
    call.schedule(0.01, [&] { calls.push_back(1); });
    clock.advance(std::chrono::milliseconds(5));
    // Requested at 5 ms, this call is due at 15, not at the 10 of the one it replaces.
    call.schedule(0.01, [&] { calls.push_back(2); });
    EXPECT_TRUE(call.isPending());
    clock.advance(std::chrono::milliseconds(5)); // the first request's time: it was replaced
    EXPECT_TRUE(calls.empty());
    clock.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_FALSE(call.isPending());
}

TEST_F(DelayedWork, DelayedCallCanBeScheduledAgainFromItsOwnCall)
{
    int calls = 0;
    DelayedCall call;
    // The function captures itself by reference, so it has to outlive the calls it schedules. One
    // advance of 30 ms must run timers added on the way, at 10, 20 and 30 ms; the third call
    // schedules nothing.
    std::function<void()> again = [&] {
        if (++calls < 3)
            call.schedule(0.01, again);
    };
    call.schedule(0.01, again);
    clock.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(call.isPending());
}

TEST_F(DelayedWork, DestroyingOrCancellingADelayedCallDropsIt)
{
    bool fired = false;
    {
        DelayedCall call;
        call.schedule(0.01, [&] { fired = true; });
    }
    DelayedCall cancelled;
    cancelled.schedule(0.01, [&] { fired = true; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isPending());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(fired);
}

// The system clock's timers: a smoke test that the real timer still fires.
TEST(MainQueue, AfterOnTheSystemClockFires)
{
    bool fired = false;
    mainQueue().after(0.001, [&] { fired = true; });
    EXPECT_TRUE(test::runUntil([&] { return fired; }));
}

// Workers still posting while the application ends (a quit under way) neither crash the process
// nor run their work without an application.
TEST(MainQueue, PostsWhileTheApplicationEndsAreDroppedSafely)
{
    // A separate process is needed because the program destroys its application object over and
    // over, and a crash there must not end the test run.
    QProcess process;
    process.start(QStringLiteral(ZN_MAIN_QUEUE_AT_QUIT_PATH), {});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
}
