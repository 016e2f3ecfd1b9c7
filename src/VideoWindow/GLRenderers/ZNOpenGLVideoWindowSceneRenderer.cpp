#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"

#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTVideoRenderer.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QOpenGLFunctions_3_2_Core>

namespace zn {

ZNOpenGLVideoWindowSceneRenderer::ZNOpenGLVideoWindowSceneRenderer() = default;
ZNOpenGLVideoWindowSceneRenderer::~ZNOpenGLVideoWindowSceneRenderer() = default;

ZNOverlaySettingsPtr ZNOpenGLVideoWindowSceneRenderer::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

void ZNOpenGLVideoWindowSceneRenderer::setSettings(ZNOverlaySettingsPtr settings)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings = std::move(settings);
}

void ZNOpenGLVideoWindowSceneRenderer::setCloudUserSource(std::shared_ptr<ZNCloudUserSource> cloud)
{
    m_cloud = cloud ? std::move(cloud) : std::make_shared<ZNLoggedOutCloudUserSource>();
}

bool ZNOpenGLVideoWindowSceneRenderer::reverseScrollDirection() const
{
    return m_textDataProvider && m_textDataProvider->reversedScrollDirection();
}

QSizeF ZNOpenGLVideoWindowSceneRenderer::videoSize() const
{
    return m_videoRenderer ? m_videoRenderer->videoSize() : QSizeF();
}

void ZNOpenGLVideoWindowSceneRenderer::setVideoSize(QSizeF size)
{
    if (m_videoRenderer)
        m_videoRenderer->setVideoSize(size);
}

void ZNOpenGLVideoWindowSceneRenderer::setRythmobandRenderer(std::unique_ptr<ZNOpenGLRythmoBandRenderer> renderer)
{
    m_rythmobandRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setShouldShowRebuildingIndicator(bool show)
{
    m_shouldShowRebuildingIndicator = show;
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->setShouldShowRebuildingIndicator(show);
}

void ZNOpenGLVideoWindowSceneRenderer::prepare()
{
    if (m_videoRenderer)
        m_videoRenderer->prepare();
    if (!m_rythmobandRenderer) {
        m_rythmobandRenderer = std::make_unique<ZNOpenGLRythmoBandRenderer>();
        m_rythmobandRenderer->setShouldShowRebuildingIndicator(m_shouldShowRebuildingIndicator);
        m_rythmobandRenderer->setSceneRenderer(this);
        m_rythmobandRenderer->setViewportSize(m_viewportSize);
        m_rythmobandRenderer->setFlipped(m_flipped);
    }
    m_rythmobandRenderer->prepare();
}

void ZNOpenGLVideoWindowSceneRenderer::setViewportSize(QSizeF size)
{
    m_viewportSize = size;
    if (m_videoRenderer)
        m_videoRenderer->setViewportSize(size);
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->setViewportSize(size);
    m_needsToUpdateViewport = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification), this);
}

void ZNOpenGLVideoWindowSceneRenderer::setFlipped(bool flipped)
{
    m_flipped = flipped;
    if (m_videoRenderer)
        m_videoRenderer->setFlipped(flipped);
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->setFlipped(flipped);
}

void ZNOpenGLVideoWindowSceneRenderer::updateViewportSize()
{
    if (auto* gl = currentGLFunctions())
        gl->glViewport(0, 0, GLsizei(m_viewportSize.width()), GLsizei(m_viewportSize.height()));
    m_needsToUpdateViewport = false;
}

void ZNOpenGLVideoWindowSceneRenderer::unloadResources()
{
    qCInfo(lcGLRenderers, "Unloading...");
    if (m_syncTimingData) {
        for (const auto& bin : m_syncTimingData->textTextureBins) {
            if (auto* glBin = dynamic_cast<NNGLTextTextureBin*>(bin.get()))
                glBin->invalidateTexture();
        }
    }
    if (m_videoRenderer)
        m_videoRenderer->unloadResources();
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->unloadResources();
}

void ZNOpenGLVideoWindowSceneRenderer::overlaySettingsDidChange()
{
}

void ZNOpenGLVideoWindowSceneRenderer::triggerMIDIStreamerAtTime(double time)
{
    (void)time;
}

void ZNOpenGLVideoWindowSceneRenderer::pause()
{
    m_playing = false;
}

void ZNOpenGLVideoWindowSceneRenderer::update()
{
    const ZNOverlaySettingsPtr S = settings();
    if (!S)
        return;
    if (S.get() != m_lastSettings) {
        m_lastSettings = S.get();
        m_hideDoneLinesDefault = UserDefaults::standard().boolForKey(kZNHideDoneLinesKey);
    }
    const ZNSyncTimingSnapshot* D = m_syncTimingData.get();
    if (S->rythmobandShown && m_rythmobandRenderer) {
        m_rythmobandRenderer->setSettings(S);
        m_rythmoBandTextToShow.clear();
        if (D)
            ZNSyncTimingSnapshot::appendOptimisedWordsFrom(*D, m_startTime, m_endTime,
                                                           m_hideDoneLines.value_or(m_hideDoneLinesDefault),
                                                           m_rythmoBandTextToShow);
        m_rythmobandRenderer->update();
    }
}

void ZNOpenGLVideoWindowSceneRenderer::render()
{
    const ZNOverlaySettingsPtr S = settings();
    if (m_needsToUpdateViewport)
        updateViewportSize();
    if (auto* gl = currentGLFunctions()) {
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (m_videoRenderer && S) {
        m_videoRenderer->setBrightness(S->videoBrightness);
        m_videoRenderer->setReserveBottomSpace(S->reserveBottomSpaceForRythmobands);
        m_videoRenderer->setVideoScaleMult(S->videoScaleMult);
        m_videoRenderer->setBottomSpace(float(2.0 * S->rythmobandHeight));
    }
    if (m_videoRenderer && !m_transparentWindowMode)
        m_videoRenderer->render();
    if (!S)
        return;
    if (S->rythmobandShown && m_rythmobandRenderer)
        m_rythmobandRenderer->render();
}

} // namespace zn
