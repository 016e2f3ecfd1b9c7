/*
 * Defines the logging category that the background tasks' messages share.
 */
#include "BackgroundTask/BackgroundTaskLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcBackgroundTask, "zn.backgroundtask")
} // namespace zn
