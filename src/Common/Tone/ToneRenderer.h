#pragma once

#include <QtGlobal>

#include <atomic>

namespace zn {

// The sine tone itself: parameters set from the main thread, samples made on the audio thread.
// Each buffer reads the parameters once, so a change is heard from the next buffer on, and the
// phase runs on across buffers, frequency changes and restarts, so the wave never jumps.
class ToneRenderer {
public:
    double frequency() const { return m_frequency.load(std::memory_order_relaxed); }
    void setFrequency(double hertz) { m_frequency.store(hertz, std::memory_order_relaxed); }
    double amplitude() const { return m_amplitude.load(std::memory_order_relaxed); }
    void setAmplitude(double linear) { m_amplitude.store(linear, std::memory_order_relaxed); }
    double sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    void setSampleRate(double hertz) { m_sampleRate.store(hertz, std::memory_order_relaxed); }
    // The phase in radians, in [0, 2π).
    double theta() const { return m_theta.load(std::memory_order_relaxed); }

    // Writes frames mono samples: sin(θ) × amplitude, θ advancing by 2π·frequency/sampleRate.
    // No allocation, no locks.
    void render(float* samples, qsizetype frames) noexcept;

private:
    std::atomic<double> m_frequency{5000.0};
    std::atomic<double> m_amplitude{0.25};
    std::atomic<double> m_sampleRate{44100.0};
    std::atomic<double> m_theta{0.0};
};

} // namespace zn
