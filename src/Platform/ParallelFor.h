#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace zn {

// Runs work(begin, end) over [0, count) in pieces of at most `grain`, on a few threads of its
// own while this thread helps. `alongside` runs first on this thread, next to the pieces, and
// must touch nothing they touch. Threads of our own rather than a pool: the callers include the
// main thread, which the pool's tasks may be waiting for. When no thread can be made, this
// thread does all the pieces. Returns when every piece is done.
//
// When a piece or `alongside` throws, the pieces not yet started are skipped and, once the running
// ones are done, the first exception is rethrown here.
void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work,
                 const std::function<void()>& alongside = {});

// Starts a helper thread; throws std::system_error when the system cannot make one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The same with a chosen way of starting threads, so that tests can refuse them.
void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work,
                 const std::function<void()>& alongside, const ThreadStarter& startThread);

} // namespace zn
