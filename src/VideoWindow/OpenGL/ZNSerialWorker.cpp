/*
 * Runs posted work in order, on one thread of its own or directly inside post(). The queue and two
 * flags share a mutex: m_wake tells the thread of work or a stop, m_idle tells waiters that an
 * item has ended.
 */
#include "VideoWindow/OpenGL/ZNSerialWorker.h"

namespace zn {

ZNSerialWorker::ZNSerialWorker(Mode mode) : m_mode(mode)
{
    if (m_mode == Mode::Thread)
        m_thread = std::thread([this] { run(); });
}

ZNSerialWorker::~ZNSerialWorker()
{
    stop();
}

void ZNSerialWorker::post(std::function<void()> work)
{
    if (m_mode == Mode::Inline) {
        if (!m_stopping)
            work();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void ZNSerialWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    // Joining here means stop() must not be called from posted work; a second call finds nothing
    // to join.
    if (m_thread.joinable())
        m_thread.join();
}

void ZNSerialWorker::waitUntilIdle()
{
    if (m_mode == Mode::Inline)
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return (m_queue.empty() && !m_busy) || m_stopping; });
}

void ZNSerialWorker::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                break;
            work = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the lock that emptied the queue, so waitUntilIdle() cannot mistake running
            // work for idleness.
            m_busy = true;
        }
        // Run unlocked, so work may itself post.
        work();
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace zn
