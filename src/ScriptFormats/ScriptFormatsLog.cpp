/*
 * Defines the one logging category the script format tasks share.
 */
#include "ScriptFormats/ScriptFormatsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcScriptFormats, "zn.scriptformats")
} // namespace zn
