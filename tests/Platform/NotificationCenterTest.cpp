/*
 * Exercises a center made anew for each test, with handlers that write to the test's own locals.
 * Observers are registered with a name and a sender, a post runs the matching handlers, and the
 * counts or order left in the locals are then compared. Where no ScopedObserver holds the token,
 * the registration ends through removeObserver, through its owner's death or with the center
 * itself.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/MainQueue.h"

#include "Support/TestUtil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <thread>

using namespace zn;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
};

} // namespace

TEST_F(NotificationCenterTest, DeliversInOrderOfObservationWithUserInfo)
{
    QStringList order;
    ScopedObserver a(
        center.addObserver("Ping", nullptr,
                           [&](const Notification& n) { order << "a:" + n.userInfo.value("k").toString(); }),
        &center);
    ScopedObserver b(center.addObserver("Ping", nullptr, [&](const Notification&) { order << "b"; }), &center);
    ScopedObserver other(center.addObserver("Pong", nullptr, [&](const Notification&) { order << "pong"; }), &center);
    center.post("Ping", nullptr, {{"k", "v"}});
    EXPECT_EQ(order, (QStringList{"a:v", "b"}));
}

TEST_F(NotificationCenterTest, SenderFilterAndAnyName)
{
    // A post must match both name and sender. "N" from &x reaches o1 and o3; "M" from &y has o2's
    // sender but not its name, so only o3 hears it. That gives s1 = 1, s2 = 0, all = 2.
    int s1 = 0, s2 = 0, all = 0;
    int x = 0, y = 0;
    ScopedObserver o1(center.addObserver("N", &x, [&](const Notification&) { ++s1; }), &center);
    ScopedObserver o2(center.addObserver("N", &y, [&](const Notification&) { ++s2; }), &center);
    ScopedObserver o3(center.addObserver(QString(), nullptr, [&](const Notification&) { ++all; }), &center);
    center.post("N", &x);
    center.post("M", &y);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(all, 2);
}

TEST_F(NotificationCenterTest, RemovedObserversAndDeadOwnersAreNotCalled)
{
    int calls = 0;
    ObserverToken token = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.removeObserver(token);
    {
        // The returned token is dropped, so only the owner's destruction at the end of this block
        // can end the registration before the post.
        QObject owner;
        center.addObserver(
            "N", nullptr, [&](const Notification&) { ++calls; }, &owner);
    }
    center.post("N");
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, ObserverRemovedByEarlierHandlerIsSkipped)
{
    int secondCalls = 0;
    // Captured by reference because the first handler is registered before this token exists; it
    // reads the value assigned below when the post runs.
    ObserverToken second = 0;
    center.addObserver("N", nullptr, [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver("N", nullptr, [&](const Notification&) { ++secondCalls; });
    center.post("N");
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(NotificationCenterTest, PostFromWorkerIsDeliveredOnMainThread)
{
    bool delivered = false, onMain = false;
    ScopedObserver o(center.addObserver("N", nullptr,
                                        [&](const Notification&) {
                                            delivered = true;
                                            onMain = MainQueue::isMainThread();
                                        }),
                     &center);
    // After join the worker's post has returned, yet the handler waits for the main loop to turn.
    // Plain bools suffice because the handler runs on the main thread.
    std::thread([&] { center.post("N"); }).join();
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(test::runUntil([&] { return delivered; }));
    EXPECT_TRUE(onMain);
}
