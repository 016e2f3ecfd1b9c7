/*
 * Defines the "zn.cloud" logging category that the cloud windows write to.
 */
#include "CloudService/CloudServiceLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcCloudService, "zn.cloud")
} // namespace zn
