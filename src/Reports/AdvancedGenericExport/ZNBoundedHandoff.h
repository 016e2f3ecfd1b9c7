#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zn {

// Items passed from the thread that makes them to the one that uses them, a few ahead at most,
// in the order made. Either side may stop it: the user on an error, the maker's owner when it
// gives up; the maker ends it after its last item.
template <class T> class ZNBoundedHandoff {
public:
    explicit ZNBoundedHandoff(std::size_t ahead) : m_ahead(ahead) { }

    // Waits while `ahead` items are untaken; false once stopped (the item is dropped).
    bool put(T item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_items.size() < m_ahead; });
        if (m_stopped)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }
    // Nothing once ended and every item taken, or once stopped.
    std::optional<T> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_ended || !m_items.empty(); });
        if (m_stopped || m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return item;
    }
    void end() { raise(m_ended); }
    void stop() { raise(m_stopped); }
    bool stopped()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    void raise(bool& flag)
    {
        const std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }

    const std::size_t m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_ended = false;
    bool m_stopped = false;
};

} // namespace zn
