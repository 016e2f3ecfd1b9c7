#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zn {

// One thread running posted work in order. Inline mode runs each post at once on the caller's
// thread (tests step through the work that way).
class ZNSerialWorker {
public:
    enum class Mode { Thread, Inline };
    explicit ZNSerialWorker(Mode mode);
    ~ZNSerialWorker(); // stop()
    ZNSerialWorker(const ZNSerialWorker&) = delete;
    ZNSerialWorker& operator=(const ZNSerialWorker&) = delete;

    // Ignored once stopped.
    void post(std::function<void()> work);
    // Lets the running work finish, drops the rest and joins the thread.
    void stop();
    // Blocks until everything posted so far has run (not from the worker itself).
    void waitUntilIdle();
    bool isInline() const { return m_mode == Mode::Inline; }

private:
    void run();

    const Mode m_mode;
    std::mutex m_mutex; // guards m_queue, m_stopping and m_busy
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace zn
