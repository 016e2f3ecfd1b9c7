/*
 * Draws the video scene offscreen and copies the pixels into the frame buffers an output card
 * supplies. Clock ticks, settings, selection and band data are written into a mailbox kept by the
 * offscreen view; renderFrameToDevice takes a copy of it for each frame and applies it to the
 * scene inside the view's perform. prepareRenderers has to succeed first, since without a view the
 * hand-over does nothing and frames are skipped. unloadOpenGLResources undoes that preparation and
 * shares a mutex with the frame drawing, so the two cannot overlap.
 */
#include "VideoExport/OpenGL/ZNDeckLinkOpenGLOutputRenderer.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <chrono>

namespace zn {

namespace {

// A steady clock, because the time between a sample and a frame must not jump when the system's
// wall clock is set. Its epoch is arbitrary, so only differences between two readings mean
// anything.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

ZNDeckLinkOpenGLOutputRenderer::ZNDeckLinkOpenGLOutputRenderer(ZNVideoWindowManager& manager, UserDefaults* defaults,
                                                               ZNVideoWindowSceneMaker sceneMaker)
    : m_manager(manager), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_sceneMaker(std::move(sceneMaker)), m_now(monotonicSeconds)
{
    std::unique_ptr<ZNVideoWindowScene> scene = m_sceneMaker ? m_sceneMaker() : nullptr;
    // An empty maker and a maker that returns null both end here with the scene with cues, so
    // m_scene is set from now on.
    m_scene = scene ? std::shared_ptr<ZNVideoWindowScene>(std::move(scene)) : ZNOpenGLSceneWithCues::make();
    m_videoRenderer = std::make_shared<OTAVVideoRenderer>();
    m_scene->setVideoRenderer(m_videoRenderer);
}

ZNDeckLinkOpenGLOutputRenderer::~ZNDeckLinkOpenGLOutputRenderer()
{
    // Observers, data provider and clock are attached only once m_view exists, so the early return
    // for a missing view leaves nothing registered on this object, even after an earlier unload.
    unloadOpenGLResources();
    qCInfo(lcVideoExport, "ZNDeckLinkOpenGLOutputRenderer deallocated!");
}

ZNOverlayTransport* ZNDeckLinkOpenGLOutputRenderer::transport() const
{
    return m_manager.timelinePlayController();
}

std::shared_ptr<ZNTimeCodeOption> ZNDeckLinkOpenGLOutputRenderer::timeCodeOption() const
{
    const Document* document = m_manager.znDocument();
    // Null without a document or a project; the callers then hand over an empty timecode string.
    return document && document->project() ? document->project()->timeCodeOption() : nullptr;
}

template <typename F> void ZNDeckLinkOpenGLOutputRenderer::handOver(F&& f)
{
    if (!m_view)
        return;
    // The whole mailbox is copied, changed and stored again, so fields f leaves alone keep their
    // last values. These are separate steps: two threads doing this at once could overwrite each
    // other's fields, hence the main thread only.
    ZNOpenGLOffscreenView::Mailbox box = m_view->mailbox();
    f(box);
    m_view->setMailbox(std::move(box));
}

// ------------------------------------------------------------------------------- set-up

bool ZNDeckLinkOpenGLOutputRenderer::prepareRenderers(ZNError* error)
{
    Q_ASSERT(MainQueue::isMainThread());
    auto view = std::make_unique<ZNOpenGLOffscreenView>();
    // The view stays local until its context opens, so a failure leaves m_view null and nothing
    // registered.
    if (!view->prepareOpenGLContext(error))
        return false;
    m_view = std::move(view);
    m_view->setSceneRenderer(m_scene);
    Document* document = m_manager.znDocument();
    // Without an object context there is no band data provider, and the scene is given null for
    // it.
    if (ObjectContext* context = document ? document->managedObjectContext() : nullptr) {
        m_textDataProvider = std::make_unique<ZNScrollingTextDataProvider>(*context, document->notificationSender());
        m_textDataProvider->setSyncTimingDataChangeObserver(this);
    }
    m_scene->setZnDocument(document, m_textDataProvider.get());
    registerAsNotificationObserver();
    // Comes after m_view is set, so the settings reach the mailbox, and before the perform below,
    // which applies m_settings to the scene.
    reloadOverlaySettings();
    if (ZNOverlayTransport* t = transport()) {
        m_clock = t->clock();
        if (m_clock)
            m_clock->addObserver(this);
    }
    m_view->perform([this] {
        // Remembering the applied pointer here means the first frame finds the same settings in
        // its mailbox and does not apply them a second time.
        m_appliedSettings = m_settings;
        m_scene->setSettings(m_appliedSettings);
        m_scene->prepare();
    });
    if (m_textDataProvider)
        m_textDataProvider->resume();
    return true;
}

void ZNDeckLinkOpenGLOutputRenderer::registerAsNotificationObserver()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name : overlaySettingsNotificationNames())
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), nullptr,
                                                    [this](const Notification&) { reloadOverlaySettings(); }));
}

void ZNDeckLinkOpenGLOutputRenderer::reloadOverlaySettings()
{
    // A call from another thread is dropped, not queued for later.
    if (!MainQueue::isMainThread())
        return;
    // A new object for each reload: a frame may still be using the old one, and
    // renderFrameToDevice notices a change by comparing pointers. The user defaults are read first
    // and the project's current setting is applied over them.
    auto settings = std::make_shared<ZNVideoOverlayAppearance>(*m_defaults);
    const Document* document = m_manager.znDocument();
    if (const ZNProjectSetting* setting =
            document && document->project() ? document->project()->currentSetting() : nullptr)
        settings->updateWithProjectSetting(*setting, document);
    m_settings = std::move(settings);
    // The card's thread takes it at its next frame: the scene is never changed under its feet.
    handOver([this](ZNOpenGLOffscreenView::Mailbox& box) { box.settings = m_settings; });
    update();
}

void ZNDeckLinkOpenGLOutputRenderer::prepareWithSize(QSizeF size)
{
    // Without a view only the size is remembered, and prepareRenderers does not pass it on later,
    // so the view should exist before the card reports its mode.
    m_frameSize = size.toSize();
    if (m_view)
        m_view->updateSize(size);
}

bool ZNDeckLinkOpenGLOutputRenderer::setPlayer(ZNVideoFrameSource* player)
{
    m_videoRenderer->setPlayer(player);
    // No player or no video track gives a 1280x720 picture. A track whose natural size is still
    // empty keeps the size set before.
    if (!player || !player->hasVideoTrack())
        m_videoRenderer->setVideoSize(QSizeF(1280, 720));
    else if (!player->naturalSize().isEmpty())
        m_videoRenderer->setVideoSize(player->naturalSize());
    return true;
}

QSize ZNDeckLinkOpenGLOutputRenderer::videoSize() const
{
    return m_videoRenderer->videoSize().toSize();
}

// ------------------------------------------------------------------------------- main thread

void ZNDeckLinkOpenGLOutputRenderer::overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime)
{
    ZNOverlayTransport* t = transport();
    if (!t)
        return;
    // The moment belonging to the time handed over below; a frame drawn while playing adds the
    // seconds passed since then.
    m_playTimeSampledAt = m_now();
    m_playing = t->isPlaying();
    // Player time 10 s, a start offset of 3600 s and a video latency of 0.05 s give 3610.05 s on
    // the project's timeline.
    const double time = playerTime.seconds() + t->startTimeOffset() + t->videoLatencyTime();
    const std::shared_ptr<ZNTimeCodeOption> option = timeCodeOption();
    handOver([&](ZNOpenGLOffscreenView::Mailbox& box) {
        box.audioLatency = t->audioLatencyTime();
        box.currentTime = time;
        box.timecodeString = option ? option->timeCodeStringFromTimeInterval(time) : QString();
    });
}

// Refreshes time, timecode and selection outside the clock's ticks: after a settings reload, a
// pause, or a render or seek request.
void ZNDeckLinkOpenGLOutputRenderer::update()
{
    ZNOverlayTransport* t = transport();
    if (!t)
        return;
    m_playing = t->isPlaying();
    const std::shared_ptr<ZNTimeCodeOption> option = timeCodeOption();
    // Only the lines' keys are handed over, so drawing a frame needs no access to the model's line
    // objects.
    QStringList uuids;
    for (const ZNFilmedLine* line : t->currentlySelectedFilmedLines())
        if (line)
            uuids << line->uniqueKey();
    handOver([&](ZNOpenGLOffscreenView::Mailbox& box) {
        box.currentTime = t->currentTime();
        box.timecodeString = option ? option->timeCodeStringFromTimeInterval(t->currentTime()) : QString();
        box.selectedLineUUIDs = uuids;
    });
}

bool ZNDeckLinkOpenGLOutputRenderer::render()
{
    // Draws nothing itself: the card asks for its frames, so a request to render only renews what
    // the next one will show.
    update();
    return true;
}

bool ZNDeckLinkOpenGLOutputRenderer::setSyncTimingData(const QVariantMap&)
{
    // The band data comes from this output's own data provider; the next frame shows the latest.
    return true;
}

void ZNDeckLinkOpenGLOutputRenderer::syncTimingDataDidChange(
    const std::shared_ptr<const ZNSyncTimingSnapshot>& snapshot)
{
    handOver([&](ZNOpenGLOffscreenView::Mailbox& box) { box.syncTimingData = snapshot; });
}

bool ZNDeckLinkOpenGLOutputRenderer::play()
{
    m_playing = true;
    if (m_view)
        m_view->perform([this] { m_scene->play(); });
    return true;
}

bool ZNDeckLinkOpenGLOutputRenderer::pause()
{
    m_playing = false;
    if (m_view)
        m_view->perform([this] { m_scene->pause(); });
    // Puts the transport's own time in place of the extrapolated one. It also reads the playing
    // state from the transport again, so the frames hold still only if the transport has paused by
    // then.
    update();
    return true;
}

bool ZNDeckLinkOpenGLOutputRenderer::triggerMIDIStreamerAtTime(double seconds)
{
    if (m_view)
        m_view->perform([this, seconds] { m_scene->triggerMIDIStreamerAtTime(seconds); });
    return true;
}

// ------------------------------------------------------------------------------- the card's frames

double ZNDeckLinkOpenGLOutputRenderer::timeRange() const
{
    // The applied settings come first, so that the span matches what the scene is drawn with; the
    // latest ones serve until any are applied.
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings = m_appliedSettings ? m_appliedSettings : m_settings;
    const double speed = settings ? settings->textScrollingSpeedInPointsPerSecond : 0.0;
    // Written as a negation so that a NaN speed is turned away too, along with zero and negative
    // ones.
    if (!m_view || !(speed > 0.0))
        return 0.0;
    // A viewport 1920 wide at a speed of 240 points per second spans 8 seconds.
    return m_view->viewportSize().width() / speed;
}

// The trigger position is a fraction of the width at which t itself lies. With a span of 8 s, a
// position of 0.25 and t = 100, the band starts at 98 and endTime gives 106.
double ZNDeckLinkOpenGLOutputRenderer::startTime(double t) const
{
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings = m_appliedSettings ? m_appliedSettings : m_settings;
    return t - timeRange() * (settings ? settings->triggerPosition : 0.0);
}

double ZNDeckLinkOpenGLOutputRenderer::endTime(double t) const
{
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings = m_appliedSettings ? m_appliedSettings : m_settings;
    return t + timeRange() * (1.0 - (settings ? settings->triggerPosition : 0.0));
}

void ZNDeckLinkOpenGLOutputRenderer::renderFrameToDevice(OTDeckLinkDevice&, uchar* frameBuffer,
                                                         IDeckLinkMutableVideoFrame*, int)
{
    std::lock_guard lock(m_renderMutex);
    if (!m_view) {
        qCWarning(lcVideoExport, "Offscreen view is nil!");
        return;
    }
    // One copy serves the whole frame, so a hand-over arriving meanwhile shows in the next frame,
    // not in half of this one.
    const ZNOpenGLOffscreenView::Mailbox box = m_view->mailbox();
    double t = box.currentTime;
    // A tick that left 3610.05 s, sampled 0.02 s ago, is drawn as 3610.07 s; when paused the time
    // is used as it stands.
    if (m_playing)
        t += m_now() - m_playTimeSampledAt.load();
    // Four bytes a pixel: 1920x1080 makes 8294400. The first factor is widened so that the product
    // is not computed in int.
    const qsizetype capacity = qsizetype(m_frameSize.width()) * m_frameSize.height() * 4;
    m_view->perform([&] {
        // Must come before the start and end times below, which are worked out from
        // m_appliedSettings.
        if (box.settings && box.settings != m_appliedSettings) {
            m_appliedSettings = box.settings;
            m_scene->setSettings(m_appliedSettings);
            m_scene->overlaySettingsDidChange();
        }
        m_scene->setCurrentTime(t);
        m_scene->setTimecodeString(box.timecodeString);
        m_scene->setSyncTimingData(box.syncTimingData);
        m_scene->setSelectedLineUUIDs(box.selectedLineUUIDs);
        m_scene->setAudioLatency(box.audioLatency);
        m_scene->setStartTime(startTime(t));
        m_scene->setEndTime(endTime(t));
        m_view->update();
        m_view->render();
        ZNError error;
        // A missing buffer or a failed read is only logged; the scene has been drawn all the same,
        // and the card goes on asking for frames.
        if (!frameBuffer || !m_view->readPixels(frameBuffer, capacity, &error)) {
            const QSizeF size = m_view->viewportSize();
            qCWarning(lcVideoExport, "Invalid framebuffer with size %gx%g", size.width(), size.height());
        }
    });
}

// ------------------------------------------------------------------------------- tear-down

void ZNDeckLinkOpenGLOutputRenderer::unloadOpenGLResources()
{
    std::lock_guard lock(m_renderMutex);
    if (!m_view) {
        qCInfo(lcVideoExport, "Offscreen view is nil!");
        return;
    }
    qCInfo(lcVideoExport, "Unloading DeckLInk OpenGL Output Renderer...");
    // The sources of new data are cut off first, while the view is still there.
    m_observers.clear();
    if (m_textDataProvider) {
        m_textDataProvider->close();
        m_textDataProvider.reset();
    }
    if (m_clock) {
        m_clock->removeObserver(this);
        m_clock = nullptr;
    }
    // The scene releases its resources inside perform, so this has to happen before the view goes.
    // The scene object itself stays, and so does the video renderer, so videoSize() still answers
    // afterwards.
    m_view->perform([this] { m_scene->unloadResources(); });
    m_view.reset();
}

} // namespace zn
