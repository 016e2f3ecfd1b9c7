#pragma once

#include "MainWindow/ZNVideoWindowExtension.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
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
class ZNVideoOverlayController;
class ZNVideoWindowController;

inline constexpr const char* ZNVideoWindowManagerForceToRedrawNotification =
    "ZNVideoWindowManagerForceToRedrawNotification";
inline constexpr const char* ZNVideoOutputDeviceOrDisplayModeDidChangeNotification =
    "ZNVideoOutputDeviceOrDisplayModeDidChangeNotification";
inline constexpr const char* VideoOutputDeviceManagerDeviceDisconnectNotification =
    "VideoOutputDeviceManagerDeviceDisconnectNotification";

// Registers the maker of every project document's video window manager (the application's main).
void registerVideoWindowManager();

// The document's owner of the picture: keeps the drawing method (0 the layer window with its
// overlays, 1 the OpenGL window, 2 an external output), loads only that method's objects and
// routes every event to the object that handles it there. Main thread.
class ZNVideoWindowManager final : public ZNMainWindowVideoWindow {
public:
    struct Services {
        Document* document = nullptr;
        ZNOverlayTransport* transport = nullptr;
        ZNVideoFrameSource* player = nullptr;
        ZNLiveFeed* liveFeed = nullptr;
        ZNVideoOutputProvider* outputs = nullptr; // methods 1 and 2; none: they cannot load
        UserDefaults* defaults = nullptr;         // the standard defaults when null
    };
    explicit ZNVideoWindowManager(Services services);
    ~ZNVideoWindowManager() override;

    Document* znDocument() const { return m_services.document; }
    ZNOverlayTransport* timelinePlayController() const { return m_services.transport; }
    ZNLiveFeed* liveFeed() const { return m_services.liveFeed; }
    ZNVideoFrameSource* player() const { return m_player; }
    void setPlayer(ZNVideoFrameSource* player);
    void switchPlayer(ZNVideoFrameSource* player);
    const ZNPlayerLayerPtr& playerLayer();
    bool hasVideoTrack() const;

    unsigned drawingMethod() const { return m_drawingMethod; }
    void setDrawingMethod(unsigned method);
    QStringList videoOutputMethodNames() const;
    void validateCurrentlySelectedVideoMethod();
    static QString nameFromDrawingMethod(unsigned method);

    // --- the window
    void toggleVideoWindow() override;
    bool isVideoWindowVisible() const override;
    void showVideoWindow();
    void closeVideoWindow();
    void loadVideoWindowIfRequired();
    void unloadVideoWindowIfShould();
    void forceToReloadVideoWindow();
    void reloadVideoWindowWithoutAssetReload();
    ZNVideoOutput* currentVideoWindowController() const;
    QSize videoSize() const;
    void close();

    // --- routed events
    void play();
    void pause();
    void seekToTime(double seconds);
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines);
    void handleMIDIStreamerTriggerWithTargetTime(double seconds);
    void resetAllMIDITriggeredStreamers();
    void showRecordingIndicator(bool blinking);
    void hideRecordingIndicator();
    void showVideoLoadingIndicator();
    void hideVideoLoadingIndicator();
    void toggleVideoWindowResizing(bool enabled);
    bool overlayDisplayHidden() const;
    void setOverlayDisplayHidden(bool hidden);
    void setStartTimeOffset(double seconds);
    void configureOverlayControllerObserver();
    void removeOverlayControllerObserver();
    void draw();
    // From any thread; applied on the main thread.
    void syncTimingDataDidChange(const QVariantMap& data);
    const QVariantMap& syncTimingData() const { return m_syncTimingData; }

    ZNVideoWindowController* videoWindowController() const { return m_videoWindowController.get(); }
    ZNVideoOverlayController* overlayController() const { return m_overlayController.get(); }

    // The manager of a project document in the application (the transport and player come later).
    static std::unique_ptr<ZNVideoWindowManager> makeForDocument(Document& document);
    ZNVideoOutput* openGLWindowController() const { return m_openGLWindow.get(); }
    ZNVideoOutput* externalOutput() const { return m_externalOutput.get(); }

private:
    void loadCoreAnimationVideoWindowIfRequired();
    void loadOverlayControllerIfRequired();
    void loadOpenGLVideoWindowIfRequired();
    void loadOffscreenRendererAsVideoWindowIfRequired();
    void syncInitialOverlayControllerSelectionStatus();
    void videoWindowClosing();
    void videoDeviceDidChange();
    void closeAndReshow();
    // Method 0: to the overlays; methods 1 and 2: to the current output.
    void route(const std::function<void(ZNVideoOverlayController&)>& overlays,
               const std::function<void(ZNVideoOutput&)>& output);

    Services m_services;
    std::unique_ptr<ZNOverlayTransport> m_idleTransport; // when none was given
    UserDefaults* m_defaults = nullptr;
    unsigned m_drawingMethod = 0;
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

} // namespace zn
