/*
 * Owns a document's video output and sends player, transport and overlay commands to whichever
 * drawing method is in use: 0 for the layer window, 1 for the OpenGL window, other values for the
 * external output. Showing loads the output for that method and attaches the player; closing shuts
 * it and then destroys it. The overlay controller lives beside the layer window and may be loaded
 * hidden just to count in for another method. Since m_drawingMethod selects the output everywhere,
 * the old one has to be closed before the number changes. Work put off to a later turn first
 * checks m_lifetime, because the manager may be gone by then.
 */
#include "VideoWindow/ZNVideoWindowManager.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNTimelinePlayController.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/VideoWindowLog.h"
#include "VideoWindow/ZNPlaybackVideoServices.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowLiveFeed.h"

namespace zn {

namespace {
const QString kVideoOutputMethodKey = QStringLiteral("video_output_method");
const QString kBufferingKey = QStringLiteral("buffering_ext_video_device");
} // namespace

// The result may be null when no provider was registered, so each use of m_services.outputs tests
// it first.
ZNVideoOutputProvider* ZNVideoWindowManager::outputProvider()
{
    return part(kZNVideoOutputProvider);
}

ZNVideoWindowManager::ZNVideoWindowManager(Services services)
    : m_services(services), m_defaults(services.defaults ? services.defaults : &UserDefaults::standard()),
      m_player(services.player)
{
    // The idle transport stands in when the caller has none, so the overlays still have a
    // transport to ask for the time and the selection.
    if (!m_services.transport) {
        m_ownTransport = std::make_unique<ZNIdleOverlayTransport>();
        m_services.transport = m_ownTransport.get();
    }
    // Nothing else chooses the method at launch: the stored choice holds until it is changed.
    if (m_services.outputs)
        m_drawingMethod = m_services.outputs->drawingMethodFromUserDefaults(*m_defaults);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The weak pointer expires together with the manager, which lets a queued block see that its
    // captured this is no longer valid.
    auto alive = std::weak_ptr<int>(m_lifetime);
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification),
                                                nullptr, [this](const Notification&) { draw(); }));
    const void* devices = m_services.outputs ? m_services.outputs->notificationSender() : nullptr;
    if (devices) {
        m_observers.emplace_back(
            center.addObserver(QString::fromLatin1(ZNVideoOutputDeviceOrDisplayModeDidChangeNotification), devices,
                               [this](const Notification&) { videoDeviceDidChange(); }));
        m_observers.emplace_back(
            center.addObserver(QString::fromLatin1(VideoOutputDeviceManagerDeviceDisconnectNotification), devices,
                               [this, alive](const Notification&) {
                                   // Closing destroys the external output, so it waits until the
                                   // disconnect notification has been delivered. The method is
                                   // tested when the block runs, as it may have changed meanwhile.
                                   mainQueue().post([this, alive] {
                                       if (!alive.expired() && m_drawingMethod == 2)
                                           closeVideoWindow();
                                   });
                               }));
    }
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNVideoWindowDidCloseNotification), nullptr, [this, alive](const Notification& n) {
            // The sender is kept only as an address to compare and is not dereferenced, because
            // the window may already be destroyed when the block runs.
            mainQueue().post([this, alive, closed = n.sender] {
                // Only the output in use: a window of the previous method may report late.
                if (!alive.expired() && closed == static_cast<const void*>(currentVideoWindowController()))
                    videoWindowClosing();
            });
        }));
}

ZNVideoWindowManager::~ZNVideoWindowManager()
{
    // Observers go first so that no notification reaches a half-destroyed manager. The window
    // controller holds a plain pointer to the overlay controller, so it is destroyed before it.
    m_observers.clear();
    if (m_overlayController)
        m_overlayController->removePlayerObserver();
    m_videoWindowController.reset();
    m_overlayController.reset();
}

std::unique_ptr<ZNVideoWindowManager> ZNVideoWindowManager::makeForDocument(Document& document)
{
    auto feed = std::make_unique<ZNVideoWindowLiveFeed>(document);
    Services services;
    services.document = &document;
    services.liveFeed = feed.get();
    services.outputs = outputProvider();
    auto manager = std::make_unique<ZNVideoWindowManager>(services);
    // Moving the unique_ptr does not move the feed, so the address already stored in the manager's
    // services stays valid for as long as the manager owns it.
    manager->m_ownLiveFeed = std::move(feed);
    return manager;
}

namespace {

// The Window menu's video window: the transport's manager when the document has a transport,
// else a manager of the extension's own.
class ZNVideoWindowMenuExtension final : public ZNMainWindowVideoWindow {
public:
    explicit ZNVideoWindowMenuExtension(ZNShellDocument& document) : m_document(document) { }
    void toggleVideoWindow() override
    {
        if (ZNVideoWindowManaging* manager = this->manager())
            manager->toggleVideoWindow();
    }
    bool isVideoWindowVisible() const override
    {
        // The lookup may create the extension's own manager, which is why a const question has to
        // cast the const away.
        const ZNVideoWindowManaging* manager = const_cast<ZNVideoWindowMenuExtension*>(this)->manager();
        return manager && manager->isVideoWindowVisible();
    }

private:
    ZNVideoWindowManaging* manager()
    {
        // The transport is looked up on each call, so one that appears later takes precedence over
        // a manager already made here.
        if (auto* transport =
                m_document.extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension)))
            if (transport->videoWindowManager())
                return transport->videoWindowManager();
        // The own manager is made only when it is first needed and is then kept, so toggling and
        // the visibility question refer to the same window.
        if (!m_own)
            m_own = ZNVideoWindowManager::makeForDocument(m_document.document());
        return m_own.get();
    }

    ZNShellDocument& m_document;
    std::unique_ptr<ZNVideoWindowManager> m_own;
};

} // namespace

void registerVideoWindowManager()
{
    // Each project's transport shows its picture in these windows.
    providePart(kZNTransportVideoWindowManagerMaker,
                [](Document& document, ZNTimelinePlayController& transport) -> std::unique_ptr<ZNVideoWindowManaging> {
                    return ZNVideoWindowManager::makeForTransport(document, transport);
                });
    // The maker runs per document, giving each one its own extension and with it its own window
    // state.
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNVideoWindowExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNVideoWindowMenuExtension>(document);
    });
}

std::unique_ptr<ZNVideoWindowManager> ZNVideoWindowManager::makeForTransport(Document& document,
                                                                             ZNTimelinePlayController& transport)
{
    auto adapter = std::make_unique<ZNPlaybackOverlayTransport>(transport);
    auto feed = std::make_unique<ZNVideoWindowLiveFeed>(document);
    Services services;
    services.document = &document;
    services.transport = adapter.get();
    services.liveFeed = feed.get();
    services.outputs = outputProvider();
    auto manager = std::make_unique<ZNVideoWindowManager>(services);
    // The constructor received a transport and therefore made no idle one, so m_ownTransport is
    // free to take the adapter; its address does not change in the move.
    manager->m_ownTransport = std::move(adapter);
    manager->m_ownLiveFeed = std::move(feed);
    return manager;
}

QString ZNVideoWindowManager::nameFromDrawingMethod(int method)
{
    // Numbers outside 1 and 2 are all named default. These strings are what setDrawingMethod()
    // stores, so renaming one would break the match with settings saved earlier.
    switch (method) {
    case 1:
        return QStringLiteral("opengl");
    case 2:
        return QStringLiteral("offscreen_opengl");
    default:
        return QStringLiteral("default");
    }
}

QStringList ZNVideoWindowManager::videoOutputMethodNames() const
{
    return m_services.outputs ? m_services.outputs->videoOutputMethodNames() : QStringList{nameFromDrawingMethod(0)};
}

void ZNVideoWindowManager::validateCurrentlySelectedVideoMethod()
{
    // Only the external output depends on a chosen device. When that device fails the check, the
    // switch to method 0 goes through setDrawingMethod(), so it is also written to the defaults
    // and a visible output is reopened as the layer window.
    if (m_drawingMethod != 2)
        return;
    if (!m_services.outputs || !m_services.outputs->validateSelectedDevice()) {
        qCWarning(lcVideoWindow, "Failed to pass output device validation.");
        setDrawingMethod(0);
    }
}

void ZNVideoWindowManager::setDrawingMethod(int method)
{
    if (method == m_drawingMethod)
        return;
    if (isVideoWindowVisible()) {
        // Closing comes before the new number is stored, because closeVideoWindow() finds its
        // output through m_drawingMethod. Going from 1 to 0, the OpenGL window is closed and
        // destroyed under 1, and the layer window is opened under 0 on the next turn.
        closeVideoWindow();
        m_drawingMethod = method;
        mainQueue().nextTurn([this, alive = std::weak_ptr<int>(m_lifetime)] {
            if (!alive.expired())
                showVideoWindow();
        });
    } else {
        // With nothing visible it is enough to note the number; the next showVideoWindow() loads
        // the matching output.
        m_drawingMethod = method;
    }
    m_defaults->setString(kVideoOutputMethodKey, nameFromDrawingMethod(method));
    m_defaults->sync();
}

// ------------------------------------------------------------------------------- player

void ZNVideoWindowManager::setPlayer(Player* player)
{
    // The wrapper around the player is owned here, while a source passed straight to
    // setFrameSource() stays with its caller and has to outlive its use. A null player detaches
    // the picture.
    m_playerSource = player ? std::make_unique<ZNPlayerFrameSource>(player, m_services.transport) : nullptr;
    setFrameSource(m_playerSource.get());
}

void ZNVideoWindowManager::setFrameSource(ZNVideoFrameSource* player)
{
    m_player = player;
    switchPlayer(player);
}

bool ZNVideoWindowManager::currentVideoWindowIsWindowController() const
{
    const ZNVideoOutput* output = currentVideoWindowController();
    return output && output->isWindowController();
}

QWidget* ZNVideoWindowManager::currentVideoWindow() const
{
    // The layer window's or the OpenGL window's: a sheet meant for the picture goes on it.
    const ZNVideoOutput* output = currentVideoWindowController();
    return output && output->isWindowController() ? output->loadedWindow() : nullptr;
}

void ZNVideoWindowManager::configForReopenWindow()
{
    if (ZNVideoOutput* output = currentVideoWindowController())
        output->configForReopenWindow();
}

void ZNVideoWindowManager::switchPlayer(ZNVideoFrameSource* player)
{
    if (m_drawingMethod == 1 || m_drawingMethod == 2) {
        // Their renderers pull frames from the player themselves.
        if (ZNVideoOutput* output = currentVideoWindowController())
            output->setPlayer(player);
        return;
    }
    // The layer takes the player even when there is no window yet, so a window loaded later finds
    // the picture already attached.
    playerLayer()->setPlayer(player);
    if (m_videoWindowController)
        m_videoWindowController->replacePlayerView();
}

const ZNPlayerLayerPtr& ZNVideoWindowManager::playerLayer()
{
    // The layer is made on first request and kept when the window is closed, so a reopened window
    // shows the same layer with its player.
    if (!m_playerLayer)
        m_playerLayer = ZNPlayerLayer::create();
    return m_playerLayer;
}

bool ZNVideoWindowManager::hasVideoTrack() const
{
    return m_services.transport && m_services.transport->assetHasVideoTrack();
}

// ------------------------------------------------------------------------------- the window

ZNVideoOutput* ZNVideoWindowManager::currentVideoWindowController() const
{
    // This is null until the output has been loaded, and also when loading failed, so callers have
    // to test it.
    switch (m_drawingMethod) {
    case 0:
        return m_videoWindowController.get();
    case 1:
        return m_openGLWindow.get();
    default:
        return m_externalOutput.get();
    }
}

bool ZNVideoWindowManager::isVideoWindowVisible() const
{
    switch (m_drawingMethod) {
    case 0:
        return m_videoWindowController && m_videoWindowController->videoWindowVisible();
    case 1:
        return m_openGLWindow && m_openGLWindow->videoWindowVisible();
    default:
        // The external output has no window to ask, so it counts as visible while the provider
        // reports its device in use.
        return m_services.outputs && m_services.outputs->isCurrentDeviceUsing();
    }
}

QSize ZNVideoWindowManager::videoSize() const
{
    const ZNVideoOutput* output = currentVideoWindowController();
    // The fixed size serves callers that ask before an output exists.
    return output ? output->videoSize() : QSize(640, 480);
}

void ZNVideoWindowManager::toggleVideoWindow()
{
    if (isVideoWindowVisible())
        closeVideoWindow();
    else
        showVideoWindow();
}

void ZNVideoWindowManager::showVideoWindow()
{
    loadVideoWindowIfRequired();
    ZNVideoOutput* output = currentVideoWindowController();
    if (output && output->isWindowController()) {
        // A new window gets its picture attached again on the next turn, after it has opened. One
        // that was closed by the user but kept is only handed the layer again before it opens.
        if (m_videoWindowJustInstantiated) {
            mainQueue().nextTurn([this, alive = std::weak_ptr<int>(m_lifetime)] {
                if (!alive.expired())
                    reloadVideoWindowWithoutAssetReload();
            });
            m_videoWindowJustInstantiated = false;
        } else {
            output->configForReopenWindow();
        }
        // A close during full screen sets this flag; left on, it would close the reopened window
        // the next time it leaves full screen.
        output->setShouldCloseWindowAfterExitingFullScreenMode(false);
        output->openVideoWindow();
        // The overlay layers are prepared only after opening, because opening loads the window and
        // its views.
        output->prepareAfterOpenWindow();
        switchPlayer(m_player);
    } else {
        qCInfo(lcVideoWindow, "+ Player = %p", static_cast<void*>(m_player));
        // Here the output is not a window, or loading it failed; there is nothing to open, and the
        // player goes to whatever output exists.
        switchPlayer(m_player);
    }
}

void ZNVideoWindowManager::closeVideoWindow()
{
    ZNVideoOutput* output = currentVideoWindowController();
    if (output && output->isWindowController()) {
        // The frame is saved while the window still has the position and size the user gave it.
        output->saveWindowFrame();
        // The flag is set only when the window is in full screen now, so that leaving full screen
        // finishes the close; for an ordinary window it is cleared.
        output->setShouldCloseWindowAfterExitingFullScreenMode(output->isCurrentlyFullScreenMode());
        output->closeWindow();
        switchPlayer(m_player);
    } else {
        qCInfo(lcVideoWindow, "Stop feeding...");
        if (m_services.outputs)
            m_services.outputs->stopFeedToDeviceIfRequired();
    }
    // The output is destroyed as well as closed, so the next showVideoWindow() builds a new one.
    unloadVideoWindowIfShould();
}

// Loading may leave no output, for example when no device is attached, so callers test
// currentVideoWindowController() afterwards.
void ZNVideoWindowManager::loadVideoWindowIfRequired()
{
    if (m_drawingMethod == 2)
        loadOffscreenRendererAsVideoWindowIfRequired();
    else if (m_drawingMethod == 1)
        loadOpenGLVideoWindowIfRequired();
    else
        loadCoreAnimationVideoWindowIfRequired();
}

void ZNVideoWindowManager::loadCountdownIfRequired()
{
    // A picture on screen counts in by itself, so the hidden window is needed only when nothing is
    // shown.
    if (isVideoWindowVisible())
        return;
    // The OpenGL outputs beep only while they draw: whatever the method, a picture not shown
    // counts in through the layer window's cues, loaded hidden, until a window is shown.
    loadCoreAnimationVideoWindowIfRequired();
    if (!m_videoWindowController->isWindowLoaded()) {
        // The window's loading makes the cues; it stays hidden until it is shown.
        m_videoWindowController->window();
        // Loading must not make the window count as shown, or isVideoWindowVisible() would answer
        // true and the next toggle would close instead of open.
        m_videoWindowController->setVideoWindowVisible(false);
    }
}

void ZNVideoWindowManager::unloadVideoWindowIfShould()
{
    switch (m_drawingMethod) {
    case 2:
        // The feed is stopped before the renderer's resources are released, so the device is not
        // fed from an output being taken apart.
        if (m_services.outputs)
            m_services.outputs->stopFeedToDeviceIfRequired();
        m_videoRendererLoaded = false;
        if (m_externalOutput)
            m_externalOutput->unloadOpenGLResources();
        m_externalOutput.reset();
        break;
    case 1:
        if (m_openGLWindow)
            m_openGLWindow->unloadOpenGLResources();
        // The flag is cleared before the window closes, so the close notice that comes back
        // through the queue finds nothing left to unload.
        m_videoRendererLoaded = false;
        if (m_openGLWindow)
            m_openGLWindow->closeWindow();
        m_openGLWindow.reset();
        break;
    default: {
        m_videoRendererLoaded = false;
        // Closing announces itself; take the controller out first so that nothing reaches it twice.
        std::unique_ptr<ZNVideoWindowController> window = std::move(m_videoWindowController);
        if (window)
            window->closeWindow();
        window.reset();
        // The overlay controller goes after the window controller, which refers to it, and stops
        // observing the player before it is destroyed.
        if (m_overlayController)
            m_overlayController->removePlayerObserver();
        m_overlayController.reset();
        break;
    }
    }
}

void ZNVideoWindowManager::loadCoreAnimationVideoWindowIfRequired()
{
    if (!m_videoWindowController) {
        m_videoWindowController = std::make_unique<ZNVideoWindowController>(m_defaults);
        // The manager has to be known before the window loads, since loading reads the document,
        // the feed and the player layer through it.
        m_videoWindowController->setVideoWindowManager(this);
        m_videoWindowJustInstantiated = true;
        m_videoWindowController->replacePlayerView();
    }
    // The two controllers are made and dropped together in this class, so an existing overlay
    // controller is already joined to the window controller.
    if (m_overlayController)
        return;
    loadOverlayControllerIfRequired();
    // This has to happen before the window loads, because the overlay views are connected to the
    // controller during loading.
    m_videoWindowController->setOverlayController(m_overlayController.get());
    m_videoWindowController->setVideoWindowVisible(false);
    syncInitialOverlayControllerSelectionStatus();
}

void ZNVideoWindowManager::loadOverlayControllerIfRequired()
{
    if (m_overlayController)
        return;
    m_overlayController = std::make_unique<ZNVideoOverlayController>(m_defaults);
    m_overlayController->setZnDocument(m_services.document);
    ZNOverlayTransport* transport = m_services.transport;
    // The overlays start from the transport's present time, so a window opened in the middle of a
    // take does not begin at zero.
    m_overlayController->setTimeCode(transport ? std::optional<double>(transport->currentTime()) : std::nullopt);
    m_overlayController->setTimelinePlayController(transport);
    m_overlayController->setStartTimeOffset(transport ? transport->startTimeOffset() : 0.0);
}

void ZNVideoWindowManager::syncInitialOverlayControllerSelectionStatus()
{
    if (m_overlayController && m_services.transport)
        m_overlayController->selectFilmLines(m_services.transport->currentlySelectedFilmedLines());
}

void ZNVideoWindowManager::unloadHiddenOverlays()
{
    // These overlays serve the layer window or the hidden count-in; an output that takes over
    // would otherwise beep alongside them.
    if (!m_overlayController)
        return;
    qCInfo(lcVideoWindow, "Removing overlay controller...");
    m_overlayController->removePlayerObserver();
    m_videoWindowController.reset();
    m_overlayController.reset();
}

void ZNVideoWindowManager::loadOpenGLVideoWindowIfRequired()
{
    unloadHiddenOverlays();
    if (!m_openGLWindow) {
        // The provider may be absent or return nothing; m_openGLWindow then stays null and
        // showVideoWindow() takes its path without a window.
        m_openGLWindow = m_services.outputs ? m_services.outputs->makeOpenGLWindow(*this) : nullptr;
        if (!m_openGLWindow) {
            qCWarning(lcVideoWindow, "The OpenGL video window is not available in this build.");
            return;
        }
        m_videoWindowJustInstantiated = true;
        m_videoRendererLoaded = true;
    }
    // The timing data is passed on at each load because it may have arrived before this window
    // existed.
    m_openGLWindow->setSyncTimingData(m_syncTimingData);
}

void ZNVideoWindowManager::loadOffscreenRendererAsVideoWindowIfRequired()
{
    qCInfo(lcVideoWindow, "Starting offscreen renderer...");
    if (m_externalOutput)
        return;
    // The output is started before the hidden overlays are dropped, so when it fails they remain
    // available to count in.
    m_externalOutput = m_services.outputs ? m_services.outputs->startExternalOutput(*this) : nullptr;
    if (!m_externalOutput) {
        qCWarning(lcVideoWindow, "Not supported yet...or no device attached!");
        return;
    }
    // The output beeps its own count-in now.
    unloadHiddenOverlays();
    m_videoRendererLoaded = true;
    m_externalOutput->setSyncTimingData(m_syncTimingData);
    // The open notice is posted by the manager here because starting this output opens no window
    // of the layer kind; it is sent only after a successful start.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoWindowDidOpenNotification),
                                             m_services.document ? m_services.document->notificationSender() : nullptr);
}

void ZNVideoWindowManager::forceToReloadVideoWindow()
{
    // The transport's asset reload comes with the player; the picture is re-attached here.
    reloadVideoWindowWithoutAssetReload();
}

void ZNVideoWindowManager::reloadVideoWindowWithoutAssetReload()
{
    // The hidden layer window is refreshed under method 2 as well, while switchPlayer() below
    // serves the output in use.
    if (m_drawingMethod != 1 && m_videoWindowController)
        m_videoWindowController->replacePlayerView();
    switchPlayer(m_player);
    draw();
}

void ZNVideoWindowManager::close()
{
    // Only the device feed stops here; the output and its window stay loaded, unlike after
    // closeVideoWindow().
    if (m_services.outputs)
        m_services.outputs->stopFeedToDeviceIfRequired();
}

void ZNVideoWindowManager::videoWindowClosing()
{
    // The flag is set for methods 1 and 2 only. A layer window closed by the user is therefore
    // kept, and the next showVideoWindow() opens it again with its overlays.
    if (m_videoRendererLoaded)
        unloadVideoWindowIfShould();
}

void ZNVideoWindowManager::closeAndReshow()
{
    closeVideoWindow();
    // Opening waits a turn so that the close and its queued notices are dealt with before a new
    // output is made.
    mainQueue().nextTurn([this, alive = std::weak_ptr<int>(m_lifetime)] {
        if (!alive.expired())
            showVideoWindow();
    });
}

void ZNVideoWindowManager::videoDeviceDidChange()
{
    if (m_drawingMethod != 2)
        return;
    // A running output is restarted to pick up the new device or mode; a stopped one finds it when
    // it is next shown.
    if (isVideoWindowVisible())
        closeAndReshow();
    else
        qCInfo(lcVideoWindow, "Video Device or Mode has been changed...");
}

// ------------------------------------------------------------------------------- routing

void ZNVideoWindowManager::route(const std::function<void(ZNVideoOverlayController&)>& overlays,
                                 const std::function<void(ZNVideoOutput&)>& output)
{
    // The overlays also when they only count in, hidden, for another method.
    if (m_overlayController)
        overlays(*m_overlayController);
    // Under method 0 the overlay controller has already received the command, so nothing more is
    // sent. Under method 1, play() reaches the hidden count-in overlays, if loaded, and then the
    // OpenGL window.
    if (m_drawingMethod == 0)
        return;
    if (ZNVideoOutput* current = currentVideoWindowController())
        output(*current);
}

void ZNVideoWindowManager::play()
{
    route([](ZNVideoOverlayController& o) { o.play(); }, [](ZNVideoOutput& o) { o.play(); });
}

void ZNVideoWindowManager::pause()
{
    route([](ZNVideoOverlayController& o) { o.pause(); }, [](ZNVideoOutput& o) { o.pause(); });
}

void ZNVideoWindowManager::seekToTime(double seconds)
{
    if (m_overlayController)
        m_overlayController->seekToTime(seconds);
    // These outputs are asked to draw the new position at once. The layer window is not redrawn
    // here; it needs render() once the finished seek has its frame.
    if (m_drawingMethod == 1 || m_drawingMethod == 2)
        draw();
}

void ZNVideoWindowManager::selectFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    if (m_overlayController)
        m_overlayController->selectFilmLines(lines);
}

void ZNVideoWindowManager::handleMIDIStreamerTriggerWithTargetTime(double seconds)
{
    route([seconds](ZNVideoOverlayController& o) { o.handleMIDIStreamerTriggerWithTargetTime(seconds); },
          [seconds](ZNVideoOutput& o) { o.triggerMIDIStreamerAtTime(seconds); });
}

void ZNVideoWindowManager::resetAllMIDITriggeredStreamers()
{
    if (m_drawingMethod != 1 && m_overlayController)
        m_overlayController->resetAllMIDITriggeredStreamers();
}

void ZNVideoWindowManager::showRecordingIndicator(bool blinking)
{
    if (m_overlayController)
        m_overlayController->showRecordingIndicator(blinking);
}

void ZNVideoWindowManager::hideRecordingIndicator()
{
    if (m_overlayController)
        m_overlayController->hideRecordingIndicator();
}

void ZNVideoWindowManager::showVideoLoadingIndicator()
{
    // The OpenGL window has no loading panel to show, so it is asked for a redraw instead.
    if (m_drawingMethod == 1) {
        draw();
        return;
    }
    if (m_videoWindowController)
        m_videoWindowController->showLoadingIndicator();
}

void ZNVideoWindowManager::hideVideoLoadingIndicator()
{
    if (m_drawingMethod != 1 && m_videoWindowController)
        m_videoWindowController->hideLoadingIndicator();
}

void ZNVideoWindowManager::toggleVideoWindowResizing(bool enabled)
{
    if (m_drawingMethod != 1 && m_videoWindowController)
        m_videoWindowController->setResizeEnabled(enabled);
}

bool ZNVideoWindowManager::overlayDisplayHidden() const
{
    // Without an overlay controller or a main layer the answer is false, the same as for visible
    // overlays.
    return m_overlayController && m_overlayController->mainLayer() && m_overlayController->mainLayer()->isHidden();
}

void ZNVideoWindowManager::setOverlayDisplayHidden(bool hidden)
{
    // The controller offers only a toggle, so it is called just when the state differs: hiding
    // visible overlays flips them once, and a second request to hide them changes nothing.
    if (m_overlayController && m_overlayController->mainLayer() && overlayDisplayHidden() != hidden)
        m_overlayController->toggleOSDElements();
}

void ZNVideoWindowManager::setStartTimeOffset(double seconds)
{
    if (m_overlayController)
        m_overlayController->setStartTimeOffset(seconds);
}

void ZNVideoWindowManager::configureOverlayControllerObserver()
{
    // This needs an overlay controller to exist already; a call made before one is loaded has no
    // effect and is not remembered.
    if (m_overlayController)
        m_overlayController->preparePlayerObserver();
}

void ZNVideoWindowManager::removeOverlayControllerObserver()
{
    if (m_overlayController)
        m_overlayController->removePlayerObserver();
}

void ZNVideoWindowManager::draw()
{
    if (ZNVideoOutput* output = currentVideoWindowController())
        output->render();
}

void ZNVideoWindowManager::syncTimingDataDidChange(const QVariantMap& data)
{
    if (!MainQueue::isMainThread()) {
        // Calls from other threads are repeated on the main thread, where the outputs are used.
        // The block keeps its own copy of the data and drops it when the manager has gone.
        mainQueue().post([this, alive = std::weak_ptr<int>(m_lifetime), data] {
            if (!alive.expired())
                syncTimingDataDidChange(data);
        });
        return;
    }
    // The data is kept even when no output is loaded, because the loaders of methods 1 and 2 hand
    // it to the output they create.
    m_syncTimingData = data;
    // A redraw follows only when the output answers true to the new data.
    if (ZNVideoOutput* output = currentVideoWindowController(); output && output->setSyncTimingData(data))
        draw();
}

} // namespace zn
