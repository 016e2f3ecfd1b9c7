#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zn {

// A stretch of host time (HostClock ns) in which a tone sounds, as the output hears it.
struct ToneWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const ToneWindow&, const ToneWindow&) = default;
};

// The sine tone itself: parameters set from the main thread, samples made on the audio thread.
// Each buffer reads the parameters once, so a change is heard from the next buffer on, and the
// phase runs on across buffers, frequency changes and restarts, so the wave never jumps.
class ToneRenderer {
public:
    static constexpr int kMaxWindows = 8;

    double frequency() const { return m_frequency.load(std::memory_order_relaxed); }
    void setFrequency(double hertz) { m_frequency.store(hertz, std::memory_order_relaxed); }
    double amplitude() const { return m_amplitude.load(std::memory_order_relaxed); }
    void setAmplitude(double linear) { m_amplitude.store(linear, std::memory_order_relaxed); }
    double sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    void setSampleRate(double hertz) { m_sampleRate.store(hertz, std::memory_order_relaxed); }
    // The phase in radians, in [0, 2π).
    double theta() const { return m_theta.load(std::memory_order_relaxed); }

    // From the next buffer on the tone sounds only within the windows (the first kMaxWindows of
    // them), each beginning at phase 0 on the sample heard at its start; none is silence. One
    // thread sets them; the render thread never waits for it.
    void setWindows(const std::vector<ToneWindow>& windows);
    // The tone sounds throughout again.
    void clearWindows();

    // Writes frames mono samples: sin(θ) × amplitude, θ advancing by 2π·frequency/sampleRate.
    // heardAt is the host time at which the first of them is heard: with windows set, the samples
    // outside them are silent. No allocation, no locks.
    void render(float* samples, qsizetype frames, std::int64_t heardAt = 0) noexcept;

private:
    // The windows as this render reads them: the last whole copy when the setter is mid-way.
    bool readWindows() noexcept;

    std::atomic<double> m_frequency{5000.0};
    std::atomic<double> m_amplitude{0.25};
    std::atomic<double> m_sampleRate{44100.0};
    std::atomic<double> m_theta{0.0};
    // A sequence lock: odd while the setter writes the windows.
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<bool> m_windowed{false};
    std::atomic<int> m_windowCount{0};
    std::array<std::atomic<std::int64_t>, 2 * kMaxWindows> m_bounds{};
    // The render thread's own copy.
    std::array<ToneWindow, kMaxWindows> m_read{};
    int m_readCount = 0;
    bool m_readWindowed = false;
};

} // namespace zn
