#include "Platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <mimalloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace zn;

// Present only when mimalloc is linked in (a weak reference, null otherwise).
extern "C" long mi_option_get(mi_option_t option) __attribute__((weak));

namespace {

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

// An encoder's threads allocate its buffers and end; the buffers are freed after them, when the
// encoder is closed. Their pages stay resident with the allocator (mimalloc keeps all of them,
// whatever its delay before giving memory back) until collected.
TEST(FreedMemory, WhatAnEndedThreadLeftBehindGoesBackToTheSystemOnceFreed)
{
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr std::size_t kBytes = 256u << 20;
    std::vector<void*> blocks(kBytes / kBlock);
    std::thread([&blocks] {
        for (void*& block : blocks) {
            block = std::malloc(kBlock);
            if (block)
                std::memset(block, 1, kBlock); // resident
        }
    }).join();
    ASSERT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](void* block) { return block != nullptr; }));
    for (void* block : blocks)
        std::free(block);
    const double before = residentMegabytes();
    releaseFreedMemory();
    const double after = residentMegabytes();
    // Half of it at least: the rest of the process may grow a little meanwhile.
    EXPECT_GT(before - after, 128.0) << "resident before " << before << " MB, after " << after << " MB";
}

// A worker lets go of what it built before a long task (a demuxer's index before the hour of
// audio it reads). Left to itself the allocator gives such pages back only once the worker next
// takes fresh ones, which a steady task may never do; while the task is marked as one that
// wants them back at once, they go at once, and after it the allocator's own delay holds again.
TEST(FreedMemory, WhatAWorkerFreesDuringAMarkedTaskGoesBackAtOnce)
{
    if (!mi_option_get)
        GTEST_SKIP() << "the C library's malloc: no delay to lift";
    const long delay = mi_option_get(mi_option_decommit_delay);
    constexpr std::size_t kBlock = 256;
    constexpr std::size_t kBytes = 64u << 20;
    double start = 0.0, full = 0.0, freed = 0.0;
    bool allocated = true;
    {
        const FreedMemoryGoesBackAtOnce outer;
        std::thread([&] {
            const FreedMemoryGoesBackAtOnce inner; // scopes nest
            std::vector<void*> blocks(kBytes / kBlock);
            start = residentMegabytes();
            for (void*& block : blocks) {
                block = std::malloc(kBlock);
                allocated = allocated && block;
                if (block)
                    std::memset(block, 1, kBlock); // resident
            }
            full = residentMegabytes();
            for (void* block : blocks)
                std::free(block);
            freed = residentMegabytes();
        }).join();
        EXPECT_EQ(mi_option_get(mi_option_decommit_delay), 0) << "the outer scope still lives";
    }
    EXPECT_EQ(mi_option_get(mi_option_decommit_delay), delay);
    ASSERT_TRUE(allocated);
    ASSERT_GT(full - start, 48.0);
    // Most of it: the rest of the process may grow a little meanwhile.
    EXPECT_LT(freed - start, (full - start) / 4)
        << "resident at the start " << start << " MB, full " << full << " MB, freed " << freed << " MB";
}
