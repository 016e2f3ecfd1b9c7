#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <memory>

class QPainter;

namespace zn {

class NNTextBin;

// One styled text laid out into a rectangle of fixed size, measured, placed in a text bin and
// drawn there. Lengths are bitmap pixels; rectangles are y-down from the layout's top-left.
//
// The measured layout and its raster are shared by copies: the bin manager places a copy of
// each item on every pack, so an item handed out in a snapshot never changes its frame or bin.
// An item is used by one thread at a time until it is placed; afterwards only read.
class NNTextItemForBin {
public:
    NNTextItemForBin() = default;
    NNTextItemForBin(ZNStyledText text, QSizeF frameSize);
    NNTextItemForBin(const NNTextItemForBin&) = default;
    NNTextItemForBin& operator=(const NNTextItemForBin&) = default;

    const ZNStyledText& attributedString() const { return m_text; }
    void setAttributedString(const ZNStyledText& text);
    QSizeF frameSize() const { return m_frameSize; }
    void setFrameSize(QSizeF size);
    bool shouldRound() const { return m_shouldRound; }
    void setShouldRound(bool round);

    // Measured on first use; zero for an empty text or a frame with a side not positive.
    QRectF bounds() const;
    QRectF typographicBounds() const;
    QRectF imageBounds() const;
    double area() const;
    double longestEdge() const;
    double shortestEdge() const;

    std::shared_ptr<NNTextBin> bin() const { return m_bin.lock(); }
    void setBin(const std::shared_ptr<NNTextBin>& bin);
    // The frame over the bin's size (min s, max s, min t, max t), kept with the frame and the
    // bin so that a frame's vertices need no bin; zero without a bin.
    const std::array<float, 4>& texCoordRect() const { return m_texCoordRect; }
    // s and t shown at the corners (minX, minY), (minX, maxY), (maxX, minY), (maxX, maxY) of an
    // upright rectangle, the quarter turn undone; a mirrored rectangle swaps the halves.
    const std::array<float, 8>& cornerTexCoords() const { return m_cornerTexCoords; }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    bool isRotated() const { return m_rotated; }
    void setRotated(bool rotated);
    QRectF typographicFrame() const { return m_typographicFrame; }

    // Draws the text with its bounds on frame (turned a quarter turn clockwise when rotated).
    void drawInContext(QPainter& painter) const;
    // The upright text image of bounds' size, premultiplied ARGB; made once and shared by copies.
    const QImage& raster() const;
    // A new image of the text scaled by `scale`, with `margin` transparent pixels on every side;
    // not kept. Safe from any thread once the item is measured.
    QImage rasterAtScale(double scale, int margin) const;
    // Shared by the copies of one measured item: equal as long as they draw the same image.
    std::shared_ptr<const void> layoutIdentity() const;

    QColor foregroundColorOfAttributedString() const;
    QColor outlineColorOfAttributedString() const; // invalid: none
    double outlineWidthOfAttributedString() const;
    double fontSizeOfAttributedString() const;

    // Equal strings and exactly equal frame sizes.
    bool isEqual(const NNTextItemForBin& other) const;
    std::size_t hash() const;
    // Origin floored, size ceiled, each in single precision.
    static QRectF roundedBounds(const QRectF& r);
    // Packing order: area, then longest edge, then shortest edge, all descending.
    static bool packsBefore(const NNTextItemForBin& a, const NNTextItemForBin& b);

private:
    struct Measured;
    const Measured& measured() const;
    static void drawLayout(const Measured& m, QPainter& painter, QPointF origin);
    void forgetMeasurement();
    void updateTypographicFrame();
    void updateTexCoordRect(const NNTextBin* bin);
    void updateCornerTexCoords();

    ZNStyledText m_text;
    QSizeF m_frameSize;
    bool m_shouldRound = true;
    mutable std::shared_ptr<Measured> m_measured;
    std::weak_ptr<NNTextBin> m_bin;
    QRectF m_frame;
    bool m_rotated = false;
    QRectF m_typographicFrame;
    std::array<float, 4> m_texCoordRect{};
    std::array<float, 8> m_cornerTexCoords{};
};

} // namespace zn
