/*
 * Fills a rectangle's vertices with normalised texture coordinates, scaling texels by inverses
 * that setTextureSize keeps ready.
 */
#include "VideoWindow/OpenGL/OTTexturedRect.h"

namespace zn {

void OTTexturedRect::setTextureSize(QSizeF size)
{
    m_textureSize = size;
    m_inverseWidth = size.width() > 0 ? 1.0 / size.width() : 0.0;
    m_inverseHeight = size.height() > 0 ? 1.0 / size.height() : 0.0;
}

// With a texture 200 wide, texels 50 to 100 become s 0.25 to 0.5. The coordinate pairs follow the
// corner order of fillPositionsAndColor.
void OTTexturedRect::fillVertices(OTVertex* v) const
{
    fillPositionsAndColor(v, m_frame, m_color);
    const float minS = float(m_texCoords.left() * m_inverseWidth), maxS = float(m_texCoords.right() * m_inverseWidth);
    const float minT = float(m_texCoords.top() * m_inverseHeight), maxT = float(m_texCoords.bottom() * m_inverseHeight);
    fillTexCoords(v, {{minS, minT}, {minS, maxT}, {maxS, minT}, {maxS, minT}, {minS, maxT}, {maxS, maxT}});
}

} // namespace zn
