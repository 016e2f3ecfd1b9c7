#pragma once

#include <QString>

namespace zn {

// A plain timecode for reports: whole seconds split into hours, minutes and seconds, and the
// fraction into frames counted from 1 ("00:00:00:01" at 0 s). A time that is not finite or
// beyond 9e15 s reads as 0 s; a rate that is not finite or beyond 1e6 fps counts at 25.
class ZNFormatHelper {
public:
    static QString timeCodeFromTimeValue(double time, double fps = 25.0);
    static QString timeCodeFromDuration(double time, double fps = 25.0);
};

} // namespace zn
