/*
 * Supplies known pictures going in and readable pixels coming out for tests of the offscreen view,
 * plus a scene that records what its owner does. The source hands frames to a video renderer, a
 * scene draws them, and renderAndRead() runs one update and render inside the view's perform()
 * before it copies the pixels out. SpyScene passes drawing and viewport calls on to a real picture
 * scene and keeps other values in public fields for a test to inspect.
 */
#pragma once

// A frame source whose picture is red above and blue below (so that flips and fits show), and
// the read-back of an offscreen view as a top-row-first image.

#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/GLWindow/ZNOpenGLPictureScene.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QImage>
#include <QOpenGLContext>
#include <QPainter>

#include <gtest/gtest.h>

namespace zn::test {

inline const QColor kTopColour(255, 0, 0);
inline const QColor kBottomColour(0, 0, 255);

// Without video the natural size is empty, but frameForNow() still returns the painted picture
// unless frames are withheld.
class TwoToneSource final : public ZNVideoFrameSource {
public:
    explicit TwoToneSource(QSize size = {1920, 1080}, bool video = true) : m_size(size), m_video(video) { nextFrame(); }
    bool hasVideoTrack() const override { return m_video; }
    QSize naturalSize() const override { return m_video ? m_size : QSize(); }
    QImage frameForNow() override { return m_withholdFrames ? QImage() : m_frame; }
    // A new picture, as a playing player gives one.
    void nextFrame(const QColor& top = kTopColour, const QColor& bottom = kBottomColour)
    {
        // A new QImage has a cache key of its own, and copies handed out earlier keep their
        // pixels.
        m_frame = QImage(m_size, QImage::Format_RGB32);
        QPainter painter(&m_frame);
        painter.fillRect(QRect(0, 0, m_size.width(), m_size.height() / 2), top);
        // The lower part takes the odd row: a height of 5 splits into 2 and 3, so no row stays
        // unpainted.
        painter.fillRect(QRect(0, m_size.height() / 2, m_size.width(), m_size.height() - m_size.height() / 2), bottom);
    }
    void setWithholdFrames(bool withhold) { m_withholdFrames = withhold; }

private:
    QSize m_size;
    bool m_video = true;
    bool m_withholdFrames = false;
    QImage m_frame;
};

// A scene that writes down what its owner hands it and draws the picture alone.
class SpyScene final : public ZNVideoWindowScene {
public:
    explicit SpyScene(QStringList* log = nullptr) : journal(log) { }
    void prepare() override
    {
        log(QStringLiteral("prepare"));
        picture.prepare();
    }
    // Counts the call and does not pass it on to picture.
    void update() override { ++updates; }
    void render() override { picture.render(); }
    void unloadResources() override
    {
        log(QStringLiteral("unload"));
        // Taken before the unload, so a test can tell which context was current at that moment.
        contextAtUnload = QOpenGLContext::currentContext();
        picture.unloadResources();
    }
    QSizeF viewportSize() const override { return picture.viewportSize(); }
    void setViewportSize(QSizeF size) override { picture.setViewportSize(size); }
    bool isFlipped() const override { return picture.isFlipped(); }
    void setFlipped(bool flipped) override { picture.setFlipped(flipped); }
    void setZnDocument(Document* d, ZNScrollingTextDataProvider*) override { document = d; }
    void setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer) override
    {
        picture.setVideoRenderer(std::move(renderer));
    }
    OTVideoRenderer* videoRenderer() const override { return picture.videoRenderer(); }
    void setSettings(std::shared_ptr<ZNVideoOverlayAppearance> s) override
    {
        // The copy has to come before the move, which leaves s empty.
        settings = s;
        picture.setSettings(std::move(s));
    }
    void overlaySettingsDidChange() override { log(QStringLiteral("settings changed")); }
    void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data) override
    {
        syncTimingData = std::move(data);
    }
    void setCurrentTime(double seconds) override { currentTime_ = seconds; }
    double currentTime() const override { return currentTime_; }
    void setAudioLatency(double seconds) override { audioLatency = seconds; }
    void setTimecodeString(const QString& text) override { timecode = text; }
    void setStartTime(double seconds) override { startTime = seconds; }
    void setEndTime(double seconds) override { endTime = seconds; }
    void setSelectedLineUUIDs(const QStringList& uuids) override { selected = uuids; }
    void setShouldShowRebuildingIndicator(bool show) override { rebuildingIndicator = show; }
    void play() override { log(QStringLiteral("play")); }
    void pause() override { log(QStringLiteral("pause")); }
    void triggerMIDIStreamerAtTime(double seconds) override { log(QStringLiteral("midi %1").arg(seconds)); }

    void log(const QString& call)
    {
        // A null journal is allowed and turns the logging off.
        if (journal)
            *journal << call;
    }

    // Not owned: the list must outlive the scene.
    QStringList* journal = nullptr;
    ZNOpenGLPictureScene picture;
    Document* document = nullptr;
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    std::shared_ptr<const ZNSyncTimingSnapshot> syncTimingData;
    double currentTime_ = 0.0;
    double audioLatency = 0.0;
    double startTime = 0.0;
    double endTime = 0.0;
    QString timecode;
    QStringList selected;
    // Starts true, so that a call with false leaves a trace.
    bool rebuildingIndicator = true;
    int updates = 0;
    QOpenGLContext* contextAtUnload = nullptr;
};

// Updates and renders the view's scene and reads it back, top row first; null on a refusal.
inline QImage renderAndRead(ZNOpenGLOffscreenView& view)
{
    // Meant for viewports of whole pixels: toSize() rounds to the nearest integer, so the image
    // has the size of the storage when there is no fraction.
    const QSize size = view.viewportSize().toSize();
    QImage image(size, QImage::Format_ARGB32);
    bool ok = false;
    // The lambda writes to locals by reference and ok is read right afterwards, so the drawing has
    // to finish inside perform().
    view.perform([&] {
        view.update();
        view.render();
        ZNError error;
        // At four bytes a pixel the rows need no padding, so the buffer holds exactly width x
        // height x 4 bytes.
        ok = view.readPixels(image.bits(), image.sizeInBytes(), &error);
        EXPECT_TRUE(ok) << error.message.toStdString();
    });
    // Read-backs deliver the bottom row first.
    return ok ? image.mirrored(false, true) : QImage();
}

} // namespace zn::test
