#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace zn::bench {

// For a case and its floor taken in turns: processor clocks, which a loaded machine's
// preemptions leave be, so that the load falls on both alike, and the median of the turns.

// The calling thread's processor time, in seconds.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The whole process's processor time (a task's worker and the main thread), in seconds.
inline double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace zn::bench
