/*
 * Maps a loosely stored frame rate to its exact fraction by walking a small table, and takes the
 * number of labels per second from the same lookup, so time and labels agree on which entry a rate
 * stands for.
 */
#include "Common/Timecode/ZNExactFrameRate.h"

#include <cmath>

namespace zn {

namespace {

constexpr ZNExactFrameRate kRates[] = {
    {24000, 1001, 24}, {24000, 1000, 24}, {25000, 1000, 25}, {30000, 1001, 30}, {30000, 1000, 30},
    {48000, 1001, 48}, {48000, 1000, 48}, {50000, 1000, 50}, {60000, 1001, 60}, {60000, 1000, 60},
};

constexpr double kTolerance = 0.005;

// In single precision, as the menus compare the floats the model keeps (23.97f x 100 is 2397).
bool sameHundredths(double a, double b)
{
    return std::trunc(float(a) * 100.0f) == std::trunc(float(b) * 100.0f);
}

} // namespace

std::optional<ZNExactFrameRate> znExactFrameRateOf(double frameRate)
{
    if (!(frameRate > 0.0) || !std::isfinite(frameRate))
        return std::nullopt;
    for (const ZNExactFrameRate& rate : kRates) {
        const double exact = rate.framesPerSecond();
        // Either test is enough: 23.98 lies 0.004 from 24000/1001, while 23.97 is 0.006 away and
        // matches only by its hundredths, 2397.
        if (std::abs(frameRate - exact) <= kTolerance || sameHundredths(frameRate, exact))
            return rate;
    }
    return std::nullopt;
}

std::int64_t znLabelsPerSecond(double frameRate)
{
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(frameRate);
    return exact ? exact->nominal : static_cast<std::int64_t>(std::ceil(frameRate));
}

} // namespace zn
