/*
 * Pairs a colour with a frame and hands both to the shared fill routine. The setters only change
 * the stored values, so a change reaches a vertex buffer at the next fillVertices.
 */
#pragma once

#include "VideoWindow/OpenGL/OTVertexFill.h"

#include <QVector4D>

namespace zn {

// A rectangle of one flat colour; leaves the texture coordinates the buffer holds.
class OTColoredRect : public OTVertexFill {
public:
    // Leaves the colour invalid and the frame empty, which fills as six transparent black vertices
    // at the origin.
    OTColoredRect() = default;
    OTColoredRect(const QColor& color, const QRectF& frame) : m_color(color), m_frame(frame) { }
    static OTColoredRect coloredRectWithColor(const QColor& color, const QRectF& frame) { return {color, frame}; }

    void fillVertices(OTVertex* vertices) const override { fillPositionsAndColor(vertices, m_frame, m_color); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    QVector4D colorInVec4() const;
    void setColorInVec4(const QVector4D& rgba);

private:
    QColor m_color;
    QRectF m_frame;
};

} // namespace zn
