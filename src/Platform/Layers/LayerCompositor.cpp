#include "Platform/Layers/LayerCompositor.h"

#include "Platform/Layers/TextKit.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace zn {

namespace {

// A key's value on screen; without a glide, the layer's own, read straight from it (the walks
// read several keys of every layer on every frame).
template <class T> T valueAt(const Layer& layer, LayerKey key, double time)
{
    if (!layer.hasAnimation(key)) {
        if constexpr (std::is_same_v<T, double>) {
            if (key == LayerKey::Opacity)
                return layer.opacity();
            if (key == LayerKey::CornerRadius)
                return layer.cornerRadius();
            if (key == LayerKey::BorderWidth)
                return layer.borderWidth();
        } else if constexpr (std::is_same_v<T, QRectF>) {
            if (key == LayerKey::Bounds)
                return layer.bounds();
        } else if constexpr (std::is_same_v<T, QPointF>) {
            if (key == LayerKey::Position)
                return layer.position();
        } else if constexpr (std::is_same_v<T, QColor>) {
            if (key == LayerKey::BackgroundColor)
                return layer.backgroundColor();
            if (key == LayerKey::BorderColor)
                return layer.borderColor();
        }
    }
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
        const QRectF frame(position.x() - anchor.x() * subBounds.width(),
                           position.y() - anchor.y() * subBounds.height(), subBounds.width(), subBounds.height());
        if (frame.contains(bounds))
            return true;
    }
    return false;
}

// A device edge within a hair of a whole pixel (a size kept in float) is taken as lying on it:
// a fill there is a plain store, wholly opaque to its last row.
constexpr double kHair = 1e-3;

double snapped(double v)
{
    const double whole = std::round(v);
    return std::abs(v - whole) < kHair ? whole : v;
}

QRectF snapped(const QRectF& r)
{
    return QRectF(QPointF(snapped(r.left()), snapped(r.top())), QPointF(snapped(r.right()), snapped(r.bottom())));
}

// Whether a glide is moving or changing the layer at this time.
bool glides(const Layer& layer, double time)
{
    if (!layer.hasAnimations())
        return false;
    for (int k = 0; k < kLayerKeyCount; ++k) {
        const LayerAnimation* a = layer.animation(LayerKey(k));
        if (a && a->duration > 0 && time < a->beginTime + a->duration)
            return true;
    }
    return false;
}

// The part of a rounded rectangle its corners leave wholly filled, a pixel in from their curves
// (which are drawn as flattened Béziers).
QRectF solidPart(const QRectF& rect, double radius)
{
    if (radius <= 0)
        return rect;
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    const double inset = r * (1 - M_SQRT1_2) + 1;
    return rect.adjusted(inset, inset, -inset, -inset);
}

// The whole pixels inside a device rectangle, and those it touches, its edges snapped as fills
// snap them.
QRect innerPixels(const QRectF& device)
{
    const QRectF r = snapped(device);
    const int left = int(std::ceil(r.left())), top = int(std::ceil(r.top()));
    const int right = int(std::floor(r.right())), bottom = int(std::floor(r.bottom()));
    return right > left && bottom > top ? QRect(left, top, right - left, bottom - top) : QRect();
}

QRect touchedPixels(const QRectF& device)
{
    const QRectF r = snapped(device);
    const int left = int(std::floor(r.left())), top = int(std::floor(r.top()));
    const int right = int(std::ceil(r.right())), bottom = int(std::ceil(r.bottom()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// A layer's place in the y-up painter of its superlayer: what both the walk for covers and the
// painting work out first.
struct Placement {
    QRectF bounds;
    QTransform local;
    double opacity = 0;
};

Placement placement(const Layer& layer, double time, double parentOpacity)
{
    Placement p;
    p.opacity = parentOpacity * valueAt<double>(layer, LayerKey::Opacity, time);
    p.bounds = valueAt<QRectF>(layer, LayerKey::Bounds, time);
    const QPointF position = valueAt<QPointF>(layer, LayerKey::Position, time);
    const QPointF anchor = layer.anchorPoint();
    const QPointF anchorInBounds(p.bounds.x() + anchor.x() * p.bounds.width(),
                                 p.bounds.y() + anchor.y() * p.bounds.height());
    if (layer.transform().isIdentity()) {
        p.local = QTransform::fromTranslate(position.x() - anchorInBounds.x(), position.y() - anchorInBounds.y());
        return p;
    }
    p.local.translate(position.x(), position.y());
    p.local = layer.transform() * p.local;
    p.local.translate(-anchorInBounds.x(), -anchorInBounds.y());
    return p;
}

// Whether the layer's background is filled, as renderLayer decides it.
bool fillsBackground(const Layer& layer, const QRectF& bounds, const QColor& background, double time)
{
    return background.isValid() && background.alpha() > 0 && !coveredByOpaqueSublayer(layer, bounds, time);
}

// Walks the tree in the order renderLayer paints it, numbering the layers it would paint and
// noting the whole target pixels each fills opaquely: an opaque background at full opacity,
// under no clip or transform that the walk cannot follow. (A layer that only promises to be
// opaque is not taken at its word here.)
void collectCovers(const Layer& layer, const QTransform& parent, double parentOpacity, const QRectF& clip, bool settled,
                   double time, int& order, std::vector<LayerCompositor::Cover>& covers, bool& glided)
{
    if (layer.isHidden())
        return;
    const bool gliding = glides(layer, time);
    glided = glided || gliding;
    const double opacity = parentOpacity * valueAt<double>(layer, LayerKey::Opacity, time);
    if (opacity <= 0)
        return;
    const int mine = order++;
    const QColor background = valueAt<QColor>(layer, LayerKey::BackgroundColor, time);
    if (layer.sublayers().empty() && background.alpha() != 255)
        return; // most layers (words) end here, cheaply
    const Placement p = placement(layer, time, parentOpacity);
    const QTransform device = p.local * parent;
    settled = settled && !gliding;
    // Only clips to axis-aligned rectangles are followed; under any other, nothing is a cover,
    // but the layers below are still numbered.
    QRectF inner = clip;
    const bool aligned = device.type() <= QTransform::TxScale;
    const double radius = valueAt<double>(layer, LayerKey::CornerRadius, time);
    if (!inner.isEmpty() && layer.masksToBounds())
        inner = aligned ? inner & device.mapRect(solidPart(p.bounds, radius)).normalized() : QRectF();
    if (!inner.isEmpty() && layer.mask()) {
        const QRectF maskRect = solidPart(layer.mask()->frame(), layer.mask()->cornerRadius());
        inner = aligned ? inner & device.mapRect(maskRect).normalized() : QRectF();
    }
    if (!inner.isEmpty() && aligned && p.opacity >= 1) {
        if (background.alpha() == 255 && fillsBackground(layer, p.bounds, background, time)) {
            const QRect pixels = innerPixels(device.mapRect(solidPart(p.bounds, radius)).normalized() & inner);
            if (!pixels.isEmpty())
                covers.push_back({pixels, mine, settled});
        }
    }
    for (const LayerPtr& sub : layer.sublayers())
        collectCovers(*sub, device, p.opacity, inner, settled, time, order, covers, glided);
}

// The painter's transform for a target with its origin at the bottom left and y up.
QTransform yUp(const QSizeF& targetSize)
{
    QTransform t;
    t.translate(0, targetSize.height());
    t.scale(1, -1);
    return t;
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
template <class Draw> bool inRowBands(QPainter& painter, const QRectF& device, bool clip, Draw&& draw)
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

// The smallest rectangle outside which every pixel of an image is see-through (zero, when
// premultiplied); the whole image for other formats.
QRect visiblePart(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return image.rect();
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint*>(image.constScanLine(y));
        const auto* end = row + image.width();
        const auto* first = std::find_if(row, end, [](uint p) { return p != 0; });
        if (first == end)
            continue;
        const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first),
                                       [](uint p) { return p != 0; });
        left = std::min(left, int(first - row));
        right = std::max(right, int(last.base() - row) - 1);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Sets the painter to unsmoothed device pixels and back: far cheaper than saving and restoring
// its whole state, which a blit at whole pixels needs nothing else of.
class DevicePixels {
public:
    explicit DevicePixels(QPainter& painter)
        : m_painter(painter), m_transform(painter.transform()), m_hints(painter.renderHints())
    {
        painter.resetTransform();
        if (m_hints & kSmoothing)
            painter.setRenderHints(kSmoothing, false);
    }
    ~DevicePixels()
    {
        if (m_hints & kSmoothing)
            m_painter.setRenderHints(m_hints & kSmoothing, true);
        m_painter.setTransform(m_transform);
    }
    DevicePixels(const DevicePixels&) = delete;
    DevicePixels& operator=(const DevicePixels&) = delete;

private:
    static constexpr QPainter::RenderHints kSmoothing{QPainter::Antialiasing | QPainter::SmoothPixmapTransform};
    QPainter& m_painter;
    const QTransform m_transform;
    const QPainter::RenderHints m_hints;
};

} // namespace

void LayerCompositor::render(QPainter& painter, Layer& root, const QSizeF& targetSize, double time)
{
    root.layoutIfNeeded();
    root.displayTreeIfNeeded();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter.transform();
    painter.translate(0, targetSize.height());
    painter.scale(1, -1);
    m_target = QRect();
    if (base.type() <= QTransform::TxScale && coversHold(painter)) {
        const QRectF target = base.mapRect(QRectF(QPointF(0, 0), targetSize)).normalized();
        m_target = innerPixels(target);
        walkCovers(root, painter.transform(), target, time);
    } else {
        m_covers.clear();
        m_walk = {};
    }
    m_next = 0;
    renderLayer(painter, root, time, 1.0);
    painter.restore();
}

void LayerCompositor::walkCovers(const Layer& root, const QTransform& device, const QRectF& clip, double time)
{
    // The covers of the last walk hold while no layer has changed since and no glide was running
    // then, at that time or later; the overlays' are asked for by the picture beneath them just
    // before they are painted.
    if (m_walk.root == &root && !m_walk.glided && m_walk.changes == Layer::changeCount() && time >= m_walk.time &&
        m_walk.device == device && m_walk.clip == clip)
        return;
    m_covers.clear();
    m_walk = {&root, device, clip, time, Layer::changeCount(), false};
    int order = 0;
    collectCovers(root, device, 1.0, clip, true, time, order, m_covers, m_walk.glided);
}

bool LayerCompositor::coversHold(const QPainter& painter)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    return ratio == std::floor(ratio);
}

bool LayerCompositor::worthCuttingAround(const QRect& cover)
{
    constexpr int kNarrowest = 64;
    return cover.width() >= kNarrowest && cover.height() >= kNarrowest / 4;
}

std::vector<QRect> LayerCompositor::opaqueRects(Layer& root, const QSizeF& targetSize, double time)
{
    root.layoutIfNeeded();
    walkCovers(root, yUp(targetSize), QRectF(QPointF(0, 0), targetSize), time);
    std::vector<QRect> rects;
    for (const Cover& cover : m_covers)
        if (cover.settled)
            rects.push_back(cover.rect);
    return rects;
}

bool LayerCompositor::paintedOverLater(const QRect& pixels) const
{
    if (m_target.isEmpty())
        return false; // a target the walk cannot follow: everything is painted
    if (pixels.isEmpty())
        return true; // nothing of it on the target
    return std::any_of(m_covers.begin(), m_covers.end(),
                       [&](const Cover& c) { return c.order > m_order && c.rect.contains(pixels); });
}

QRect LayerCompositor::rowsShown(QRect pixels) const
{
    bool cut = true;
    while (cut && !pixels.isEmpty()) {
        cut = false;
        for (const Cover& c : m_covers) {
            if (c.order <= m_order || c.rect.left() > pixels.left() || c.rect.right() < pixels.right())
                continue;
            if (c.rect.top() <= pixels.top() && c.rect.bottom() >= pixels.top()) {
                pixels.setTop(c.rect.bottom() + 1);
                cut = true;
            } else if (c.rect.top() <= pixels.bottom() && c.rect.bottom() >= pixels.bottom()) {
                pixels.setBottom(c.rect.top() - 1);
                cut = true;
            }
        }
    }
    return pixels;
}

bool LayerCompositor::paintedOverLater(QPainter& painter, const QRectF& bounds) const
{
    const QTransform& t = painter.transform();
    if (m_covers.empty() || t.type() > QTransform::TxScale)
        return false;
    return paintedOverLater(touchedPixels(t.mapRect(bounds).normalized()) & m_target);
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

// A layer's contents: an upright image of its own size is a plain blit, from a placed copy when
// it is scaled by a hair; anything else is drawn in bands of rows. Returns false when later
// layers paint over all of it, which then is not drawn.
bool LayerCompositor::drawContents(QPainter& painter, const QImage& image, const QRectF& bounds, bool flipped)
{
    const QTransform& t = painter.transform();
    if (t.type() <= QTransform::TxScale) {
        const QRectF device = t.mapRect(bounds).normalized();
        const bool unscaled =
            std::abs(device.width() - image.width()) < 1e-6 && std::abs(device.height() - image.height()) < 1e-6;
        if (unscaled && !flipped) {
            // Only the rows and columns that show are blended.
            QRect visible;
            if (const QRect* kept = m_visibleParts.object(image.cacheKey())) {
                visible = *kept;
            } else {
                visible = visiblePart(image);
                m_visibleParts.insert(image.cacheKey(), new QRect(visible));
            }
            const QRectF shown(device.topLeft() + QPointF(visible.topLeft()), QSizeF(visible.size()));
            if (paintedOverLater(touchedPixels(shown) & m_target))
                return false;
            // Qt places an unscaled image between pixels at the nearest whole pixel, smoothing
            // or not; with the hints on it blends through its thread pool, which costs far more.
            DevicePixels pixels(painter);
            painter.drawImage(shown, image, QRectF(visible));
            return true;
        }
        if (paintedOverLater(touchedPixels(device.adjusted(-1, -1, 1, 1)) & m_target))
            return false;
        const bool hairScaled = std::abs(device.width() - image.width()) < kHairScale &&
                                std::abs(device.height() - image.height()) < kHairScale;
        if (hairScaled && !flipped && !image.isNull()) {
            const auto [x, placeX] = placeOf(device.left());
            const auto [y, placeY] = placeOf(device.top());
            const PlacedKey key{image.cacheKey(), placeX, placeY, device.width(), device.height()};
            // The kept copy is read in place: nothing enters the store before it is drawn.
            const Placed* kept = m_placedImages.object(key);
            if (!kept) {
                Placed copy;
                // One pixel spare on each side for the smoothed edges.
                copy.image = TextKit::makeImage(image.size() + QSize(3, 3));
                QPainter p(&copy.image);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                const QRectF target(QPointF(1 + double(placeX) / kPlacesPerPixel, 1 + double(placeY) / kPlacesPerPixel),
                                    device.size());
                if (!inRowBands(p, target, true, [&](const QRectF&) { p.drawImage(target, image); }))
                    p.drawImage(target, image);
                p.end();
                copy.visible = visiblePart(copy.image);
                const qsizetype cost = qsizetype(copy.image.sizeInBytes() / 1024) + 1;
                auto* made = new Placed(std::move(copy));
                // A copy larger than the whole store is not kept (the store deletes it at once).
                if (cost > m_placedImages.maxCost()) {
                    m_oversized.reset(made);
                    kept = made;
                } else {
                    m_placedImages.insert(key, made, cost);
                    kept = made;
                }
            }
            // Only the rows and columns that show are blended.
            const QRect shown = kept->visible.translated(x - 1, y - 1);
            if (paintedOverLater(shown & m_target))
                return false;
            DevicePixels pixels(painter);
            painter.drawImage(shown.topLeft(), kept->image, kept->visible);
            return true;
        }
        // A flipped layer's contents are drawn through its y-up transform; the bands clip it.
        if (!(unscaled && isWhole(device.left()) && isWhole(device.top())) &&
            inRowBands(painter, device, true, [&](const QRectF&) {
                painter.save();
                painter.setTransform(t);
                flipped ? painter.drawImage(bounds, image) : LayerCompositor::drawUpright(painter, image, bounds);
                painter.restore();
            }))
            return true;
    }
    if (!flipped)
        LayerCompositor::drawUpright(painter, image, bounds);
    else
        painter.drawImage(bounds, image);
    return true;
}

void LayerCompositor::fillBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour)
{
    if (radius > 0) {
        painter.fillPath(roundedPath(bounds, radius), colour);
        return;
    }
    const QTransform& t = painter.transform();
    if (t.type() > QTransform::TxScale) {
        painter.fillRect(bounds, colour); // the painter's solid fill, far cheaper than a path
        return;
    }
    const QRectF device = snapped(t.mapRect(bounds).normalized());
    const bool opaque = colour.alpha() == 255 && painter.opacity() >= 1;
    painter.save();
    painter.resetTransform();
    const double inner = std::ceil(device.left()), outer = std::floor(device.right());
    const bool wholeRows = isWhole(device.top()) && isWhole(device.bottom());
    const bool wholeColumns = isWhole(device.left()) && isWhole(device.right());
    if (opaque && wholeRows && wholeColumns) {
        // A plain store that Qt never shares out; rows that later layers paint over are left,
        // and so is a wide block of them inside (the countdown's disc over a band): each part
        // costs a call, so narrower ones are filled under.
        const QRect rows = rowsShown(device.toRect());
        QRegion shown;
        bool cut = false;
        for (const Cover& c : m_covers) {
            if (c.order <= m_order || !worthCuttingAround(c.rect) || !c.rect.intersects(rows))
                continue;
            if (!cut)
                shown = QRegion(rows);
            cut = true;
            shown -= c.rect;
        }
        if (!cut)
            painter.fillRect(rows, colour);
        for (const QRect& part : shown)
            painter.fillRect(part, colour);
    } else if (opaque && wholeRows && outer - inner >= 1) {
        // An opaque bar between pixels (a streamer) on whole rows: copied from a kept picture
        // of it, which blends its two edge columns exactly as the fill would, in one pass.
        const int top = int(device.top());
        const QImage bar = barPicture(colour, device.left() - (inner - 1), int(outer - inner), device.right() - outer,
                                      int(device.height()));
        const QRect rows = rowsShown(QRect(QPoint(int(inner) - 1, top), bar.size()));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (!rows.isEmpty())
            painter.drawImage(rows.topLeft(), bar, rows.translated(1 - int(inner), -top));
    } else {
        // A translucent fill on whole pixels covers each of them whole: the same blend without
        // the rasteriser's smoothing, which costs more than the blend on thin fills.
        if (wholeRows && wholeColumns)
            painter.setRenderHint(QPainter::Antialiasing, false);
        if (!inRowBands(painter, device, false, [&](const QRectF& band) { painter.fillRect(band, colour); }))
            painter.fillRect(device, colour);
    }
    painter.restore();
}

QImage LayerCompositor::barPicture(const QColor& colour, double left, int middle, double right, int height)
{
    // Qt's own coverage of each edge's part of its pixel, over nothing: the colour as the fill
    // blends it there.
    // One image and painter for every bar: starting a painter costs more than the two fills.
    if (!m_edges) {
        m_edges = std::make_unique<Edges>();
        m_edges->image = TextKit::makeImage({2, 1});
        m_edges->painter.begin(&m_edges->image);
        m_edges->painter.setRenderHint(QPainter::Antialiasing);
    }
    m_edges->image.fill(Qt::transparent);
    m_edges->painter.fillRect(QRectF(left, 0, 1 - left, 1), colour);
    m_edges->painter.fillRect(QRectF(1, 0, right, 1), colour);
    const auto* edge = reinterpret_cast<const uint*>(m_edges->image.constScanLine(0));
    const BarKey key{colour.rgba64(), edge[0], middle, edge[1], height};
    if (const QImage* kept = m_bars.object(key))
        return *kept;
    QImage bar = TextKit::makeImage({middle + 2, height});
    bar.fill(qPremultiply(colour.rgba()));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint*>(bar.scanLine(y));
        row[0] = edge[0];
        row[middle + 1] = edge[1];
    }
    // A bar larger than the whole store would only push the others out.
    const qsizetype cost = qsizetype(bar.sizeInBytes() / 1024) + 1;
    if (cost <= m_bars.maxCost())
        m_bars.insert(key, new QImage(bar), cost);
    return bar;
}

bool LayerCompositor::drawRoundedBackground(QPainter& painter, const QRectF& bounds, double radius,
                                            const QColor& colour, bool clipped, const Inlay* inlay)
{
    // A rounded fill is rasterised anew on every frame, and blended through Qt's thread pool
    // when tall: unmoved, unscaled ones are drawn once into a picture, then copied. Whole-pixel
    // moves leave the coverage alone, so the picture is kept per fraction of a pixel.
    const QTransform& t = painter.transform();
    if (t.type() > QTransform::TxScale || std::abs(std::abs(t.m11()) - 1) > 1e-9 ||
        std::abs(std::abs(t.m22()) - 1) > 1e-9)
        return false;
    const QRectF device = t.mapRect(bounds).normalized();
    const double left = std::floor(device.left()) - 1;
    const double top = std::floor(device.top()) - 1;
    BackgroundKey key{colour.rgba64(),      painter.opacity(),  bounds,  radius, clipped,
                      device.left() - left, device.top() - top, t.m11(), t.m22()};
    // A sibling image at whole pixels wholly inside the picture goes into it: one copy instead
    // of two. Over the opaque background both ways give the same pixels; over its smoothed edge
    // blending in another order may differ by one level.
    if (inlay) {
        const QRectF at = inlay->device.translated(-left, -top);
        const QRectF pictureRect(0, 0, std::ceil(device.width()) + 3, std::ceil(device.height()) + 3);
        if (isWhole(at.left()) && isWhole(at.top()) && std::abs(at.width() - inlay->image->width()) < 1e-6 &&
            std::abs(at.height() - inlay->image->height()) < 1e-6 && pictureRect.contains(at)) {
            key.inlay = inlay->image->cacheKey();
            key.inlayAt = QPoint(int(std::round(at.left())), int(std::round(at.top())));
        }
    }
    m_inlaid = key.inlay != 0;
    QImage picture;
    if (const QImage* kept = m_backgrounds.object(key)) {
        picture = *kept;
    } else {
        picture = TextKit::makeImage(QSize(int(std::ceil(device.width())) + 3, int(std::ceil(device.height())) + 3));
        const qsizetype cost = picture.sizeInBytes() / 1024 + 1;
        if (cost > m_backgrounds.maxCost()) {
            m_inlaid = false;
            return false;
        }
        QPainter p(&picture);
        p.setRenderHints(painter.renderHints());
        p.setOpacity(painter.opacity());
        p.setTransform(t * QTransform::fromTranslate(-left, -top));
        if (clipped)
            p.setClipPath(roundedPath(bounds, radius));
        p.fillPath(roundedPath(bounds, radius), colour);
        if (m_inlaid) {
            // As the sibling is drawn: outside this layer's clip, at whole pixels, unsmoothed.
            p.setClipping(false);
            p.resetTransform();
            p.setOpacity(1);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(key.inlayAt, *inlay->image);
        }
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

void LayerCompositor::renderLayer(QPainter& painter, Layer& layer, double time, double parentOpacity,
                                  const Inlay* inlay)
{
    m_inlaid = false;
    if (layer.isHidden())
        return;
    const Placement p = placement(layer, time, parentOpacity);
    const double opacity = p.opacity;
    if (opacity <= 0)
        return;
    const QRectF& bounds = p.bounds;
    const int order = m_next++;
    m_order = order;

    // A layer with no clip, border or drawing of its own changes nothing of the painter but its
    // transform and opacity, which are set back by hand: saving the whole state costs more.
    const bool plain = !layer.painter() && !layer.mask() && !layer.masksToBounds() && layer.borderWidth() <= 0 &&
                       !layer.animation(LayerKey::BorderWidth);
    const QTransform parentTransform = plain ? painter.transform() : QTransform();
    const double painterOpacity = painter.opacity();
    if (!plain)
        painter.save();
    painter.setTransform(p.local, true);
    painter.setOpacity(opacity);

    const double radius = valueAt<double>(layer, LayerKey::CornerRadius, time);
    const QColor background = valueAt<QColor>(layer, LayerKey::BackgroundColor, time);
    const bool fill = fillsBackground(layer, bounds, background, time) && !paintedOverLater(painter, bounds);
    // A rounded background is drawn before its own clip is set: the kept picture has it.
    const bool roundedDrawn = fill && radius > 0 && !layer.mask() &&
                              drawRoundedBackground(painter, bounds, radius, background, layer.masksToBounds(), inlay);
    const bool inlaid = roundedDrawn && m_inlaid;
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
        drawContents(painter, contents, bounds, layer.isGeometryFlipped());
    if (layer.painter())
        layer.painter()(painter, layer);

    const auto& subs = layer.sublayers();
    for (std::size_t k = 0; k < subs.size(); ++k) {
        Inlay next;
        const bool offered = k + 1 < subs.size() && inlayAfter(painter, *subs[k], *subs[k + 1], time, opacity, next);
        renderLayer(painter, *subs[k], time, opacity, offered ? &next : nullptr);
        if (offered && m_inlaid) {
            ++m_next; // the sibling, copied in already
            ++k;
        }
    }
    // The border comes after the whole subtree: only what is painted after that hides it.
    m_order = m_next - 1;

    if (borderWidth > 0 && !paintedOverLater(painter, bounds)) {
        const QColor border = valueAt<QColor>(layer, LayerKey::BorderColor, time);
        const double inset = borderWidth / 2;
        QPen pen(border, borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setOpacity(opacity);
        painter.drawPath(roundedPath(bounds.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
    }
    if (plain) {
        painter.setTransform(parentTransform);
        painter.setOpacity(painterOpacity);
    } else {
        painter.restore();
    }
    m_inlaid = inlaid;
}

bool LayerCompositor::inlayAfter(QPainter& painter, const Layer& layer, const Layer& next, double time,
                                 double parentOpacity, Inlay& inlay) const
{
    // The layer: a leaf that is only a rounded background. The next: a leaf that is only an
    // upright image, wholly opaque as painted, not moving.
    if (layer.isHidden() || !layer.sublayers().empty() || !layer.contents().isNull() || layer.painter() ||
        layer.mask() || layer.borderWidth() > 0 || layer.animation(LayerKey::BorderWidth) || layer.cornerRadius() <= 0)
        return false;
    if (next.isHidden() || !next.sublayers().empty() || next.contents().isNull() || next.painter() || next.mask() ||
        next.masksToBounds() || next.borderWidth() > 0 || next.animation(LayerKey::BorderWidth) ||
        next.isGeometryFlipped() || !next.transform().isIdentity() || glides(next, time))
        return false;
    const QColor background = valueAt<QColor>(next, LayerKey::BackgroundColor, time);
    if (background.isValid() && background.alpha() > 0)
        return false;
    const Placement p = placement(next, time, parentOpacity);
    if (p.opacity < 1 || painter.transform().type() > QTransform::TxScale)
        return false;
    inlay.image = &next.contents();
    inlay.device = (p.local * painter.transform()).mapRect(p.bounds).normalized();
    return true;
}

} // namespace zn
