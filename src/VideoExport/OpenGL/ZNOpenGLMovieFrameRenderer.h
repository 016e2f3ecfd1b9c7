#pragma once

#include "VideoExport/ZNExportSource.h"
#include "VideoWindow/GLWindow/ZNVideoWindowScene.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zn {

class Document;
class UserDefaults;
class ZNOpenGLVideoFrameRenderer;
class ZNScrollingTextDataProvider;
struct ZNSyncTimingSnapshot;

// The movie's frames with the band and every cue burnt in: the OpenGL scene rendered offscreen
// for each frame. The band data is read from the project when the export starts, by a data
// provider of its own (the video window is closed during an export); the frames are ready once
// it is there.
class ZNOpenGLMovieFrameRenderer final : public ZNMovieFrameRenderer {
public:
    // `sceneMaker`: the picture with every cue when empty; `defaults`: the standard ones when null.
    ZNOpenGLMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source,
                               ZNVideoWindowSceneMaker sceneMaker = {}, UserDefaults* defaults = nullptr);
    ~ZNOpenGLMovieFrameRenderer() override;

    void setSelectedCharacterUUIDs(const QSet<QString>& uuids) override;
    bool prepareWithOutputSize(QSize size) override;
    bool isReady() const override { return m_ready.load(); }
    bool seekToTime(double seconds) override;
    void expectSeekToTime(double seconds) override;
    bool renderFrameAt(double seconds, uchar* bgra, int bytesPerRow) override;
    void unloadResources() override;
    ZNError lastError() const override;

    // File ▸ Export Video… draws its frames with this renderer.
    static void registerMaker();

private:
    class StartOffset;
    void bandDataArrived(std::shared_ptr<const ZNSyncTimingSnapshot> snapshot);
    void fail(const ZNError& error);

    Document* m_document = nullptr;
    std::unique_ptr<StartOffset> m_transport;
    std::unique_ptr<ZNOpenGLVideoFrameRenderer> m_frames;
    std::unique_ptr<ZNScrollingTextDataProvider> m_textDataProvider;
    QSize m_size;
    QByteArray m_scratch; // rows of another pitch than the frame's
    std::atomic_bool m_ready{false};
    mutable std::mutex m_errorMutex; // guards m_error
    ZNError m_error;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // watched by the band data's delivery
};

} // namespace zn
