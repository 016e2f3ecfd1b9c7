/*
 * Handles a right-button press, drag and release itself and leaves other presses to QToolButton. A
 * right press starts tracking, moves during it update the pressed look, and the right release ends
 * it and reports the click.
 */
#include "Common/ViewUtilities/ZNRightClickAwareButton.h"

#include <QMouseEvent>

namespace zn {

ZNRightClickAwareButton::ZNRightClickAwareButton(QWidget* parent) : QToolButton(parent)
{
}

void ZNRightClickAwareButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QToolButton::mousePressEvent(event);
        return;
    }
    m_rightTracking = true;
    setDown(rect().contains(event->position().toPoint()));
    event->accept();
}

void ZNRightClickAwareButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_rightTracking) {
        QToolButton::mouseMoveEvent(event);
        return;
    }
    setDown(rect().contains(event->position().toPoint()));
    event->accept();
}

void ZNRightClickAwareButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_rightTracking || event->button() != Qt::RightButton) {
        QToolButton::mouseReleaseEvent(event);
        return;
    }
    // Tracking and the pressed look are reset before anyone is told, so a handler finds the button
    // at rest.
    m_rightTracking = false;
    setDown(false);
    event->accept();
    if (!rect().contains(event->position().toPoint()))
        return;
    // The target is not owned and must stay alive while it is set. It hears the click before the
    // signal's listeners do.
    if (m_target)
        m_target->rightButtonDidClick(this);
    emit rightButtonClicked(this);
}

} // namespace zn
