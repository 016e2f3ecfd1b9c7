/*
 * Paints a level meter by stretching two images one pixel high over the widget: the empty meter
 * across the full width, then the lit one from the left edge up to the level. The setters clamp
 * what they are given and ask for a repaint, so the drawing can count on levels between kFloor and
 * 0. The images are built on first use and shared by the meters.
 */
#include "DialogueRecording/UI/OTAudioMeterView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

constexpr int kImageWidth = 600; // a column per tenth of a decibel

double clampedLevel(double value)
{
    // std::clamp hands a NaN back unchanged, as its comparisons with one are false, so NaN is
    // sorted out first.
    return std::isnan(value) ? OTAudioMeterView::kFloor : std::clamp(value, OTAudioMeterView::kFloor, 0.0);
}

} // namespace

OTAudioMeterView::OTAudioMeterView(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(10);
}

void OTAudioMeterView::setDecibelValue(double value)
{
    m_decibelValue = clampedLevel(value);
    update();
}

void OTAudioMeterView::setPeakValue(double value)
{
    m_peakValue = clampedLevel(value);
    update();
}

QImage OTAudioMeterView::backgroundImage()
{
    static const QImage image = [] {
        QImage bg(kImageWidth, 1, QImage::Format_ARGB32_Premultiplied);
        bg.fill(QColor(0x26, 0x26, 0x26));
        // The tick for -6 dB falls on column 540 and the last, for -54 dB, on column 60; the two
        // ends get none.
        for (int db = 6; db < 60; db += 6) // a tick every 6 dB
            bg.setPixelColor(kImageWidth - db * 10, 0, QColor(0x40, 0x40, 0x40));
        return bg;
    }();
    return image;
}

QImage OTAudioMeterView::meterImage()
{
    static const QImage image = [] {
        QImage lit(kImageWidth, 1, QImage::Format_ARGB32_Premultiplied);
        for (int x = 0; x < kImageWidth; ++x) {
            // Column 480 is exactly -12 dB and the first yellow one; column 570 is -3 dB and the
            // first red one.
            const double db = kFloor + x / 10.0;
            const QColor colour = db < -12.0  ? QColor(0x2e, 0xcc, 0x40)
                                  : db < -3.0 ? QColor(0xff, 0xdc, 0x00)
                                              : QColor(0xff, 0x41, 0x36);
            lit.setPixelColor(x, 0, colour);
        }
        return lit;
    }();
    return image;
}

void OTAudioMeterView::drawInto(QPainter& painter, QSize size) const
{
    const double w = size.width();
    const double h = size.height();
    const QImage background = backgroundImage();
    const QImage meter = meterImage();
    const double iw = meter.width();
    const double ih = meter.height();
    // Maps decibels to the widget's width: -30 dB on a width of 200 lands at 100.
    auto x = [w](double v) { return (v - kFloor) * w / -kFloor; };
    painter.drawImage(QRectF(0, 0, w, h), background);
    // Source and target are cut at the same fraction, so the colour zones keep their place instead
    // of being squeezed into the lit part.
    painter.drawImage(QRectF(0, 0, x(m_decibelValue), h), meter,
                      QRectF(0, 0, (m_decibelValue - kFloor) * iw / -kFloor, ih));
    if (m_peakValue > kFloor) {
        // A peak of 0 dB would give column 600, one past the last.
        const double column = std::min(iw - 1, (m_peakValue - kFloor) * iw / -kFloor);
        painter.drawImage(QRectF(x(m_peakValue) - 1, 0, 3, h), meter, QRectF(column, 0, 1, ih));
    }
    if (m_showDecibel && h > 0) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(1, int(0.6 * h)));
        painter.setFont(font);
        painter.setPen(Qt::green);
        // Cut towards zero: -12.7 reads "-12dB".
        const QString text = QStringLiteral("%1dB").arg(long(std::trunc(m_decibelValue)));
        const QFontMetricsF metrics(font);
        const double tw = metrics.horizontalAdvance(text);
        const double th = metrics.height();
        const double peakX = x(m_peakValue);
        // The read-out stands right of the peak while it fits, else left of it: on a width of 200
        // with a text of 40 it changes sides once the peak passes 144.
        const double left = peakX + 16 + tw <= w ? peakX + 8 : peakX - (16 + tw);
        painter.drawText(QRectF(left, (h - th) / 2, tw, th), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void OTAudioMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawInto(painter, size());
}

} // namespace zn
