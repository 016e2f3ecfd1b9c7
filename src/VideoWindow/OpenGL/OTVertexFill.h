#pragma once

#include <QColor>
#include <QRectF>

namespace zn {

// One vertex of every model: position x, y, z; straight colour r, g, b, a; texture s, t.
struct OTVertex {
    float position[3];
    float color[4];
    float texCoord[2];
};
static_assert(sizeof(OTVertex) == 36, "the models' attribute layout assumes 36-byte vertices");

inline constexpr int kOTVerticesPerRect = 6;

// Writes one rectangle's six vertices straight into a mapped vertex buffer.
class OTVertexFill {
public:
    virtual ~OTVertexFill() = default;
    virtual void fillVertices(OTVertex* vertices) const = 0;

protected:
    // Positions (0, 1, 2) and (3, 4, 5) as two triangles sharing the diagonal (minX, maxY) to
    // (maxX, minY); z 0; one colour (transparent black when invalid); texture untouched.
    static void fillPositionsAndColor(OTVertex* vertices, const QRectF& frame, const QColor& color);
    // The six texture coordinates from the corners, in vertex order.
    static void fillTexCoords(OTVertex* vertices, const float (&st)[6][2]);
};

} // namespace zn
