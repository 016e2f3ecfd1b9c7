#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Platform/ZNError.h"

#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace zn {

// The code of the exports' own errors (domain com.oltodigital.zarnel).
inline constexpr int kZNVideoExportErrorCode = 90001;

// What an export reads of the project when it starts, on the main thread: the media, the
// timeline's end and the media's place on the project timeline.
struct ZNExportSourceInfo {
    QString mediaPath; // empty when the project has no media
    double actualTimelineEndTime = 0.0; // project time
    double startTimeOffset = 0.0; // project time of the media's start
    ZNMediaTime minFrameTime{1, 25}; // one frame at the project's rate
};

// Draws the movie's frames: the project's picture with the cues over it. Prepared on the main
// thread, then used from the export's picture thread until unloadResources (main thread).
class ZNMovieFrameRenderer {
public:
    virtual ~ZNMovieFrameRenderer() = default;
    // Only these characters' lines appear in the overlays.
    virtual void setSelectedCharacterUUIDs(const QSet<QString>& uuids) { (void)uuids; }
    virtual bool prepareWithOutputSize(QSize size) = 0;
    virtual bool isReady() const = 0;
    // Media time of the source; false while it cannot be positioned yet.
    virtual bool seekToTime(double seconds) = 0;
    // The media time of the frame after this one, so that its picture can be decoded while
    // this one is drawn; the next seekToTime may still go elsewhere.
    virtual void expectSeekToTime(double seconds) { (void)seconds; }
    // Draws the frame of that media time into a BGRA buffer of the prepared size.
    virtual bool renderFrameAt(double seconds, uchar* bgra, int bytesPerRow) = 0;
    // Any thread: a frame being drawn gives up (answering false) instead of waiting for work
    // the caller's thread may be holding up.
    virtual void stop() { }
    virtual void unloadResources() = 0;
    // Why the renderer cannot go on (any thread); null while it can.
    virtual ZNError lastError() const { return {}; }
};

using ZNMovieFrameRendererMaker = std::function<std::unique_ptr<ZNMovieFrameRenderer>()>;

// The movie export's progress display; callable from any thread.
class ZNVideoExportProgress {
public:
    virtual ~ZNVideoExportProgress() = default;
    virtual void updateProgress(double fraction) = 0;
    // A null image clears the preview.
    virtual void updateImage(const QImage& frame) = 0;
};

} // namespace zn
