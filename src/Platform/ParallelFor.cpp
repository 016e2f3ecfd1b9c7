#include "Platform/ParallelFor.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace zn {

void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work,
                 const std::function<void()>& alongside)
{
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t pieces = (count + grain - 1) / grain;
    const auto cores = static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, 8));
    const std::size_t helpers = std::min(pieces / 2, cores - 1);
    std::atomic<std::size_t> next = 0;
    auto drain = [&] {
        for (std::size_t piece = next++; piece < pieces; piece = next++)
            work(piece * grain, std::min(count, (piece + 1) * grain));
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (alongside)
        alongside();
    drain();
    for (std::thread& t : threads)
        t.join();
}

} // namespace zn
