/*
 * Defines the logging category whose messages can be filtered as zn.objectgraph.
 */
#include "Platform/ObjectGraph/ObjectGraphLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcObjectGraph, "zn.objectgraph")
} // namespace zn
