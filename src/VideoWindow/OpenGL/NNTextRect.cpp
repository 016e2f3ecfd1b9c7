#include "VideoWindow/OpenGL/NNTextRect.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include <algorithm>
#include <initializer_list>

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
    // Corners in vertex order: (minX, minY), (minX, maxY), (maxX, minY) twice, (minX, maxY), (maxX, maxY).
    float s[6], t[6];
    const auto set = [&s, &t](std::initializer_list<float> ss, std::initializer_list<float> ts) {
        std::copy(ss.begin(), ss.end(), s);
        std::copy(ts.begin(), ts.end(), t);
    };
    if (!reversed && !rotated)
        set({minS, minS, maxS, maxS, minS, maxS}, {minT, maxT, minT, minT, maxT, maxT});
    else if (!reversed)
        set({maxS, minS, maxS, maxS, minS, minS}, {minT, minT, maxT, maxT, minT, maxT});
    else if (!rotated)
        set({maxS, maxS, minS, minS, maxS, minS}, {minT, maxT, minT, minT, maxT, maxT});
    else
        set({maxS, minS, maxS, maxS, minS, minS}, {maxT, maxT, minT, minT, maxT, minT});
    const float minX = float(m_frame.left()), maxX = float(m_frame.right());
    const float minY = float(m_frame.top()), maxY = float(m_frame.bottom());
    const float x[6] = {minX, minX, maxX, maxX, minX, maxX};
    const float y[6] = {minY, maxY, minY, minY, maxY, maxY};
    for (int i = 0; i < kOTVerticesPerRect; ++i) {
        const OTVertex vertex{{x[i], y[i], 0.0f}, {m_rgba[0], m_rgba[1], m_rgba[2], m_rgba[3]}, {s[i], t[i]}};
        v[i] = vertex;
    }
}

} // namespace zn
