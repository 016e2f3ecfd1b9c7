/*
 * Holds a tree of layers, each with its geometry, colours and an image of its content. A change to
 * an animatable value goes through willChange, which records a glide or a jump, and the new value
 * is then stored at once; presentationValue works out what shows while a glide runs. Requests for
 * layout or drawing mark a layer and its superlayers, and layoutIfNeeded and displayTreeIfNeeded
 * later walk down along those marks. Superlayers share ownership of their sublayers and mask,
 * which point back with a plain pointer that has to be cleared when the tie ends.
 */
#include "Platform/Layers/Layer.h"

#include "Platform/Layers/LayerTransaction.h"
#include "Platform/Layers/TextKit.h"

#include <QPainter>

#include <algorithm>

namespace zn {

namespace {

// Stops at the first see-through pixel. Other formats answer false, since the rows are read as
// 32-bit pixels with alpha. An answer of true lets displayIfNeeded relabel the image as RGB32
// without touching its pixels: both formats are 32 bits wide, and the alpha byte is already the
// 255 that RGB32 expects.
bool isEveryPixelOpaque(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

namespace {

double mix(double a, double b, double f)
{
    return a + (b - a) * f;
}

LayerValue interpolate(const LayerValue& from, const LayerValue& to, double f)
{
    // Values of different kinds have nothing to mix between, so the target shows at once.
    if (from.index() != to.index())
        return to;
    if (auto a = std::get_if<double>(&from))
        return mix(*a, std::get<double>(to), f);
    if (auto a = std::get_if<QPointF>(&from)) {
        const QPointF b = std::get<QPointF>(to);
        return QPointF(mix(a->x(), b.x(), f), mix(a->y(), b.y(), f));
    }
    if (auto a = std::get_if<QRectF>(&from)) {
        const QRectF b = std::get<QRectF>(to);
        return QRectF(mix(a->x(), b.x(), f), mix(a->y(), b.y(), f), mix(a->width(), b.width(), f),
                      mix(a->height(), b.height(), f));
    }
    if (auto a = std::get_if<QColor>(&from)) {
        const QColor b = std::get<QColor>(to);
        // An unset colour has no components to start from or end at, so the change shows as a
        // jump.
        if (!a->isValid() || !b.isValid())
            return to;
        return QColor::fromRgbF(float(mix(a->redF(), b.redF(), f)), float(mix(a->greenF(), b.greenF(), f)),
                                float(mix(a->blueF(), b.blueF(), f)), float(mix(a->alphaF(), b.alphaF(), f)));
    }
    return to;
}

} // namespace

Layer::Layer() = default;

Layer::~Layer()
{
    // Sublayers and the mask may outlive this layer through other references, so their pointers
    // back to it are cleared.
    changed();
    for (auto& sub : m_sublayers)
        sub->m_superlayer = nullptr;
    if (m_mask)
        m_mask->m_superlayer = nullptr;
}

// Must run before the new value is stored: presentationValue falls back on the stored value once
// an earlier glide has ended, and that has to be the old one. A glide from 0 to 100 sent to 200
// when halfway starts again from 50. An empty target gives a jump. The bit in m_animating is kept
// in step with m_animations, so that readers can rule out a glide with one test.
void Layer::willChange(LayerKey key, const LayerValue& from, const LayerValue& to)
{
    changed();
    const auto i = std::size_t(key);
    if (LayerTransaction::animationsEnabled() && !m_nullActions[i] && !std::holds_alternative<std::monostate>(to)) {
        const double now = LayerTransaction::now();
        // A glide that is still running starts from where it is on screen, not from its target.
        const LayerValue start = m_animations[i] ? presentationValue(key, now) : from;
        m_animations[i] = LayerAnimation{start, to, now, LayerTransaction::animationDuration()};
        m_animating |= 1u << i;
        m_lastChange[i] = LayerChange::Animate;
    } else {
        m_animations[i].reset();
        m_animating &= ~(1u << i);
        m_lastChange[i] = LayerChange::Jump;
    }
}

void Layer::setBounds(const QRectF& bounds)
{
    if (bounds == m_bounds)
        return;
    willChange(LayerKey::Bounds, m_bounds, bounds);
    // Compared before m_bounds is overwritten. Moving just the origin, as scrolling does, asks for
    // neither layout nor drawing.
    const bool sizeChanged = bounds.size() != m_bounds.size();
    m_bounds = bounds;
    if (sizeChanged) {
        setNeedsLayout();
        if (m_needsDisplayOnBoundsChange)
            setNeedsDisplay();
    }
}

void Layer::setPosition(const QPointF& position)
{
    change(LayerKey::Position, m_position, position);
}

void Layer::setAnchorPoint(const QPointF& anchor)
{
    change(LayerKey::AnchorPoint, m_anchorPoint, anchor);
}

// Derived from bounds, position and anchor, leaving the transform out. With a size of 20 by 10,
// position (50, 50) and anchor (0.5, 0.5), the frame is at (40, 45).
QRectF Layer::frame() const
{
    const QSizeF size = m_bounds.size();
    return QRectF(m_position.x() - m_anchorPoint.x() * size.width(), m_position.y() - m_anchorPoint.y() * size.height(),
                  size.width(), size.height());
}

// The reverse of frame(): the origin of the bounds is kept, and the position is put where the
// anchor falls in the new frame. Position and bounds may each start a glide.
void Layer::setFrame(const QRectF& frame)
{
    setBounds(QRectF(m_bounds.topLeft(), frame.size()));
    setPosition(QPointF(frame.x() + m_anchorPoint.x() * frame.width(), frame.y() + m_anchorPoint.y() * frame.height()));
}

void Layer::setTransform(const QTransform& transform)
{
    if (transform == m_transform)
        return;
    // Empty values make willChange record a jump, so a transform takes effect without a glide.
    willChange(LayerKey::Transform, {}, {});
    m_transform = transform;
}

void Layer::setGeometryFlipped(bool flipped)
{
    changed();
    m_geometryFlipped = flipped;
}

void Layer::setBackgroundColor(const QColor& colour)
{
    change(LayerKey::BackgroundColor, m_backgroundColor, colour);
}

void Layer::setBorderColor(const QColor& colour)
{
    change(LayerKey::BorderColor, m_borderColor, colour);
}

void Layer::setBorderWidth(double width)
{
    change(LayerKey::BorderWidth, m_borderWidth, width);
}

void Layer::setCornerRadius(double radius)
{
    change(LayerKey::CornerRadius, m_cornerRadius, radius);
}

void Layer::setOpacity(double opacity)
{
    change(LayerKey::Opacity, m_opacity, std::clamp(opacity, 0.0, 1.0));
}

void Layer::setHidden(bool hidden)
{
    changed();
    m_hidden = hidden;
}

void Layer::setContents(const QImage& image)
{
    willChange(LayerKey::Contents, {}, {});
    m_contents = image;
}

void Layer::setMasksToBounds(bool masks)
{
    changed();
    m_masksToBounds = masks;
}

void Layer::setOpaque(bool opaque)
{
    changed();
    m_opaque = opaque;
}

void Layer::addSublayer(const LayerPtr& layer)
{
    insertSublayer(layer, int(m_sublayers.size()));
}

// Also moves a layer that is already in the tree, since it leaves its old superlayer first.
void Layer::insertSublayer(const LayerPtr& layer, int index)
{
    Q_ASSERT(layer && layer.get() != this);
    const LayerPtr keep = layer; // removing it from an old superlayer may drop the last other reference
    keep->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this very list: moving a layer to index
    // 3 in a list of three puts it at 2, the end.
    index = std::clamp(index, 0, int(m_sublayers.size()));
    m_sublayers.insert(m_sublayers.begin() + index, keep);
    keep->m_superlayer = this;
    changed();
    // Marks made while the layer was detached stopped at its own root. They are carried on from
    // here, or the passes from above would not come down to it.
    if (keep->m_layoutBelow)
        markUpwards(&Layer::m_layoutBelow);
    if (keep->m_displayBelow)
        markUpwards(&Layer::m_displayBelow);
}

void Layer::removeFromSuperlayer()
{
    Layer* super = m_superlayer;
    if (!super)
        return;
    changed();
    // Cleared while this layer surely still exists, as letting go of the superlayer's reference
    // below may destroy it.
    m_superlayer = nullptr;
    if (super->m_mask.get() == this) {
        // May destroy this layer too, so nothing of it is touched afterwards.
        super->m_mask.reset();
        return;
    }
    auto& subs = super->m_sublayers;
    auto it = std::find_if(subs.begin(), subs.end(), [this](const LayerPtr& l) { return l.get() == this; });
    if (it != subs.end())
        subs.erase(it); // may destroy this
}

void Layer::removeAllSublayers()
{
    changed();
    // The list is emptied before any sublayer can be destroyed; those without another reference go
    // when the local list does.
    auto subs = std::move(m_sublayers);
    m_sublayers.clear();
    for (auto& sub : subs)
        sub->m_superlayer = nullptr;
}

void Layer::setMask(LayerPtr mask)
{
    // Done first so that setting the same mask again works: removeFromSuperlayer then finds no
    // superlayer and leaves m_mask alone.
    if (m_mask)
        m_mask->m_superlayer = nullptr;
    if (mask)
        mask->removeFromSuperlayer();
    changed();
    m_mask = std::move(mask);
    if (m_mask) {
        m_mask->m_superlayer = this;
        if (m_mask->m_displayBelow)
            markUpwards(&Layer::m_displayBelow);
    }
}

// The transform turns and scales about the anchor point, which lands on m_position. With bounds
// (0, 0, 20, 10), a centred anchor, position (50, 50) and no transform, the point (0, 0) becomes
// (40, 45).
QPointF Layer::convertPointToSuperlayer(const QPointF& point) const
{
    const QPointF anchorInBounds(m_bounds.x() + m_anchorPoint.x() * m_bounds.width(),
                                 m_bounds.y() + m_anchorPoint.y() * m_bounds.height());
    return m_position + m_transform.map(point - anchorInBounds);
}

QPointF Layer::convertPointFromSuperlayer(const QPointF& point) const
{
    const QPointF anchorInBounds(m_bounds.x() + m_anchorPoint.x() * m_bounds.width(),
                                 m_bounds.y() + m_anchorPoint.y() * m_bounds.height());
    // For a transform that cannot be inverted, such as a scale of 0, Qt returns the identity, so
    // the point is mapped as if there were no transform.
    return m_transform.inverted().map(point - m_position) + anchorInBounds;
}

// Works on the stored geometry, not on running glides. Without a target, the result is in the
// space around the root.
QPointF Layer::convertPoint(const QPointF& point, const Layer* toLayer) const
{
    // Up to the root's superlayer space, then down to the target.
    QPointF p = point;
    for (const Layer* l = this; l; l = l->m_superlayer)
        p = l->convertPointToSuperlayer(p);
    if (!toLayer)
        return p;
    // Gathered from the target upwards and walked backwards, because each step down needs the
    // point in the superlayer's space.
    std::vector<const Layer*> chain;
    for (const Layer* l = toLayer; l; l = l->m_superlayer)
        chain.push_back(l);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->convertPointFromSuperlayer(p);
    return p;
}

// Returns the box around all four mapped corners. Turned by 45 degrees, the top left and bottom
// right of a 10 by 10 square end up on one vertical line; the other two corners give the width of
// about 14.1.
QRectF Layer::convertRect(const QRectF& rect, const Layer* toLayer) const
{
    const QPointF a = convertPoint(rect.topLeft(), toLayer);
    const QPointF b = convertPoint(rect.bottomRight(), toLayer);
    const QPointF c = convertPoint(QPointF(rect.left(), rect.bottom()), toLayer);
    const QPointF d = convertPoint(QPointF(rect.right(), rect.top()), toLayer);
    const double x0 = std::min({a.x(), b.x(), c.x(), d.x()}), x1 = std::max({a.x(), b.x(), c.x(), d.x()});
    const double y0 = std::min({a.y(), b.y(), c.y(), d.y()}), y1 = std::max({a.y(), b.y(), c.y(), d.y()});
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QPointF Layer::convertPointFrom(const QPointF& point, const Layer* fromLayer) const
{
    QPointF p = point;
    for (const Layer* l = fromLayer; l; l = l->m_superlayer)
        p = l->convertPointToSuperlayer(p);
    std::vector<const Layer*> chain;
    for (const Layer* l = this; l; l = l->m_superlayer)
        chain.push_back(l);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->convertPointFromSuperlayer(p);
    return p;
}

QRectF Layer::convertRectFrom(const QRectF& rect, const Layer* fromLayer) const
{
    if (!fromLayer)
        return QRectF(convertPointFrom(rect.topLeft(), nullptr), convertPointFrom(rect.bottomRight(), nullptr))
            .normalized();
    return fromLayer->convertRect(rect, this);
}

// Uses stored values, so a layer fading out towards opacity 0 takes no hits from the moment the
// fade begins.
Layer* Layer::hitTest(const QPointF& pointInSuperlayer)
{
    if (m_hidden || m_opacity <= 0)
        return nullptr;
    const QPointF p = convertPointFromSuperlayer(pointInSuperlayer);
    if (m_masksToBounds && !m_bounds.contains(p))
        return nullptr;
    // Later sublayers lie in front and are asked first. One reaching outside these bounds can
    // still be hit, unless masksToBounds has ended the search above.
    for (auto it = m_sublayers.rbegin(); it != m_sublayers.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(p))
            return hit;
    return m_bounds.contains(p) ? this : nullptr;
}

// Replaces the earlier set instead of adding to it. Changes to the listed keys jump even while
// animations are enabled.
void Layer::setNullActions(std::initializer_list<LayerKey> keys)
{
    m_nullActions.fill(false);
    for (LayerKey key : keys)
        m_nullActions[std::size_t(key)] = true;
}

void Layer::resetChangeRecord()
{
    m_lastChange.fill(LayerChange::None);
}

// A glide that has run its time is still returned until it is replaced or removed. The pointer
// leads into this layer, so it must not be kept across a change.
const LayerAnimation* Layer::animation(LayerKey key) const
{
    if (!(m_animating & (1u << unsigned(key))))
        return nullptr;
    const auto& a = m_animations[std::size_t(key)];
    return a ? &*a : nullptr;
}

void Layer::removeAllAnimations()
{
    changed();
    for (auto& a : m_animations)
        a.reset();
    m_animating = 0;
}

LayerValue Layer::modelValue(LayerKey key) const
{
    switch (key) {
    case LayerKey::Bounds:
        return m_bounds;
    case LayerKey::Position:
        return m_position;
    case LayerKey::AnchorPoint:
        return m_anchorPoint;
    case LayerKey::BackgroundColor:
        return m_backgroundColor;
    case LayerKey::BorderColor:
        return m_borderColor;
    case LayerKey::BorderWidth:
        return m_borderWidth;
    case LayerKey::CornerRadius:
        return m_cornerRadius;
    case LayerKey::Opacity:
        return m_opacity;
    default:
        // Keys such as Transform and Contents have no value to mix, matching the empty values
        // given to willChange.
        return {};
    }
}

LayerValue Layer::presentationValue(LayerKey key, double time) const
{
    if (!(m_animating & (1u << unsigned(key))))
        return modelValue(key);
    const auto& a = m_animations[std::size_t(key)];
    // Ruling out a duration of 0 here also keeps the division below sound.
    if (!a || a->duration <= 0 || time >= a->beginTime + a->duration)
        return modelValue(key);
    // A glide from 0 to 1 begun at 10 and lasting 0.25 gives 0.4 at time 10.1. Times before the
    // beginning count as its start.
    const double f = std::clamp((time - a->beginTime) / a->duration, 0.0, 1.0);
    return interpolate(a->from, a->to, f);
}

void Layer::displayIfNeeded()
{
    if (!m_needsDisplay)
        return;
    // Cleared before drawing, so that a request made by the drawing itself is kept for later.
    m_needsDisplay = false;
    // Contents given through setContents stay as they are.
    if (!drawsContent())
        return;
    // Rounded to whole pixels: a width of 10.3 at scale 2 becomes 21.
    const QSize pixels((m_bounds.size() * m_contentsScale).toSize());
    if (pixels.isEmpty()) {
        m_contents = QImage();
        return;
    }
    if (restoreKeptContents())
        return;
    QImage image = TextKit::makeImage(pixels);
    {
        // The painter has to finish before the image is relabelled and moved, hence the inner
        // block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(m_contentsScale, m_contentsScale);
        drawInContext(painter);
    }
    // Contents without a see-through pixel (a band's colour) are then copied onto the target
    // instead of blended.
    if (isEveryPixelOpaque(image))
        image.reinterpretAsFormat(QImage::Format_RGB32);
    m_contents = std::move(image);
}

void Layer::displayTreeIfNeeded()
{
    if (!m_displayBelow)
        return;
    // Cleared first: a layer marked again while drawing is redrawn by the next pass.
    m_displayBelow = false;
    displayIfNeeded();
    // The mask is not among the sublayers, so the pass below would not reach it.
    if (m_mask) {
        m_mask->m_displayBelow = false;
        m_mask->displayIfNeeded();
    }
    passMarkedSublayers(&Layer::m_displayBelow, &Layer::displayTreeIfNeeded);
}

void Layer::setNeedsDisplay()
{
    m_needsDisplay = true;
    markUpwards(&Layer::m_displayBelow);
}

void Layer::setNeedsLayout()
{
    m_needsLayout = true;
    markUpwards(&Layer::m_layoutBelow);
}

// Goes by index and reads the size anew each time, as a handler may change the list and invalidate
// iterators. If A takes itself out of [A, B, C] during its turn, B slides to index 0 while the
// loop goes on to C.
void Layer::passMarkedSublayers(bool Layer::*flag, void (Layer::*pass)())
{
    for (std::size_t i = 0; i < m_sublayers.size(); ++i) {
        if (!((*m_sublayers[i]).*flag))
            continue;
        const LayerPtr sub = m_sublayers[i]; // a handler or a drawing may change the list
        ((*sub).*pass)();
    }
    // A sublayer taken out of the list during the pass moves the next one into its place, which
    // the pass then steps over: it is left to the next pass.
    for (const LayerPtr& sub : m_sublayers) {
        if ((*sub).*flag) {
            // The flag of this layer was cleared before the pass, so without marking it again the
            // next pass would turn back here.
            markUpwards(flag);
            return;
        }
    }
}

void Layer::markUpwards(bool Layer::*flag)
{
    // A marked layer's superlayers are marked already, or their pass is under way and reaches it.
    for (Layer* layer = this; layer && !(layer->*flag); layer = layer->m_superlayer)
        layer->*flag = true;
}

void Layer::layoutIfNeeded()
{
    if (!m_layoutBelow)
        return;
    // Cleared first: a layer marked again during the pass is laid out by the next one.
    m_layoutBelow = false;
    // Runs before the sublayers: one resized by layoutSublayers or the handler gets marked and is
    // laid out in this same pass.
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSublayers();
        if (m_layoutHandler)
            m_layoutHandler(*this);
    }
    passMarkedSublayers(&Layer::m_layoutBelow, &Layer::layoutIfNeeded);
}

void Layer::setContentsScale(double scale)
{
    if (scale <= 0 || scale == m_contentsScale)
        return;
    m_contentsScale = scale;
    setNeedsDisplay();
}

// The base layer draws nothing. The painter comes scaled by m_contentsScale, so drawing is in
// layer units, with (0, 0) at the image's top left whatever the origin of the bounds.
void Layer::drawInContext(QPainter&)
{
}

void Layer::layoutSublayers()
{
}

} // namespace zn
