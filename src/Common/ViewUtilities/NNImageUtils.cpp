/*
 * Finds application images by name, converts file names to and from their "@2x." form, and redraws
 * images at a given size. Shrinking to a maximum goes through the general scaling function, which
 * rounds pixel sizes up and records the ratio of pixels to points. A named lookup asks the shared
 * provider first and then the resources, which are registered on the first lookup.
 */
#include "Common/ViewUtilities/NNImageUtils.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Resources of a static library are registered by hand (nothing else references them).
static void initViewUtilitiesResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays outside zn.
    Q_INIT_RESOURCE(ViewUtilities);
}

namespace zn {

namespace {

NNImageProvider& provider()
{
    static NNImageProvider p;
    return p;
}

} // namespace

bool isHiDPIImageFilename(const QString& fileName)
{
    return fileName.toLower().contains(QLatin1String("@2x."));
}

QString getHiDPIImageFilename(const QString& fileName)
{
    if (isHiDPIImageFilename(fileName))
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return fileName + QLatin1String("@2x.");
    const QString base = fileName.left(fileName.size() - suffix.size() - 1);
    return QStringLiteral("%1@2x.%2").arg(base, suffix);
}

QString getLowDPIImageFilename(const QString& fileName)
{
    if (!isHiDPIImageFilename(fileName))
        return fileName;
    QString name = fileName;
    return name.replace(QLatin1String("@2x."), QLatin1String("."), Qt::CaseSensitive);
}

QImage getScaledImageWithPointSizeAndPixelSize(const QImage& image, double pointWidth, double pointHeight,
                                               double pixelWidth, double pixelHeight)
{
    if (image.isNull())
        return {};
    // At least one pixel each way, as a QImage without area is null; 10.2 becomes 11.
    const int width = std::max(1, int(std::ceil(pixelWidth)));
    const int height = std::max(1, int(std::ceil(pixelHeight)));
    QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is changed further and returned.
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), image, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    if (pointWidth > 0)
        scaled.setDevicePixelRatio(pixelWidth / pointWidth);
    else if (pointHeight > 0)
        scaled.setDevicePixelRatio(pixelHeight / pointHeight);
    return scaled;
}

QImage getResizedImageIfRequired(const QImage& image, double maximumWidth, double maximumHeight)
{
    if (image.isNull())
        return image;
    const double w = image.width();
    const double h = image.height();
    // The 1.0 prevents enlarging: 400 x 200 into 100 x 100 gives min(0.25, 0.5, 1.0), hence 100 x
    // 50.
    const double ratio = std::min({maximumWidth / w, maximumHeight / h, 1.0});
    if (ratio >= 1.0)
        return image;
    return getScaledImageWithPointSizeAndPixelSize(image, w * ratio, h * ratio, w * ratio, h * ratio);
}

QImage NNImageNamed(const QString& name)
{
    static const bool registered = (initViewUtilitiesResources(), true);
    Q_UNUSED(registered);
    if (provider()) {
        QImage image = provider()(name);
        if (!image.isNull())
            return image;
    }
    QImage image(QStringLiteral(":/images/%1@2x.png").arg(name));
    if (!image.isNull()) {
        // A 64-pixel bitmap then measures 32 points.
        image.setDevicePixelRatio(2.0);
        return image;
    }
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

void NNSetImageProvider(NNImageProvider p)
{
    provider() = std::move(p);
}

} // namespace zn
