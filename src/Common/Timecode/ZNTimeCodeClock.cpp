#include "Common/Timecode/ZNTimeCodeClock.h"

#include "Common/Timecode/ZNTimeCodeOption.h"

#include <cmath>

namespace zn {

namespace {

bool clockFallsBehind(const ZNTimeCodeOption& option)
{
    const double rate = double(option.frameRate());
    return !option.dropFrames() && std::ceil(rate) != rate;
}

} // namespace

double znClockTimeOfTime(const ZNTimeCodeOption& option, double time)
{
    if (!clockFallsBehind(option) || !std::isfinite(time))
        return time;
    const double rate = double(option.frameRate());
    const double perSecond = std::ceil(rate);
    double frames = time * rate;
    // The time of a frame comes back a hair off it: snapped, the first frame of a label second
    // stays in that second.
    const double whole = std::round(frames);
    if (std::abs(frames - whole) < 1e-6)
        frames = whole;
    const double seconds = std::floor(frames / perSecond);
    return seconds + (frames - seconds * perSecond) / rate;
}

double znTimeOfClockTime(const ZNTimeCodeOption& option, double clock)
{
    if (!clockFallsBehind(option) || !std::isfinite(clock))
        return clock;
    const double rate = double(option.frameRate());
    const double seconds = std::floor(clock);
    return (seconds * std::ceil(rate) + (clock - seconds) * rate) / rate;
}

QString znLabelSecondsString(const ZNTimeCodeOption& option, double time)
{
    const ZNTimeCodeComponentsOfTime label = option.convertTimeToGetTimecode(time);
    return QString::asprintf("%s%02lld:%02lld:%02lld", label.negative ? "-" : "", static_cast<long long>(label.hours),
                             static_cast<long long>(label.minutes), static_cast<long long>(label.seconds));
}

} // namespace zn
