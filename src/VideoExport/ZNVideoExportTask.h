#pragma once

#include "Platform/Media/MediaFileWriters.h"
#include "Platform/Media/SerialQueue.h"
#include "VideoExport/ZNExportSource.h"
#include "VideoExport/ZNVideoExportOption.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zn {

class ZNSampleBufferChannel;
class ZNVideoSampleBufferChannel;

// Writes a QuickTime movie of a stretch of the project: every frame drawn by the movie frame
// renderer (the picture with the cues), the source's first audio track copied beside it.
// Started on the main thread; the completion runs once on the main thread.
class ZNVideoExportTask : public std::enable_shared_from_this<ZNVideoExportTask> {
public:
    using Completion = std::function<void(bool success, const ZNError& error)>;

    ZNVideoExportTask();
    ~ZNVideoExportTask();

    void setSource(ZNExportSourceInfo source) { m_source = std::move(source); }
    void setExportOption(ZNVideoExportOption option) { m_option = std::move(option); }
    void setFileExportURL(const QString& path) { m_path = path; }
    // Main thread, also while the export runs: null lets go of the sheet (it is about to go),
    // after which no report reaches it.
    void setProgressSheet(ZNVideoExportProgress* progress);
    void setFrameRendererMaker(ZNMovieFrameRendererMaker maker) { m_rendererMaker = std::move(maker); }

    void startExportWithCompletionBlock(Completion completion);
    void cancelExport();

    // After configuration: the range on the source's clock, the frame duration and the size.
    MediaExportRange sourceTimeRange() const { return m_range; }
    double frameDurationSeconds() const { return m_frameSeconds; }
    QSize videoSize() const { return m_size; }

private:
    bool configureExportOptions();
    bool configureAssetReader();
    bool configureAssetWriter();
    void exportVideo();
    void channelFinished(bool failed, const ZNError& error);
    void exportFinished(bool success);
    void exportFailed();
    void complete(bool success, ZNError error);

    ZNExportSourceInfo m_source;
    ZNVideoExportOption m_option;
    QString m_path;
    bool m_pathIsOurs = false; // nothing was in the way there, so what is there is this export's
    class ProgressRelay;
    std::shared_ptr<ProgressRelay> m_progress; // the channels report from their threads through it
    ZNMovieFrameRendererMaker m_rendererMaker;
    Completion m_completion;

    QSize m_sourceVideoSize;
    QSize m_size;
    MediaExportRange m_range;
    ZNMediaTime m_frameDuration;
    double m_frameSeconds = 0.0;
    std::unique_ptr<ZNMovieFrameRenderer> m_renderer;
    std::unique_ptr<MovieFileWriter> m_writer;

    std::mutex m_errorMutex;
    ZNError m_lastError;
    std::atomic_bool m_cancelled{false};
    std::atomic_int m_channelsRunning{0};
    std::atomic_bool m_channelFailed{false};
    std::shared_ptr<ZNVideoExportTask> m_self; // alive while the channels run
    SerialQueue m_serialisationQueue;
    std::unique_ptr<ZNSampleBufferChannel> m_audioChannel;
    std::unique_ptr<ZNVideoSampleBufferChannel> m_videoChannel;
};

} // namespace zn
