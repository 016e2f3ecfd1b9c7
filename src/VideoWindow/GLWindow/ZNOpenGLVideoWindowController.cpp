/*
 * Keeps one scene supplied with what it needs to draw into the window's OpenGL view. Data arrives
 * along two paths: a clock update pushes time, timecode, band data and visible range, while
 * update(), reached through render(), refreshes the scene after seeks, settings changes and new
 * band data. Both use the latest m_settings and m_syncTimingData, and the scene's current time
 * must be set before the visible range, which is computed from it. Loading connects view, band
 * data, settings, notifications and clock; GL resources are released with the view's context
 * current.
 */
#include "VideoWindow/GLWindow/ZNOpenGLVideoWindowController.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Audio/AudioMixIn.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/GLWindow/GLWindowLog.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"
#include "VideoWindow/GLWindow/ZNOpenGLView.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QOpenGLContext>
#include <QVBoxLayout>

namespace zn {

// Notifications are matched by name, so a string here has to keep exactly the spelling used where
// it is posted. The list is built once and returned by reference; a caller that needs more names
// copies it first.
const std::vector<const char*>& overlaySettingsNotificationNames()
{
    static const std::vector<const char*> names{
        "kZNProjectScrollingTriggerPositionDidChangeNotification",
        "kZNProjectScrollingTriggerSettingDidChangeNotification",
        "kZNProjectOSDSettingDidChangeNotification",
        "kZNProjectTimeCodeSettingDidChangeNotification",
        "kZNProjectWaveFormSettingDidChangeNotification",
        "kZNProjectRulerSettingDidChangeNotification",
        "kZNProjectLinePreviewSettingDidChangeNotification",
        "kZNProjectStreamerSettingDidChangeNotification",
        "kZNProjectScrollingTextSettingDidChangeNotification",
        "kZNProjectCountdownSettingDidChangeNotification",
        "kZNProjectMaskSettingDidChangeNotification",
        "kZNProjectProgressSettingDidChangeNotification",
        "kZNProjectTeleprompSettingtDidChangeNotification",
        "kZNProjectRecordIndicatorSettingtDidChangeNotification",
        "kZNProjectScrollingTextSpeedDidChangeNotification",
        kZNPinnedCharacterDidChangeNotification,
        "ZNRythombandVisibleOrderDidChange",
    };
    return names;
}

ZNOpenGLVideoWindowController::ZNOpenGLVideoWindowController(UserDefaults* defaults, ZNVideoWindowSceneMaker sceneMaker,
                                                             QObject* parent)
    : ZNVideoWindowBaseController(defaults, parent), m_sceneMaker(std::move(sceneMaker))
{
}

ZNOpenGLView* ZNOpenGLVideoWindowController::openGLView() const
{
    return m_openGLView;
}

ZNOpenGLVideoWindowController::~ZNOpenGLVideoWindowController()
{
    // Observers go first, so that no notification reaches a controller that is being taken apart.
    m_observers.clear();
    if (m_textDataProvider)
        m_textDataProvider->close();
    // Already null if unloadOpenGLResources() has run, because the clock was left then.
    if (m_clock)
        m_clock->removeObserver(this);
    // The view can still be alive here. It holds a plain pointer to the scene and a handler that
    // captures this, and both would dangle once the members are destroyed.
    if (m_openGLView) {
        m_openGLView->setSceneRenderer(nullptr);
        m_openGLView->setContextReadyHandler({});
    }
    qCInfo(lcGLWindow, "OpenGL Video Window deallocated!");
}

ZNVideoWindowScene& ZNOpenGLVideoWindowController::sceneRenderer()
{
    if (!m_scene) {
        // A missing maker and a maker that returns null both end in the scene with cues.
        std::unique_ptr<ZNVideoWindowScene> scene = m_sceneMaker ? m_sceneMaker() : nullptr;
        setSceneRenderer(scene ? std::move(scene) : ZNOpenGLSceneWithCues::make());
    }
    return *m_scene;
}

void ZNOpenGLVideoWindowController::setSceneRenderer(std::unique_ptr<ZNVideoWindowScene> scene)
{
    m_scene = std::move(scene);
    if (!m_scene)
        return;
    // A scene may arrive before or after the document, renderer, settings and view, so it is given
    // whatever exists now; later setters pass on the rest. The view comes last and so receives a
    // scene that is already filled in.
    if (ZNVideoWindowManager* manager = videoWindowManager())
        m_scene->setZnDocument(manager->znDocument(), m_textDataProvider.get());
    if (m_videoRenderer)
        m_scene->setVideoRenderer(m_videoRenderer);
    if (m_settings)
        m_scene->setSettings(m_settings);
    if (m_openGLView)
        m_openGLView->setSceneRenderer(m_scene.get());
}

void ZNOpenGLVideoWindowController::setVideoRenderer(std::shared_ptr<OTAVVideoRenderer> renderer)
{
    m_videoRenderer = std::move(renderer);
    sceneRenderer().setVideoRenderer(m_videoRenderer);
}

void ZNOpenGLVideoWindowController::setSyncTimingSnapshot(std::shared_ptr<const ZNSyncTimingSnapshot> data)
{
    m_syncTimingData = std::move(data);
    render();
}

bool ZNOpenGLVideoWindowController::setSyncTimingData(const QVariantMap&)
{
    // The band data reaches this window as snapshots (setSyncTimingSnapshot); a redraw shows
    // the latest.
    render();
    return true;
}

bool ZNOpenGLVideoWindowController::setPlayer(ZNVideoFrameSource* player)
{
    // The player is held by the picture's renderer, not by this controller, so without a renderer
    // the call is refused.
    if (!m_videoRenderer)
        return false;
    m_videoRenderer->setPlayer(player);
    // A movie whose size is not known yet gets it from its first frame.
    if (!player || !player->hasVideoTrack())
        m_videoRenderer->setVideoSize(videoSize());
    else if (!player->naturalSize().isEmpty())
        m_videoRenderer->setVideoSize(player->naturalSize());
    return true;
}

ZNOverlayTransport* ZNOpenGLVideoWindowController::transport() const
{
    ZNVideoWindowManager* manager = videoWindowManager();
    return manager ? manager->timelinePlayController() : nullptr;
}

std::shared_ptr<ZNTimeCodeOption> ZNOpenGLVideoWindowController::timeCodeOption() const
{
    ZNVideoWindowManager* manager = videoWindowManager();
    // Null at any step of this chain gives no option, and the callers then show an empty timecode.
    const Document* document = manager ? manager->znDocument() : nullptr;
    return document && document->project() ? document->project()->timeCodeOption() : nullptr;
}

// ------------------------------------------------------------------------------- loading

void ZNOpenGLVideoWindowController::awakeFromNib()
{
    ZNVideoWindow* w = window();
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    m_openGLView = new ZNOpenGLView(defaults(), w);
    m_openGLView->setObjectName(QStringLiteral("openGLView"));
    layout->addWidget(m_openGLView);
    // The view decides from the defaults whether it is opaque; a see-through view also needs a
    // see-through window behind it.
    if (!m_openGLView->isOpaque())
        w->setUseTransparentWindow(true);
    ZNVideoWindowBaseController::awakeFromNib();
}

void ZNOpenGLVideoWindowController::windowDidLoad()
{
    ZNVideoWindowBaseController::windowDidLoad();
    // Qt makes the view's context when the window is first shown; the renderers are prepared
    // in it then, before the first size and drawing.
    m_openGLView->setContextReadyHandler([this] { prepareRenderers(); });
    m_openGLView->setSceneRenderer(&sceneRenderer());
    startBandData();
    reloadOverlaySettings();
    registerAsNotificationObserver();
    if (ZNOverlayTransport* t = transport()) {
        // The pointer is kept so that tear-down leaves the very clock joined here, even if the
        // manager returns another transport by then.
        m_clock = t->clock();
        if (m_clock)
            m_clock->addObserver(this);
    }
}

void ZNOpenGLVideoWindowController::startBandData()
{
    ZNVideoWindowManager* manager = videoWindowManager();
    Document* document = manager ? manager->znDocument() : nullptr;
    ObjectContext* context = document ? document->managedObjectContext() : nullptr;
    // Starts once at most: a second call would destroy a provider that the scene still points to.
    if (!context || m_textDataProvider)
        return;
    // The band's data for this window, rebuilt by its own worker as the document changes.
    m_textDataProvider = std::make_unique<ZNScrollingTextDataProvider>(*context, document->notificationSender());
    // Observer and scene are connected before resume(), so the first snapshot has a receiver. The
    // scene may have been made earlier, when there was no provider to give it.
    m_textDataProvider->setSyncTimingDataChangeObserver(this);
    sceneRenderer().setZnDocument(document, m_textDataProvider.get());
    m_textDataProvider->resume();
}

void ZNOpenGLVideoWindowController::syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& snapshot)
{
    setSyncTimingSnapshot(snapshot);
}

void ZNOpenGLVideoWindowController::prepareRenderers()
{
    // Reached from the view's initializeGL(), so the context is current. The scene is looked up
    // now, not at load, so one replaced before the first show is the one prepared.
    sceneRenderer().prepare();
    sceneRenderer().setViewportSize(m_openGLView->pixelSize());
}

void ZNOpenGLVideoWindowController::registerAsNotificationObserver()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // This window also redraws its rebuilding indicator as the band data is rebuilt.
    std::vector<const char*> names = overlaySettingsNotificationNames();
    names.push_back(kZNScrollingTextDataProviderDndEndRebuildingNotification);
    names.push_back(kZNScrollingTextDataProviderWillStartRebuildingNotification);
    // One handler serves every name: it rebuilds the whole settings snapshot, so it need not know
    // which setting changed.
    for (const char* name : names)
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), nullptr,
                                                    [this](const Notification&) { reloadOverlaySettings(); }));
}

void ZNOpenGLVideoWindowController::reloadOverlaySettings()
{
    if (!MainQueue::isMainThread())
        return;
    // A new object is filled instead of changing the one in use, so a holder of the old pointer
    // never sees half-updated values. The defaults come first and the project's setting, if there
    // is one, is applied over them.
    auto settings = std::make_shared<ZNVideoOverlayAppearance>(defaults());
    ZNVideoWindowManager* manager = videoWindowManager();
    const Document* document = manager ? manager->znDocument() : nullptr;
    if (const ZNProjectSetting* setting =
            document && document->project() ? document->project()->currentSetting() : nullptr)
        settings->updateWithProjectSetting(*setting, document);
    m_settings = std::move(settings);
    sceneRenderer().setSettings(m_settings);
    sceneRenderer().overlaySettingsDidChange();
    render();
}

// ------------------------------------------------------------------------------- per frame

double ZNOpenGLVideoWindowController::timeRange() const
{
    // Width and speed are both in points: a view 1200 points wide at 300 points per second spans 4
    // seconds. The negated test also turns away a speed that is not a number.
    const double speed = m_settings ? m_settings->textScrollingSpeedInPointsPerSecond : 0.0;
    if (!m_openGLView || !(speed > 0.0))
        return 0.0;
    return m_openGLView->width() / speed;
}

double ZNOpenGLVideoWindowController::startTime() const
{
    // The trigger position is the fraction of the width that lies before the current time. With a
    // 4 second range, a trigger of 0.25 and a current time of 10, the window starts at 9.
    const double trigger = m_settings ? m_settings->triggerPosition : 0.0;
    return (m_scene ? m_scene->currentTime() : 0.0) - trigger * timeRange();
}

double ZNOpenGLVideoWindowController::endTime() const
{
    // The rest of the range lies after the current time: in the same example 10 + 0.75 * 4 = 13,
    // so end minus start is again the 4 second range.
    const double trigger = m_settings ? m_settings->triggerPosition : 0.0;
    return (m_scene ? m_scene->currentTime() : 0.0) + (1.0 - trigger) * timeRange();
}

void ZNOpenGLVideoWindowController::overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime)
{
    ZNOverlayTransport* t = transport();
    if (!t)
        return;
    ZNVideoWindowScene& scene = sceneRenderer();
    // Player time becomes project time, moved ahead by the video latency: 10 s played with an
    // offset of 3600 and a latency of 0.04 gives 3610.04.
    const double time = playerTime.seconds() + t->startTimeOffset() + t->videoLatencyTime();
    scene.setAudioLatency(t->audioLatencyTime());
    // These closures hold the plain transport pointer, so the transport has to outlive any use the
    // scene makes of them. They are replaced at each clock update.
    scene.setHostClock([t](double seconds) { return t->hostTimeOfTime(seconds); });
    scene.setFilmSound([t](std::shared_ptr<AudioMixIn> mixIn) { return t->mixIntoFilmSound(std::move(mixIn)); });
    scene.setCurrentTime(time);
    const std::shared_ptr<ZNTimeCodeOption> option = timeCodeOption();
    // The text is made from the start of the frame shown, not from the raw time. update() formats
    // the stopped transport's time directly.
    scene.setTimecodeString(option ? option->timeCodeStringFromTimeInterval(option->startOfFrameShownAt(time))
                                   : QString());
    scene.setSyncTimingData(m_syncTimingData);
    // startTime() and endTime() read the scene's current time, so they must follow
    // setCurrentTime() or the band would lag one update behind the picture.
    scene.setStartTime(startTime());
    scene.setEndTime(endTime());
    scene.update();
    if (m_openGLView)
        m_openGLView->setNeedsDisplay();
}

void ZNOpenGLVideoWindowController::update()
{
    ZNVideoWindowScene& scene = sceneRenderer();
    scene.setSyncTimingData(m_syncTimingData);
    ZNOverlayTransport* t = transport();
    // During playback the time and timecode from the last clock update stand, since that time
    // includes the latency added there. When stopped, the transport's own time is used as it is.
    if (t && !t->isPlaying()) {
        scene.setCurrentTime(t->currentTime());
        const std::shared_ptr<ZNTimeCodeOption> option = timeCodeOption();
        scene.setTimecodeString(option ? option->timeCodeStringFromTimeInterval(t->currentTime()) : QString());
    }
    scene.setStartTime(startTime());
    scene.setEndTime(endTime());
    // Sent even when empty, so that a cleared selection, or a lost transport, also clears the
    // highlighted lines in the scene.
    QStringList uuids;
    if (t)
        for (const ZNFilmedLine* line : t->currentlySelectedFilmedLines())
            if (line)
                uuids << line->uniqueKey();
    scene.setSelectedLineUUIDs(uuids);
    scene.update();
}

bool ZNOpenGLVideoWindowController::render()
{
    // The scene is brought up to date before the redraw is requested; without a view the scene is
    // still updated and the result is still true.
    update();
    if (m_openGLView)
        m_openGLView->setNeedsDisplay();
    return true;
}

bool ZNOpenGLVideoWindowController::play()
{
    sceneRenderer().play();
    return true;
}

bool ZNOpenGLVideoWindowController::pause()
{
    sceneRenderer().pause();
    return true;
}

bool ZNOpenGLVideoWindowController::triggerMIDIStreamerAtTime(double seconds)
{
    sceneRenderer().triggerMIDIStreamerAtTime(seconds);
    return true;
}

// ------------------------------------------------------------------------------- tear-down

void ZNOpenGLVideoWindowController::withViewContext(const std::function<void()>& fn)
{
    if (!m_openGLView || !m_openGLView->context()) {
        // No context was ever made: the renderers hold no GL objects.
        return;
    }
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    // Read before makeCurrent(), because a context that is no longer current has no surface to
    // report.
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    m_openGLView->makeCurrent();
    fn();
    m_openGLView->doneCurrent();
    // A different context that was current is put back on its own surface. The view's own context
    // is left released in either case.
    if (previous && previous != m_openGLView->context())
        previous->makeCurrent(previousSurface);
}

void ZNOpenGLVideoWindowController::unloadOpenGLResources()
{
    // Band data and clock are stopped before the GL objects go, so neither source keeps feeding a
    // scene that is being unloaded. The provider is only paused here; the destructor closes it.
    if (m_textDataProvider)
        m_textDataProvider->pause();
    if (m_clock) {
        m_clock->removeObserver(this);
        // Cleared so that the destructor does not remove this observer a second time.
        m_clock = nullptr;
    }
    withViewContext([this] {
        if (m_scene)
            m_scene->unloadResources();
    });
}

void ZNOpenGLVideoWindowController::windowWillClose()
{
    // The GL objects belong to the view's context: deleting them in another would crash or
    // delete that context's objects.
    withViewContext([this] {
        // unloadOpenGLResources() may have done this already, so a scene must accept being
        // unloaded twice.
        if (m_scene)
            m_scene->unloadResources();
    });
    ZNVideoWindowBaseController::windowWillClose();
}

} // namespace zn
