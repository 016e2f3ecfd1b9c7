/*
 * Defines the lcCommon logging category, which leaves out debug messages by default.
 */
#include "Common/CommonLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcCommon, "zn.common", QtInfoMsg)
} // namespace zn
