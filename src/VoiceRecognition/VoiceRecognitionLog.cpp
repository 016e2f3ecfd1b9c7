/*
 * Defines the one logging category the speech decoders here write to.
 */
#include "VoiceRecognition/VoiceRecognitionLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcVoiceRecognition, "zn.voicerecognition")
} // namespace zn
