#include "Platform/FreedMemory.h"

#include <gtest/gtest.h>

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

// An encoder's threads work on blocks of this kind and end with the export: what they freed
// stays resident with the allocator (mimalloc keeps all of it) until collected.
TEST(FreedMemory, WhatAnEndedThreadFreedGoesBackToTheSystem)
{
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr std::size_t kBytes = 256u << 20;
    std::thread([] {
        std::vector<void*> blocks(kBytes / kBlock);
        for (void*& block : blocks) {
            block = std::malloc(kBlock);
            ASSERT_NE(block, nullptr);
            std::memset(block, 1, kBlock); // resident
        }
        for (void* block : blocks)
            std::free(block);
    }).join();
    const double before = residentMegabytes();
    releaseFreedMemory();
    const double after = residentMegabytes();
    // Half of it at least: the rest of the process may grow a little meanwhile.
    EXPECT_GT(before - after, 128.0) << "resident before " << before << " MB, after " << after << " MB";
}
