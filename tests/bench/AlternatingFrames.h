#pragma once

#include "VideoWindow/ZNVideoOutput.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace zn::bench {

// A 1080p source that hands out two pictures in turn, so that every frame is new to whoever
// draws or uploads it.
class AlternatingFrames final : public ZNVideoFrameSource {
public:
    static constexpr QSize kFrameSize{1920, 1080};

    AlternatingFrames()
    {
        for (int i = 0; i < 2; ++i) {
            m_frames[i] = QImage(kFrameSize, QImage::Format_RGB32);
            m_frames[i].fill(i ? QColor(200, 40, 40) : QColor(40, 40, 200));
        }
    }
    bool hasVideoTrack() const override { return true; }
    QSize naturalSize() const override { return kFrameSize; }
    QImage frameForNow() override { return m_frames[m_next ^= 1]; }
    const QImage& frame(int i) const { return m_frames[i]; }

private:
    QImage m_frames[2];
    int m_next = 0;
};

} // namespace zn::bench
