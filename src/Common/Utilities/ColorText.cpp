#include "Common/Utilities/ColorText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zn {

namespace {

// Just under 256, so that 1.0 maps to 255 and each of the 256 steps is equally wide.
constexpr double kComponentScale = 255.99998474121094;

// QColor keeps a component as the nearest of 65536 steps, so 0.5 comes back as 32768/65535,
// a hair above 0.5, and would write 0x80 where 0.5 itself writes 0x7f. Taking the lowest
// fraction that the stored step stands for gives the byte of a fraction such as 0.5 or 0.25,
// and still the same byte for colours made from bytes (k * 257 steps).
int componentByte(quint16 stored)
{
    const double lowest = std::max(0.0, (double(stored) - 0.5) / 65535.0);
    return static_cast<int>(std::trunc(lowest * kComponentScale));
}

int hexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QString hexadecimalValueOfAnNSColor(const QColor& colour)
{
    if (!colour.isValid())
        return {};
    const QRgba64 rgb = colour.toRgb().rgba64();
    const int r = componentByte(rgb.red());
    const int g = componentByte(rgb.green());
    const int b = componentByte(rgb.blue());
    if (rgb.isOpaque())
        return QString::asprintf("#%02x%02x%02x", r, g, b);
    return QString::asprintf("#%02x%02x%02x%02x", componentByte(rgb.alpha()), r, g, b);
}

QColor colorFromHexadecimalValue(QStringView text)
{
    if (!text.startsWith(u'#'))
        return QColor(0, 0, 0, 0);
    std::uint32_t v = 0;
    qsizetype digits = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        v = v > 0x0fffffffu ? 0xffffffffu : (v << 4) | std::uint32_t(d); // saturates like the scanner
        ++digits;
    }
    if (digits == 0)
        return QColor(255, 0, 0);
    const int r = int((v >> 16) & 0xff);
    const int g = int((v >> 8) & 0xff);
    const int b = int(v & 0xff);
    if (text.size() == 7)
        return QColor(r, g, b, 255);
    if (text.size() == 9)
        return QColor(r, g, b, int((v >> 24) & 0xff));
    return QColor(0, 0, 0, 255);
}

} // namespace zn
