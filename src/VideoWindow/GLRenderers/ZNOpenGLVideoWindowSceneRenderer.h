#pragma once

#include "VideoWindow/GLRenderers/ZNCloudUserSource.h"
#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace zn {

class AudioMixIn;
class OTVideoRenderer;
class ZNAudioCountdownRenderer;
class ZNOpenGLCloudWatermarkRenderer;
class ZNOpenGLCountdownImageRenderer;
class ZNOpenGLDynamicOnScreenComponentRenderer;
class ZNOpenGLLinePreviewRenderer;
class ZNOpenGLRythmoBandRenderer;
class ZNOpenGLStreamerRenderer;
class ZNOpenGLTimecodeRenderer;
class ZNOpenGLWatermarkRenderer;
class ZNOverlayOptimisedLine;
class ZNProjectDocument;
class ZNScrollingTextDataProvider;
struct ZNOverlayOptimisedWord;
struct ZNSyncTimingSnapshot;

// One complete frame of the picture: the movie, then every cue over it in a fixed order, from
// the settings snapshot and the band snapshot its owner hands over. The owner makes the context
// current around prepare, update, render and unloadResources. Not locked: the fields are set
// and the frame drawn on one thread; only the settings may be replaced from another.
class ZNOpenGLVideoWindowSceneRenderer : public OTRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    using Words = std::vector<const ZNOverlayOptimisedWord*>;

    ZNOpenGLVideoWindowSceneRenderer();
    ~ZNOpenGLVideoWindowSceneRenderer() override;
    ZNOpenGLVideoWindowSceneRenderer(const ZNOpenGLVideoWindowSceneRenderer&) = delete;
    ZNOpenGLVideoWindowSceneRenderer& operator=(const ZNOpenGLVideoWindowSceneRenderer&) = delete;

    // Prepares the video renderer, then makes each missing cue renderer and prepares every one.
    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;
    QSizeF viewportSize() const override { return m_viewportSize; }
    // Passes the size on and asks the window manager to redraw (every call, even unchanged).
    void setViewportSize(QSizeF size) override;
    bool isFlipped() const override { return m_flipped; }
    void setFlipped(bool flipped) override;
    void updateViewportSize();

    // A project setting changed: textures that follow it are made again.
    void overlaySettingsDidChange();
    void triggerMIDIStreamerAtTime(double time);
    void play() { m_playing = true; }
    void pause();

    ZNProjectDocument* znDocument() const { return m_znDocument; }
    void setZnDocument(ZNProjectDocument* document) { m_znDocument = document; }
    OTVideoRenderer* videoRenderer() const { return m_videoRenderer.get(); }
    void setVideoRenderer(std::shared_ptr<OTVideoRenderer> renderer) { m_videoRenderer = std::move(renderer); }
    QSizeF videoSize() const;
    void setVideoSize(QSizeF size);

    // The cue renderers; prepare makes those not set.
    ZNOpenGLRythmoBandRenderer* rythmobandRenderer() const { return m_rythmobandRenderer.get(); }
    void setRythmobandRenderer(std::unique_ptr<ZNOpenGLRythmoBandRenderer> renderer);
    ZNOpenGLTimecodeRenderer* timecodeRenderer() const { return m_timecodeRenderer.get(); }
    void setTimecodeRenderer(std::unique_ptr<ZNOpenGLTimecodeRenderer> renderer);
    ZNOpenGLLinePreviewRenderer* linePreviewRenderer() const { return m_linePreviewRenderer.get(); }
    void setLinePreviewRenderer(std::unique_ptr<ZNOpenGLLinePreviewRenderer> renderer);
    ZNOpenGLStreamerRenderer* streamerRenderer() const { return m_streamerRenderer.get(); }
    void setStreamerRenderer(std::unique_ptr<ZNOpenGLStreamerRenderer> renderer);
    ZNAudioCountdownRenderer* audioCountdownRenderer() const { return m_audioCountdownRenderer.get(); }
    void setAudioCountdownRenderer(std::unique_ptr<ZNAudioCountdownRenderer> renderer);
    ZNOpenGLCountdownImageRenderer* imageCountdownRenderer() const { return m_imageCountdownRenderer.get(); }
    void setImageCountdownRenderer(std::unique_ptr<ZNOpenGLCountdownImageRenderer> renderer);
    ZNOpenGLDynamicOnScreenComponentRenderer* dynamicComponenetRenderer() const
    {
        return m_dynamicComponenetRenderer.get();
    }
    void setDynamicComponenetRenderer(std::unique_ptr<ZNOpenGLDynamicOnScreenComponentRenderer> renderer);
    ZNOpenGLWatermarkRenderer* watermarkRenderer() const { return m_watermarkRenderer.get(); }
    void setWatermarkRenderer(std::unique_ptr<ZNOpenGLWatermarkRenderer> renderer);
    ZNOpenGLCloudWatermarkRenderer* cloudUsernameWatermarkRenderer() const
    {
        return m_cloudUsernameWatermarkRenderer.get();
    }
    void setCloudUsernameWatermarkRenderer(std::unique_ptr<ZNOpenGLCloudWatermarkRenderer> renderer);

    // Any thread: the snapshot is replaced whole.
    ZNOverlaySettingsPtr settings() const;
    void setSettings(ZNOverlaySettingsPtr settings);

    double startTime() const { return m_startTime; }
    void setStartTime(double t) { m_startTime = t; }
    double endTime() const { return m_endTime; }
    void setEndTime(double t) { m_endTime = t; }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    const QString& timecodeString() const { return m_timecodeString; }
    void setTimecodeString(const QString& text) { m_timecodeString = text; }
    const std::shared_ptr<const ZNSyncTimingSnapshot>& syncTimingData() const { return m_syncTimingData; }
    void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data) { m_syncTimingData = std::move(data); }
    // The words of the band's range, fetched by update.
    const Words& rythmoBandTextToShow() const { return m_rythmoBandTextToShow; }
    const QStringList& selectedLineUUIDs() const { return m_selectedLineUUIDs; }
    void setSelectedLineUUIDs(const QStringList& uuids) { m_selectedLineUUIDs = uuids; }
    ZNScrollingTextDataProvider* textDataProvider() const { return m_textDataProvider; }
    void setTextDataProvider(ZNScrollingTextDataProvider* provider) { m_textDataProvider = provider; }
    double audioLatency() const { return m_audioLatency; }
    void setAudioLatency(double seconds) { m_audioLatency = seconds; }
    // Maps a time of the scene to the host time (HostClock ns) at which the transport plays it;
    // none where it cannot tell (then the beeps follow the frames).
    using HostClockMap = std::function<std::optional<std::int64_t>(double seconds)>;
    const HostClockMap& hostClock() const { return m_hostClock; }
    void setHostClock(HostClockMap map) { m_hostClock = std::move(map); }
    // Takes a sound into the film's own output, answering whether it did; none: the beeps sound
    // on a stream of their own.
    using FilmSound = std::function<bool(std::shared_ptr<AudioMixIn>)>;
    const FilmSound& filmSound() const { return m_filmSound; }
    void setFilmSound(FilmSound mix) { m_filmSound = std::move(mix); }
    bool isPlaying() const { return m_playing; }
    bool transparentWindowMode() const { return m_transparentWindowMode; }
    void setTransparentWindowMode(bool transparent) { m_transparentWindowMode = transparent; }
    bool shouldShowRebuildingIndicator() const { return m_shouldShowRebuildingIndicator; }
    void setShouldShowRebuildingIndicator(bool show);
    // Whether done lines leave the band: read from the user defaults with each new settings
    // snapshot, unless set here.
    void setHideDoneLines(bool hide) { m_hideDoneLines = hide; }
    // The data provider's direction; left to right without one.
    virtual bool reverseScrollDirection() const;
    const std::shared_ptr<ZNCloudUserSource>& cloudUserSource() const { return m_cloud; }
    void setCloudUserSource(std::shared_ptr<ZNCloudUserSource> cloud);

private:
    // Lines from a to b, only the selected ones when selectedOnly.
    void collectLines(double a, double b, bool selectedOnly, Lines& out) const;
    // Prepares the renderer now, or at its first update or render when `hidden`.
    void prepareUnlessHidden(OTRenderer* renderer, bool hidden);
    void prepareIfDeferred(OTRenderer* renderer);

    ZNProjectDocument* m_znDocument = nullptr;
    std::shared_ptr<OTVideoRenderer> m_videoRenderer;
    std::unique_ptr<ZNOpenGLRythmoBandRenderer> m_rythmobandRenderer;
    std::unique_ptr<ZNOpenGLTimecodeRenderer> m_timecodeRenderer;
    std::unique_ptr<ZNOpenGLLinePreviewRenderer> m_linePreviewRenderer;
    std::unique_ptr<ZNOpenGLStreamerRenderer> m_streamerRenderer;
    std::unique_ptr<ZNAudioCountdownRenderer> m_audioCountdownRenderer;
    std::unique_ptr<ZNOpenGLCountdownImageRenderer> m_imageCountdownRenderer;
    std::unique_ptr<ZNOpenGLDynamicOnScreenComponentRenderer> m_dynamicComponenetRenderer;
    std::unique_ptr<ZNOpenGLWatermarkRenderer> m_watermarkRenderer;
    std::unique_ptr<ZNOpenGLCloudWatermarkRenderer> m_cloudUsernameWatermarkRenderer;
    std::set<OTRenderer*> m_deferred; // made, not prepared: what they draw is hidden
    mutable std::mutex m_settingsMutex; // guards m_settings
    ZNOverlaySettingsPtr m_settings;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    double m_currentTime = 0.0;
    QString m_timecodeString;
    std::shared_ptr<const ZNSyncTimingSnapshot> m_syncTimingData;
    Words m_rythmoBandTextToShow;
    Lines m_previewLines; // this frame's candidates, storage kept between frames
    Lines m_streamerLines;
    Lines m_countdownLines;
    QStringList m_selectedLineUUIDs;
    ZNScrollingTextDataProvider* m_textDataProvider = nullptr;
    double m_audioLatency = 0.0;
    HostClockMap m_hostClock;
    FilmSound m_filmSound;
    bool m_playing = false;
    bool m_transparentWindowMode = false;
    bool m_shouldShowRebuildingIndicator = true;
    std::optional<bool> m_hideDoneLines;
    bool m_hideDoneLinesDefault = false;
    const ZNVideoOverlayAppearance* m_lastSettings = nullptr; // the snapshot the default was read with
    QSizeF m_viewportSize;
    bool m_needsToUpdateViewport = false;
    bool m_flipped = false;
    std::shared_ptr<ZNCloudUserSource> m_cloud = std::make_shared<ZNProvidedCloudUserSource>();
};

} // namespace zn
