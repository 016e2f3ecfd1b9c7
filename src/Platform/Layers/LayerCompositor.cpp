#include "Platform/Layers/LayerCompositor.h"

#include "Platform/Layers/TextKit.h"

#include <QPainter>
#include <QPainterPath>

namespace zn {

namespace {

template <class T>
T valueAt(const Layer& layer, LayerKey key, double time)
{
    const LayerValue v = layer.presentationValue(key, time);
    if (auto p = std::get_if<T>(&v))
        return *p;
    return T();
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

// Whether an opaque sublayer, drawn plainly over it, hides all of the layer's bounds.
bool coveredByOpaqueSublayer(const Layer& layer, const QRectF& bounds, double time)
{
    for (const LayerPtr& sub : layer.sublayers()) {
        if (!sub->isOpaque() || sub->isHidden() || sub->mask() || !sub->transform().isIdentity())
            continue;
        if (valueAt<double>(*sub, LayerKey::Opacity, time) < 1.0)
            continue;
        const QRectF subBounds = valueAt<QRectF>(*sub, LayerKey::Bounds, time);
        const QPointF position = valueAt<QPointF>(*sub, LayerKey::Position, time);
        const QPointF anchor = sub->anchorPoint();
        const QRectF frame(position.x() - anchor.x() * subBounds.width(), position.y() - anchor.y() * subBounds.height(),
                           subBounds.width(), subBounds.height());
        if (frame.contains(bounds))
            return true;
    }
    return false;
}

void fillBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour)
{
    if (radius > 0)
        painter.fillPath(roundedPath(bounds, radius), colour);
    else
        painter.fillRect(bounds, colour); // the painter's solid fill, far cheaper than a path
}

// Redraws the contents of the tree that need it.
void prepare(Layer& layer)
{
    layer.displayIfNeeded();
    if (layer.mask())
        layer.mask()->displayIfNeeded();
    for (const LayerPtr& sub : layer.sublayers())
        prepare(*sub);
}

} // namespace

void LayerCompositor::render(QPainter& painter, Layer& root, const QSizeF& targetSize, double time)
{
    root.layoutIfNeeded();
    prepare(root);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(0, targetSize.height());
    painter.scale(1, -1);
    renderLayer(painter, root, time, 1.0);
    painter.restore();
}

QImage LayerCompositor::renderImage(Layer& root, const QSize& size, double time, const QColor& background)
{
    QImage image = TextKit::makeImage(size);
    image.fill(background);
    QPainter painter(&image);
    render(painter, root, QSizeF(size), time);
    return image;
}

void LayerCompositor::drawUpright(QPainter& painter, const QImage& image, const QRectF& rect)
{
    const QTransform& t = painter.transform();
    painter.save();
    if (t.type() <= QTransform::TxScale) {
        // Axis-aligned: draw straight into device space, where rows run downwards as in the
        // image, which keeps the painter on its plain (fast) blit.
        painter.resetTransform();
        painter.drawImage(t.mapRect(rect).normalized(), image);
    } else {
        painter.translate(rect.left(), rect.bottom());
        painter.scale(1, -1);
        painter.drawImage(QRectF(QPointF(0, 0), rect.size()), image);
    }
    painter.restore();
}

void LayerCompositor::renderLayer(QPainter& painter, Layer& layer, double time, double parentOpacity)
{
    if (layer.isHidden())
        return;
    const double opacity = parentOpacity * valueAt<double>(layer, LayerKey::Opacity, time);
    if (opacity <= 0)
        return;
    const QRectF bounds = valueAt<QRectF>(layer, LayerKey::Bounds, time);
    const QPointF position = valueAt<QPointF>(layer, LayerKey::Position, time);
    const QPointF anchor = layer.anchorPoint();
    const QPointF anchorInBounds(bounds.x() + anchor.x() * bounds.width(), bounds.y() + anchor.y() * bounds.height());

    painter.save();
    QTransform local;
    local.translate(position.x(), position.y());
    local = layer.transform() * local;
    local.translate(-anchorInBounds.x(), -anchorInBounds.y());
    painter.setTransform(local, true);
    painter.setOpacity(opacity);

    const double radius = valueAt<double>(layer, LayerKey::CornerRadius, time);
    if (layer.masksToBounds())
        painter.setClipPath(roundedPath(bounds, radius), Qt::IntersectClip);
    if (const LayerPtr& mask = layer.mask()) {
        const QRectF maskRect = mask->frame();
        painter.setClipPath(roundedPath(maskRect, mask->cornerRadius()), Qt::IntersectClip);
    }

    const QColor background = valueAt<QColor>(layer, LayerKey::BackgroundColor, time);
    if (background.isValid() && background.alpha() > 0 && !coveredByOpaqueSublayer(layer, bounds, time))
        fillBackground(painter, bounds, radius, background);

    const QImage& contents = layer.contents();
    if (!contents.isNull() && !bounds.isEmpty()) {
        if (!layer.isGeometryFlipped())
            LayerCompositor::drawUpright(painter, contents, bounds);
        else
            painter.drawImage(bounds, contents);
    }
    if (layer.painter())
        layer.painter()(painter, layer);

    for (const LayerPtr& sub : layer.sublayers())
        renderLayer(painter, *sub, time, opacity);

    const double borderWidth = valueAt<double>(layer, LayerKey::BorderWidth, time);
    if (borderWidth > 0) {
        const QColor border = valueAt<QColor>(layer, LayerKey::BorderColor, time);
        const double inset = borderWidth / 2;
        QPen pen(border, borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setOpacity(opacity);
        painter.drawPath(roundedPath(bounds.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
    }
    painter.restore();
}

} // namespace zn
