/*
 * Builds a frame in two passes over one set of cue renderers: update hands them the settings
 * snapshot, the scene time and the lines in range, and render draws the movie and then the visible
 * cues. prepare makes the cue renderers that no setter supplied. The scene time, the time range
 * and the timing snapshot must be set before update, since render draws from what update left in
 * the cues. Size and orientation are remembered here as well as passed on, so a renderer made
 * later can start with them.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"

#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLCountdownImageRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLDynamicOnScreenComponentRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLLinePreviewRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLStreamerRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLTimecodeRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLWatermarkRenderer.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTVideoRenderer.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QOpenGLFunctions_3_2_Core>

#include <initializer_list>

namespace zn {

// Defined here and not in the header because the unique_ptr members point to types the header only
// forward-declares; destroying them needs the full definitions included above.
ZNOpenGLVideoWindowSceneRenderer::ZNOpenGLVideoWindowSceneRenderer() = default;
ZNOpenGLVideoWindowSceneRenderer::~ZNOpenGLVideoWindowSceneRenderer() = default;

// Returns a counted copy made under the lock, so the caller can read the snapshot without holding
// the mutex and keeps it alive even if setSettings swaps it meanwhile.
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
    // Never left null: a null argument becomes a default source, because render calls loggedIn on
    // it without a check.
    m_cloud = cloud ? std::move(cloud) : std::make_shared<ZNProvidedCloudUserSource>();
    if (m_cloudUsernameWatermarkRenderer)
        m_cloudUsernameWatermarkRenderer->setCloudUserSource(m_cloud);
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

// Takes ownership and drops the renderer held before. prepare gives the scene pointer, size,
// orientation and indicator flag only to a renderer it makes itself, so one set here keeps what it
// came with.
void ZNOpenGLVideoWindowSceneRenderer::setRythmobandRenderer(std::unique_ptr<ZNOpenGLRythmoBandRenderer> renderer)
{
    m_rythmobandRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setTimecodeRenderer(std::unique_ptr<ZNOpenGLTimecodeRenderer> renderer)
{
    m_timecodeRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setLinePreviewRenderer(std::unique_ptr<ZNOpenGLLinePreviewRenderer> renderer)
{
    m_linePreviewRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setStreamerRenderer(std::unique_ptr<ZNOpenGLStreamerRenderer> renderer)
{
    m_streamerRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setAudioCountdownRenderer(std::unique_ptr<ZNAudioCountdownRenderer> renderer)
{
    m_audioCountdownRenderer = std::move(renderer);
    if (m_audioCountdownRenderer)
        m_audioCountdownRenderer->setSceneRenderer(this);
}

void ZNOpenGLVideoWindowSceneRenderer::setImageCountdownRenderer(
    std::unique_ptr<ZNOpenGLCountdownImageRenderer> renderer)
{
    m_imageCountdownRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setDynamicComponenetRenderer(
    std::unique_ptr<ZNOpenGLDynamicOnScreenComponentRenderer> renderer)
{
    m_dynamicComponenetRenderer = std::move(renderer);
    if (m_dynamicComponenetRenderer)
        m_dynamicComponenetRenderer->setSceneRenderer(this);
}

void ZNOpenGLVideoWindowSceneRenderer::setWatermarkRenderer(std::unique_ptr<ZNOpenGLWatermarkRenderer> renderer)
{
    m_watermarkRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setCloudUsernameWatermarkRenderer(
    std::unique_ptr<ZNOpenGLCloudWatermarkRenderer> renderer)
{
    m_cloudUsernameWatermarkRenderer = std::move(renderer);
}

void ZNOpenGLVideoWindowSceneRenderer::setShouldShowRebuildingIndicator(bool show)
{
    m_shouldShowRebuildingIndicator = show;
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->setShouldShowRebuildingIndicator(show);
}

// Takes the renderer out of m_deferred before preparing it, so a later prepareIfDeferred does not
// prepare it a second time.
void ZNOpenGLVideoWindowSceneRenderer::prepareUnlessHidden(OTRenderer* renderer, bool hidden)
{
    if (hidden) {
        m_deferred.insert(renderer);
        return;
    }
    m_deferred.erase(renderer);
    renderer->prepare();
}

void ZNOpenGLVideoWindowSceneRenderer::prepareIfDeferred(OTRenderer* renderer)
{
    // erase returns how many entries it removed, 1 or 0, so the first pass that shows the cue
    // prepares it and later frames do nothing here.
    if (m_deferred.erase(renderer))
        renderer->prepare();
}

void ZNOpenGLVideoWindowSceneRenderer::prepare()
{
    // Settings that cannot change (a movie export's) never show what they hide: those cues'
    // textures (2048 x 2048 for the line preview and the strips, a bitmap and the texture each)
    // are not made.
    const ZNOverlaySettingsPtr S = settings();
    // False without settings or with settings that may still change, and then everything is
    // prepared at once. It also guards the reads of S below: it is true only when S is not null.
    const bool fixed = S && S->isLocked();
    if (m_videoRenderer)
        m_videoRenderer->prepare();
    // A renderer made here starts with the scene's size and orientation.
    const auto adopt = [this](OTRenderer& renderer) {
        renderer.setViewportSize(m_viewportSize);
        renderer.setFlipped(m_flipped);
    };
    if (!m_rythmobandRenderer) {
        m_rythmobandRenderer = std::make_unique<ZNOpenGLRythmoBandRenderer>();
        m_rythmobandRenderer->setShouldShowRebuildingIndicator(m_shouldShowRebuildingIndicator);
        m_rythmobandRenderer->setSceneRenderer(this);
        adopt(*m_rythmobandRenderer);
    }
    // Prepared at once even where locked settings hide it. Only the line preview, the countdown
    // image and the dynamic components can wait, because only they have a prepareIfDeferred call
    // in update and render.
    m_rythmobandRenderer->prepare();
    if (!m_cloudUsernameWatermarkRenderer) {
        m_cloudUsernameWatermarkRenderer = std::make_unique<ZNOpenGLCloudWatermarkRenderer>(m_cloud);
        adopt(*m_cloudUsernameWatermarkRenderer);
    }
    m_cloudUsernameWatermarkRenderer->prepare();
    if (!m_watermarkRenderer) {
        m_watermarkRenderer = std::make_unique<ZNOpenGLWatermarkRenderer>();
        adopt(*m_watermarkRenderer);
    }
    m_watermarkRenderer->prepare();
    if (!m_timecodeRenderer) {
        m_timecodeRenderer = std::make_unique<ZNOpenGLTimecodeRenderer>();
        adopt(*m_timecodeRenderer);
    }
    m_timecodeRenderer->prepare();
    if (!m_linePreviewRenderer) {
        m_linePreviewRenderer = std::make_unique<ZNOpenGLLinePreviewRenderer>();
        adopt(*m_linePreviewRenderer);
    }
    prepareUnlessHidden(m_linePreviewRenderer.get(), fixed && !S->linePreviewShown);
    if (!m_streamerRenderer) {
        m_streamerRenderer = std::make_unique<ZNOpenGLStreamerRenderer>();
        adopt(*m_streamerRenderer);
    }
    m_streamerRenderer->prepare();
    if (!m_audioCountdownRenderer) {
        m_audioCountdownRenderer = std::make_unique<ZNAudioCountdownRenderer>();
        // Gets no size or orientation; setViewportSize and setFlipped leave this renderer out as
        // well.
        m_audioCountdownRenderer->setSceneRenderer(this);
    }
    m_audioCountdownRenderer->prepare();
    if (!m_imageCountdownRenderer) {
        m_imageCountdownRenderer = std::make_unique<ZNOpenGLCountdownImageRenderer>();
        adopt(*m_imageCountdownRenderer);
    }
    // The image is drawn only while both switches are on, because update and render nest it inside
    // the countdownBeepEnabled branch. Locked settings with beeps on and visuals off therefore
    // defer it.
    prepareUnlessHidden(m_imageCountdownRenderer.get(),
                        fixed && !(S->countdownBeepEnabled && S->countdownVisuallyShown));
    if (!m_dynamicComponenetRenderer) {
        m_dynamicComponenetRenderer = std::make_unique<ZNOpenGLDynamicOnScreenComponentRenderer>();
        m_dynamicComponenetRenderer->setSceneRenderer(this);
        adopt(*m_dynamicComponenetRenderer);
    }
    prepareUnlessHidden(m_dynamicComponenetRenderer.get(), fixed && !S->dynamicComponenetsShown);
}

void ZNOpenGLVideoWindowSceneRenderer::setViewportSize(QSizeF size)
{
    m_viewportSize = size;
    if (m_videoRenderer)
        m_videoRenderer->setViewportSize(size);
    if (m_rythmobandRenderer)
        m_rythmobandRenderer->setViewportSize(size);
    // Only a flag is set, since glViewport needs a current context and the owner does not promise
    // one around this call; the next render applies the size.
    m_needsToUpdateViewport = true;
    for (OTRenderer* r : std::initializer_list<OTRenderer*>{
             m_timecodeRenderer.get(), m_linePreviewRenderer.get(), m_streamerRenderer.get(),
             m_imageCountdownRenderer.get(), m_dynamicComponenetRenderer.get(), m_watermarkRenderer.get(),
             m_cloudUsernameWatermarkRenderer.get()}) {
        if (r)
            r->setViewportSize(size);
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification), this);
}

void ZNOpenGLVideoWindowSceneRenderer::setFlipped(bool flipped)
{
    m_flipped = flipped;
    if (m_videoRenderer)
        m_videoRenderer->setFlipped(flipped);
    for (OTRenderer* r : std::initializer_list<OTRenderer*>{
             m_rythmobandRenderer.get(), m_streamerRenderer.get(), m_linePreviewRenderer.get(),
             m_timecodeRenderer.get(), m_imageCountdownRenderer.get(), m_dynamicComponenetRenderer.get(),
             m_watermarkRenderer.get(), m_cloudUsernameWatermarkRenderer.get()}) {
        if (r)
            r->setFlipped(flipped);
    }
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
    m_deferred.clear();
    if (m_videoRenderer)
        m_videoRenderer->unloadResources();
    for (OTRenderer* r : std::initializer_list<OTRenderer*>{
             m_rythmobandRenderer.get(), m_streamerRenderer.get(), m_linePreviewRenderer.get(),
             m_timecodeRenderer.get(), m_imageCountdownRenderer.get(), m_dynamicComponenetRenderer.get(),
             m_watermarkRenderer.get(), m_cloudUsernameWatermarkRenderer.get()}) {
        if (r)
            r->unloadResources();
    }
}

void ZNOpenGLVideoWindowSceneRenderer::overlaySettingsDidChange()
{
    if (m_linePreviewRenderer)
        m_linePreviewRenderer->forceToReloadTexture();
    if (m_dynamicComponenetRenderer)
        m_dynamicComponenetRenderer->setNeedsToUpdateModels(true);
}

void ZNOpenGLVideoWindowSceneRenderer::triggerMIDIStreamerAtTime(double time)
{
    const ZNOverlaySettingsPtr S = settings();
    if (!m_streamerRenderer)
        return;
    // The stored time lies one streamer duration after the trigger: a trigger at 10 s with a
    // duration of 2 s gives 12 s. Without settings the trigger time itself is stored.
    m_streamerRenderer->setMidiTriggeredStreamerTime(time + (S ? S->streamerDuration : 0.0));
    m_streamerRenderer->setMidiTriggeredStreamerExists(true);
}

void ZNOpenGLVideoWindowSceneRenderer::pause()
{
    if (m_audioCountdownRenderer)
        m_audioCountdownRenderer->stop();
    m_playing = false;
}

void ZNOpenGLVideoWindowSceneRenderer::collectLines(double a, double b, bool selectedOnly, Lines& out) const
{
    // Emptied before the check, so a scene without timing data yields no lines instead of those of
    // the last frame. clear keeps the vector's storage for reuse.
    out.clear();
    if (!m_syncTimingData)
        return;
    ZNSyncTimingSnapshot::appendOptimisedLinesFrom(*m_syncTimingData, a, b, out);
    if (selectedOnly)
        std::erase_if(
            out, [this](const ZNOverlayOptimisedLine* line) { return !m_selectedLineUUIDs.contains(line->lineUUID); });
}

void ZNOpenGLVideoWindowSceneRenderer::update()
{
    const ZNOverlaySettingsPtr S = settings();
    if (!S)
        return;
    // Compares addresses to notice a new snapshot; the old pointer is never dereferenced. The user
    // default is thus not read on each frame, and a change to it waits for new settings.
    if (S.get() != m_lastSettings) {
        m_lastSettings = S.get();
        m_hideDoneLinesDefault = UserDefaults::standard().boolForKey(kZNHideDoneLinesKey);
    }
    const ZNSyncTimingSnapshot* D = m_syncTimingData.get();
    if (S->rythmobandShown && m_rythmobandRenderer) {
        m_rythmobandRenderer->setSettings(S);
        // No call here hands the words to the band renderer; they stay in this member, which a
        // getter exposes, so it is filled before the band's update. A value from setHideDoneLines
        // wins over the user default.
        m_rythmoBandTextToShow.clear();
        if (D)
            ZNSyncTimingSnapshot::appendOptimisedWordsFrom(
                *D, m_startTime, m_endTime, m_hideDoneLines.value_or(m_hideDoneLinesDefault), m_rythmoBandTextToShow);
        m_rythmobandRenderer->update();
    }
    // Both watermarks are updated whether or not they are shown; render holds the checks on
    // watermarkShown and on the login.
    if (m_cloudUsernameWatermarkRenderer) {
        m_cloudUsernameWatermarkRenderer->setSettings(S);
        m_cloudUsernameWatermarkRenderer->update();
    }
    if (m_watermarkRenderer) {
        m_watermarkRenderer->setSettings(S);
        m_watermarkRenderer->update();
    }
    const double t = m_currentTime;
    if (S->timecodeShown && m_timecodeRenderer) {
        m_timecodeRenderer->setSettings(S);
        m_timecodeRenderer->setTimecodeString(m_timecodeString);
        m_timecodeRenderer->update();
    }
    if (S->linePreviewShown && m_linePreviewRenderer) {
        prepareIfDeferred(m_linePreviewRenderer.get());
        m_linePreviewRenderer->setSettings(S);
        m_previewLines.clear();
        if (D) {
            // The window is symmetric around the current time: at 20 s with a preroll of 3 s it
            // runs from 17 s to 23 s.
            const double a = t - S->linePreviewPrerollTime, b = t + S->linePreviewPrerollTime;
            if (S->linePreviewShouldHideAfterLineEnds)
                ZNSyncTimingSnapshot::appendOptimisedLinesFrom(*D, a, b, m_previewLines);
            else
                ZNSyncTimingSnapshot::appendOptimisedLinesForPreviewFrom(*D, a, b, m_previewLines);
        }
        m_linePreviewRenderer->setPreviewingLines(m_previewLines);
        m_linePreviewRenderer->setCurrentTime(t);
        m_linePreviewRenderer->update();
    }
    // Candidates are fetched with half a second to spare at both ends: at 10 s with a duration of
    // 2 s, from 9.5 s to 12.5 s. Mode 1 keeps only the selected lines, so an empty selection gives
    // none.
    if (S->streamerShown && m_streamerRenderer) {
        // Mode 3: only the host's MIDI trigger makes streamers.
        if (S->stramerMode == 3)
            m_streamerLines.clear();
        else
            collectLines(t - 0.5, t + S->streamerDuration + 0.5, S->stramerMode == 1, m_streamerLines);
        m_streamerRenderer->setSettings(S);
        m_streamerRenderer->setStreamerCandidateLines(m_streamerLines);
        m_streamerRenderer->setCurrentTime(t);
        m_streamerRenderer->update();
    }
    if (S->countdownBeepEnabled) {
        // One list serves both the beeps and the image, so the range is widened by the latency at
        // both ends. At 10 s with a preroll of 3 s and a latency of 0.1 s it runs from 9.4 s to
        // 13.6 s. Mode 1 keeps only the selected lines.
        collectLines(t - 0.5 - m_audioLatency, t + S->countdownPreroll + 0.5 + m_audioLatency, S->countdownMode == 1,
                     m_countdownLines);
        if (m_audioCountdownRenderer) {
            m_audioCountdownRenderer->setSettings(S);
            m_audioCountdownRenderer->setCountdownCandidateLines(m_countdownLines);
            // The beeps work ahead by the latency, so that a sound which comes out that much late
            // still falls together with the picture; the image below uses the plain time.
            m_audioCountdownRenderer->setCurrentTime(t + m_audioLatency);
            m_audioCountdownRenderer->update();
        }
        if (S->countdownVisuallyShown && m_imageCountdownRenderer) {
            prepareIfDeferred(m_imageCountdownRenderer.get());
            m_imageCountdownRenderer->setSettings(S);
            m_imageCountdownRenderer->setCurrentTime(t);
            m_imageCountdownRenderer->setCountdownCandidateLines(m_countdownLines);
            m_imageCountdownRenderer->update();
        }
    }
    if (S->dynamicComponenetsShown && m_dynamicComponenetRenderer) {
        prepareIfDeferred(m_dynamicComponenetRenderer.get());
        m_dynamicComponenetRenderer->setSettings(S);
        m_dynamicComponenetRenderer->setCurrentTime(t);
        m_dynamicComponenetRenderer->update();
    }
}

void ZNOpenGLVideoWindowSceneRenderer::render()
{
    const ZNOverlaySettingsPtr S = settings();
    if (m_needsToUpdateViewport)
        updateViewportSize();
    if (auto* gl = currentGLFunctions()) {
        // Clears to zero alpha, so in transparent window mode, where the movie is not drawn, the
        // picture stays see-through wherever no cue draws.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (m_videoRenderer && S) {
        m_videoRenderer->setBrightness(S->videoBrightness);
        m_videoRenderer->setReserveBottomSpace(S->reserveBottomSpaceForRythmobands);
        m_videoRenderer->setVideoScaleMult(S->videoScaleMult);
        // Twice the band height: a height of 0.1 asks for a space of 0.2. Set before the movie is
        // drawn, so a changed setting shows in the same frame.
        m_videoRenderer->setBottomSpace(float(2.0 * S->rythmobandHeight));
    }
    if (m_videoRenderer && !m_transparentWindowMode)
        m_videoRenderer->render();
    if (!S)
        return;
    // The order of the calls from here on is the stacking order: what is drawn later lies over
    // what came before, so the dynamic components end up on top.
    if (S->watermarkShown && m_watermarkRenderer)
        m_watermarkRenderer->render();
    // No setting hides this one; only the login decides.
    if (m_cloud->loggedIn() && m_cloudUsernameWatermarkRenderer)
        m_cloudUsernameWatermarkRenderer->render();
    if (S->streamerShown && m_streamerRenderer)
        m_streamerRenderer->render();
    if (S->rythmobandShown && m_rythmobandRenderer)
        m_rythmobandRenderer->render();
    if (S->timecodeShown && m_timecodeRenderer)
        m_timecodeRenderer->render();
    if (S->linePreviewShown && m_linePreviewRenderer) {
        // Repeated from update because the settings can be swapped from another thread between the
        // two passes: render may find a cue shown that update still saw hidden.
        prepareIfDeferred(m_linePreviewRenderer.get());
        m_linePreviewRenderer->render();
    }
    if (S->countdownBeepEnabled) {
        if (m_audioCountdownRenderer)
            m_audioCountdownRenderer->render();
        if (S->countdownVisuallyShown && m_imageCountdownRenderer) {
            prepareIfDeferred(m_imageCountdownRenderer.get());
            m_imageCountdownRenderer->render();
        }
    } else if (m_audioCountdownRenderer) {
        // update no longer feeds the beeps once they are switched off, so the countdown is stopped
        // from here.
        m_audioCountdownRenderer->stop();
    }
    if (S->dynamicComponenetsShown && m_dynamicComponenetRenderer) {
        prepareIfDeferred(m_dynamicComponenetRenderer.get());
        m_dynamicComponenetRenderer->render();
    }
}

} // namespace zn
