/*
 * Defines the logging category that filter rules address as zn.scripteditor.
 */
#include "ScriptEditor/ScriptEditorLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcScriptEditor, "zn.scripteditor")
} // namespace zn
