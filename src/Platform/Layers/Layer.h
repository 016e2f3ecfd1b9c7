#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QPainter;

namespace zn {

class Layer;
using LayerPtr = std::shared_ptr<Layer>;
using WeakLayerPtr = std::weak_ptr<Layer>;

// The keys of a layer whose changes may animate.
enum class LayerKey {
    Bounds,
    Position,
    AnchorPoint,
    BackgroundColor,
    BorderColor,
    BorderWidth,
    CornerRadius,
    Opacity,
    Contents,
    Transform,
    FontSize,
    ForegroundColor,
    Count
};
inline constexpr int kLayerKeyCount = int(LayerKey::Count);

// What the last change of a key did: nothing yet, jumped to its value, or started a glide.
enum class LayerChange { None, Jump, Animate };

// A value of an animatable key; held inline so that a glide per tick allocates nothing.
using LayerValue = std::variant<std::monostate, double, QPointF, QRectF, QColor>;

// One running glide of a key from one value to another (linear).
struct LayerAnimation {
    LayerValue from;
    LayerValue to;
    double beginTime = 0; // seconds of the transaction clock
    double duration = 0;
};

// A retained drawing layer: geometry, colours, an image or drawn content, sublayers, a mask.
// Coordinates grow upwards (y up); a layer's frame lies in its superlayer's bounds. Layers are
// shared: a superlayer holds its sublayers, anybody else may hold them too or watch them weakly.
// Changes jump unless an animated LayerTransaction is open and the key is not in the layer's
// null actions. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static LayerPtr create() { return std::make_shared<Layer>(); }

    // --- geometry
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds);
    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position);
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF& anchor);
    // The frame in the superlayer: derived from bounds, position and anchor (transform ignored).
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    const QTransform& transform() const { return m_transform; }
    void setTransform(const QTransform& transform);
    // Content drawn upside down relative to the layer's own axis (e.g. pictures stored top row first).
    bool isGeometryFlipped() const { return m_geometryFlipped; }
    void setGeometryFlipped(bool flipped);

    // --- look
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& colour);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    const QImage& contents() const { return m_contents; }
    void setContents(const QImage& image);
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    // The layer paints every pixel of its bounds opaquely (a picture with its own letterbox), so
    // its superlayer's background beneath it need not be drawn.
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);

    // --- tree
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<LayerPtr>& sublayers() const { return m_sublayers; }
    void addSublayer(const LayerPtr& layer);
    void insertSublayer(const LayerPtr& layer, int index);
    void removeFromSuperlayer();
    void removeAllSublayers();
    // The mask's alpha (its frame, filled, with its corner radius, or its contents) clips this layer.
    const LayerPtr& mask() const { return m_mask; }
    void setMask(LayerPtr mask);

    // --- coordinates
    QPointF convertPointToSuperlayer(const QPointF& point) const;
    QPointF convertPointFromSuperlayer(const QPointF& point) const;
    // Between this layer and another of the same tree (null: the root's superlayer space).
    QPointF convertPoint(const QPointF& point, const Layer* toLayer) const;
    QRectF convertRect(const QRectF& rect, const Layer* toLayer) const;
    QPointF convertPointFrom(const QPointF& point, const Layer* fromLayer) const;
    QRectF convertRectFrom(const QRectF& rect, const Layer* fromLayer) const;
    // Point in this layer's coordinates.
    bool containsPoint(const QPointF& point) const { return m_bounds.contains(point); }
    // The deepest visible layer under a point given in the superlayer's coordinates.
    Layer* hitTest(const QPointF& pointInSuperlayer);

    // --- animation
    // Keys whose implicit animation is off whatever the transaction says.
    void setNullActions(std::initializer_list<LayerKey> keys);
    bool hasNullAction(LayerKey key) const { return m_nullActions[std::size_t(key)]; }
    LayerChange lastChange(LayerKey key) const { return m_lastChange[std::size_t(key)]; }
    void resetChangeRecord();
    const LayerAnimation* animation(LayerKey key) const;
    // Whether the key has a glide, running or over, that is not removed yet.
    bool hasAnimation(LayerKey key) const { return m_animating & (1u << unsigned(key)); }
    bool hasAnimations() const { return m_animating != 0; }
    void removeAllAnimations();
    // The value that is on screen at the given time of the transaction clock.
    LayerValue presentationValue(LayerKey key, double time) const;
    virtual LayerValue modelValue(LayerKey key) const;

    // --- drawing and layout
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void setNeedsDisplayOnBoundsChange(bool on) { m_needsDisplayOnBoundsChange = on; }
    // Redraws the contents through drawInContext when they need it.
    void displayIfNeeded();
    // Redraws the contents of this layer, its mask and the layers under it that need it, passing
    // over the branches where none does.
    void displayTreeIfNeeded();
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays this layer out (layoutSublayers) when it needs it, then its sublayers, passing over
    // the branches where none needs it.
    void layoutIfNeeded();
    // Scale of drawn contents (device pixels per point).
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale);
    // Extra drawing on top of contents, in the layer's own coordinates (y up), each composition.
    using Painter = std::function<void(QPainter&, const Layer&)>;
    void setPainter(Painter painter) { m_painter = std::move(painter); }
    const Painter& painter() const { return m_painter; }
    // Called at layoutIfNeeded when set, in place of (or besides) an override of layoutSublayers.
    void setLayoutHandler(std::function<void(Layer&)> handler) { m_layoutHandler = std::move(handler); }

    // Changes with every change to any layer's look, place, tree or glides: what is worked out
    // from a tree holds while it stays the same (and no glide is running).
    static quint64 changeCount() { return s_changes; }

protected:
    // Draws the layer's content into its cached image: origin at the top left of the bounds, y
    // down, in points. The default draws nothing.
    virtual void drawInContext(QPainter& painter);
    // Whether drawInContext draws anything (otherwise displayIfNeeded leaves contents alone).
    virtual bool drawsContent() const { return false; }
    // Called by displayIfNeeded before it draws: may put kept contents in place (through
    // takeBack) and return true, so that nothing is drawn.
    virtual bool restoreKeptContents() { return false; }
    // The contents shown before the last drawing, and the looks they and the shown ones were
    // drawn from.
    template <class Look> struct KeptContents {
        QImage image;
        std::optional<Look> look;
        std::optional<Look> shown;
    };
    // Before a drawing of `now`: shows the kept contents when they are of that look (true),
    // else keeps the shown ones aside.
    template <class Look> bool takeBack(KeptContents<Look>& kept, Look now)
    {
        if (kept.look && *kept.look == now && !kept.image.isNull()) {
            m_contents.swap(kept.image);
            std::swap(kept.look, kept.shown);
            return true;
        }
        if (!m_contents.isNull()) {
            kept.image = m_contents;
            kept.look = std::move(kept.shown);
        }
        kept.shown = std::move(now);
        return false;
    }
    virtual void layoutSublayers();
    // Records a change of a key from one value to another under the open transaction.
    void willChange(LayerKey key, const LayerValue& from, const LayerValue& to);
    template <class T> void change(LayerKey key, T& member, const T& value)
    {
        if (member == value)
            return;
        willChange(key, member, value);
        member = value;
    }

private:
    // Sets a flag of "this layer or one under it needs something" here and up the tree.
    void markUpwards(bool Layer::*flag);
    // Runs the pass on the sublayers marked with the flag, and marks this layer again when one
    // the pass stepped over is still marked.
    void passMarkedSublayers(bool Layer::*flag, void (Layer::*pass)());
    static void changed() { ++s_changes; }

    QRectF m_bounds;
    QPointF m_position;
    QPointF m_anchorPoint{0.5, 0.5};
    QTransform m_transform;
    bool m_geometryFlipped = false;
    QColor m_backgroundColor; // invalid: none
    QColor m_borderColor{0, 0, 0};
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    double m_opacity = 1;
    bool m_hidden = false;
    bool m_masksToBounds = false;
    bool m_opaque = false;
    QImage m_contents;
    QString m_name;
    Layer* m_superlayer = nullptr;
    std::vector<LayerPtr> m_sublayers;
    LayerPtr m_mask;
    std::array<bool, kLayerKeyCount> m_nullActions{};
    std::array<LayerChange, kLayerKeyCount> m_lastChange{};
    std::array<std::optional<LayerAnimation>, kLayerKeyCount> m_animations;
    // A bit per key with a glide: reading a layer that has none touches none of the above.
    unsigned m_animating = 0;
    bool m_needsDisplay = false;
    bool m_needsDisplayOnBoundsChange = false;
    bool m_needsLayout = false;
    bool m_layoutBelow = false; // this layer or one under it needs layout
    bool m_displayBelow = false; // this layer, its mask or one under it needs display
    double m_contentsScale = 1;
    Painter m_painter;
    std::function<void(Layer&)> m_layoutHandler;
    static inline quint64 s_changes = 0; // main thread only, as layers are
};

} // namespace zn
