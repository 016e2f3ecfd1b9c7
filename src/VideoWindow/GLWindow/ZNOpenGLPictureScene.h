/*
 * Declares a scene that keeps only what is needed to draw a bare picture: the video renderer, the
 * settings, the size and the flip. Calls that concern cues, such as the document, timing data and
 * timecode, are accepted and dropped, so a caller can drive this scene in the same way as one with
 * cues.
 */
#pragma once

#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"

namespace zn {

// The picture without cues: clears to transparent black and draws the video renderer, fitted
// as the settings say (the floor the scene with cues is measured against).
class ZNOpenGLPictureScene final : public ZNVideoWindowScene {
public:
    void prepare() override;
    void update() override { }
    void render() override;
    void unloadResources() override;
    QSizeF viewportSize() const override { return m_viewportSize; }
    void setViewportSize(QSizeF size) override;
    bool isFlipped() const override { return m_flipped; }
    void setFlipped(bool flipped) override;

    void setZnDocument(Document*, ZNScrollingTextDataProvider*) override { }
    void setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer) override;
    OTVideoRenderer* videoRenderer() const override { return m_videoRenderer.get(); }
    void setSettings(std::shared_ptr<ZNVideoOverlayAppearance> settings) override { m_settings = std::move(settings); }
    void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot>) override { }
    // Only stored for currentTime; which frame is drawn is up to the video renderer.
    void setCurrentTime(double seconds) override { m_currentTime = seconds; }
    double currentTime() const override { return m_currentTime; }
    void setAudioLatency(double) override { }
    void setTimecodeString(const QString&) override { }
    void setStartTime(double) override { }
    void setEndTime(double) override { }
    void setSelectedLineUUIDs(const QStringList&) override { }
    void setTransparentWindowMode(bool transparent) override { m_transparentWindowMode = transparent; }

private:
    std::shared_ptr<OTVideoRenderer> m_videoRenderer;
    // Shared with whoever set it and may be null, in which case the renderer keeps its own values.
    std::shared_ptr<ZNVideoOverlayAppearance> m_settings;
    QSizeF m_viewportSize;
    // Raised by setViewportSize and lowered by render once glViewport has been called.
    bool m_needsViewport = false;
    // Kept here as well as in the renderer, so that a renderer set later gets it too.
    bool m_flipped = false;
    bool m_transparentWindowMode = false;
    double m_currentTime = 0.0;
};

} // namespace zn
