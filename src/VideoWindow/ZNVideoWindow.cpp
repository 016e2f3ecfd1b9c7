/*
 * Passes the picture window's moves, resizes, state changes and closing on to the delegate's
 * callbacks, each of which may be empty, and posts a notification when the window is shown.
 */
#include "VideoWindow/ZNVideoWindow.h"

#include "Platform/NotificationCenter.h"

#include <QCloseEvent>

namespace zn {

ZNVideoWindow::ZNVideoWindow(QWidget* parent) : ZNTransparentEnableWindow(parent)
{
    setWindowTitle(tr("Video"));
    // Closing only hides the window, so its owner can keep the object and show it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void ZNVideoWindow::moveEvent(QMoveEvent* event)
{
    ZNTransparentEnableWindow::moveEvent(event);
    if (m_delegate.didMove && isVisible())
        m_delegate.didMove();
}

void ZNVideoWindow::resizeEvent(QResizeEvent* event)
{
    ZNTransparentEnableWindow::resizeEvent(event);
    if (m_delegate.didResize && isVisible())
        m_delegate.didResize();
}

void ZNVideoWindow::showEvent(QShowEvent* event)
{
    ZNTransparentEnableWindow::showEvent(event);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoWindowDidShownNotificationName), this);
}

void ZNVideoWindow::closeEvent(QCloseEvent* event)
{
    // Called before the event is accepted, while the window still has its place and size to be
    // saved.
    if (m_delegate.willClose)
        m_delegate.willClose();
    event->accept();
}

void ZNVideoWindow::changeEvent(QEvent* event)
{
    ZNTransparentEnableWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_delegate.didChangeState)
        m_delegate.didChangeState();
}

} // namespace zn
