#pragma once

#include "MainWindow/ZNVideoWindowExtension.h"
#include "Models/ZNModelNotifications.h"
#include "Playback/ZNPlaybackServices.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class Document;
class UserDefaults;
class ZNFilmedLine;
class ZNPlayerFrameSource;
class ZNShellDocument;
class ZNTimelinePlayController;
class ZNVideoOverlayController;
class ZNVideoWindowController;

inline constexpr const char* ZNVideoOutputDeviceOrDisplayModeDidChangeNotification =
    "ZNVideoOutputDeviceOrDisplayModeDidChangeNotification";
inline constexpr const char* VideoOutputDeviceManagerDeviceDisconnectNotification =
    "VideoOutputDeviceManagerDeviceDisconnectNotification";

// Registers the document extension behind the Window menu's video window item (the application's
// main): the transport's manager when the document has a transport, else one of its own.
void registerVideoWindowManager();

// The document's owner of the picture: keeps the drawing method (0 the layer window with its
// overlays, 1 the OpenGL window, 2 an external output), loads only that method's objects and
// routes every event to the object that handles it there. Main thread.
class ZNVideoWindowManager final : public ZNVideoWindowManaging {
public:
    struct Services {
        Document* document = nullptr;
        ZNOverlayTransport* transport = nullptr;
        ZNVideoFrameSource* player = nullptr;
        ZNLiveFeed* liveFeed = nullptr;
        ZNVideoOutputProvider* outputs = nullptr; // methods 1 and 2; none: they cannot load
        UserDefaults* defaults = nullptr; // the standard defaults when null
    };
    // Starts in the drawing method stored in the defaults that the outputs can show.
    explicit ZNVideoWindowManager(Services services);
    ~ZNVideoWindowManager() override;

    // The application's makers of the OpenGL outputs (methods 1 and 2; kZNVideoOutputProvider),
    // given to every manager made for a document or transport; none: those methods cannot load.
    static ZNVideoOutputProvider* outputProvider();

    Document* znDocument() const { return m_services.document; }
    ZNOverlayTransport* timelinePlayController() const { return m_services.transport; }
    ZNLiveFeed* liveFeed() const { return m_services.liveFeed; }
    ZNVideoFrameSource* player() const { return m_player; }
    // The transport's player: its frames become the picture.
    void setPlayer(Player* player) override;
    void setFrameSource(ZNVideoFrameSource* player);
    void switchPlayer(ZNVideoFrameSource* player);
    const ZNPlayerLayerPtr& playerLayer();
    bool hasVideoTrack() const;

    int drawingMethod() const override { return m_drawingMethod; }
    void setDrawingMethod(int method);
    QStringList videoOutputMethodNames() const;
    void validateCurrentlySelectedVideoMethod();
    static QString nameFromDrawingMethod(int method);

    // --- the window
    void toggleVideoWindow() override;
    bool isVideoWindowVisible() const override;
    void showVideoWindow() override;
    void closeVideoWindow();
    void loadVideoWindowIfRequired() override;
    // A picture not shown gets the layer window's cues all the same, hidden, so that its count-in
    // beeps, whatever the method.
    void loadCountdownIfRequired() override;
    void unloadVideoWindowIfShould() override;
    void forceToReloadVideoWindow() override;
    void reloadVideoWindowWithoutAssetReload();
    ZNVideoOutput* currentVideoWindowController() const;
    QSize videoSize() const;
    void close() override;

    // --- routed events
    void play() override;
    void pause() override;
    void seekToTime(double seconds) override;
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) override;
    void handleMIDIStreamerTriggerWithTargetTime(double seconds) override;
    void resetAllMIDITriggeredStreamers() override;
    void showRecordingIndicator(bool blinking) override;
    void hideRecordingIndicator() override;
    void showVideoLoadingIndicator() override;
    void hideVideoLoadingIndicator() override;
    void toggleVideoWindowResizing(bool enabled) override;
    bool overlayDisplayHidden() const override;
    void setOverlayDisplayHidden(bool hidden) override;
    void setStartTimeOffset(double seconds) override;
    void configureOverlayControllerObserver() override;
    void removeOverlayControllerObserver() override;
    void removePlayerObserver() override { removeOverlayControllerObserver(); }
    void draw() override;
    // From any thread; applied on the main thread.
    void syncTimingDataDidChange(const QVariantMap& data);
    const QVariantMap& syncTimingData() const { return m_syncTimingData; }

    ZNVideoWindowController* videoWindowController() const { return m_videoWindowController.get(); }
    ZNVideoOverlayController* videoOverlayController() const { return m_overlayController.get(); }
    const void* overlayController() const override { return m_overlayController.get(); }
    bool hasCurrentVideoWindowController() const override { return currentVideoWindowController() != nullptr; }
    bool currentVideoWindowIsWindowController() const override;
    QWidget* currentVideoWindow() const override;
    void configForReopenWindow() override;
    // The output configuration sheet comes with the external outputs.
    void showVideoOutputConfigurationSheetOn(QWidget*) override { }

    // A manager on its own (no transport yet: nothing plays), and the transport's manager.
    static std::unique_ptr<ZNVideoWindowManager> makeForDocument(Document& document);
    static std::unique_ptr<ZNVideoWindowManager> makeForTransport(Document& document,
                                                                  ZNTimelinePlayController& transport);
    ZNVideoOutput* openGLWindowController() const { return m_openGLWindow.get(); }
    ZNVideoOutput* externalOutput() const { return m_externalOutput.get(); }

private:
    void loadCoreAnimationVideoWindowIfRequired();
    void loadOverlayControllerIfRequired();
    void loadOpenGLVideoWindowIfRequired();
    // Drops the layer window and its cues kept hidden for a count-in: an OpenGL output beeps itself.
    void unloadHiddenOverlays();
    void loadOffscreenRendererAsVideoWindowIfRequired();
    void syncInitialOverlayControllerSelectionStatus();
    void videoWindowClosing();
    void videoDeviceDidChange();
    void closeAndReshow();
    // To the overlays when loaded; methods 1 and 2: also to the current output.
    void route(const std::function<void(ZNVideoOverlayController&)>& overlays,
               const std::function<void(ZNVideoOutput&)>& output);

    Services m_services;
    std::unique_ptr<ZNOverlayTransport> m_ownTransport; // the idle one, or the transport's adapter
    std::unique_ptr<ZNLiveFeed> m_ownLiveFeed; // the document's, when made for one
    std::unique_ptr<ZNPlayerFrameSource> m_playerSource;
    UserDefaults* m_defaults = nullptr;
    int m_drawingMethod = 0;
    ZNVideoFrameSource* m_player = nullptr;
    ZNPlayerLayerPtr m_playerLayer;
    std::unique_ptr<ZNVideoOverlayController> m_overlayController;
    std::unique_ptr<ZNVideoWindowController> m_videoWindowController;
    std::unique_ptr<ZNVideoOutput> m_openGLWindow;
    std::unique_ptr<ZNVideoOutput> m_externalOutput;
    bool m_videoRendererLoaded = false; // methods 1 and 2 pull frames through a renderer
    bool m_videoWindowJustInstantiated = false;
    QVariantMap m_syncTimingData;
    std::vector<ScopedObserver> m_observers;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // watched by queued work
};

// Not owned: the provider keeps it alive while it is provided.
inline constexpr PartKey<ZNVideoOutputProvider*> kZNVideoOutputProvider{"videoOutputProvider"};

} // namespace zn
