/*
 * Runs posted functions one by one on a thread of its own: post() adds to m_work, run() takes from
 * it, and both wake waiters through m_changed, with m_mutex guarding the state.
 */
#include "Platform/Media/SerialQueue.h"

#include <pthread.h>

namespace zn {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(fn));
    }
    m_changed.notify_all();
}

void SerialQueue::drain()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_work.empty() && !m_busy; });
}

void SerialQueue::run()
{
    // Thread names are at most 15 characters; the end of the label tells the queues apart.
    const QByteArray name = m_label.right(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_work.empty() || m_ending; });
        // Empty here means ending with the work used up, so nothing queued is lost.
        if (m_work.empty())
            return;
        std::function<void()> fn = std::move(m_work.front());
        m_work.pop_front();
        m_busy = true;
        // Unlocked while it runs, so fn may post() to this queue; m_busy keeps drain() waiting
        // meanwhile.
        lock.unlock();
        fn();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace zn
