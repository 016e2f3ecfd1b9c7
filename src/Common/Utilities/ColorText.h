#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace zn {

// Colours kept as text: "#rrggbb" when opaque, "#aarrggbb" (alpha first) otherwise, lower case.
// An invalid colour has no text (a null QString).
QString hexadecimalValueOfAnNSColor(const QColor& colour);

// No "#": transparent. No hexadecimal digits after it: pure red. Seven characters: opaque
// #rrggbb; nine: #aarrggbb; any other length: opaque black.
QColor colorFromHexadecimalValue(QStringView text);

} // namespace zn
