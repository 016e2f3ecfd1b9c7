#pragma once

#include "Platform/Media/MediaFileWriters.h"
#include "Platform/Media/SerialQueue.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zn {

class ZNMovieFrameRenderer;
class ZNProgressReporting;
class ZNVideoExportProgress;

// Copies samples from a reader to a writer on a serial queue of its own, one step at a time,
// until the source ends, a step fails or the channel is cancelled.
class ZNSampleBufferChannel {
public:
    using Step = std::function<MediaCopyStep(double* secondsDone)>;
    // failed: a step failed (its error is the writer's or the reader's).
    using Completion = std::function<void(bool failed)>;

    ZNSampleBufferChannel(const QString& label, Step step);
    ~ZNSampleBufferChannel();
    // Reports done ÷ duration every 201 steps and 1.0 at the end (the audio-only export).
    void setProgress(ZNProgressReporting* receiver, double durationInSeconds);
    void startWithCompletionHandler(Completion completion);
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    void run(const Completion& completion);

    Step m_step;
    ZNProgressReporting* m_progress = nullptr;
    double m_durationInSeconds = 0.0;
    std::atomic_bool m_cancelled{false};
    SerialQueue m_queue; // last: its thread may use the rest
};

// Renders the movie's frames and hands them to the writer: frame k shows the source at range
// start + k × frame duration, for every k whose time is before the range's end (at least one).
class ZNVideoSampleBufferChannel {
public:
    using Append = std::function<bool(const uchar* bgra, int bytesPerRow, std::int64_t frameIndex)>;
    using Completion = std::function<void(bool failed, const ZNError& error)>;

    ZNVideoSampleBufferChannel(const QString& label, Append append);
    ~ZNVideoSampleBufferChannel();
    void setSourceTimeRange(MediaExportRange range) { m_range = range; }
    void setFrameDuration(double seconds) { m_frameSeconds = seconds; }
    void setProgressSheet(ZNVideoExportProgress* progress) { m_progress = progress; }
    void setFrameRenderer(ZNMovieFrameRenderer* renderer, QSize size);
    // How long the renderer may take to have its cue data ready before the export fails.
    void setReadyWaitLimit(std::chrono::milliseconds limit) { m_readyWaitLimit = limit; }
    void startWithCompletionHandler(Completion completion);
    void cancel();

    // Frames drawn ahead of the encoder at most.
    static constexpr std::size_t kFramesInFlight = 3;
    // Frames between preview images and between progress reports at a frame duration.
    static int videoProgressReportInterval(double frameSeconds);
    static int progressInterval(double frameSeconds);

private:
    void run(const Completion& completion);

    Append m_append;
    MediaExportRange m_range;
    double m_frameSeconds = 1001.0 / 24000.0;
    ZNVideoExportProgress* m_progress = nullptr;
    ZNMovieFrameRenderer* m_renderer = nullptr;
    QSize m_size;
    std::chrono::milliseconds m_readyWaitLimit{std::chrono::minutes(2)};
    std::atomic_bool m_cancelled{false};
    SerialQueue m_queue;
};

} // namespace zn
