/*
 * Rounds the time to a frame through the option before dropping the frame field, so at 25 fps 0.99
 * s already reads 00:00:01.
 */
#include "Common/Timecode/ZNTimeCodeClock.h"

#include "Common/Timecode/ZNTimeCodeOption.h"

namespace zn {

QString znLabelSecondsString(const ZNTimeCodeOption& option, double time)
{
    const ZNTimeCodeComponentsOfTime label = option.convertTimeToGetTimecode(time);
    return QString::asprintf("%s%02lld:%02lld:%02lld", label.negative ? "-" : "", static_cast<long long>(label.hours),
                             static_cast<long long>(label.minutes), static_cast<long long>(label.seconds));
}

} // namespace zn
