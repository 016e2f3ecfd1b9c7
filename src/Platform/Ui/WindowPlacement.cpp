/*
 * Centres a window on a point and fits its frame into a screen's available area. place() chooses
 * the area and the centre, moves the window at once using the frame margins last seen, and starts
 * watching the native window. When that is exposed, the margins are read again and placeFrame runs
 * once more with the same area and centre.
 */
#include "Platform/Ui/WindowPlacement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zn {

namespace {

// The frame's top left corner that keeps it whole inside area; one larger than area keeps its top
// left corner inside.
QPoint insideArea(QPoint origin, const QSize& frame, const QRect& area)
{
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a frame 800
    // wide starts at 1120 at most. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires.
    return QPoint(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)),
                  std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
}

} // namespace

WindowPlacement::WindowPlacement(QWidget& window) : QObject(&window), m_window(window)
{
}

void WindowPlacement::place(const QWidget* over)
{
    QScreen* screen = over ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Hidden, the window has no frame: the one it had last time stands for it.
    noteFrameMargins();
    m_area = screen->availableGeometry();
    m_centre = over ? over->frameGeometry().center() : m_area.center();
    placeFrame();
    m_placeWhenExposed = true;
    if (QWindow* handle = m_window.windowHandle())
        handle->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (m_placeWhenExposed && event->type() == QEvent::Expose && watched == m_window.windowHandle() &&
        m_window.windowHandle()->isExposed()) {
        // Cleared so that later exposes leave the window where the user has moved it.
        m_placeWhenExposed = false;
        noteFrameMargins();
        placeFrame();
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::noteFrameMargins()
{
    // Null margins do not replace the ones noted before.
    if (const QWindow* handle = m_window.windowHandle(); handle && !handle->frameMargins().isNull())
        m_frameMargins = handle->frameMargins();
}

void WindowPlacement::placeFrame()
{
    if (m_area.isEmpty())
        return;
    const QSize room = m_area.size().shrunkBy(m_frameMargins);
    // The minimum size wins over the room, so a window may stay larger than the area; insideArea
    // then keeps its top left corner visible.
    if (m_window.width() > room.width() || m_window.height() > room.height())
        m_window.resize(m_window.size().boundedTo(room).expandedTo(m_window.minimumSize()));
    const QSize frame = m_window.size().grownBy(m_frameMargins);
    m_window.move(insideArea(m_centre - QPoint(frame.width() / 2, frame.height() / 2), frame, m_area));
}

} // namespace zn
