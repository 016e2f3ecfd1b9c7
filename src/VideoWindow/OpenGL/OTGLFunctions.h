#pragma once

class QOpenGLFunctions_3_2_Core;

namespace zn {

// The OpenGL 3.2 core functions of the context current on this thread; null without one.
QOpenGLFunctions_3_2_Core* currentGLFunctions();

} // namespace zn
