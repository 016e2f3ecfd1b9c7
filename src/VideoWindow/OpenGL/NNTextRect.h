#pragma once

#include "VideoWindow/OpenGL/OTVertexFill.h"

#include <memory>

namespace zn {

class NNTextItemForBin;

// A coloured rectangle showing one packed text item from its bin's texture: upright, turned
// back from its quarter turn in the bin, or mirrored left to right.
class NNTextRect final : public OTVertexFill {
public:
    void fillVertices(OTVertex* vertices) const override { fill(vertices, false); }
    void fillReversedVertices(OTVertex* vertices) const { fill(vertices, true); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    const std::shared_ptr<const NNTextItemForBin>& textItem() const { return m_textItem; }
    void setTextItem(std::shared_ptr<const NNTextItemForBin> item) { m_textItem = std::move(item); }

private:
    void fill(OTVertex* vertices, bool reversed) const;

    std::shared_ptr<const NNTextItemForBin> m_textItem;
    QRectF m_frame;
    QColor m_color;
    // What the vertices are made of, in single precision when set: thousands of rectangles are
    // written a frame, each as a few wide stores.
    alignas(16) float m_xy[4] = {0, 0, 0, 0}; // minX, minY, maxX, maxY
    alignas(16) float m_rgba[4] = {0, 0, 0, 0};
};

} // namespace zn
