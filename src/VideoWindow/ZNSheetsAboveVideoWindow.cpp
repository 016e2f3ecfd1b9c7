#include "VideoWindow/ZNSheetsAboveVideoWindow.h"

#include "MainWindow/ZNAboveVideoWindow.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace zn {

ZNSheetsAboveVideoWindow::ZNSheetsAboveVideoWindow(QWidget* videoWindow, std::function<bool()> floating,
                                                   QObject* parent)
    : QObject(parent), m_videoWindow(videoWindow), m_floating(std::move(floating))
{
    qApp->installEventFilter(this);
}

ZNSheetsAboveVideoWindow::~ZNSheetsAboveVideoWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ZNSheetsAboveVideoWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Shown, not yet mapped: the window manager places it with its new level from the start.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || widget == m_videoWindow ||
        (widget->windowModality() == Qt::NonModal && !comesAboveVideoWindow(*widget)))
        return false;
    QWindow* handle = widget->windowHandle();
    if (!handle)
        return false;
    // A sheet shown again after the video window stopped floating is an ordinary window again.
    const bool above = m_videoWindow && m_videoWindow->isVisible() && m_floating && m_floating();
    handle->setFlag(Qt::WindowStaysOnTopHint, above || widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    return false;
}

} // namespace zn
