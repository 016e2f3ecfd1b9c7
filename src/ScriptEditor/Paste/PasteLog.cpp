/*
 * Defines the paste code's logging category, with debug messages off by default.
 */
#include "ScriptEditor/Paste/PasteLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcScriptEditorPaste, "zn.scripteditor", QtInfoMsg)
} // namespace zn
