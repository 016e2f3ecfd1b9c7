#include "Common/Tone/ToneRenderer.h"

#include <cmath>
#include <numbers>

namespace zn {

void ToneRenderer::render(float* samples, qsizetype frames) noexcept
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double amplitude = this->amplitude();
    const double rate = sampleRate();
    const double step = rate > 0.0 ? frequency() * kTwoPi / rate : 0.0;
    double theta = this->theta();
    for (qsizetype i = 0; i < frames; ++i) {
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
    m_theta.store(theta, std::memory_order_relaxed);
}

} // namespace zn
