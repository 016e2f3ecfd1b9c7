/*
 * Produces sine samples one buffer at a time, either continuously or only inside windows of host
 * time. A setter thread publishes the windows through a sequence counter, and each render first
 * tries to copy them, falling back on its previous copy. The window bounds then become sample
 * positions relative to the buffer's first sample. The phase is carried in m_theta from one buffer
 * to the next.
 */
#include "Common/Tone/ToneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zn {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The first sample at or after a host time, counted from the sample heard at heardAt.
std::int64_t sampleAtOrAfter(std::int64_t hostTime, std::int64_t heardAt, double rate)
{
    // At 48000 Hz a time 1 ms after heardAt gives 48, and one nanosecond later gives 49. Times
    // before heardAt come out negative, which render uses to recognise a window already open.
    return std::int64_t(std::ceil(double(hostTime - heardAt) * rate / 1e9));
}

} // namespace

void ToneRenderer::setWindows(const std::vector<ToneWindow>& windows)
{
    const int count = int(std::min<size_t>(windows.size(), kMaxWindows));
    m_sequence.fetch_add(1, std::memory_order_relaxed);
    // Pairs with the acquire fence in readWindows: a reader that saw any bound stored below also
    // sees the sequence changed, and drops its copy.
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < count; ++i) {
        m_bounds[size_t(2 * i)].store(windows[size_t(i)].from, std::memory_order_relaxed);
        m_bounds[size_t(2 * i + 1)].store(windows[size_t(i)].to, std::memory_order_relaxed);
    }
    m_windowCount.store(count, std::memory_order_relaxed);
    m_windowed.store(true, std::memory_order_relaxed);
    m_sequence.fetch_add(1, std::memory_order_release);
}

void ToneRenderer::clearWindows()
{
    m_sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_windowed.store(false, std::memory_order_relaxed);
    m_sequence.fetch_add(1, std::memory_order_release);
}

bool ToneRenderer::readWindows() noexcept
{
    const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
    // Keeps the last whole copy instead of retrying, so the audio thread never spins on the
    // setter.
    if (before % 2 == 1)
        return m_readWindowed;
    std::array<ToneWindow, kMaxWindows> read;
    const bool windowed = m_windowed.load(std::memory_order_relaxed);
    const int count = std::clamp(m_windowCount.load(std::memory_order_relaxed), 0, kMaxWindows);
    for (int i = 0; i < count; ++i)
        read[size_t(i)] = {m_bounds[size_t(2 * i)].load(std::memory_order_relaxed),
                           m_bounds[size_t(2 * i + 1)].load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_sequence.load(std::memory_order_relaxed) != before)
        return m_readWindowed;
    // Only a copy proved whole gets here; a torn one stays in the local array.
    m_read = read;
    m_readCount = count;
    m_readWindowed = windowed;
    return windowed;
}

void ToneRenderer::render(float* samples, qsizetype frames, std::int64_t heardAt) noexcept
{
    const double amplitude = this->amplitude();
    const double rate = sampleRate();
    const double step = rate > 0.0 ? frequency() * kTwoPi / rate : 0.0;
    double theta = this->theta();
    auto sine = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            samples[i] = static_cast<float>(std::sin(theta) * amplitude);
            theta += step;
            // Wrapping keeps the phase small, so long tones keep their precision. fmod equals the
            // single subtraction for ordinary steps and still holds when a step exceeds 2π.
            if (theta > kTwoPi || theta < 0.0) {
                theta = std::fmod(theta, kTwoPi);
                if (theta < 0.0)
                    theta += kTwoPi;
            }
        }
    };
    if (!readWindows() || !(rate > 0.0)) {
        sine(0, frames);
    } else {
        std::fill(samples, samples + frames, 0.0f);
        for (int w = 0; w < m_readCount; ++w) {
            const std::int64_t first = sampleAtOrAfter(m_read[size_t(w)].from, heardAt, rate);
            const std::int64_t end = sampleAtOrAfter(m_read[size_t(w)].to, heardAt, rate);
            // With 512 frames, a window from -480 to 2000 fills 0 to 512; one wholly past or still
            // to come collapses to an empty range and is skipped.
            const auto from = qsizetype(std::clamp<std::int64_t>(first, 0, frames));
            const auto to = qsizetype(std::clamp<std::int64_t>(end, 0, frames));
            if (from >= to)
                continue;
            if (first >= 0) // a beep begins here: from the wave's rise, so its onset is its time
                theta = 0.0;
            sine(from, to);
        }
    }
    m_theta.store(theta, std::memory_order_relaxed);
}

} // namespace zn
