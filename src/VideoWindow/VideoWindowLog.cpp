/*
 * Defines the logging category that lets video window messages be filtered as zn.videowindow.
 */
#include "VideoWindow/VideoWindowLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcVideoWindow, "zn.videowindow")
} // namespace zn
