/*
 * Defines the zn.timeline logging category that the recent markers log through.
 */
#include "TimeLineEditor/TimelineLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcTimeline, "zn.timeline")
} // namespace zn
