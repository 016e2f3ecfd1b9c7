#include "VideoWindow/OpenGL/NNTextRect.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"


namespace zn {

void NNTextRect::setColor(const QColor& color)
{
    m_color = color;
    if (!color.isValid()) {
        m_rgba[0] = m_rgba[1] = m_rgba[2] = m_rgba[3] = 0.0f;
        return;
    }
    const QColor c = color.toRgb();
    m_rgba[0] = c.redF();
    m_rgba[1] = c.greenF();
    m_rgba[2] = c.blueF();
    m_rgba[3] = c.alphaF();
}

void NNTextRect::fill(OTVertex* v, bool reversed) const
{
    float minS = 0, maxS = 0, minT = 0, maxT = 0;
    bool rotated = false;
    if (m_textItem) {
        rotated = m_textItem->isRotated();
        const std::array<float, 4>& st = m_textItem->texCoordRect();
        minS = st[0];
        maxS = st[1];
        minT = st[2];
        maxT = st[3];
    }
    // The corners' texture coordinates (s and t of (minX, minY), (minX, maxY), (maxX, minY),
    // (maxX, maxY)) for the four variants; the vertices repeat them in the models' order.
    float c[4][2];
    if (!reversed && !rotated) {
        c[0][0] = minS, c[0][1] = minT, c[1][0] = minS, c[1][1] = maxT;
        c[2][0] = maxS, c[2][1] = minT, c[3][0] = maxS, c[3][1] = maxT;
    } else if (!reversed) {
        c[0][0] = maxS, c[0][1] = minT, c[1][0] = minS, c[1][1] = minT;
        c[2][0] = maxS, c[2][1] = maxT, c[3][0] = minS, c[3][1] = maxT;
    } else if (!rotated) {
        c[0][0] = maxS, c[0][1] = minT, c[1][0] = maxS, c[1][1] = maxT;
        c[2][0] = minS, c[2][1] = minT, c[3][0] = minS, c[3][1] = maxT;
    } else {
        c[0][0] = maxS, c[0][1] = maxT, c[1][0] = minS, c[1][1] = maxT;
        c[2][0] = maxS, c[2][1] = minT, c[3][0] = minS, c[3][1] = minT;
    }
    const float minX = float(m_frame.left()), maxX = float(m_frame.right());
    const float minY = float(m_frame.top()), maxY = float(m_frame.bottom());
    const float r = m_rgba[0], g = m_rgba[1], b = m_rgba[2], a = m_rgba[3];
    const auto put = [r, g, b, a](OTVertex& o, float x, float y, const float (&st)[2]) {
        o.position[0] = x;
        o.position[1] = y;
        o.position[2] = 0.0f;
        o.color[0] = r;
        o.color[1] = g;
        o.color[2] = b;
        o.color[3] = a;
        o.texCoord[0] = st[0];
        o.texCoord[1] = st[1];
    };
    put(v[0], minX, minY, c[0]);
    put(v[1], minX, maxY, c[1]);
    put(v[2], maxX, minY, c[2]);
    put(v[3], maxX, minY, c[2]);
    put(v[4], minX, maxY, c[1]);
    put(v[5], maxX, maxY, c[3]);
}

} // namespace zn
