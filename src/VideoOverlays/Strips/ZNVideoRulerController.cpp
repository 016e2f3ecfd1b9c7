/*
 * Paints a footage scale with ticks at feet and half feet, and plugs it into the scrolling strip.
 * The base controller chooses the stretch of time and calls drawBuffer(), which hands its start
 * and the scroll speed to drawRuler(). That gets the first frame and the spacing from rulerMarks()
 * and steps on frame by frame.
 */
#include "VideoOverlays/Strips/ZNVideoRulerController.h"

#include "Models/ZNProjectSetting.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"

#include <QFontDatabase>
#include <QPainter>

#include <cmath>

namespace zn {

namespace {
constexpr double kFramesPerSecond = 24;
constexpr qint64 kFramesPerFoot = 16;
constexpr double kTickWidth = 3;
constexpr double kLabelGap = 8;
} // namespace

ZNRulerMarks rulerMarks(double offsetSeconds, double width, double pps)
{
    ZNRulerMarks m;
    const double timeLength = width / pps;
    const double totalFrames = timeLength * kFramesPerSecond;
    m.frameWidth = width / totalFrames;
    const double offsetFrames = offsetSeconds * kFramesPerSecond;
    // Narrowing to float drops tiny double errors, so an offset of 240.00000000001 frames stays at
    // 240 and is not rounded up to 241.
    m.startFrame = qint64(std::ceil(float(offsetFrames)));
    m.endFrame = m.startFrame + qint64(std::ceil(float(totalFrames)));
    // At 10.02 s and 240 points a second the offset is 240.48 frames, so drawing starts at frame
    // 241, 0.52 × 10 = 5.2 points in.
    m.firstFrameOffset = (double(m.startFrame) - offsetFrames) * m.frameWidth;
    return m;
}

QString rulerFeetName(qint64 frame)
{
    return QString::number(frame / kFramesPerFoot);
}

void drawRuler(QPainter& painter, const QSizeF& size, double offsetSeconds, double pps, bool leftToRight)
{
    const double b = size.width(), h = size.height();
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1));
    // Written as a negation so that a speed that is not a number is refused along with zero, which
    // rulerMarks() would divide by.
    if (!(pps > 0) || b <= 0)
        return;
    const ZNRulerMarks m = rulerMarks(offsetSeconds, b, pps);
    StyledText label;
    label.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    label.font.setPointSizeF(20);
    label.color = Qt::white;
    double x = leftToRight ? m.firstFrameOffset : b - m.firstFrameOffset;
    // The painter runs y down: the ruler's bottom edge (y = 0 up) is at h.
    for (qint64 n = m.startFrame; n <= m.endFrame; ++n) {
        const double tickX = leftToRight ? x : x - kTickWidth;
        // Frame 32 gets a full red tick and the label 2, frame 40 a white tick over the lower
        // half, and the frames between them nothing.
        if (n % kFramesPerFoot == 0) {
            painter.fillRect(QRectF(tickX, 0, kTickWidth, h), Qt::red);
            label.text = rulerFeetName(n);
            const TextKit::LineMetrics lm = TextKit::measureLine(label);
            // The label sits on the earlier side of its tick in both directions: to the left
            // normally, to the right when mirrored.
            const double lx = leftToRight ? x - lm.width - kLabelGap : x + kTickWidth + kLabelGap;
            TextKit::drawLine(painter, label, QPointF(lx, lm.height()));
        } else if (n % (kFramesPerFoot / 2) == 0) {
            painter.fillRect(QRectF(tickX, h / 2, kTickWidth, h / 2), Qt::white);
        }
        x += leftToRight ? m.frameWidth : -m.frameWidth;
    }
}

ZNVideoRulerController::ZNVideoRulerController()
{
    observeGroup(ZNSettingGroup::Ruler, true, [this] {
        forceUpdate();
        layout();
        redraw();
    });
}

ZNVideoStripController::Look ZNVideoRulerController::look() const
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return {};
    // An unset size becomes 0, which gives a strip without height, and the buffer layer then makes
    // no tiles.
    return {double(float(s->videoRulerSize().value_or(0))), double(float(s->videoRulerAltitude().value_or(0))),
            double(float(s->videoRulerTransparency().value_or(0)))};
}

void ZNVideoRulerController::drawBuffer(QPainter& painter, const QSizeF& size, double start, double, bool mirrored)
{
    // The end time is not needed, since the width divided by the scroll speed gives the same
    // stretch.
    drawRuler(painter, size, start, scrollPointsPerSecond(), !mirrored);
}

QWidget* ZNVideoRulerController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    // The closures keep the bare setting pointer, so the setting has to outlive the view.
    auto* view = new ZNCueSettingsView(s);
    view->addFraction(
        QObject::tr("Altitude"), [s] { return s->videoRulerAltitude().value_or(0); },
        [s](double v) { s->setVideoRulerAltitude(v); });
    view->addFraction(
        QObject::tr("Size"), [s] { return s->videoRulerSize().value_or(0); },
        [s](double v) { s->setVideoRulerSize(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoRulerTransparency().value_or(0); },
        [s](double v) { s->setVideoRulerTransparency(v); });
    return view;
}

} // namespace zn
