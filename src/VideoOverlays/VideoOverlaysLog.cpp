/*
 * Defines the logging category zn.overlays, which Qt's filter rules can switch.
 */
#include "VideoOverlays/VideoOverlaysLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcOverlays, "zn.overlays")
} // namespace zn
