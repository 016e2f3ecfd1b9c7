/*
 * Defines a logging category that filter rules address by its name.
 */
#include "VideoWindow/GLWindow/GLWindowLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcGLWindow, "zn.videowindow.glwindow")
} // namespace zn
