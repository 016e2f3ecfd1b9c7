/*
 * Defines the logging category zn.network, under which network messages can be filtered.
 */
#include "Platform/Network/NetworkLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcNetwork, "zn.network")
} // namespace zn
