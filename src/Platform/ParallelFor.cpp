/*
 * Cuts a range into numbered pieces, which helper threads and the calling thread claim from one
 * shared counter until it runs out. An exception in any of them pushes the counter to the end and
 * is kept. It is rethrown only after the joins, because the helpers use this call's locals by
 * reference.
 */
#include "Platform/ParallelFor.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

namespace zn {

namespace {

// The first exception of any thread, kept for the caller.
class FirstFailure {
public:
    void keep(std::exception_ptr failure)
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = std::move(failure);
    }
    void rethrow()
    {
        // Needs no lock, as the helpers have been joined by then.
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_mutex; // guards m_failure
    std::exception_ptr m_failure;
};

} // namespace

void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work,
                 const std::function<void()>& alongside)
{
    parallelFor(count, grain, work, alongside, [](std::function<void()> fn) { return std::thread(std::move(fn)); });
}

void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work,
                 const std::function<void()>& alongside, const ThreadStarter& startThread)
{
    grain = std::max<std::size_t>(grain, 1);
    // Rounds up without the overflow count + grain - 1 could have: 10 by 4 gives 3 pieces, the
    // last being [8, 10).
    const std::size_t pieces = count / grain + (count % grain != 0);
    const auto cores = static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, 8));
    // The caller works too, so 3 pieces get one helper and a single piece gets none.
    const std::size_t helpers = std::min(pieces / 2, cores - 1);
    std::atomic<std::size_t> next = 0;
    FirstFailure failure;
    const auto guarded = [&](const auto& fn) {
        try {
            fn();
        } catch (...) {
            next = pieces; // hand out no further piece
            failure.keep(std::current_exception());
        }
    };
    const auto drain = [&] {
        guarded([&] {
            for (std::size_t piece = next++; piece < pieces; piece = next++)
                work(piece * grain, std::min(count, (piece + 1) * grain));
        });
    };
    std::vector<std::thread> threads;
    // With room reserved, push_back need not allocate while holding a running thread, whose
    // destruction unjoined would end the program.
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.push_back(startThread(drain));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (alongside)
        guarded(alongside);
    drain();
    for (std::thread& thread : threads)
        thread.join();
    failure.rethrow();
}

} // namespace zn
