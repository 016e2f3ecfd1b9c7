#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "VideoWindow/ZNVideoOutput.h"
#include "VideoWindow/ZNVideoWindow.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

namespace zn {

class UserDefaults;
class ZNSheetsAboveVideoWindow;
class ZNVideoWindowManager;

// The common part of the on-screen video windows: content size from the defaults and the
// picture, the origin and full-screen state kept between openings, staying on top, and the
// open and close announcements. Main thread.
class ZNVideoWindowBaseController : public QObject, public ZNVideoOutput {
    Q_OBJECT
public:
    explicit ZNVideoWindowBaseController(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZNVideoWindowBaseController() override;

    ZNVideoWindowManager* videoWindowManager() const { return m_manager; }
    virtual void setVideoWindowManager(ZNVideoWindowManager* manager) { m_manager = manager; }
    // Makes the window on first use (windowDidLoad runs then).
    ZNVideoWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // --- ZNVideoOutput
    void openVideoWindow() override;
    bool videoWindowVisible() const override { return m_videoWindowVisible; }
    QSize videoSize() const override;
    bool configForReopenWindow() override { return true; }
    bool prepareAfterOpenWindow() override { return true; }
    bool isWindowController() const override { return true; }
    QWidget* loadedWindow() const override;
    void saveWindowFrame() override;
    bool isCurrentlyFullScreenMode() const override;
    void setShouldCloseWindowAfterExitingFullScreenMode(bool close) override { m_shouldCloseAfterFullScreen = close; }
    void closeWindow() override;

    void setVideoWindowVisible(bool visible) { m_videoWindowVisible = visible; }
    bool resizeEnabled() const { return m_resizeEnabled; }
    void setResizeEnabled(bool enabled) { m_resizeEnabled = enabled; }
    bool shouldCloseWindowAfterExitingFullScreenMode() const { return m_shouldCloseAfterFullScreen; }

    void syncWindowSize() { syncWindowSizeWithAnimation(true); }
    void syncWindowSizeWithAnimation(bool animate) { syncWindowSizeForcefully(false, animate); }
    void syncWindowSizeForcefully(bool force, bool animate);
    void syncCustomSize();
    void syncWindowLevelState();
    virtual void syncBackgroundState() { }
    void syncFullScreen();
    QSize prevSize() const { return m_prevSize; }

    // An origin that puts the window wholly on the screen holding most of it (or the nearest
    // one when none does).
    static QPoint originOnScreen(const QPoint& origin, const QSize& size);

protected:
    virtual void windowDidLoad();
    virtual void awakeFromNib();
    virtual void windowWillClose();
    virtual void didChangeSettings();
    UserDefaults& defaults() const { return *m_defaults; }

private:
    void windowDidMove();
    void windowDidResize();
    // With the ratio kept, brings a resized window back to it; true when it resized the window.
    bool keepAspectAfterResize();
    void windowDidChangeState();
    void windowDidShown();
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();

    UserDefaults* m_defaults = nullptr;
    ZNVideoWindowManager* m_manager = nullptr;
    std::unique_ptr<ZNVideoWindow> m_window;
    bool m_changingFullScreenMode = false;
    bool m_noNeedToEnterFullScreen = false;
    bool m_windowMoving = false;
    bool m_resizeEnabled = false;
    QSize m_prevSize;
    bool m_videoWindowVisible = false;
    bool m_shouldCloseAfterFullScreen = false;
    bool m_manualResize = false;
    QSize m_keptAspect; // empty: the user resizes freely
    QSize m_lastSize;
    bool m_correctingAspect = false;
    bool m_wasFullScreen = false;
    DelayedCall m_fullScreenCall;
    ScopedObserver m_shownObserver;
    QObject m_context;
    std::unique_ptr<ZNSheetsAboveVideoWindow> m_sheetsAbove;
};

} // namespace zn
