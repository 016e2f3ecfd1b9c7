#pragma once

// Memory figures for benchmarks: heap bytes in use (everything malloc hands out, Qt's string
// data and mmapped blocks included) and the process's peak resident set.

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>

namespace zn::bench {

inline std::size_t heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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
