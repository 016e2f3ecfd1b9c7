#include "Platform/Layers/LayerCompositor.h"

#include "Platform/Layers/TextKit.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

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

// Qt's raster engine hands a blend of 96 rows or more (a translucent or anti-aliased fill, an
// image drawn scaled or between pixels) to its thread pool; waking the pool costs more than the
// blending it shares out, and its threads take cores from the rest of the frame. Such work is
// done here in bands of fewer rows, cut at whole device pixels, which blend exactly as the whole.
constexpr int kRowsPerBand = 30;

bool isWhole(double v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

// Calls draw once per band of device rows of `device`, the painter's transform reset and, for
// clipped bands, the band intersected with the painter's clip. Returns false (nothing drawn) when
// the rectangle is short enough to be drawn whole.
template <class Draw>
bool inRowBands(QPainter& painter, const QRectF& device, bool clip, Draw&& draw)
{
    if (device.height() <= kRowsPerBand)
        return false;
    painter.save();
    painter.resetTransform();
    double top = device.top();
    while (top < device.bottom()) {
        const double bottom = std::min(device.bottom(), std::floor(top) + kRowsPerBand);
        const QRectF band(device.left(), top, device.width(), bottom - top);
        if (clip) {
            painter.save();
            // Whole-pixel columns around the band: only its rows are cut.
            painter.setClipRect(QRectF(std::floor(device.left()) - 1, std::floor(top), std::ceil(device.width()) + 3,
                                       std::ceil(bottom) - std::floor(top)),
                                Qt::IntersectClip);
            draw(band);
            painter.restore();
        } else {
            draw(band);
        }
        top = bottom;
    }
    painter.restore();
    return true;
}

void fillBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour)
{
    if (radius > 0) {
        painter.fillPath(roundedPath(bounds, radius), colour);
        return;
    }
    const QTransform& t = painter.transform();
    if (t.type() <= QTransform::TxScale) {
        const QRectF device = t.mapRect(bounds).normalized();
        const bool aligned = isWhole(device.left()) && isWhole(device.top()) && isWhole(device.right()) &&
                             isWhole(device.bottom());
        // An opaque fill on whole pixels is a plain store that Qt never shares out.
        const bool opaque = colour.alpha() == 255 && painter.opacity() >= 1;
        const bool blended = !aligned || !opaque;
        // An opaque bar between pixels (a streamer) on whole rows: only its two edge columns
        // blend, so the columns between are stored and the edges drawn in bands.
        const double inner = std::ceil(device.left()), outer = std::floor(device.right());
        if (blended && opaque && isWhole(device.top()) && isWhole(device.bottom()) && outer - inner >= 1 &&
            device.height() > kRowsPerBand) {
            const QRectF middle(inner, device.top(), outer - inner, device.height());
            const QRectF edges[] = {QRectF(device.left(), device.top(), inner - device.left(), device.height()),
                                    QRectF(outer, device.top(), device.right() - outer, device.height())};
            painter.save();
            painter.resetTransform();
            painter.fillRect(middle, colour);
            for (const QRectF& edge : edges)
                if (edge.width() > 0)
                    inRowBands(painter, edge, false, [&](const QRectF& band) { painter.fillRect(band, colour); });
            painter.restore();
            return;
        }
        if (blended && inRowBands(painter, device, false, [&](const QRectF& band) { painter.fillRect(band, colour); }))
            return;
    }
    painter.fillRect(bounds, colour); // the painter's solid fill, far cheaper than a path
}

// Qt draws an image scaled by a hair (a height of 162.0000064 for 162 rows) between pixels
// through its smoothing filter, about 30 times the cost of a blit. Such an image is drawn from a
// copy placed at one of these fractions of a pixel, a copy kept per image and fraction.
constexpr int kPlacesPerPixel = 16;
constexpr double kHairScale = 1e-3; // pixels over the whole image

// The fraction of a pixel, as a whole number of places, and the whole pixel left of it.
std::pair<int, int> placeOf(double v)
{
    const double whole = std::floor(v);
    const int place = int(std::lround((v - whole) * kPlacesPerPixel));
    return {int(whole) + place / kPlacesPerPixel, place % kPlacesPerPixel};
}

// A layer's contents: an upright image of its own size is a plain blit, from a placed copy when
// it is scaled by a hair; anything else is drawn in bands of rows.
void drawContents(QPainter& painter, const QImage& image, const QRectF& bounds, bool flipped,
                  LayerCompositor::PlacedImages& placed)
{
    const QTransform& t = painter.transform();
    if (t.type() <= QTransform::TxScale) {
        const QRectF device = t.mapRect(bounds).normalized();
        const bool unscaled = std::abs(device.width() - image.width()) < 1e-6 &&
                              std::abs(device.height() - image.height()) < 1e-6;
        if (unscaled && !flipped) {
            // Qt places an unscaled image between pixels at the nearest whole pixel, smoothing
            // or not; with the hints on it blends through its thread pool, which costs far more.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            LayerCompositor::drawUpright(painter, image, bounds);
            painter.restore();
            return;
        }
        const bool hairScaled = std::abs(device.width() - image.width()) < kHairScale &&
                                std::abs(device.height() - image.height()) < kHairScale;
        if (hairScaled && !flipped && !image.isNull()) {
            const auto [x, placeX] = placeOf(device.left());
            const auto [y, placeY] = placeOf(device.top());
            const LayerCompositor::PlacedKey key {image.cacheKey(), placeX, placeY, device.width(), device.height()};
            QImage copy;
            if (const QImage* kept = placed.object(key)) {
                copy = *kept;
            } else {
                // One pixel spare on each side for the smoothed edges.
                copy = TextKit::makeImage(image.size() + QSize(3, 3));
                QPainter p(&copy);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                const QRectF target(
                    QPointF(1 + double(placeX) / kPlacesPerPixel, 1 + double(placeY) / kPlacesPerPixel), device.size());
                if (!inRowBands(p, target, true, [&](const QRectF&) { p.drawImage(target, image); }))
                    p.drawImage(target, image);
                p.end();
                placed.insert(key, new QImage(copy), qsizetype(copy.sizeInBytes() / 1024) + 1);
            }
            painter.save();
            painter.resetTransform();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QPoint(x - 1, y - 1), copy);
            painter.restore();
            return;
        }
        // A flipped layer's contents are drawn through its y-up transform; the bands clip it.
        if (!(unscaled && isWhole(device.left()) && isWhole(device.top())) &&
            inRowBands(painter, device, true, [&](const QRectF&) {
                painter.save();
                painter.setTransform(t);
                flipped ? painter.drawImage(bounds, image) : LayerCompositor::drawUpright(painter, image, bounds);
                painter.restore();
            }))
            return;
    }
    if (!flipped)
        LayerCompositor::drawUpright(painter, image, bounds);
    else
        painter.drawImage(bounds, image);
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

bool LayerCompositor::drawRoundedBackground(QPainter& painter, const QRectF& bounds, double radius,
                                            const QColor& colour, bool clipped)
{
    // A rounded fill is rasterised anew on every frame, and blended through Qt's thread pool
    // when tall: unmoved, unscaled ones are drawn once into a picture, then copied. Whole-pixel
    // moves leave the coverage alone, so the picture is kept per fraction of a pixel.
    const QTransform& t = painter.transform();
    if (t.type() > QTransform::TxScale || std::abs(std::abs(t.m11()) - 1) > 1e-9 || std::abs(std::abs(t.m22()) - 1) > 1e-9)
        return false;
    const QRectF device = t.mapRect(bounds).normalized();
    const double left = std::floor(device.left()) - 1;
    const double top = std::floor(device.top()) - 1;
    const BackgroundKey key {colour.rgba64(), painter.opacity(), bounds, radius, clipped,
                             device.left() - left, device.top() - top, t.m11(), t.m22()};
    QImage picture;
    if (const QImage* kept = m_backgrounds.object(key)) {
        picture = *kept;
    } else {
        picture = TextKit::makeImage(QSize(int(std::ceil(device.width())) + 3, int(std::ceil(device.height())) + 3));
        const qsizetype cost = picture.sizeInBytes() / 1024 + 1;
        if (cost > m_backgrounds.maxCost())
            return false;
        QPainter p(&picture);
        p.setRenderHints(painter.renderHints());
        p.setOpacity(painter.opacity());
        p.setTransform(t * QTransform::fromTranslate(-left, -top));
        if (clipped)
            p.setClipPath(roundedPath(bounds, radius));
        p.fillPath(roundedPath(bounds, radius), colour);
        p.end();
        m_backgrounds.insert(key, new QImage(picture), cost);
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(int(left), int(top)), picture);
    painter.restore();
    return true;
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
    const QColor background = valueAt<QColor>(layer, LayerKey::BackgroundColor, time);
    const bool fill = background.isValid() && background.alpha() > 0 && !coveredByOpaqueSublayer(layer, bounds, time);
    // A rounded background is drawn before its own clip is set: the kept picture has it.
    const bool roundedDrawn = fill && radius > 0 && !layer.mask() &&
                              drawRoundedBackground(painter, bounds, radius, background, layer.masksToBounds());
    const QImage& contents = layer.contents();
    const double borderWidth = valueAt<double>(layer, LayerKey::BorderWidth, time);
    // Rasterising a rounded clip costs as much as the fill: none for a layer with nothing else.
    const bool clipNeeded = (fill && !roundedDrawn) || !contents.isNull() || layer.painter() ||
                            !layer.sublayers().empty() || borderWidth > 0;
    if (layer.masksToBounds() && clipNeeded)
        painter.setClipPath(roundedPath(bounds, radius), Qt::IntersectClip);
    if (const LayerPtr& mask = layer.mask()) {
        const QRectF maskRect = mask->frame();
        painter.setClipPath(roundedPath(maskRect, mask->cornerRadius()), Qt::IntersectClip);
    }

    if (fill && !roundedDrawn)
        fillBackground(painter, bounds, radius, background);

    if (!contents.isNull() && !bounds.isEmpty())
        drawContents(painter, contents, bounds, layer.isGeometryFlipped(), m_placedImages);
    if (layer.painter())
        layer.painter()(painter, layer);

    for (const LayerPtr& sub : layer.sublayers())
        renderLayer(painter, *sub, time, opacity);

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
