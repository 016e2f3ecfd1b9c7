#include "VideoWindow/OpenGL/OTGLFunctions.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_2_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QPointer>

namespace zn {

QOpenGLFunctions_3_2_Core* currentGLFunctions()
{
    // The factory builds a version profile on every lookup; the drawers ask many times a frame.
    // The guarded pointer turns null when its context goes, so a new context at the same
    // address is looked up afresh.
    thread_local QPointer<QOpenGLContext> cachedContext;
    thread_local QOpenGLFunctions_3_2_Core* cachedFunctions = nullptr;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    if (cachedContext.data() != context) {
        cachedContext = context;
        cachedFunctions = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_2_Core>(context);
    }
    return cachedFunctions;
}

} // namespace zn
