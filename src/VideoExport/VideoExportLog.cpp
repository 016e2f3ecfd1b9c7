/*
 * Defines the logging category that the video export messages go under.
 */
#include "VideoExport/VideoExportLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcVideoExport, "zn.videoexport")
} // namespace zn
