/*
 * Defines the logging category that the models and shaders warn through.
 */
#include "VideoWindow/OpenGL/OpenGLLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcOpenGL, "zn.videowindow.opengl")
} // namespace zn
