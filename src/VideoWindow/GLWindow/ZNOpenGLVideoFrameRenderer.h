#pragma once

#include "Platform/ZNError.h"
#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"

#include <QSet>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace zn {

class Document;
class OTAVVideoRenderer;
class UserDefaults;
class ZNOpenGLOffscreenView;
class ZNOverlayTransport;
class ZNScrollingTextDataProvider;
class ZNTimeCodeOption;

// One frame of an exported movie at a time: the scene (picture and every cue) rendered offscreen
// at the frame's time and read back into the frame's pixels, top row first. The export prepares
// it once for its output size, then asks for frames in time order, from any one thread.
class ZNOpenGLVideoFrameRenderer {
public:
    // The standard defaults when none are given.
    explicit ZNOpenGLVideoFrameRenderer(ZNVideoWindowSceneMaker sceneMaker = {}, UserDefaults* defaults = nullptr);
    ~ZNOpenGLVideoFrameRenderer();
    ZNOpenGLVideoFrameRenderer(const ZNOpenGLVideoFrameRenderer&) = delete;
    ZNOpenGLVideoFrameRenderer& operator=(const ZNOpenGLVideoFrameRenderer&) = delete;

    // --- set before prepareWithOutputSize
    void setZnDocument(Document* document) { m_document = document; }
    // The transport whose start offset turns movie time into project time, as in playback.
    void setTransport(const ZNOverlayTransport* transport) { m_transport = transport; }
    // The movie whose pictures are exported; none (or one without pictures): 1280 x 720 of cues.
    void setSourceMoviePath(const QString& path) { m_sourceMoviePath = path; }
    // Where the scene asks the band's scroll direction; none: left to right.
    void setTextDataProvider(ZNScrollingTextDataProvider* provider) { m_textDataProvider = provider; }

    // --- main thread; also after prepareWithOutputSize, before the first frame
    // The band data of the whole project.
    void setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data);
    // Characters whose lines appear on the band; none: all.
    void setSelectedCharacterUUIDs(std::optional<QSet<QString>> uuids);

    // Main thread, once. Refuses a size outside 1...8192 pixels per side and a movie that cannot
    // be read, saying why.
    [[nodiscard]] bool prepareWithOutputSize(QSize size, ZNError* error);
    bool isReady() const { return m_ready; }
    // Decodes the picture covering the movie time (seconds) now, so that the next frame shows it.
    [[nodiscard]] bool seekToTime(double seconds, ZNError* error);
    // Starts decoding the picture of the frame after this one while this one is drawn.
    void expectSeekToTime(double seconds);
    // Renders the frame at the movie time into `pixels` (32-bit BGRA rows of the output width,
    // top row first) once its picture is the current one; on failure the pixels are untouched.
    [[nodiscard]] bool renderFrameAt(double seconds, void* pixels, qsizetype capacity, ZNError* error);
    void unloadResources();

    // The scene's time window around project time t, in seconds.
    double timeRange() const;
    double startTime(double t) const;
    double endTime(double t) const;
    double startTimeOffset() const { return m_startTimeOffset; }
    QSize outputSize() const { return m_outputSize; }
    const std::shared_ptr<const ZNSyncTimingSnapshot>& syncTimingData() const { return m_syncTimingData; }
    const std::shared_ptr<ZNVideoOverlayAppearance>& settings() const { return m_settings; }
    ZNVideoWindowScene* sceneRenderer() const { return m_scene.get(); }

private:
    class MovieFrames;
    void filterSyncTimingData();

    ZNVideoWindowSceneMaker m_sceneMaker;
    UserDefaults* m_defaults = nullptr;
    Document* m_document = nullptr;
    const ZNOverlayTransport* m_transport = nullptr;
    QString m_sourceMoviePath;
    std::shared_ptr<const ZNSyncTimingSnapshot> m_projectSyncTimingData;
    std::optional<QSet<QString>> m_selectedCharacterUUIDs;
    ZNScrollingTextDataProvider* m_textDataProvider = nullptr;

    bool m_ready = false;
    QSize m_outputSize;
    double m_startTimeOffset = 0.0;
    std::shared_ptr<ZNTimeCodeOption> m_timecodeOption;
    std::shared_ptr<const ZNSyncTimingSnapshot> m_syncTimingData;
    std::shared_ptr<ZNVideoOverlayAppearance> m_settings;
    std::unique_ptr<MovieFrames> m_frames;
    std::shared_ptr<OTAVVideoRenderer> m_videoRenderer;
    std::shared_ptr<ZNVideoWindowScene> m_scene;
    std::unique_ptr<ZNOpenGLOffscreenView> m_view;
};

// The band data with only the lines of the given characters; the atlas bins and the waveform
// as they are.
std::shared_ptr<const ZNSyncTimingSnapshot> syncTimingDataForCharacters(const ZNSyncTimingSnapshot& data,
                                                                        const QSet<QString>& characterUUIDs);

} // namespace zn
