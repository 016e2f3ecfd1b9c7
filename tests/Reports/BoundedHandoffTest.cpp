#include "Reports/AdvancedGenericExport/ZNBoundedHandoff.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zn;

namespace {

// Every item made reaches the user in order, however far ahead the maker runs.
TEST(BoundedHandoff, TheUserTakesEveryItemInOrderThenNothing)
{
    ZNBoundedHandoff<int> handoff(2);
    std::thread maker([&handoff] {
        for (int i = 0; i < 1000 && handoff.put(i); ++i) { }
        handoff.end();
    });
    std::vector<int> taken;
    while (std::optional<int> item = handoff.take())
        taken.push_back(*item);
    maker.join();
    ASSERT_EQ(taken.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(taken[std::size_t(i)], i);
    EXPECT_FALSE(handoff.take());
}

// A stop from either side lets the other go: a maker waiting for room, a user waiting for an
// item, and what was left untaken is not handed out.
TEST(BoundedHandoff, AStopReleasesAWaitingMakerAndUser)
{
    ZNBoundedHandoff<int> full(1);
    ASSERT_TRUE(full.put(1));
    bool put = true;
    std::thread maker([&] { put = full.put(2); });
    full.stop();
    maker.join();
    EXPECT_FALSE(put);
    EXPECT_FALSE(full.take());
    EXPECT_TRUE(full.stopped());

    ZNBoundedHandoff<int> empty(4);
    std::optional<int> item = 0;
    std::thread user([&] { item = empty.take(); });
    empty.stop();
    user.join();
    EXPECT_FALSE(item);
    EXPECT_FALSE(empty.put(3));
}

} // namespace
