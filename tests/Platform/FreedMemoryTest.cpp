#include "Platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace zn;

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
