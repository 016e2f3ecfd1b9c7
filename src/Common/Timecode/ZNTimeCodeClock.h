#pragma once

#include <QString>

namespace zn {

class ZNTimeCodeOption;

// "01:40:00": the hours, minutes and whole seconds of the time's label, "-" before a negative one.
// At 23.976 and 29.97 non-drop a label second lasts 1.001 s of the picture, so these run behind the
// elapsed time: 01:00:00:00 is 3603.6 s.
QString znLabelSecondsString(const ZNTimeCodeOption& option, double time);

} // namespace zn
