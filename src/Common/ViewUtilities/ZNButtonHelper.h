#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

namespace zn {

namespace ZNButtonHelper {

// Where a toolbar button sits in its group; any other value is a middle button.
enum Edge : qint32 { RightEnd = 0, LeftEnd = 2, Single = 3 };
// 0 inactive, 1 active; 2, 3 and 4 are active with the "one", "all" and MIDI variants.
enum State : qint32 { Inactive = 0, Active = 1, ActiveOne = 2, ActiveAll = 3, ActiveMIDI = 4 };

// The image, then the colour laid over it where the image is opaque (a tint).
QImage templateImage(const QImage& image, const QColor& color);

// The name of the background pattern for an edge and a state.
QString backgroundImageName(qint32 edge, qint32 state);

// A toolbar button: the background pattern stretched as a nine-part image (radius 5), the icon
// over it (its "Active" variant, or the icon tinted blue, in an active state; the "ActiveOne",
// "ActiveAll" or "ActiveMIDI" variant as it is for those states), and for those states without
// such a variant a black badge at 0.8 of its size in the bottom-right corner. Images come from
// NNImageNamed.
QImage buttonImageWithIconNamed(const QString& iconName, QSizeF size, qint32 edge, qint32 state,
                                qreal devicePixelRatio = 1.0);

} // namespace ZNButtonHelper

} // namespace zn
