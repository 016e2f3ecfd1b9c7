#pragma once

// A frame source whose picture is red above and blue below (so that flips and fits show), and
// the read-back of an offscreen view as a top-row-first image.

#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zn::test {

inline const QColor kTopColour(255, 0, 0);
inline const QColor kBottomColour(0, 0, 255);

class TwoToneSource final : public ZNVideoFrameSource {
public:
    explicit TwoToneSource(QSize size = {1920, 1080}, bool video = true) : m_size(size), m_video(video) { nextFrame(); }
    bool hasVideoTrack() const override { return m_video; }
    QSize naturalSize() const override { return m_video ? m_size : QSize(); }
    QImage frameForNow() override { return m_withholdFrames ? QImage() : m_frame; }
    // A new picture, as a playing player gives one.
    void nextFrame()
    {
        m_frame = QImage(m_size, QImage::Format_RGB32);
        QPainter painter(&m_frame);
        painter.fillRect(QRect(0, 0, m_size.width(), m_size.height() / 2), kTopColour);
        painter.fillRect(QRect(0, m_size.height() / 2, m_size.width(), m_size.height() - m_size.height() / 2), kBottomColour);
    }
    void setWithholdFrames(bool withhold) { m_withholdFrames = withhold; }

private:
    QSize m_size;
    bool m_video = true;
    bool m_withholdFrames = false;
    QImage m_frame;
};

// Updates and renders the view's scene and reads it back, top row first; null on a refusal.
inline QImage renderAndRead(ZNOpenGLOffscreenView& view)
{
    const QSize size = view.viewportSize().toSize();
    QImage image(size, QImage::Format_ARGB32);
    bool ok = false;
    view.perform([&] {
        view.update();
        view.render();
        ZNError error;
        ok = view.readPixels(image.bits(), image.sizeInBytes(), &error);
        EXPECT_TRUE(ok) << error.message.toStdString();
    });
    // Read-backs deliver the bottom row first.
    return ok ? image.mirrored(false, true) : QImage();
}

} // namespace zn::test
