/*
 * Defines the one logging category that the subtitle formats code writes to.
 */
#include "SubtitleFormats/SubtitleFormatsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcSubtitleFormats, "zn.subtitleformats")
} // namespace zn
