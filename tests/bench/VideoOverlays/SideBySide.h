#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace zn::bench {

// Times two pieces of work alternating in one loop, each going first every other turn, so that
// the machine's load falls on both alike. CPU is the whole process's: Qt's raster engine may hand
// work to its own threads. Reports each side's mean wall and CPU time and their ratios (first over
// second).
class SideBySide {
public:
    template <class First, class Second> void run(First&& first, Second&& second)
    {
        for (int k = 0; k < 2; ++k) {
            const bool firstNow = (k == 0) == (m_turns % 2 == 0);
            const Sample begin = now();
            if (firstNow)
                first();
            else
                second();
            const Sample end = now();
            Sample& total = firstNow ? m_first : m_second;
            total.wall += end.wall - begin.wall;
            total.cpu += end.cpu - begin.cpu;
        }
        ++m_turns;
    }

    void report(benchmark::State& state) const
    {
        const double n = double(std::max(1L, m_turns));
        state.counters["first_ms"] = m_first.wall / n / 1e6;
        state.counters["second_ms"] = m_second.wall / n / 1e6;
        state.counters["first_cpu_ms"] = m_first.cpu / n / 1e6;
        state.counters["second_cpu_ms"] = m_second.cpu / n / 1e6;
        state.counters["ratio_wall"] = m_second.wall > 0 ? m_first.wall / m_second.wall : 0.0;
        state.counters["ratio_cpu"] = m_second.cpu > 0 ? m_first.cpu / m_second.cpu : 0.0;
    }

    // The second's total wall time, in nanoseconds: what shares of it are reported against.
    double secondWallNs() const { return m_second.wall; }

private:
    struct Sample {
        double wall = 0; // ns
        double cpu = 0; // ns
    };
    static double nanoseconds(clockid_t clock)
    {
        timespec ts{};
        clock_gettime(clock, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    }
    static Sample now() { return {nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID)}; }

    Sample m_first;
    Sample m_second;
    long m_turns = 0;
};

} // namespace zn::bench
