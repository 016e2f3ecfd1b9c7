#pragma once

#include "VideoExport/ZNExportSource.h"

#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zn {

class Document;
class UserDefaults;
class ZNSourcePictureFrameRenderer;

// The movie's frames as the default drawing method shows them: the source's picture converted
// straight into the frame, then the cue layers of an overlay controller of the export's own
// painted over it with QPainter. The layers live on the main thread: each frame's cues are
// laid out and painted there while the export's picture thread waits, which costs a few
// milliseconds, not a rendered scene.
class ZNLayerMovieFrameRenderer final : public ZNMovieFrameRenderer {
public:
    // `defaults`: the standard ones when null.
    ZNLayerMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source, UserDefaults* defaults = nullptr);
    ~ZNLayerMovieFrameRenderer() override;

    void setSelectedCharacterUUIDs(const QSet<QString>& uuids) override;
    bool prepareWithOutputSize(QSize size) override;
    bool isReady() const override { return m_ready.load(); }
    bool seekToTime(double seconds) override;
    bool renderFrameAt(double seconds, uchar* bgra, int bytesPerRow) override;
    void stop() override;
    void unloadResources() override;
    ZNError lastError() const override;

private:
    class Cues;
    void fail(const ZNError& error);

    Document* m_document = nullptr;
    UserDefaults* m_defaults = nullptr;
    ZNExportSourceInfo m_source;
    std::optional<QSet<QString>> m_characterUUIDs;
    std::unique_ptr<ZNSourcePictureFrameRenderer> m_picture;
    std::shared_ptr<Cues> m_cues; // main thread; frames hold it while their cues are painted
    QSize m_size;
    std::atomic_bool m_ready{false};
    std::atomic_bool m_stopped{false};
    mutable std::mutex m_errorMutex; // guards m_error
    ZNError m_error;
};

} // namespace zn
