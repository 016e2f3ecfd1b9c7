/*
 * Provides two widgets for the overlays: one draws a layer tree through the compositor and lets
 * the mouse through, the other draws nothing and passes presses on as layer points. Layers have y
 * up and widgets y down, so the second one converts between them.
 */
#include "VideoOverlays/ZNTextOverlayView.h"

#include "Platform/Layers/LayerTransaction.h"

#include <QMouseEvent>
#include <QPainter>

namespace zn {

ZNTextOverlayView::ZNTextOverlayView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ZNTextOverlayView::setLayer(LayerPtr layer)
{
    m_layer = std::move(layer);
    update();
}

std::vector<QRect> ZNTextOverlayView::opaqueRects() const
{
    if (!m_layer)
        return {};
    // Uses the same size and clock as paintEvent, so the rectangles fit what is drawn.
    return m_compositor.opaqueRects(*m_layer, QSizeF(size()), LayerTransaction::now());
}

void ZNTextOverlayView::paintEvent(QPaintEvent*)
{
    if (!m_layer)
        return;
    QPainter painter(this);
    m_compositor.render(painter, *m_layer, QSizeF(size()), LayerTransaction::now());
}

void ZNTextOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_didLayout)
        m_didLayout();
}

ZNVideoOverlayEventView::ZNVideoOverlayEventView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QPointF ZNVideoOverlayEventView::layerPoint(const QPointF& widgetPoint) const
{
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

// The layer's y is the lower edge: at height 400, y 100 and 50 high puts the top at 250.
QRectF ZNVideoOverlayEventView::widgetRect(const QRectF& layerRect) const
{
    return QRectF(layerRect.x(), height() - layerRect.y() - layerRect.height(), layerRect.width(), layerRect.height());
}

void ZNVideoOverlayEventView::mousePressEvent(QMouseEvent* event)
{
    if (m_mouseDown)
        m_mouseDown(layerPoint(event->position()));
    // Accepted even without a handler, so the press does not go on to the parent.
    event->accept();
}

} // namespace zn
