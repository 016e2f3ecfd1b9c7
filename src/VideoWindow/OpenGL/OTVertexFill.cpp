/*
 * Expands a rectangle into two triangles and writes them vertex by vertex. Positions and texture
 * coordinates are separate passes that share one corner order, so a change to the order in xy must
 * be made in the callers' st tables too.
 */
#include "VideoWindow/OpenGL/OTVertexFill.h"

namespace zn {

// Needs room for six vertices at v, and only writes there, as a buffer mapped for writing must not
// be read.
void OTVertexFill::fillPositionsAndColor(OTVertex* v, const QRectF& frame, const QColor& color)
{
    const float minX = float(frame.left()), maxX = float(frame.right());
    const float minY = float(frame.top()), maxY = float(frame.bottom());
    const float xy[6][2] = {{minX, minY}, {minX, maxY}, {maxX, minY}, {maxX, minY}, {minX, maxY}, {maxX, maxY}};
    float rgba[4] = {0, 0, 0, 0};
    if (color.isValid()) {
        const QColor c = color.toRgb();
        rgba[0] = c.redF();
        rgba[1] = c.greenF();
        rgba[2] = c.blueF();
        rgba[3] = c.alphaF();
    }
    for (int i = 0; i < kOTVerticesPerRect; ++i) {
        v[i].position[0] = xy[i][0];
        v[i].position[1] = xy[i][1];
        v[i].position[2] = 0.0f;
        for (int k = 0; k < 4; ++k)
            v[i].color[k] = rgba[k];
    }
}

void OTVertexFill::fillTexCoords(OTVertex* v, const float (&st)[6][2])
{
    for (int i = 0; i < kOTVerticesPerRect; ++i) {
        v[i].texCoord[0] = st[i][0];
        v[i].texCoord[1] = st[i][1];
    }
}

} // namespace zn
