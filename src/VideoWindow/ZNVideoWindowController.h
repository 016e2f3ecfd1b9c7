#pragma once

#include "Models/ZNModelNotifications.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "VideoWindow/ZNVideoWindowBaseController.h"

#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"

#include <QLabel>
#include <QPointer>

namespace zn {

class ZNVideoOverlayController;

inline constexpr const char* ZNLiveFeedManagerDeviceConnectionDidChangeNotification =
    "ZNLiveFeedManagerDeviceConnectionDidChangeNotification";

// The video window of the default drawing method: the picture in the hosting view, the overlay
// layers and the event view above it, a loading panel, and a background image when there is no
// picture to show.
class ZNVideoWindowController : public ZNVideoWindowBaseController {
    Q_OBJECT
public:
    explicit ZNVideoWindowController(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZNVideoWindowController() override;

    void setVideoWindowManager(ZNVideoWindowManager* manager) override;
    // Not owned: the window manager keeps it.
    void setOverlayController(ZNVideoOverlayController* controller) { m_overlayController = controller; }
    ZNVideoOverlayController* overlayController() const { return m_overlayController; }

    bool configForReopenWindow() override;
    bool prepareAfterOpenWindow() override;
    bool render() override;
    void syncBackgroundState() override;
    void syncBackgroundViewHiddenStatus();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void replacePlayerView();
    void mediaFileDidChange();
    void captureDeviceConnectionDidChange();

    ZNVideoLayerHostingView* avPlayerView() const { return m_avPlayerView; }
    ZNTextOverlayView* textOverlayView() const { return m_textOverlayView; }
    ZNVideoOverlayEventView* eventView() const { return m_eventView; }
    QWidget* loadingView() const { return m_loadingView; }
    QLabel* backgroundView() const { return m_backgroundView; }

protected:
    void awakeFromNib() override;
    void windowDidLoad() override;

private:
    void setupOverlayController();
    void setupLoadingView();

    ZNVideoOverlayController* m_overlayController = nullptr;
    QPointer<ZNVideoLayerHostingView> m_avPlayerView;
    QPointer<ZNTextOverlayView> m_textOverlayView;
    QPointer<ZNVideoOverlayEventView> m_eventView;
    QPointer<QWidget> m_loadingView;
    QPointer<QLabel> m_backgroundView;
    bool m_shouldDetectCaptureDeviceChanges = false;
    std::vector<ScopedObserver> m_observers;
    CancelHandle m_alert;
};

} // namespace zn
