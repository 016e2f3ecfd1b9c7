/*
 * Defines the logging category that the platform code's messages go under.
 */
#include "Platform/PlatformLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcPlatform, "zn.platform")
} // namespace zn
