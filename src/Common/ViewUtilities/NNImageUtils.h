#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace zn {

// Image file names, named images and resizing.

// Whether the lower-cased name contains "@2x.".
bool isHiDPIImageFilename(const QString& fileName);
// "name@2x.ext" for a low-resolution "name.ext"; a high-resolution name unchanged.
QString getHiDPIImageFilename(const QString& fileName);
// Every "@2x." of a high-resolution name replaced by "." (case-sensitive); else the name.
QString getLowDPIImageFilename(const QString& fileName);

// An image of the point size holding one bitmap of ceil(pixel size), into which image is drawn
// (its device pixel ratio says how pixels map to points); a null image for a null image.
QImage getScaledImageWithPointSizeAndPixelSize(const QImage& image, double pointWidth, double pointHeight,
                                               double pixelWidth, double pixelHeight);
// The image itself when its pixels fit the maximum, else a copy scaled down to fit, keeping
// the aspect ratio.
QImage getResizedImageIfRequired(const QImage& image, double maximumWidth, double maximumHeight);

// An image of the application by name: ":/images/<name>.png" (with "<name>@2x.png" preferred
// when present), unless a provider installed for tests answers first. Null when there is none.
QImage NNImageNamed(const QString& name);
using NNImageProvider = std::function<QImage(const QString& name)>;
void NNSetImageProvider(NNImageProvider provider); // an empty provider restores the resources

} // namespace zn
