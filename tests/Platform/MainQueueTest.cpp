#include "Platform/MainQueue.h"

#include "Support/TestUtil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zn;

TEST(MainQueue, PostFromWorkerRunsOnMainThreadInOrder)
{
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

TEST(MainQueue, CancelledAfterNeverRuns)
{
    int fired = 0;
    CancelHandle cancelled = mainQueue().after(0.01, [&] { fired += 1; });
    mainQueue().after(0.03, [&] { fired += 10; });
    cancelled.cancel();
    ASSERT_TRUE(test::runUntil([&] { return fired >= 10; }));
    test::drainEvents();
    EXPECT_EQ(fired, 10);
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(MainQueue, AfterFromWorkerThreadFiresOnMain)
{
    bool onMain = false;
    bool fired = false;
    std::thread([&] {
        mainQueue().after(0.005, [&] {
            onMain = MainQueue::isMainThread();
            fired = true;
        });
    }).join();
    ASSERT_TRUE(test::runUntil([&] { return fired; }));
    EXPECT_TRUE(onMain);
}

TEST(DelayedCall, LaterRequestReplacesThePendingOne)
{
    std::vector<int> calls;
    DelayedCall call;
    call.schedule(0.01, [&] { calls.push_back(1); });
    call.schedule(0.01, [&] { calls.push_back(2); });
    EXPECT_TRUE(call.isPending());
    ASSERT_TRUE(test::runUntil([&] { return !calls.empty(); }));
    test::drainEvents();
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_FALSE(call.isPending());
}

TEST(DelayedCall, DestroyingCancels)
{
    bool fired = false;
    {
        DelayedCall call;
        call.schedule(0.0, [&] { fired = true; });
    }
    test::drainEvents();
    QThread::msleep(5);
    test::drainEvents();
    EXPECT_FALSE(fired);
}
