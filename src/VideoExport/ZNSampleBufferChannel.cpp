#include "VideoExport/ZNSampleBufferChannel.h"

#include "BackgroundTask/ZNProgressReporting.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNExportSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zn {

ZNSampleBufferChannel::ZNSampleBufferChannel(const QString& label, Step step) : m_step(std::move(step)), m_queue(label)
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
    cancel();
    m_queue.drain();
}

void ZNVideoSampleBufferChannel::cancel()
{
    m_cancelled = true;
    // A frame waiting for the thread that cancels would never end.
    if (m_renderer)
        m_renderer->stop();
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

namespace {

// Frames drawn and waiting for the encoder, in a few buffers taken in turn: drawing the next
// frames overlaps encoding the earlier ones, and memory stays at a few frames.
class FramePipe {
public:
    explicit FramePipe(std::size_t buffers) : m_buffers(buffers) { }
    std::vector<QImage>& buffers() { return m_buffers; }

    // The drawing side: the next free buffer, or none once the encoder has stopped.
    std::optional<std::size_t> takeFree()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_inFlight < m_buffers.size(); });
        if (m_stopped)
            return std::nullopt;
        return m_next++ % m_buffers.size();
    }
    void push(std::int64_t k)
    {
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(k);
            ++m_inFlight;
        }
        m_changed.notify_all();
    }
    // No more frames come; the encoder ends once it has the ones pushed.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    // The encoding side: the next frame and its buffer, or none at the end.
    std::optional<std::pair<std::int64_t, std::size_t>> takeFrame()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_frames.empty() || m_finished || m_stopped; });
        if (m_frames.empty() || m_stopped)
            return std::nullopt;
        const std::int64_t k = m_frames.front();
        m_frames.pop_front();
        return std::make_pair(k, m_taken++ % m_buffers.size());
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            --m_inFlight;
        }
        m_changed.notify_all();
    }
    // The encoder failed, or the export ends early: both sides stop waiting.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    std::vector<QImage> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::int64_t> m_frames;
    std::size_t m_inFlight = 0;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    bool m_finished = false;
    bool m_stopped = false;
};

} // namespace

void ZNVideoSampleBufferChannel::run(const Completion& completion)
{
    using namespace std::chrono_literals;
    const int previewEvery = videoProgressReportInterval(m_frameSeconds);
    const int progressEvery = progressInterval(m_frameSeconds);
    // The frames that start before the range's end: a range of whole frames gives exactly those,
    // and the movie ends where the range does.
    const std::int64_t frames =
        std::max<std::int64_t>(1, std::int64_t(std::ceil(m_range.duration / m_frameSeconds - 1e-6)));
    FramePipe pipe(kFramesInFlight);
    for (QImage& buffer : pipe.buffers()) {
        buffer = QImage(m_size, QImage::Format_ARGB32);
        if (buffer.isNull()) {
            completion(
                true,
                ZNError(
                    kZNVideoExportErrorCode,
                    QStringLiteral("Out of memory for a frame of %1 x %2.").arg(m_size.width()).arg(m_size.height())));
            return;
        }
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
            completion(true, ZNError(kZNVideoExportErrorCode,
                                     QStringLiteral("The cues to burn into the movie were not ready after %1 s.")
                                         .arg(std::chrono::duration<double>(m_readyWaitLimit).count(), 0, 'f', 1)));
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(100ms, m_readyWaitLimit));
    }
    // The writer encodes on a thread of its own while the next frames are drawn here.
    std::atomic_bool appendFailed{false};
    std::thread encoder([&] {
        while (const auto frame = pipe.takeFrame()) {
            const QImage& buffer = pipe.buffers()[frame->second];
            if (!m_append(buffer.constBits(), int(buffer.bytesPerLine()), frame->first)) {
                appendFailed = true;
                pipe.stop();
                return;
            }
            pipe.release();
        }
    });
    // Ends the encoder (after the frames pushed, or at once) before the completion runs.
    const auto finish = [&](bool failed, const ZNError& error, bool drain) {
        if (drain)
            pipe.finish();
        else
            pipe.stop();
        encoder.join();
        completion(failed || appendFailed, error);
    };
    for (std::int64_t k = 0; k < frames && !m_cancelled; ++k) {
        const double relative = double(k) * m_frameSeconds;
        const double t = m_range.start + relative;
        // The renderer may need a moment to position its player; not for ever.
        int tries = 0;
        while (!m_renderer->seekToTime(t)) {
            if (m_cancelled)
                return finish(false, {}, false);
            // A picture that cannot be decoded does not come with waiting.
            if (ZNError error = m_renderer->lastError(); !error.isNull())
                return finish(true, error, false);
            if (++tries > 500)
                return finish(true,
                              ZNError(kZNVideoExportErrorCode,
                                      QStringLiteral("The picture at %1 s cannot be reached.").arg(t, 0, 'f', 3)),
                              false);
            std::this_thread::sleep_for(10ms);
        }
        if (k + 1 < frames)
            m_renderer->expectSeekToTime(m_range.start + double(k + 1) * m_frameSeconds);
        const std::optional<std::size_t> free = pipe.takeFree();
        if (!free)
            return finish(true, {}, false); // the writer failed
        QImage& frame = pipe.buffers()[*free];
        if (!m_renderer->renderFrameAt(t, frame.bits(), int(frame.bytesPerLine()))) {
            if (m_cancelled)
                return finish(false, {}, false);
            ZNError error = m_renderer->lastError();
            if (error.isNull())
                error = ZNError(kZNVideoExportErrorCode,
                                QStringLiteral("The frame at %1 s cannot be drawn.").arg(t, 0, 'f', 3));
            return finish(true, error, false);
        }
        if (m_progress) {
            if (k % progressEvery == 0 && m_range.duration > 0.0)
                m_progress->updateProgress(std::clamp(relative / m_range.duration, 0.0, 1.0));
            if (k % previewEvery == 0)
                m_progress->updateImage(frame);
        }
        pipe.push(k);
    }
    finish(false, {}, !m_cancelled);
}

} // namespace zn
