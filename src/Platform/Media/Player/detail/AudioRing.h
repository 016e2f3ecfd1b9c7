#pragma once

// A ring of samples between one writer thread and one reader thread (the output's render
// callback), without locks: each side moves only its own index.

#include <atomic>
#include <cstddef>
#include <vector>

namespace zn::detail {

class AudioRing {
public:
    explicit AudioRing(std::size_t capacity) : m_buffer(capacity + 1) { }

    std::size_t capacity() const { return m_buffer.size() - 1; }
    std::size_t readable() const
    {
        const std::size_t w = m_write.load(std::memory_order_acquire);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        return w >= r ? w - r : w + m_buffer.size() - r;
    }
    std::size_t writable() const { return capacity() - readable(); }

    // Writer only. Answers how many samples went in.
    std::size_t write(const float* samples, std::size_t count)
    {
        count = std::min(count, writable());
        std::size_t w = m_write.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) {
            m_buffer[w] = samples[i];
            w = w + 1 == m_buffer.size() ? 0 : w + 1;
        }
        m_write.store(w, std::memory_order_release);
        return count;
    }

    // Reader only. Answers how many samples came out.
    std::size_t read(float* samples, std::size_t count)
    {
        count = std::min(count, readable());
        std::size_t r = m_read.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = m_buffer[r];
            r = r + 1 == m_buffer.size() ? 0 : r + 1;
        }
        m_read.store(r, std::memory_order_release);
        return count;
    }

    // Reader only: drops up to count samples unread. Answers how many went.
    std::size_t skip(std::size_t count)
    {
        count = std::min(count, readable());
        const std::size_t r = (m_read.load(std::memory_order_relaxed) + count) % m_buffer.size();
        m_read.store(r, std::memory_order_release);
        return count;
    }

    // Only while neither side runs (after both stopped).
    void clear()
    {
        m_read.store(0);
        m_write.store(0);
    }

private:
    std::vector<float> m_buffer;
    std::atomic<std::size_t> m_write{0};
    std::atomic<std::size_t> m_read{0};
};

} // namespace zn::detail
