#pragma once

// A movie whose every picture carries its frame number, and what is on screen read back: for
// the tests that compare the picture with the timecodes that name it.

#include <QImage>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace zn::test {

// An ffmpeg lavfi source of pictures that carry their frame number (burntInFrame reads it), 10 s at
// 25 a second.
inline const QString kNumberedFrames = QStringLiteral(
    "color=black:s=320x180:r=25:d=10,format=yuv420p,geq=lum='if(eq(floor(X*12/W)\\,0)+eq(floor(X*12/W)\\,11)"
    "\\,235\\,if(bitand(N\\,pow(2\\,floor(X*12/W)-1))\\,235\\,16))':cb=128:cr=128");

// The frame number such a picture carries: twelve stripes across the picture, the outer two always
// lit, the ten between the number's bits, lowest first. None without a picture.
inline std::optional<int> burntInFrame(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const int y = image.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 128) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (left < 0 || right - left < 48)
        return std::nullopt;
    const double stripe = double(right + 1 - left) / 12.0;
    int number = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (qGray(image.pixel(left + int((bit + 1.5) * stripe), y)) > 128)
            number |= 1 << bit;
    return number;
}

// What the window shows, as last painted: a fresh grab() would draw the new frame on its own.
inline QImage shownOnScreen(QWidget* view)
{
    QScreen* screen = view->screen();
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    return screen ? screen->grabWindow(0, at.x(), at.y(), view->width(), view->height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32)
                  : QImage();
}

// The frame a timecode names, at 25 frames a second.
inline int timecodeFrame(const QString& timecode)
{
    const QStringList parts = timecode.split(u':');
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toInt() * 60 + parts[1].toInt()) * 60 + parts[2].toInt()) * 25 + parts[3].toInt();
}

} // namespace zn::test
