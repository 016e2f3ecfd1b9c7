/*
 * Defines the logging category that the renderers' warnings go to.
 */
#include "VideoWindow/GLRenderers/GLRenderersLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcGLRenderers, "zn.videowindow.glrenderers")
} // namespace zn
