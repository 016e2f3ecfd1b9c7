#include "VideoWindow/ZNSheetsAboveVideoWindow.h"

#include "MainWindow/ZNAboveVideoWindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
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
    // Closed or hidden by the application, not minimised (a spontaneous hide).
    if (event->type() == QEvent::Hide && watched == m_videoWindow && !event->spontaneous()) {
        closeSheets();
        return false;
    }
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
    if (widget->windowModality() != Qt::NonModal && widget->parentWidget() &&
        widget->parentWidget()->window() == m_videoWindow) {
        // A sheet on the video window comes in front of it and takes the keys, once mapped: a
        // window manager may otherwise leave it behind the window that was active, which waits for it.
        QTimer::singleShot(0, widget, [sheet = QPointer<QWidget>(widget)] {
            if (!sheet || !sheet->isVisible())
                return;
            sheet->raise();
            sheet->activateWindow();
        });
    }
    return false;
}

void ZNSheetsAboveVideoWindow::closeSheets()
{
    // A sheet left on a hidden window waits unseen for an answer, and comes back unasked with the
    // window: it goes with the window, as if dismissed.
    for (QDialog* sheet : m_videoWindow->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (sheet->isWindow() && sheet->isVisible() && sheet->windowModality() != Qt::NonModal)
            sheet->reject();
}

} // namespace zn
