#include "Platform/QuitSignals.h"

#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace zn;

// A quit whose save review is up turns the event loop; signals arriving then, or several at once,
// must not start a second quit on top of it.
TEST(QuitSignals, SignalsTogetherOrDuringAQuitAskOnce)
{
    int quits = 0;
    bool reviewing = false;
    QuitSignals listener([&] {
        ++quits;
        reviewing = true;
        ::raise(SIGINT); // the user presses Ctrl+C again while the review waits
        test::runUntil([] { return false; }, 200);
        reviewing = false;
    });
    ASSERT_TRUE(listener.isListening());
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ASSERT_TRUE(test::runUntil([&] { return quits > 0 && !reviewing; }));
    test::runUntil([] { return false; }, 200);
    EXPECT_EQ(quits, 1);

    // Once that quit has ended (the user cancelled it), a new signal asks again.
    ::raise(SIGTERM);
    EXPECT_TRUE(test::runUntil([&] { return quits == 2; }));
}
