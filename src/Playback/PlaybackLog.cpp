/*
 * Defines the logging category that the playback sources write to.
 */
#include "Playback/PlaybackLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcPlayback, "zn.playback")
} // namespace zn
