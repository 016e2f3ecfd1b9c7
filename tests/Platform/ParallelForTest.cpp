/*
 * Checks that parallelFor hands out each index of a count exactly once, in pieces no longer than
 * the grain, also when threads cannot be made or work throws. Coverage serves as the work: it is
 * called with half-open ranges from several threads and tallies them for the test to read
 * afterwards. CountingStarter makes real threads and counts the requests, while other tests pass
 * starters that refuse. The tallies are read without a lock, which relies on parallelFor having
 * stopped its threads before it returns.
 */
#include "Platform/ParallelFor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

using namespace zn;

namespace {

// Counts each index as it is worked on, and the threads that did the work.
struct Coverage {
    explicit Coverage(std::size_t count) : seen(count) { }
    void operator()(std::size_t begin, std::size_t end)
    {
        {
            // Calls overlap on several threads, and neither the set nor the vector allows that.
            // The lock ends with this block, so the counting below runs in parallel on the atomic
            // counters.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ranges.emplace_back(begin, end);
        }
        for (std::size_t i = begin; i < end; ++i)
            ++seen[i];
    }
    bool eachOnce() const
    {
        return std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; });
    }
    std::vector<std::atomic<int>> seen;
    std::mutex mutex; // guards threads and ranges
    std::set<std::thread::id> threads;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

struct CountingStarter {
    std::atomic<int> started = 0;
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // parallelFor call that uses it.
    ThreadStarter starter()
    {
        return [this](std::function<void()> fn) {
            ++started;
            return std::thread(std::move(fn));
        };
    }
};

} // namespace

TEST(ParallelFor, CoversEveryIndexOnceWhateverTheCountAndGrain)
{
    struct Case {
        std::size_t count, grain;
    };
    const Case cases[] = {
        {0, 1}, // nothing to do: work is never called
        {1, 1}, // one item
        {1, 100}, // one item, large grain
        {10, 3}, // last piece shorter
        {10, 0}, // a zero grain counts as one
        {10000, 1}, // far more pieces than threads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.grain);
        Coverage coverage(c.count);
        CountingStarter threads;
        // Coverage holds a mutex and cannot be copied, so it goes in by std::ref; the results then
        // land in the object the test reads.
        parallelFor(c.count, c.grain, std::ref(coverage), {}, threads.starter());
        EXPECT_TRUE(coverage.eachOnce());
        // For 10 by 3 no range may span more than 3 indexes, so it takes at least four. An empty
        // range fails the first check.
        for (const auto& [begin, end] : coverage.ranges) {
            EXPECT_LT(begin, end);
            EXPECT_LE(end - begin, std::max<std::size_t>(c.grain, 1));
        }
        EXPECT_LE(threads.started, 7);
        if (c.count <= 1) {
            EXPECT_EQ(threads.started, 0) << "a single piece needs no thread";
        }
    }
}

TEST(ParallelFor, ManyPiecesAreSharedWithHelperThreads)
{
    // The caller below spins until a helper takes a piece, which would never end if no helper were
    // started.
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: this thread does everything";
    Coverage coverage(1000);
    CountingStarter threads;
    std::atomic<bool> helperRan = false;
    const std::thread::id caller = std::this_thread::get_id();
    parallelFor(
        1000, 1,
        [&](std::size_t begin, std::size_t end) {
            // Hold the caller back until a helper took a piece, so the sharing is certain.
            if (std::this_thread::get_id() == caller)
                while (!helperRan)
                    std::this_thread::yield();
            else
                helperRan = true;
            coverage(begin, end);
        },
        {}, threads.starter());
    EXPECT_TRUE(coverage.eachOnce());
    EXPECT_GE(threads.started, 1);
    EXPECT_TRUE(helperRan);
    EXPECT_NE(coverage.threads, std::set<std::thread::id>{caller});
}

TEST(ParallelFor, ThisThreadDoesEverythingWhenNoThreadCanBeMade)
{
    Coverage coverage(500);
    int refused = 0;
    bool alongsideRan = false;
    parallelFor(
        500, 1, std::ref(coverage), [&] { alongsideRan = true; },
        [&](std::function<void()>) -> std::thread {
            ++refused;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    EXPECT_TRUE(coverage.eachOnce());
    EXPECT_TRUE(alongsideRan);
    EXPECT_EQ(coverage.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_LE(refused, 1) << "one refusal is enough to stop asking";
}

TEST(ParallelFor, AThreadMadeBeforeTheRefusalStillHelps)
{
    Coverage coverage(500);
    int asked = 0;
    parallelFor(500, 1, std::ref(coverage), {}, [&](std::function<void()> fn) {
        // The first request gets a real thread and the second is refused. The thread already made
        // must still be joined, as destroying a joinable std::thread ends the process.
        if (++asked > 1)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(fn));
    });
    EXPECT_TRUE(coverage.eachOnce());
}

// A throwing piece neither ends the process nor gets lost: the caller gets it after every
// thread has stopped, and later pieces are skipped.
TEST(ParallelFor, AnExceptionInAPieceReachesTheCallerOnceAllThreadsStopped)
{
    // The first, a middle and the last index. With a grain of 1 just one piece can throw, so the
    // expected message is known.
    for (const std::size_t failing : {std::size_t(0), std::size_t(57), std::size_t(999)}) {
        SCOPED_TRACE(failing);
        std::atomic<int> running = 0;
        const auto work = [&](std::size_t begin, std::size_t end) {
            ++running;
            for (std::size_t i = begin; i < end; ++i) {
                if (i == failing) {
                    // The throw skips the decrement after the loop; without this one, running
                    // would stay at 1 and the check at the end would fail.
                    --running;
                    throw std::runtime_error("piece " + std::to_string(i));
                }
            }
            --running;
        };
        try {
            parallelFor(1000, 1, work);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "piece " + std::to_string(failing));
        }
        EXPECT_EQ(running, 0) << "returned while a piece still ran";
    }
}

TEST(ParallelFor, AnExceptionFromAlongsideReachesTheCallerAfterThePieces)
{
    Coverage coverage(200);
    EXPECT_THROW(parallelFor(200, 1, std::ref(coverage), [] { throw std::logic_error("alongside"); }),
                 std::logic_error);
    // Pieces may be skipped once alongside has thrown, so 0 is allowed; 2 would mean an index was
    // handed out twice.
    for (const std::atomic<int>& n : coverage.seen)
        EXPECT_LE(n, 1);
}
