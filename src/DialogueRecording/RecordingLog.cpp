/*
 * Defines the "zn.recording" logging category, which this folder's qCInfo and qCWarning calls
 * name.
 */
#include "DialogueRecording/RecordingLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcRecording, "zn.recording")
}
