#include "VideoWindow/OpenGL/NNTextRect.h"

#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"

namespace zn {

void NNTextRect::fill(OTVertex* v, bool reversed) const
{
    fillPositionsAndColor(v, m_frame, m_color);
    float minS = 0, maxS = 0, minT = 0, maxT = 0;
    bool rotated = false;
    if (m_textItem) {
        rotated = m_textItem->isRotated();
        if (const auto bin = m_textItem->bin()) {
            const QRectF f = m_textItem->frame();
            const QSizeF size = bin->size();
            minS = float(f.left() / size.width());
            maxS = float(f.right() / size.width());
            minT = float(f.top() / size.height());
            maxT = float(f.bottom() / size.height());
        }
    }
    if (!reversed && !rotated)
        fillTexCoords(v, {{minS, minT}, {minS, maxT}, {maxS, minT}, {maxS, minT}, {minS, maxT}, {maxS, maxT}});
    else if (!reversed)
        fillTexCoords(v, {{maxS, minT}, {minS, minT}, {maxS, maxT}, {maxS, maxT}, {minS, minT}, {minS, maxT}});
    else if (!rotated)
        fillTexCoords(v, {{maxS, minT}, {maxS, maxT}, {minS, minT}, {minS, minT}, {maxS, maxT}, {minS, maxT}});
    else
        fillTexCoords(v, {{maxS, maxT}, {minS, maxT}, {maxS, minT}, {maxS, minT}, {minS, maxT}, {minS, minT}});
}

} // namespace zn
