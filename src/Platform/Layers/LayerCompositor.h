#pragma once

#include "Platform/Layers/Layer.h"

#include <QCache>
#include <QImage>
#include <QSizeF>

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

    // Copies of contents placed between pixels, by image, place and size; cost in KiB.
    struct PlacedKey {
        qint64 image = 0;
        int placeX = 0;
        int placeY = 0;
        double width = 0;
        double height = 0;
        bool operator==(const PlacedKey&) const = default;
    };
    using PlacedImages = QCache<PlacedKey, QImage>;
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
        bool operator==(const BackgroundKey&) const = default;
    };

private:
    void renderLayer(QPainter& painter, Layer& layer, double time, double parentOpacity);
    bool drawRoundedBackground(QPainter& painter, const QRectF& bounds, double radius, const QColor& colour,
                               bool clipped);

    PlacedImages m_placedImages {32 * 1024};
    QCache<BackgroundKey, QImage> m_backgrounds {16 * 1024};
};

inline size_t qHash(const LayerCompositor::PlacedKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.image, key.placeX, key.placeY, key.width, key.height);
}

inline size_t qHash(const LayerCompositor::BackgroundKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.colour.toArgb32(), key.opacity, key.bounds.width(), key.bounds.height(), key.radius,
                      key.fractionX, key.fractionY);
}

} // namespace zn
