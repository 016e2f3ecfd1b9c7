/*
 * Keeps the video window and the stored defaults in step in both directions. window() builds the
 * window on first use and connects its events; the sync methods apply the stored size, level and
 * full screen option, while moves, resizes and closing write the window's place and size back.
 * Flags held during those writes and during a full screen switch keep one direction from setting
 * off the other. openVideoWindow shows the window and schedules the full screen check, and closing
 * saves the frame before it posts the close notification.
 */
#include "VideoWindow/ZNVideoWindowBaseController.h"

#include "Document/Document.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/VideoWindowLog.h"
#include "VideoWindow/ZNSheetsAboveVideoWindow.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zn {

namespace {
const QString kSizeOption = QStringLiteral("videoWindowSizeOption");
const QString kSizePreset = QStringLiteral("videoWindowSizePreset");
const QString kPresetWidth = QStringLiteral("videoWindowSizePresetWidth");
const QString kPresetHeight = QStringLiteral("videoWindowSizePresetHeight");
const QString kOriginX = QStringLiteral("videoWindowOriginX");
const QString kOriginY = QStringLiteral("videoWindowOriginY");
const QString kFullScreenOption = QStringLiteral("videoWindowFullScreenOption");
const QString kAlwaysOnTop = QStringLiteral("video_window_always_on_top");
const QString kMaintainRatio = QStringLiteral("videoWindowMaintianRatio");

// The least size for the scaled options 0 to 3; a custom size is not held to it.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 400;
} // namespace

ZNVideoWindowBaseController::ZNVideoWindowBaseController(UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
}

ZNVideoWindowBaseController::~ZNVideoWindowBaseController()
{
    // The pending call and the delegate's callbacks hold this object's pointer. Both are dropped
    // here, as the window outlives this body and may still send events while it is destroyed.
    m_fullScreenCall.cancel();
    if (m_window)
        m_window->setDelegate({});
}

// The window is stored before the two set-up steps run, because they work on m_window. The
// callback reads the window's flag each time it is asked, so it follows later level changes.
ZNVideoWindow* ZNVideoWindowBaseController::window()
{
    if (!m_window) {
        m_window = std::make_unique<ZNVideoWindow>();
        m_sheetsAbove = std::make_unique<ZNSheetsAboveVideoWindow>(
            m_window.get(), [this] { return m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
        awakeFromNib();
        windowDidLoad();
    }
    return m_window.get();
}

// Unlike window(), this does not build the window: it gives null until window() has been called
// once.
QWidget* ZNVideoWindowBaseController::loadedWindow() const
{
    return m_window.get();
}

void ZNVideoWindowBaseController::awakeFromNib()
{
    m_videoWindowVisible = true;
    // Done while the window is still hidden, so setting the flag needs no second show.
    syncWindowLevelState();
}

void ZNVideoWindowBaseController::windowDidLoad()
{
    m_window->setDelegate({[this] { windowDidMove(); }, [this] { windowDidResize(); },
                           [this] { windowDidChangeState(); }, [this] { windowWillClose(); }});
    m_resizeEnabled = true;
    // Observes this window alone as the sender. The sizing code returns early for a window that is
    // not visible, so the stored size takes effect when this notification arrives.
    m_shownObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ZNVideoWindowDidShownNotificationName), m_window.get(),
        [this](const Notification&) { windowDidShown(); }));
    QObject::connect(m_defaults, &UserDefaults::valueChanged, &m_context, [this] { didChangeSettings(); });
    syncWindowSize();
    syncWindowLevelState();
    syncBackgroundState();
    // The stored place may lie on a screen that is gone, so it goes through originOnScreen first.
    if (m_defaults->objectForKey(kOriginX).isValid()) {
        const QPoint stored(qRound(m_defaults->doubleForKey(kOriginX)), qRound(m_defaults->doubleForKey(kOriginY)));
        m_window->move(originOnScreen(stored, m_window->frameGeometry().size()));
    }
}

// Runs for a change of any default, including those written here. While m_windowMoving is set the
// size is left alone, or storing a drag's position could move and resize the window under the
// user's hand.
void ZNVideoWindowBaseController::didChangeSettings()
{
    if (!m_windowMoving)
        syncWindowSize();
    syncWindowLevelState();
}

void ZNVideoWindowBaseController::syncWindowLevelState()
{
    if (!m_window)
        return;
    const bool onTop = m_defaults->boolForKey(kAlwaysOnTop);
    // Without this check every changed default would hide the window and show it again.
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a flag hides a shown window: show it again.
    const bool shown = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown)
        m_window->show();
}

void ZNVideoWindowBaseController::windowDidShown()
{
    syncWindowSizeWithAnimation(false);
    syncBackgroundState();
}

// Without a video track the size is 640x480. When either side is 16 or less, each side is raised
// to at least that: 8x720 becomes 640x720.
QSize ZNVideoWindowBaseController::videoSize() const
{
    const ZNVideoFrameSource* player = m_manager ? m_manager->player() : nullptr;
    if (!player || !player->hasVideoTrack())
        return QSize(640, 480);
    QSize size = player->naturalSize();
    if (size.width() <= 16 || size.height() <= 16)
        size = QSize(std::max(size.width(), 640), std::max(size.height(), 480));
    return size;
}

// Applies the stored place and size option to a visible window. It stays out during a full screen
// switch, in full screen, and, unless forced, while windowDidResize is storing a size.
void ZNVideoWindowBaseController::syncWindowSizeForcefully(bool force, bool animate)
{
    (void)animate; // the window manager decides whether a resize animates
    if (m_changingFullScreenMode || !m_resizeEnabled || !m_window || !m_window->isVisible() ||
        isCurrentlyFullScreenMode() || (!force && m_manualResize))
        return;
    const qint64 option = m_defaults->integerForKey(kSizeOption);
    ZNLiveFeed* feed = m_manager ? m_manager->liveFeed() : nullptr;
    const QSize base = feed && feed->isUsingLiveFeed() ? feed->liveFeedVideoSize() : videoSize();
    if (m_defaults->objectForKey(kOriginX).isValid())
        m_window->move(originOnScreen(
            QPoint(qRound(m_defaults->doubleForKey(kOriginX)), qRound(m_defaults->doubleForKey(kOriginY))),
            m_window->frameGeometry().size()));
    QSize size = base;
    // Options 0 to 3 scale the video's size. A 1920x1080 movie gives 960x540 for option 1; option
    // 0 gives 480x270, which is raised to 640x400. Option 4 takes a custom size, and any other
    // value keeps the window's size.
    if (option >= 0 && option <= 3) {
        static constexpr double factors[] = {0.25, 0.5, 1.0, 2.0};
        const double f = factors[option];
        size = QSize(std::max(kMinimumWidth, int(std::lround(base.width() * f))),
                     std::max(kMinimumHeight, int(std::lround(base.height() * f))));
        // Compared with the last size worked out, not with the window's own, so a size the user
        // dragged survives changes of unrelated defaults.
        if (size != m_prevSize) {
            // The top edge stays where it is (Qt's origin is the top left).
            m_window->resize(size);
        }
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (option == 4) {
        syncCustomSize();
    }
    // A window grown at its top left corner may now reach past the screen's edge.
    if (!isCurrentlyFullScreenMode()) {
        const QPoint placed = originOnScreen(m_window->pos(), m_window->frameGeometry().size());
        if (placed != m_window->pos())
            m_window->move(placed);
    }
    // An empty size turns the ratio keeping off. Otherwise the ratio is that of the window as it
    // stands after this sizing, and m_lastSize is where the next drag step is measured from.
    m_keptAspect = m_defaults->boolForKey(kMaintainRatio) ? m_window->size() : QSize();
    m_lastSize = m_window->size();
    m_prevSize = option >= 0 && option <= 3 ? size : base;
}

// The list of presets must not be empty, as the clamp needs a last index of at least 0. With five
// presets a stored 12 becomes 4 and is written back. A preset with an empty size stands for the
// width and height that windowDidResize stored.
void ZNVideoWindowBaseController::syncCustomSize()
{
    const QList<QSize> presets = ZNProjectSetting::windowPresets();
    const qint64 stored = m_defaults->integerForKey(kSizePreset);
    const qint64 index = std::clamp<qint64>(stored, 0, presets.size() - 1);
    if (index != stored)
        m_defaults->setInteger(kSizePreset, index);
    const QSize preset = presets.value(int(index));
    if (!preset.isEmpty()) {
        m_window->resize(preset);
        return;
    }
    m_window->resize(
        QSize(int(m_defaults->integerForKey(kPresetWidth)), int(m_defaults->integerForKey(kPresetHeight))));
}

void ZNVideoWindowBaseController::windowDidMove()
{
    // The full screen position is not stored, so the place of the ordinary window stays
    // remembered.
    if (isCurrentlyFullScreenMode())
        return;
    m_windowMoving = true;
    const QPoint origin = m_window->pos();
    m_defaults->setDouble(kOriginX, double(float(origin.x())));
    m_defaults->setDouble(kOriginY, double(float(origin.y())));
    m_windowMoving = false;
}

void ZNVideoWindowBaseController::windowDidResize()
{
    if (isCurrentlyFullScreenMode())
        return;
    if (keepAspectAfterResize())
        return; // the corrected size reports its own resize
    // Both flags cover the writes below, so a change signal sent by them does not size the window
    // again.
    m_windowMoving = true;
    m_manualResize = true;
    m_defaults->setInteger(kPresetWidth, m_window->width());
    m_defaults->setInteger(kPresetHeight, m_window->height());
    m_manualResize = false;
    m_windowMoving = false;
}

bool ZNVideoWindowBaseController::keepAspectAfterResize()
{
    if (!m_window)
        return false;
    const QSize now = m_window->size();
    // Recorded even when nothing is corrected, so that each step is compared with the one before
    // it.
    const QSize last = std::exchange(m_lastSize, now);
    if (m_keptAspect.isEmpty() || m_correctingAspect || now.isEmpty())
        return false;
    // X11 has no portable way to make the window manager hold the ratio during the drag, so the
    // size is corrected after each step; the side the user pulled most leads.
    const double ratio = double(m_keptAspect.width()) / m_keptAspect.height();
    // With a kept size of 1600x900, a pull to 1760x910 changes the width by 160 and the height by
    // 10. The width leads and the height becomes 990.
    const bool widthLeads = std::abs(now.width() - last.width()) >= std::abs(now.height() - last.height());
    const QSize kept = widthLeads ? QSize(now.width(), std::max(1, int(std::lround(now.width() / ratio))))
                                  : QSize(std::max(1, int(std::lround(now.height() * ratio))), now.height());
    if (kept == now)
        return false;
    // The resize may call back into windowDidResize at once. The flag makes that inner call accept
    // the size and store it instead of correcting it again.
    m_correctingAspect = true;
    m_window->resize(kept);
    m_correctingAspect = false;
    // Where the corrected size was reported at once, that report has stored it already.
    return m_lastSize == kept;
}

void ZNVideoWindowBaseController::openVideoWindow()
{
    m_videoWindowVisible = true;
    if (Document* document = m_manager ? m_manager->znDocument() : nullptr)
        window()->setKeyCommandWindow(document->windowForSheet());
    window()->show();
    window()->raise();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoWindowDidOpenNotification));
    // Leaving full screen sets this flag to block syncFullScreen; opening the window clears it, so
    // the stored option counts again.
    m_noNeedToEnterFullScreen = false;
    m_fullScreenCall.schedule(0, [this] { syncFullScreen(); });
}

bool ZNVideoWindowBaseController::isCurrentlyFullScreenMode() const
{
    return m_window && m_window->windowState().testFlag(Qt::WindowFullScreen);
}

// Moves the window towards the stored option. m_changingFullScreenMode stays set until the window
// reports its new state, and until then no second switch or sizing starts.
void ZNVideoWindowBaseController::syncFullScreen()
{
    if (m_noNeedToEnterFullScreen || m_changingFullScreenMode || !m_window)
        return;
    const bool want = m_defaults->boolForKey(kFullScreenOption);
    const bool now = isCurrentlyFullScreenMode();
    if (want == now)
        return;
    qCInfo(lcVideoWindow, "%s full screen mode! %d", want ? "Entering" : "Exiting", int(want));
    m_changingFullScreenMode = true;
    if (want)
        m_window->showFullScreen();
    else
        m_window->showNormal();
}

void ZNVideoWindowBaseController::windowDidChangeState()
{
    const bool full = isCurrentlyFullScreenMode();
    // State changes also come for minimising and maximising; only a real change of full screen
    // goes further.
    if (full == m_wasFullScreen)
        return;
    m_wasFullScreen = full;
    if (full)
        windowDidEnterFullScreen();
    else
        windowDidExitFullScreen();
}

void ZNVideoWindowBaseController::windowDidEnterFullScreen()
{
    // Stored here too, so that full screen entered in another way than syncFullScreen is
    // remembered.
    m_defaults->setBool(kFullScreenOption, true);
    m_defaults->sync();
    m_changingFullScreenMode = false;
}

void ZNVideoWindowBaseController::windowDidExitFullScreen()
{
    if (!m_shouldCloseAfterFullScreen) {
        m_window->raise();
        m_shouldCloseAfterFullScreen = false;
    }
    // Keeps syncFullScreen from putting the window back into full screen while the stored option
    // may still ask for it; closing or opening the window lifts this.
    m_noNeedToEnterFullScreen = true;
    m_changingFullScreenMode = false;
}

void ZNVideoWindowBaseController::saveWindowFrame()
{
    if (!m_window)
        return;
    // The option is stored in both modes, the origin only for an ordinary window, so closing in
    // full screen keeps the earlier place.
    m_defaults->setBool(kFullScreenOption, isCurrentlyFullScreenMode());
    if (!isCurrentlyFullScreenMode()) {
        m_defaults->setDouble(kOriginX, double(float(m_window->pos().x())));
        m_defaults->setDouble(kOriginY, double(float(m_window->pos().y())));
    }
    m_defaults->sync();
}

void ZNVideoWindowBaseController::closeWindow()
{
    if (m_window)
        m_window->close();
}

// Runs while the window is still up, so its place and state can be read. The visible flag is
// cleared before the notification, so observers already find the window closed.
void ZNVideoWindowBaseController::windowWillClose()
{
    qCInfo(lcVideoWindow, "Window Will Close........");
    m_windowMoving = true;
    saveWindowFrame();
    m_videoWindowVisible = false;
    m_shouldCloseAfterFullScreen = true;
    m_windowMoving = false;
    // Sent by this output, so that the manager can tell which window closed.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoWindowDidCloseNotification),
                                             static_cast<const ZNVideoOutput*>(this));
    m_noNeedToEnterFullScreen = false;
}

// Picks a screen for the frame, then shifts the frame onto it. On a screen of 1920x1080 at 0,0, an
// 800x600 window at 1500,900 moves to 1120,480.
QPoint ZNVideoWindowBaseController::originOnScreen(const QPoint& origin, const QSize& size)
{
    // An empty size counts as one pixel, so that it can still overlap a screen.
    const QRect frame(origin, size.isEmpty() ? QSize(1, 1) : size);
    // The screen holding most of the window, else the nearest one.
    const QScreen* chosen = nullptr;
    qint64 mostShared = 0;
    double nearest = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect shared = area & frame;
        const qint64 sharedArea = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        // The horizontal gap between window and screen, 0 when they overlap in that direction: a
        // window starting at 2000 is 81 from a screen whose last column is 1919.
        const double dx = std::max({area.left() - frame.right(), frame.left() - area.right(), 0});
        const double dy = std::max({area.top() - frame.bottom(), frame.top() - area.bottom(), 0});
        const double distance = std::hypot(dx, dy);
        // The first screen is taken as a start. Distance decides only while no screen shares any
        // area with the window; after that only a larger shared area wins.
        if (!chosen || sharedArea > mostShared || (mostShared == 0 && sharedArea == 0 && distance < nearest)) {
            chosen = screen;
            mostShared = sharedArea;
            nearest = distance;
        }
    }
    if (!chosen)
        return origin;
    // Whole on that screen; one larger than the screen keeps its top left corner on it.
    const QRect area = chosen->availableGeometry();
    // The inner max keeps the upper limit from falling below the lower one, which clamp requires,
    // when the window is larger than the screen.
    return QPoint(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)),
                  std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
}

} // namespace zn
