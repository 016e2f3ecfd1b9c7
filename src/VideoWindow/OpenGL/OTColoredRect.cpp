/*
 * Converts the rectangle's colour to and from four floats in r, g, b, a order; an invalid colour
 * reads as all zeros.
 */
#include "VideoWindow/OpenGL/OTColoredRect.h"

namespace zn {

QVector4D OTColoredRect::colorInVec4() const
{
    if (!m_color.isValid())
        return {};
    const QColor c = m_color.toRgb();
    return QVector4D(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

void OTColoredRect::setColorInVec4(const QVector4D& rgba)
{
    m_color = QColor::fromRgbF(rgba.x(), rgba.y(), rgba.z(), rgba.w());
}

} // namespace zn
