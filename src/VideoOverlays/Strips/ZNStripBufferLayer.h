#pragma once

#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

#include <functional>
#include <optional>

namespace zn {

// The picture of a strip over a stretch of time, drawn once into tiles of at most
// kMaximumTileWidth points and then only moved.
class ZNStripBufferLayer final : public ZNVideoOverlayBaseLayer {
public:
    static constexpr int kMaximumTileWidth = 4096;
    // Draws the whole buffer (y down, in points) into a painter clipped to one tile.
    using Drawer = std::function<void(QPainter&, const QSizeF& bufferSize)>;

    ZNStripBufferLayer();
    void setDrawer(Drawer drawer) { m_drawer = std::move(drawer); }
    // Redraws the tiles for the layer's present size.
    void redraw();
    int drawCount() const { return m_drawCount; }
    std::size_t tileCount() const { return sublayers().size(); }

    std::optional<double> startTime, endTime; // the stretch the tiles show

protected:
    void layoutSublayers() override;

private:
    Drawer m_drawer;
    QSizeF m_drawnSize;
    int m_drawCount = 0;
};

// When the window has left the buffer (or there is none yet): the end reached its end, or
// the start is at or before its start.
bool stripBufferNeedsRedraw(std::optional<double> bufferStart, std::optional<double> bufferEnd, double windowStart,
                            double windowEnd);
// The buffer's frame in a strip: time grows to the right unless mirrored.
QRectF stripBufferFrame(double windowStart, double bufferStart, double bufferEnd, double pointsPerSecond,
                        double stripWidth, double stripHeight, bool mirrored);
// The strip's frame: size × height high, its top edge altitude × height below the top.
QRectF stripFrame(const QRectF& bounds, double size, double altitude);

} // namespace zn
