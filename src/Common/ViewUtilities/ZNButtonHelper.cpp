/*
 * Composes toolbar button pictures from named images in layers: a stretched background, an icon
 * and, for some states, a badge. buttonImageWithIconNamed drives the work: small lookups turn the
 * edge and state into image names, and templateImage colours the icons and badges that need it.
 * Layout is in points; the device pixel ratio only sets how many pixels lie behind them.
 */
#include "Common/ViewUtilities/ZNButtonHelper.h"

#include "Common/ViewUtilities/NNImageUtils.h"
#include "Common/ViewUtilities/ZNImageHelper.h"

#include <QPainter>

#include <cmath>

namespace zn {

namespace {

// The tint of an active icon that has no artwork of its own.
const QColor kActiveTint = QColor::fromRgbF(0.045f, 0.401f, 0.998f, 1.0f);

// Null means the state has no variant of its own to look for. A further state with its own variant
// needs a case here and in badgeName.
const char* variantSuffix(qint32 state)
{
    switch (state) {
    case ZNButtonHelper::ActiveOne:
        return "ActiveOne";
    case ZNButtonHelper::ActiveAll:
        return "ActiveAll";
    case ZNButtonHelper::ActiveMIDI:
        return "ActiveMIDI";
    default:
        return nullptr;
    }
}

const char* badgeName(qint32 state)
{
    switch (state) {
    case ZNButtonHelper::ActiveOne:
        return "ToolbarOverlayOne";
    case ZNButtonHelper::ActiveAll:
        return "ToolbarOverlayAll";
    case ZNButtonHelper::ActiveMIDI:
        return "ToolbarOverlayMIDI";
    default:
        return nullptr;
    }
}

} // namespace

QImage ZNButtonHelper::templateImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return image;
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawImage(QPointF(0, 0), image);
    // This mode keeps the alpha already drawn: clear pixels stay clear and soft edges stay soft.
    // With the default mode the fill would cover the whole rectangle.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter works in points, so a 32-pixel image at ratio 2 is filled as 16 by 16.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(image.size()) / image.devicePixelRatio()), color);
    return tinted;
}

QString ZNButtonHelper::backgroundImageName(qint32 edge, qint32 state)
{
    // LeftEnd with ActiveOne gives "ToolbarLeftActive", as all active states share one background;
    // edge 1 with Inactive gives "ToolbarInactive".
    const char* position = edge == RightEnd ? "Right" : edge == LeftEnd ? "Left" : edge == Single ? "Single" : "";
    return QStringLiteral("Toolbar%1%2")
        .arg(QLatin1String(position), state == Inactive ? QLatin1String("Inactive") : QLatin1String("Active"));
}

QImage ZNButtonHelper::buttonImageWithIconNamed(const QString& iconName, QSizeF size, qint32 edge, qint32 state,
                                                qreal devicePixelRatio)
{
    const QImage background =
        ZNImageHelper::imageFromPatternImage(NNImageNamed(backgroundImageName(edge, state)), size, 5, devicePixelRatio);

    QImage icon = NNImageNamed(iconName);
    bool specialVariant = false;
    if (const char* suffix = variantSuffix(state)) {
        const QImage variant = NNImageNamed(iconName + QLatin1String(suffix));
        if (!variant.isNull()) {
            icon = variant;
            specialVariant = true;
        }
    }
    // States whose own variant was not found also come here, so they look active like the plain
    // state and get their badge further down.
    if (!specialVariant && state != Inactive) {
        const QImage active = NNImageNamed(iconName + QLatin1String("Active"));
        icon = active.isNull() ? templateImage(icon, kActiveTint) : active;
    }

    // Rounding up keeps a fractional size from losing its last pixels: 30.5 points at ratio 1
    // become 31 pixels.
    QImage image(
        QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), size);
    painter.drawImage(bounds, background);
    if (!icon.isNull())
        painter.drawImage(bounds, icon);
    if (const char* badge = badgeName(state); badge && !specialVariant) {
        const QImage overlay = templateImage(NNImageNamed(QLatin1String(badge)), Qt::black);
        if (!overlay.isNull()) {
            // A 20-pixel overlay at ratio 2 is 10 points and is drawn 8 wide; on a button of 32 by
            // 24 points it starts at (24, 16).
            const QSizeF badgeSize = QSizeF(overlay.size()) / overlay.devicePixelRatio() * 0.8;
            painter.drawImage(
                QRectF(QPointF(size.width() - badgeSize.width(), size.height() - badgeSize.height()), badgeSize),
                overlay);
        }
    }
    return image;
}

} // namespace zn
