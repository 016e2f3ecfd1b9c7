/*
 * Fills the area a paint event asks for with one solid colour.
 */
#include "MainWindow/ZNWelcomeCustomView.h"

#include <QPaintEvent>
#include <QPainter>

namespace zn {

ZNWelcomeCustomView::ZNWelcomeCustomView(QWidget* parent) : QWidget(parent)
{
}

void ZNWelcomeCustomView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void ZNWelcomeCustomView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // A default QColor is invalid, which tells an unset colour from a chosen black.
    painter.fillRect(event->rect(), m_backgroundColor.isValid() ? m_backgroundColor : QColor(Qt::white));
}

} // namespace zn
