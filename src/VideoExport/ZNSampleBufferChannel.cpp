#include "VideoExport/ZNSampleBufferChannel.h"

#include "BackgroundTask/ZNProgressReporting.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNExportSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zn {

ZNSampleBufferChannel::ZNSampleBufferChannel(const QString& label, Step step)
    : m_step(std::move(step)), m_queue(label)
{
}

ZNSampleBufferChannel::~ZNSampleBufferChannel()
{
    m_cancelled = true;
    m_queue.drain();
}

void ZNSampleBufferChannel::setProgress(ZNProgressReporting* receiver, double durationInSeconds)
{
    m_progress = receiver;
    m_durationInSeconds = durationInSeconds;
}

void ZNSampleBufferChannel::startWithCompletionHandler(Completion completion)
{
    m_queue.post([this, completion = std::move(completion)] { run(completion); });
}

void ZNSampleBufferChannel::run(const Completion& completion)
{
    const bool reports = m_progress && m_durationInSeconds > 0.0;
    int counter = 0;
    double done = 0.0;
    while (!m_cancelled) {
        switch (m_step(&done)) {
        case MediaCopyStep::Copied:
            if (++counter > 200) {
                counter = 0;
                if (reports)
                    m_progress->updateProgress(std::clamp(done / m_durationInSeconds, 0.0, 1.0));
            }
            break;
        case MediaCopyStep::Finished:
            if (reports)
                m_progress->updateProgress(1.0);
            completion(false);
            return;
        case MediaCopyStep::Failed:
            completion(true);
            return;
        }
    }
    completion(false);
}

// ---------------------------------------------------------------------------------- video

ZNVideoSampleBufferChannel::ZNVideoSampleBufferChannel(const QString& label, Append append)
    : m_append(std::move(append)), m_queue(label)
{
}

ZNVideoSampleBufferChannel::~ZNVideoSampleBufferChannel()
{
    m_cancelled = true;
    m_queue.drain();
}

void ZNVideoSampleBufferChannel::setFrameRenderer(ZNMovieFrameRenderer* renderer, QSize size)
{
    m_renderer = renderer;
    m_size = size;
}

int ZNVideoSampleBufferChannel::videoProgressReportInterval(double frameSeconds)
{
    const double fps = frameSeconds > 0.0 ? 1.0 / frameSeconds : 30.0;
    return int(std::floor(std::min(30.0, fps + 1.0)));
}

int ZNVideoSampleBufferChannel::progressInterval(double frameSeconds)
{
    return std::max(4, videoProgressReportInterval(frameSeconds) / 4);
}

void ZNVideoSampleBufferChannel::startWithCompletionHandler(Completion completion)
{
    m_queue.post([this, completion = std::move(completion)] { run(completion); });
}

void ZNVideoSampleBufferChannel::run(const Completion& completion)
{
    using namespace std::chrono_literals;
    const int previewEvery = videoProgressReportInterval(m_frameSeconds);
    const int progressEvery = progressInterval(m_frameSeconds);
    const double endTime = m_range.duration + m_frameSeconds;
    // One buffer for every frame; a preview shares it, and the next render then writes a copy.
    QImage frame(m_size, QImage::Format_ARGB32);
    if (frame.isNull()) {
        completion(true, ZNError(kZNVideoExportErrorCode, QStringLiteral("Out of memory for a frame of %1 x %2.")
                                                                  .arg(m_size.width())
                                                                  .arg(m_size.height())));
        return;
    }
    // The cue data is built elsewhere; one that never comes fails the export, not hangs it.
    const auto readyBy = std::chrono::steady_clock::now() + m_readyWaitLimit;
    while (!m_renderer->isReady()) {
        if (m_cancelled) {
            completion(false, {});
            return;
        }
        if (ZNError error = m_renderer->lastError(); !error.isNull()) {
            completion(true, error);
            return;
        }
        if (std::chrono::steady_clock::now() >= readyBy) {
            completion(true,
                ZNError(kZNVideoExportErrorCode,
                    QStringLiteral("The cues to burn into the movie were not ready after %1 s.")
                        .arg(std::chrono::duration<double>(m_readyWaitLimit).count(), 0, 'f', 1)));
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(100ms, m_readyWaitLimit));
    }
    for (std::int64_t k = 0; !m_cancelled; ++k) {
        const double relative = double(k) * m_frameSeconds;
        // The tolerance keeps rounding of k × duration from dropping the last frame.
        if (relative > endTime + 1e-9)
            break;
        const double t = m_range.start + relative;
        // The renderer may need a moment to position its player; not for ever.
        int tries = 0;
        while (!m_renderer->seekToTime(t)) {
            if (m_cancelled) {
                completion(false, {});
                return;
            }
            // A picture that cannot be decoded does not come with waiting.
            if (ZNError error = m_renderer->lastError(); !error.isNull()) {
                completion(true, error);
                return;
            }
            if (++tries > 500) {
                completion(true, ZNError(kZNVideoExportErrorCode,
                                         QStringLiteral("The picture at %1 s cannot be reached.").arg(t, 0, 'f', 3)));
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (!m_renderer->renderFrameAt(t, frame.bits(), int(frame.bytesPerLine()))) {
            ZNError error = m_renderer->lastError();
            if (error.isNull())
                error = ZNError(kZNVideoExportErrorCode, QStringLiteral("The frame at %1 s cannot be drawn.").arg(t, 0, 'f', 3));
            completion(true, error);
            return;
        }
        if (!m_append(frame.constBits(), int(frame.bytesPerLine()), k)) {
            completion(true, {});
            return;
        }
        if (m_progress) {
            if (k % progressEvery == 0 && m_range.duration > 0.0)
                m_progress->updateProgress(std::clamp(relative / m_range.duration, 0.0, 1.0));
            if (k % previewEvery == 0)
                m_progress->updateImage(frame);
        }
    }
    completion(false, {});
}

} // namespace zn
