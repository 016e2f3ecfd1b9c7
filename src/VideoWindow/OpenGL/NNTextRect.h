#pragma once

#include "VideoWindow/OpenGL/OTVertexFill.h"

#include <memory>

namespace zn {

class NNTextItemForBin;

// A coloured rectangle showing one packed text item from its bin's texture: upright, turned
// back from its quarter turn in the bin, or mirrored left to right.
class NNTextRect : public OTVertexFill {
public:
    void fillVertices(OTVertex* vertices) const override { fill(vertices, false); }
    void fillReversedVertices(OTVertex* vertices) const { fill(vertices, true); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    const std::shared_ptr<const NNTextItemForBin>& textItem() const { return m_textItem; }
    void setTextItem(std::shared_ptr<const NNTextItemForBin> item) { m_textItem = std::move(item); }

private:
    void fill(OTVertex* vertices, bool reversed) const;

    std::shared_ptr<const NNTextItemForBin> m_textItem;
    QRectF m_frame;
    QColor m_color;
    float m_rgba[4] = {0, 0, 0, 0}; // m_color's components, read once per frame, not per vertex
};

} // namespace zn
