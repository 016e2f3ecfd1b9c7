/*
 * Clears the framebuffer and has the video renderer draw the picture into it, with no cues. The
 * setters only record state and pass it on to the renderer, and render applies the viewport and
 * the overlay settings just before drawing. A renderer may be set before or after the size and the
 * flip.
 */
#include "VideoWindow/GLWindow/ZNOpenGLPictureScene.h"

#include "Platform/NotificationCenter.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QOpenGLFunctions_3_2_Core>

namespace zn {

void ZNOpenGLPictureScene::prepare()
{
    if (m_videoRenderer)
        m_videoRenderer->prepare();
}

void ZNOpenGLPictureScene::setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer)
{
    m_videoRenderer = std::move(renderer);
    // A new renderer knows nothing of earlier calls, so it is given the size and flip kept here.
    if (m_videoRenderer) {
        m_videoRenderer->setViewportSize(m_viewportSize);
        m_videoRenderer->setFlipped(m_flipped);
    }
}

void ZNOpenGLPictureScene::setViewportSize(QSizeF size)
{
    m_viewportSize = size;
    if (m_videoRenderer)
        m_videoRenderer->setViewportSize(size);
    // glViewport needs the context current, so the change is left for the next render.
    m_needsViewport = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification), this);
}

void ZNOpenGLPictureScene::setFlipped(bool flipped)
{
    m_flipped = flipped;
    if (m_videoRenderer)
        m_videoRenderer->setFlipped(flipped);
}

void ZNOpenGLPictureScene::render()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f)
        return;
    if (m_needsViewport) {
        f->glViewport(0, 0, GLsizei(m_viewportSize.width()), GLsizei(m_viewportSize.height()));
        m_needsViewport = false;
    }
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    if (!m_videoRenderer)
        return;
    // Read again for each frame, so a change in the shared settings object shows in the next one;
    // a rythmobandHeight of 0.1 gives a bottom space of 0.2.
    if (m_settings) {
        m_videoRenderer->setBrightness(m_settings->videoBrightness);
        m_videoRenderer->setReserveBottomSpace(m_settings->reserveBottomSpaceForRythmobands);
        m_videoRenderer->setVideoScaleMult(m_settings->videoScaleMult);
        m_videoRenderer->setBottomSpace(float(2.0 * m_settings->rythmobandHeight));
    }
    // In this mode the frame stays as cleared, with alpha 0 everywhere.
    if (!m_transparentWindowMode)
        m_videoRenderer->render();
}

void ZNOpenGLPictureScene::unloadResources()
{
    if (m_videoRenderer)
        m_videoRenderer->unloadResources();
}

} // namespace zn
