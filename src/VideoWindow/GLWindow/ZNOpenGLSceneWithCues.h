/*
 * Adapts ZNOpenGLVideoWindowSceneRenderer to the ZNVideoWindowScene interface, so outputs can hold
 * it through the same pointer type as a scene without cues. Each override forwards to the one
 * renderer held by value and keeps no state of its own, so getters report what that renderer
 * holds. Threading and context rules are therefore those of the wrapped renderer.
 */
#pragma once

#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"

namespace zn {

// The picture with every cue over it, as the OpenGL outputs drive it.
class ZNOpenGLSceneWithCues final : public ZNVideoWindowScene {
public:
    // Returns the interface type, so the caller owns the scene without depending on this class;
    // the movie export falls back on it when its scene maker is missing or gives nothing.
    static std::unique_ptr<ZNVideoWindowScene> make() { return std::make_unique<ZNOpenGLSceneWithCues>(); }

    // Gives direct access to the wrapped renderer, which lives only as long as this object.
    ZNOpenGLVideoWindowSceneRenderer& renderer() { return m_scene; }

    void prepare() override { m_scene.prepare(); }
    void update() override { m_scene.update(); }
    void render() override { m_scene.render(); }
    void unloadResources() override { m_scene.unloadResources(); }
    QSizeF viewportSize() const override { return m_scene.viewportSize(); }
    void setViewportSize(QSizeF size) override { m_scene.setViewportSize(size); }
    bool isFlipped() const override { return m_scene.isFlipped(); }
    void setFlipped(bool flipped) override { m_scene.setFlipped(flipped); }

    void setZnDocument(Document* document, ZNScrollingTextDataProvider* textDataProvider) override;
    void setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer) override
    {
        m_scene.setVideoRenderer(std::move(renderer));
    }
    OTVideoRenderer* videoRenderer() const override { return m_scene.videoRenderer(); }
    void setSettings(std::shared_ptr<ZNVideoOverlayAppearance> settings) override
    {
        m_scene.setSettings(std::move(settings));
    }
    // ZNOpenGLPictureScene does not override this call, nor the host clock, film sound, rebuilding
    // indicator, play, pause and MIDI streamer ones. Removing such a forward here would therefore
    // still compile, and the call would no longer reach the renderer.
    void overlaySettingsDidChange() override { m_scene.overlaySettingsDidChange(); }
    void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data) override
    {
        m_scene.setSyncTimingData(std::move(data));
    }
    void setCurrentTime(double seconds) override { m_scene.setCurrentTime(seconds); }
    double currentTime() const override { return m_scene.currentTime(); }
    void setAudioLatency(double seconds) override { m_scene.setAudioLatency(seconds); }
    void setHostClock(HostClockMap map) override { m_scene.setHostClock(std::move(map)); }
    void setFilmSound(FilmSound mix) override { m_scene.setFilmSound(std::move(mix)); }
    void setTimecodeString(const QString& text) override { m_scene.setTimecodeString(text); }
    void setStartTime(double seconds) override { m_scene.setStartTime(seconds); }
    void setEndTime(double seconds) override { m_scene.setEndTime(seconds); }
    void setSelectedLineUUIDs(const QStringList& uuids) override { m_scene.setSelectedLineUUIDs(uuids); }
    void setShouldShowRebuildingIndicator(bool show) override { m_scene.setShouldShowRebuildingIndicator(show); }
    void setTransparentWindowMode(bool transparent) override { m_scene.setTransparentWindowMode(transparent); }
    void play() override { m_scene.play(); }
    void pause() override { m_scene.pause(); }
    void triggerMIDIStreamerAtTime(double seconds) override { m_scene.triggerMIDIStreamerAtTime(seconds); }

private:
    // Destroyed with this object, so unloadResources has to be called earlier, while the context
    // is current.
    ZNOpenGLVideoWindowSceneRenderer m_scene;
};

} // namespace zn
