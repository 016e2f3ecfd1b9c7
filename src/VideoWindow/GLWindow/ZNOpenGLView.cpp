/*
 * Hosts a scene in a Qt OpenGL widget. The constructor requests the surface format; once Qt has
 * made the context, initializeGL() checks it and calls the ready handler, then sizes and paints go
 * to the scene. The scene is a plain pointer that its owner must clear before destroying it.
 */
#include "VideoWindow/GLWindow/ZNOpenGLView.h"

#include "Platform/UserDefaults.h"
#include "VideoWindow/GLWindow/GLWindowLog.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTRenderer.h"

#include <QOpenGLFunctions_3_2_Core>
#include <QSurfaceFormat>

namespace zn {

namespace {
const QString kUseOverlayWindow = QStringLiteral("zn_use_overlay_video_window");
} // namespace

ZNOpenGLView::ZNOpenGLView(UserDefaults& defaults, QWidget* parent)
    : QOpenGLWidget(parent), m_opaque(!defaults.boolForKey(kUseOverlayWindow))
{
    // The format has to be set before the widget is first shown, when Qt creates the context.
    QSurfaceFormat format;
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setFormat(format);
    if (!m_opaque) {
        setAttribute(Qt::WA_AlwaysStackOnTop);
        setAttribute(Qt::WA_TranslucentBackground);
    }
}

ZNOpenGLView::~ZNOpenGLView() = default;

void ZNOpenGLView::setSceneRenderer(OTRenderer* scene)
{
    m_scene = scene;
    // Without a context the size can wait: Qt calls resizeGL() after initializeGL().
    if (m_scene && context())
        m_scene->setViewportSize(pixelSize());
}

QSizeF ZNOpenGLView::pixelSize() const
{
    // A view of 640 x 360 points at a ratio of 2 gives 1280 x 720 pixels.
    return QSizeF(size()) * devicePixelRatioF();
}

void ZNOpenGLView::setDrawingState(QOpenGLFunctions_3_2_Core& f)
{
    f.glEnable(GL_BLEND);
    f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f.glDisable(GL_DITHER);
    f.glDisable(GL_STENCIL_TEST);
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_CULL_FACE);
}

void ZNOpenGLView::initializeGL()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    const QSurfaceFormat got = context()->format();
    // Version 3.1 counts as 31 and is refused, 4.1 as 41 and passes. After a refusal the ready
    // handler is not called, so nothing is prepared.
    if (!f || got.majorVersion() * 10 + got.minorVersion() < 32) {
        qCWarning(lcGLWindow, "Fatal error: Failed to create an OpenGL 3.2 context! (%d.%d)", got.majorVersion(),
                  got.minorVersion());
        return;
    }
    setDrawingState(*f);
    if (m_contextReady)
        m_contextReady();
}

void ZNOpenGLView::resizeGL(int, int)
{
    // Qt passes the size in points; the scene works in pixels of the surface.
    if (m_scene)
        m_scene->setViewportSize(pixelSize());
}

void ZNOpenGLView::paintGL()
{
    if (!m_scene || !currentGLFunctions())
        return;
    // Qt's blending state is not ours to rely on after its compositing.
    setDrawingState(*currentGLFunctions());
    m_scene->render();
}

} // namespace zn
