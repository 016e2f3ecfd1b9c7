/*
 * Stretches a small pattern to a requested size by cutting it into a three-by-three grid and
 * drawing each piece into the matching cell of the target. Each axis of both grids is given by
 * four cut positions, and piece i runs from entry i to entry i + 1.
 */
#include "Common/ViewUtilities/ZNImageHelper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

QImage ZNImageHelper::imageFromPatternImage(const QImage& pattern, QSizeF size, int cornerRadius,
                                            qreal devicePixelRatio)
{
    // At least one pixel each way, since a QImage with a zero side is null and cannot be painted
    // on.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    if (pattern.isNull())
        return image;

    // Source pieces in the pattern's pixels, target pieces in points.
    const qreal s = pattern.devicePixelRatio();
    const qreal W = pattern.width() / s;
    const qreal H = pattern.height() / s;
    // Half the shorter side is the limit, so the cuts never cross: a pattern 8 points wide and
    // high with radius 5 uses 4.
    const qreal r = std::clamp<qreal>(cornerRadius, 0, std::min(W, H) / 2);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal sx[] = {0, r, W - r, W};
    const qreal sy[] = {0, r, H - r, H};
    // With a 20-point pattern, radius 5 and a 100-point target, the middle 10 points stretch to
    // 90.
    const qreal tx[] = {0, r, w - r, w};
    const qreal ty[] = {0, r, h - r, h};

    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF source(sx[column] * s, sy[row] * s, (sx[column + 1] - sx[column]) * s,
                                (sy[row + 1] - sy[row]) * s);
            const QRectF target(tx[column], ty[row], tx[column + 1] - tx[column], ty[row + 1] - ty[row]);
            // The middle is empty when the corners use up the whole pattern, and its target width
            // turns negative when the target is narrower than two corners.
            if (source.isEmpty() || target.width() <= 0 || target.height() <= 0)
                continue;
            painter.drawImage(target, pattern, source);
        }
    }
    return image;
}

} // namespace zn
