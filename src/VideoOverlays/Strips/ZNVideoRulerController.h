#pragma once

#include "VideoOverlays/Strips/ZNVideoStripController.h"

namespace zn {

// The footage ruler's marks over a stretch: 24 frames a second, 16 a foot.
struct ZNRulerMarks {
    double frameWidth = 0; // points per frame
    qint64 startFrame = 0; // the first frame drawn
    qint64 endFrame = 0;
    double firstFrameOffset = 0; // its distance from the start edge
};
ZNRulerMarks rulerMarks(double offsetSeconds, double width, double pointsPerSecond);
// The label of a frame: whole feet, truncated towards zero.
QString rulerFeetName(qint64 frame);
void drawRuler(QPainter& painter, const QSizeF& size, double offsetSeconds, double pointsPerSecond, bool leftToRight);

// A footage ruler that scrolls with the band.
class ZNVideoRulerController final : public ZNVideoStripController {
public:
    ZNVideoRulerController();
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

protected:
    Look look() const override;
    void drawBuffer(QPainter& painter, const QSizeF& size, double start, double end, bool mirrored) override;
};

} // namespace zn
