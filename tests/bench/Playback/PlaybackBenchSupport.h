#pragma once

// What the playback benchmarks share: a count of heap allocations (operator new replaced; include
// this header in one file of an executable only) and a wait that turns the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace zn::bench {

inline std::atomic<std::size_t> g_allocations{0};

inline std::size_t allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

// Runs the event loop until done answers true (asked every pollMs, the loop sleeping between, so
// that the wait itself costs next to no CPU); false after the milliseconds.
inline bool runUntil(const std::function<bool()>& done, int milliseconds, int pollMs = 2)
{
    if (done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > milliseconds)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

} // namespace zn::bench

void* operator new(std::size_t size)
{
    zn::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
