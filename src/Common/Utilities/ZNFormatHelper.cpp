#include "Common/Utilities/ZNFormatHelper.h"

#include <cmath>
#include <cstdint>

namespace zn {

QString ZNFormatHelper::timeCodeFromTimeValue(double time, double fps)
{
    if (!std::isfinite(time) || std::abs(time) > 9.0e15)
        time = 0.0;
    // A rate nobody films at (infinite, NaN, beyond a million frames a second) counts at the
    // default 25, so the frame number stays a number.
    if (!std::isfinite(fps) || std::abs(fps) > 1.0e6)
        fps = 25.0;
    const double whole = std::trunc(time);
    const auto s = static_cast<std::int64_t>(whole);
    const auto frames = static_cast<std::int64_t>(std::floor(fps * (time - whole))) + 1;
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60),
                             static_cast<long long>(frames));
}

QString ZNFormatHelper::timeCodeFromDuration(double time, double fps)
{
    return timeCodeFromTimeValue(time, fps);
}

} // namespace zn
