#pragma once

// Memory figures for benchmarks: heap bytes in use (everything malloc hands out, Qt's string
// data and mmapped blocks included) and the process's peak resident set. A benchmark linked with
// mimalloc allocates past glibc, whose counters then stay still: its own committed bytes count.

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>

// Present only when mimalloc is linked in (a weak reference, null otherwise).
extern "C" void mi_process_info(std::size_t* elapsedMsecs, std::size_t* userMsecs, std::size_t* systemMsecs,
                                std::size_t* currentRss, std::size_t* peakRss, std::size_t* currentCommit,
                                std::size_t* peakCommit, std::size_t* pageFaults) __attribute__((weak));

namespace zn::bench {

inline std::size_t heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    std::size_t bytes = info.uordblks + info.hblkhd;
    if (mi_process_info) {
        std::size_t unused = 0;
        std::size_t committed = 0;
        mi_process_info(&unused, &unused, &unused, &unused, &unused, &committed, &unused, &unused);
        bytes += committed;
    }
    return bytes;
}

inline double megabytes(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

} // namespace zn::bench
