#pragma once

// Movies whose every picture carries its frame number, and what the video window shows of them.

#include <QBackingStore>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace zn::test {

// Pictures that carry their frame number (burntInFrame below reads it): twelve stripes across the
// picture, the outer two always lit, the ten between the number's bits, lowest first. An lavfi
// source at the rate (an ffmpeg rate: "25", "60000/1001") for the seconds.
inline QString numberedFrames(const QString& rate = QStringLiteral("25"), int seconds = 10)
{
    return QStringLiteral(
               "color=black:s=320x180:r=%1:d=%2,format=yuv420p,geq=lum='if(eq(floor(X*12/W)\\,0)+eq(floor(X*12/W)"
               "\\,11)\\,235\\,if(bitand(N\\,pow(2\\,floor(X*12/W)-1))\\,235\\,16))':cb=128:cr=128")
        .arg(rate)
        .arg(seconds);
}

// The frame number of a picture of numberedFrames; none without a picture.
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

// What the window shows of the view where nothing lies over it: what the view last painted, read
// from its window's backing store. A fresh grab() would draw the new frame on its own; a grab of
// the screen on a real display holds whatever lies over the window (the project window, a dialog,
// another test's windows on a shared display).
inline QImage shownOnScreen(QWidget* view)
{
    QWidget* window = view->window();
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    const QImage& painted = *static_cast<QImage*>(device);
    const QRect at = QRectF(QPointF(view->mapTo(window, QPoint(0, 0))) * painted.devicePixelRatio(),
                            QSizeF(view->size()) * painted.devicePixelRatio())
                         .toAlignedRect();
    return painted.copy(at).convertToFormat(QImage::Format_RGB32);
}

// The frames a timecode label counts from 00:00:00:00, worked out here from the label alone: at
// drop frame, the labels ;00 and ;01 of every minute but each tenth do not exist.
inline std::int64_t labelFrames(const QString& label, int nominal, bool dropFrame)
{
    const QStringList parts = label.split(QRegularExpression(QStringLiteral("[:;.]")));
    if (parts.size() != 4)
        return -1;
    const std::int64_t minutes = parts[0].toLongLong() * 60 + parts[1].toLongLong();
    const std::int64_t frames = (minutes * 60 + parts[2].toLongLong()) * nominal + parts[3].toLongLong();
    return dropFrame ? frames - 2 * (minutes - minutes / 10) : frames;
}

// The picture source of the ten seconds at 25 a second that most tests play.
inline const QString kNumberedFrames = numberedFrames();

// The frame a timecode names, at 25 frames a second.
inline int timecodeFrame(const QString& timecode)
{
    const QStringList parts = timecode.split(u':');
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toInt() * 60 + parts[1].toInt()) * 60 + parts[2].toInt()) * 25 + parts[3].toInt();
}

} // namespace zn::test
