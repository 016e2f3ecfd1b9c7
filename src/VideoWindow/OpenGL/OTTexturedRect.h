#pragma once

#include "VideoWindow/OpenGL/OTVertexFill.h"

#include <QSizeF>

namespace zn {

// A coloured rectangle showing a part of a texture given in texels.
class OTTexturedRect : public OTVertexFill {
public:
    void fillVertices(OTVertex* vertices) const override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    QRectF texCoords() const { return m_texCoords; }
    void setTexCoords(const QRectF& texels) { m_texCoords = texels; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    QSizeF textureSize() const { return m_textureSize; }
    // A side that is not positive gives texture coordinate 0 on its axis.
    void setTextureSize(QSizeF size);

private:
    QRectF m_frame;
    QRectF m_texCoords;
    QColor m_color;
    QSizeF m_textureSize;
    double m_inverseWidth = 0.0;
    double m_inverseHeight = 0.0;
};

} // namespace zn
