/*
 * Keeps the newest open modal window in front of the application's other windows. A filter on the
 * application object sees widget windows being shown, hidden and activated. A modal one shown
 * joins m_modals and makes floating windows lose their stay-on-top hint, which m_stoppedFloating
 * remembers; once the last one is gone, they get it back. Raising goes through bringModalForward,
 * which acts on the next turn of the event loop.
 */
#include "Platform/Ui/ModalWindowsInFront.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace zn {

namespace {

// A window the user works in or answers, not a menu, a tooltip or a splash.
bool isOrdinaryWindow(const QWidget& widget)
{
    if (!widget.isWindow())
        return false;
    const Qt::WindowType type = widget.windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

bool isModal(const QWidget& widget)
{
    return isOrdinaryWindow(widget) && widget.windowModality() != Qt::NonModal;
}

// Reads the flags of the native window, not of the widget: stopFloating clears the hint on the
// QWindow alone, so the widget's own flags still tell whether the window is meant to float.
bool floats(const QWidget& widget)
{
    const QWindow* handle = widget.windowHandle();
    return handle && handle->flags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

void ModalWindowsInFront::install()
{
    // The QPointer turns null when the application deletes its child, so a later call can install
    // a new filter.
    static QPointer<ModalWindowsInFront> installed;
    if (!installed && qApp)
        installed = new ModalWindowsInFront(qApp);
}

ModalWindowsInFront::ModalWindowsInFront(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool ModalWindowsInFront::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!isOrdinaryWindow(*widget))
        return false;
    switch (type) {
    case QEvent::Show:
        // Before the window is mapped: the window manager stacks it at its new level from the start.
        if (isModal(*widget)) {
            modalShown(widget);
        } else if (!m_modals.isEmpty()) {
            stopFloating(widget);
            bringModalForward();
        }
        break;
    case QEvent::Hide:
        if (m_modals.contains(widget))
            modalGone(widget);
        break;
    default:
        if (!m_modals.isEmpty() && !m_modals.contains(widget))
            bringModalForward();
        break;
    }
    // The events are only watched; each goes on to its window.
    return false;
}

void ModalWindowsInFront::modalShown(QWidget* window)
{
    // A window shown again moves to the end, the place of the newest. It has to be listed before
    // the loop, because stopFloating spares the windows that a listed modal window belongs to.
    m_modals.removeAll(window);
    m_modals.append(window);
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && isOrdinaryWindow(*other))
            stopFloating(other);
    bringModalForward();
}

void ModalWindowsInFront::modalGone(QWidget* window)
{
    // Entries deleted or no longer visible go too: one left behind would keep the other windows
    // from floating again.
    m_modals.removeIf(
        [window](const QPointer<QWidget>& modal) { return !modal || modal == window || !modal->isVisible(); });
    if (!m_modals.isEmpty()) {
        bringModalForward();
        return;
    }
    // Answered: what floated floats again, unless it was told to stop meanwhile.
    const QList<QPointer<QWidget>> stopped = std::exchange(m_stoppedFloating, {});
    for (const QPointer<QWidget>& other : stopped)
        if (other && other->windowHandle() && other->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            other->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
}

void ModalWindowsInFront::stopFloating(QWidget* window)
{
    // A sheet rides with the window it belongs to, which keeps its level.
    if (!floats(*window) || ownsModal(window))
        return;
    // QWidget::setWindowFlag would hide a visible window; changing the QWindow leaves it shown.
    window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    if (!m_stoppedFloating.contains(window))
        m_stoppedFloating.append(window);
}

bool ModalWindowsInFront::ownsModal(const QWidget* window) const
{
    // Climbs from each modal window through the windows of its parents: with an alert on a sheet
    // on a main window, all three match.
    for (const QPointer<QWidget>& modal : m_modals)
        for (const QWidget* at = modal; at; at = at->parentWidget() ? at->parentWidget()->window() : nullptr)
            if (at == window)
                return true;
    return false;
}

void ModalWindowsInFront::bringModalForward()
{
    // One pending call serves all requests made before it runs.
    if (m_forwardPending)
        return;
    m_forwardPending = true;
    QTimer::singleShot(0, this, [this] {
        m_forwardPending = false;
        m_modals.removeAll(nullptr);
        // The list is read only now, newest first, so if the newest was hidden meanwhile the next
        // older one comes forward.
        for (auto it = m_modals.crbegin(); it != m_modals.crend(); ++it) {
            QWidget* modal = *it;
            if (!modal->isVisible())
                continue;
            modal->raise();
            // The activation comes back to eventFilter, which asks for nothing when the window is
            // in m_modals, so this does not go round in circles.
            if (QApplication::activeWindow() != modal)
                modal->activateWindow();
            return;
        }
    });
}

} // namespace zn
