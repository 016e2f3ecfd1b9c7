#pragma once

#include <QString>

namespace zn {

class ZNTimeCodeOption;

// Timed text written in clock time (SubRip, TTML clock times) names a label by its hours, minutes
// and seconds as written and its frames at the option's rate. At 23.976 and 29.97 non-drop a label
// second lasts 1.001 s of the picture, so that clock falls behind the picture: 01:00:00:00 is the
// clock's 3600 s and the picture's 3603.6 s. A drop-frame label is read by its frame count and
// keeps the picture's time; at whole rates the two agree.
double znClockTimeOfTime(const ZNTimeCodeOption& option, double time);
double znTimeOfClockTime(const ZNTimeCodeOption& option, double clock);

// "01:40:00": the hours, minutes and whole seconds of the time's label, "-" before a negative one.
QString znLabelSecondsString(const ZNTimeCodeOption& option, double time);

} // namespace zn
