#pragma once

#include "Platform/Layers/Layer.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSizeF>

#include <memory>
#include <vector>

class QPainter;

namespace zn {

// Paints a layer tree with QPainter. The root's superlayer space is the target with its origin
// at the bottom left and y up; the painter is flipped once here. Keys that glide are painted at
// their value for the given time of the transaction clock. Lays out and redraws layers that
// need it first.
class LayerCompositor {
public:
    void render(QPainter& painter, Layer& root, const QSizeF& targetSize, double time);
    QImage renderImage(Layer& root, const QSize& size, double time, const QColor& background = Qt::transparent);
    // Draws an image (top row first) upright into a rectangle of the y-up painter.
    static void drawUpright(QPainter& painter, const QImage& image, const QRectF& rect);
    // The whole target pixels (y down) the tree paints opaquely at this time, from layers whose
    // place and look no glide is changing: what lies beneath them need not be drawn, even when
    // the tree is painted a moment later (by this compositor, which then need not work them out
    // again).
    std::vector<QRect> opaqueRects(Layer& root, const QSizeF& targetSize, double time);
    // Whether covers, worked out in the painter's pixels, lie on the device's pixels: not at a
    // fractional scale of the screen, where their edges fall between them.
    static bool coversHold(const QPainter& painter);
    // Whether a cover is wide and tall enough that cutting what lies under it around it costs
    // less than painting under it: each part cut costs a call.
    static bool worthCuttingAround(const QRect& cover);

    // Opaque bars between pixels, by colour, their two edge pixels as blended, and size: a bar
    // that moves by less than a level of its edges keeps its picture.
    struct BarKey {
        QRgba64 colour;
        uint left = 0;
        int middle = 0;
        uint right = 0;
        int height = 0;
        bool operator==(const BarKey&) const = default;
    };

    // Whole target pixels a layer paints opaquely, and its place in the order of painting.
    struct Cover {
        QRect rect;
        int order = 0;
        bool settled = true;
    };

    // Copies of contents placed between pixels, by image, place and size; cost in KiB.
    struct PlacedKey {
        qint64 image = 0;
        int placeX = 0;
        int placeY = 0;
        double width = 0;
        double height = 0;
        bool operator==(const PlacedKey&) const = default;
    };
    // A placed copy and the part of it that is not wholly see-through.
    struct Placed {
        QImage image;
        QRect visible;
    };
    using PlacedImages = QCache<PlacedKey, Placed>;
    // Rounded backgrounds drawn once, by look and fraction of a pixel.
    struct BackgroundKey {
        QRgba64 colour;
        double opacity = 1;
        QRectF bounds;
        double radius = 0;
        bool clipped = false;
        double fractionX = 0;
        double fractionY = 0;
        double scaleX = 1;
        double scaleY = 1;
        qint64 inlay = 0; // an image copied in with it, and where
        QPoint inlayAt;
        bool operator==(const BackgroundKey&) const = default;
    };

private:
    // A sibling's image drawn straight after a rounded background, and its device rectangle.
    struct Inlay {
        const QImage* image = nullptr;
        QRectF device;
    };
    void renderLayer(QPainter& painter, Layer& layer, double time, double parentOpacity, const Inlay* inlay = nullptr);
    // Works out m_covers for a tree painted through `device` within `clip`, unless the last
    // walk's hold.
    void walkCovers(const Layer& root, const QTransform& device, const QRectF& clip, double time);
    bool drawContents(QPainter& painter, const QImage& image, const QRectF& bounds, bool flipped);
    void fillBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour);
    QImage barPicture(const QColor& colour, double left, int middle, double right, int height);
    // Whether `next`, drawn straight after `layer`, may be copied in with its background.
    bool inlayAfter(QPainter& painter, const Layer& layer, const Layer& next, double time, double parentOpacity,
                    Inlay& inlay) const;
    bool drawRoundedBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour,
                               bool clipped, const Inlay* inlay);
    // Whether later layers paint over all of these target pixels.
    bool paintedOverLater(const QRect& pixels) const;
    bool paintedOverLater(QPainter& painter, const QRectF& bounds) const;
    // The pixels less the rows at their top and bottom that later layers paint over whole.
    QRect rowsShown(QRect pixels) const;

    PlacedImages m_placedImages{32 * 1024};
    QCache<BackgroundKey, QImage> m_backgrounds{16 * 1024};
    QCache<BarKey, QImage> m_bars{4 * 1024};
    QCache<qint64, QRect> m_visibleParts{1024}; // by image
    std::unique_ptr<Placed> m_oversized; // the last copy too large to keep
    // Where a bar's two edge pixels are blended, with a painter kept open on it; held apart so
    // that a moved compositor keeps the painter's device.
    struct Edges {
        QImage image;
        QPainter painter;
    };
    std::unique_ptr<Edges> m_edges;

    // Of the frame being painted: the covers, what they were worked out for, and the layer
    // being painted in their order.
    std::vector<Cover> m_covers;
    struct CoverWalk {
        const Layer* root = nullptr;
        QTransform device;
        QRectF clip;
        double time = 0;
        quint64 changes = 0;
        bool glided = false; // a glide was running: they held at that time only
    };
    CoverWalk m_walk;
    int m_order = 0;
    int m_next = 0;
    QRect m_target;
    bool m_inlaid = false; // the last inlay offered went into the background's picture
};

inline size_t qHash(const LayerCompositor::PlacedKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.image, key.placeX, key.placeY, key.width, key.height);
}

inline size_t qHash(const LayerCompositor::BarKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.colour.toArgb32(), key.left, key.middle, key.right, key.height);
}

inline size_t qHash(const LayerCompositor::BackgroundKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.colour.toArgb32(), key.opacity, key.bounds.width(), key.bounds.height(), key.radius,
                      key.fractionX, key.fractionY, key.inlay, key.inlayAt.x(), key.inlayAt.y());
}

} // namespace zn
