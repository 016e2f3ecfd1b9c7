#include "Common/Utilities/ZNFormatHelper.h"

#include <cmath>
#include <cstdint>

namespace zn {

QString ZNFormatHelper::timeCodeFromTimeValue(double time, double fps)
{
    if (!std::isfinite(time) || std::abs(time) > 9.0e15)
        time = 0.0;
    const double whole = std::trunc(time);
    const auto s = static_cast<std::int64_t>(whole);
    const double frames = std::floor(fps * (time - whole)) + 1.0;
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60),
                             std::isfinite(frames) ? static_cast<long long>(frames) : 1LL);
}

QString ZNFormatHelper::timeCodeFromDuration(double time, double fps)
{
    return timeCodeFromTimeValue(time, fps);
}

} // namespace zn
