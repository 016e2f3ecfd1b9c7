#include "VideoWindow/OpenGL/OTGLFunctions.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_2_Core>
#include <QOpenGLVersionFunctionsFactory>

namespace zn {

QOpenGLFunctions_3_2_Core* currentGLFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_2_Core>(context) : nullptr;
}

} // namespace zn
