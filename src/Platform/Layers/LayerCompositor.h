#pragma once

#include "Platform/Layers/Layer.h"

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

private:
    void renderLayer(QPainter& painter, Layer& layer, double time, double parentOpacity);
};

} // namespace zn
