#pragma once

#include "Platform/Layers/Layer.h"
#include "Platform/Layers/LayerCompositor.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace zn {

// Hosts the overlays' root layer: paints the tree over whatever lies below (the view is
// transparent) and reports every change of its size. Mouse events pass through to the event view.
class ZNTextOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit ZNTextOverlayView(QWidget* parent = nullptr);

    void setLayer(LayerPtr layer);
    const LayerPtr& layer() const { return m_layer; }
    // Rectangles of this view's pixels (y down) the overlays paint opaquely now and on their
    // next paint.
    std::vector<QRect> opaqueRects() const;
    // textOverlayViewDidLayout: called after every resize.
    void setLayoutHandler(std::function<void()> handler) { m_didLayout = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LayerPtr m_layer;
    mutable LayerCompositor m_compositor; // keeps the covers worked out for the picture beneath
    std::function<void()> m_didLayout;
};

// Catches the clicks on the overlays and hands them on as points of the root layer (y up).
class ZNVideoOverlayEventView : public QWidget {
    Q_OBJECT
public:
    explicit ZNVideoOverlayEventView(QWidget* parent = nullptr);
    void setMouseDownHandler(std::function<void(const QPointF&)> handler) { m_mouseDown = std::move(handler); }
    // From widget coordinates (y down) to the root layer's (y up) and back.
    QPointF layerPoint(const QPointF& widgetPoint) const;
    QRectF widgetRect(const QRectF& layerRect) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(const QPointF&)> m_mouseDown;
};

} // namespace zn
