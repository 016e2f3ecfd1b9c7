#pragma once

#include <QImage>
#include <QSize>

namespace zn {

namespace ZNImageHelper {
// An image of the size drawn as a nine-part image cut from the pattern: corners of the radius
// kept as they are, edges stretched along, the centre stretched both ways.
QImage imageFromPatternImage(const QImage& pattern, QSizeF size, int cornerRadius, qreal devicePixelRatio = 1.0);
} // namespace ZNImageHelper

} // namespace zn
