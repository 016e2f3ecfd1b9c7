/*
 * Holds a strip's picture as tiles and does the arithmetic for when it is stale and where it sits.
 * redraw() paints through the drawer callback, and layoutSublayers() calls it once the bounds
 * differ from the size last drawn, so a pure move costs no painting. The free functions work on
 * plain values, with times in seconds and lengths in points.
 */
#include "VideoOverlays/Strips/ZNStripBufferLayer.h"

#include "Platform/Layers/LayerTransaction.h"

#include <QPainter>

#include <cmath>

namespace zn {

ZNStripBufferLayer::ZNStripBufferLayer()
{
    setAnchorPoint({0, 0});
}

void ZNStripBufferLayer::redraw()
{
    auto tx = LayerTransaction::disabled();
    removeAllSublayers();
    // Recorded before the early return, so an empty layer is not tried again on each layout.
    m_drawnSize = bounds().size();
    ++m_drawCount;
    const QSizeF size = m_drawnSize;
    if (!m_drawer || size.width() < 1 || size.height() < 1)
        return;
    const double scale = contentsScale();
    // A width of 10000 gives tiles of 4096, 4096 and 1808 points.
    for (double x0 = 0; x0 < size.width(); x0 += kMaximumTileWidth) {
        const double w = std::min<double>(kMaximumTileWidth, size.width() - x0);
        QImage image = TextKit::makeImage(QSize(int(std::ceil(w * scale)), int(std::ceil(size.height() * scale))));
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            painter.translate(-x0, 0);
            painter.setClipRect(QRectF(x0, 0, w, size.height()));
            m_drawer(painter, size);
        }
        auto tile = ZNVideoOverlayBaseLayer::create();
        tile->setAnchorPoint({0, 0});
        tile->setFrame(QRectF(x0, 0, w, size.height()));
        tile->setContents(image);
        addSublayer(tile);
    }
}

void ZNStripBufferLayer::layoutSublayers()
{
    if (bounds().size() != m_drawnSize)
        redraw();
}

bool stripBufferNeedsRedraw(std::optional<double> bufferStart, std::optional<double> bufferEnd, double windowStart,
                            double windowEnd)
{
    return !bufferEnd || windowEnd >= *bufferEnd || (bufferStart && *bufferStart >= windowStart);
}

QRectF stripBufferFrame(double windowStart, double bufferStart, double bufferEnd, double pps, double stripWidth,
                        double stripHeight, bool mirrored)
{
    const double d = std::round((windowStart - bufferStart) * pps);
    const double bw = std::round((bufferEnd - bufferStart) * pps);
    // With a window from 12 s, a buffer of 10 to 23 s, 100 points a second and a strip of 800: d
    // is 200 and bw 1300, so x is -200, or -300 when mirrored.
    const double x = mirrored ? d - (bw - stripWidth) : -d;
    return {x, 0, bw, stripHeight};
}

QRectF stripFrame(const QRectF& b, double size, double altitude)
{
    const double h = b.height();
    return {0, h - h * size - h * altitude, b.width(), h * size};
}

} // namespace zn
