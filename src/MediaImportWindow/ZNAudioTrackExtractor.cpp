/*
 * Reads one audio track buffer by buffer on the calling thread and gathers the decoded samples in
 * a local byte array. Progress and the final result are posted to the main queue, where the
 * samples move into the shared state before the handler is called. That state is reference counted
 * and held by the running read and by each queued call, so the extractor itself may be destroyed
 * in between. Set the track, asset and progress block before starting.
 */
#include "MediaImportWindow/ZNAudioTrackExtractor.h"

#include "Document/DocumentLog.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"

#include <atomic>
#include <mutex>

namespace zn {

namespace {

// Progress goes to the main queue once per this many buffers, not for each one.
constexpr int kBuffersPerProgressReport = 200;

} // namespace

// State used by both the reading thread and the main thread: atomics for the flags and durations,
// a mutex for the track, and the main thread alone for the samples.
struct ZNAudioTrackExtractor::Shared {
    std::function<void(double)> progressReportBlock; // set before the start, then only read
    std::atomic_bool cancelled{false};
    std::atomic_bool completed{false};
    std::atomic<double> assetDuration{0.0};
    std::atomic<double> accumulatedDuration{0.0};

    mutable std::mutex trackMutex; // guards audioTrack, set by the reading thread
    std::shared_ptr<const MediaAssetTrack> audioTrack;

    QByteArray waveformData; // main thread only

    double fraction() const
    {
        const double total = assetDuration.load();
        // With 30 of 120 decoded this gives 0.25. An unknown total gives 0 instead of a division
        // by zero, and the cap holds when buffer durations add up to more than the asset's.
        return total > 0 ? std::min(1.0, accumulatedDuration.load() / total) : 0.0;
    }

    static void reportProgress(const std::shared_ptr<Shared>& self, std::optional<double> value)
    {
        if (!self->progressReportBlock)
            return;
        // Without a value the fraction is read when the call runs, so it may include later buffers.
        mainQueue().post([self, value] { self->progressReportBlock(value ? *value : self->fraction()); });
    }

    static void finishIfRequired(const std::shared_ptr<Shared>& self, std::shared_ptr<const MediaAssetTrack> track,
                                 bool success, ZNError error, QByteArray samples, CompletionHandler handler)
    {
        // The exchange lets only the first finish through. The flag is never reset, so a second
        // run on the same extractor would not reach its handler.
        if (self->completed.exchange(true))
            return;
        mainQueue().post([self, track = std::move(track), success, error = std::move(error),
                          samples = std::move(samples), handler = std::move(handler)]() mutable {
            // Stored before the handler runs, so the handler can already read waveformData().
            // After a failure it stays empty.
            if (success)
                self->waveformData = std::move(samples);
            if (handler)
                handler(track, success, error);
        });
    }
};

ZNAudioTrackExtractor::ZNAudioTrackExtractor() : m_shared(std::make_shared<Shared>())
{
}

ZNAudioTrackExtractor::~ZNAudioTrackExtractor()
{
    // The reading thread has its own reference to the shared state and sees the flag after its
    // current buffer.
    m_shared->cancelled.store(true);
}

void ZNAudioTrackExtractor::setProgressReportBlock(std::function<void(double)> block)
{
    m_shared->progressReportBlock = std::move(block);
}

void ZNAudioTrackExtractor::setCancelled(bool cancelled)
{
    m_shared->cancelled.store(cancelled);
}

bool ZNAudioTrackExtractor::isCancelled() const
{
    return m_shared->cancelled.load();
}

QByteArray ZNAudioTrackExtractor::waveformData() const
{
    Q_ASSERT(MainQueue::isMainThread());
    return m_shared->waveformData;
}

std::shared_ptr<const MediaAssetTrack> ZNAudioTrackExtractor::audioTrack() const
{
    // Null until a start has opened its reader, since the track is published only then.
    std::lock_guard guard(m_shared->trackMutex);
    return m_shared->audioTrack;
}

bool ZNAudioTrackExtractor::isCompleted() const
{
    return m_shared->completed.load();
}

void ZNAudioTrackExtractor::startWithcompletionHandler(CompletionHandler handler)
{
    startWithCompletionHandler(std::move(handler), defaultOutputSettings());
}

void ZNAudioTrackExtractor::startWithCompletionHandler(CompletionHandler handler,
                                                       const AudioOutputSettings& decompressionSettings)
{
    // Held for the whole read, so destroying the extractor meanwhile only cancels it.
    const std::shared_ptr<Shared> s = m_shared;
    const std::shared_ptr<const MediaAssetTrack> track = m_track;
    if (!track) {
        const ZNError error = mediaError(MediaErrorCode::NoSuchTrack, QStringLiteral("No audio track to extract."));
        qCWarning(lcDocument).noquote() << error.message;
        Shared::finishIfRequired(s, track, false, error, {}, std::move(handler));
        return;
    }
    const std::shared_ptr<MediaAsset> asset = m_asset;
    // The asset's open file is used only when its path matches the track's; otherwise the track's
    // own path is opened.
    auto reader = asset && asset->path() == track->assetPath
                      ? AudioTrackReader::open(*asset, track->trackID, decompressionSettings)
                      : AudioTrackReader::open(track->assetPath, track->trackID, decompressionSettings);
    if (!reader) {
        qCWarning(lcDocument).noquote() << reader.error().message;
        Shared::finishIfRequired(s, track, false, reader.error(), {}, std::move(handler));
        return;
    }
    {
        std::lock_guard guard(s->trackMutex);
        s->audioTrack = track;
    }

    s->assetDuration.store((*reader)->assetDuration());
    s->accumulatedDuration.store(0.0);
    QByteArray samples;
    // Reserving the expected size up front spares repeated reallocation while the buffers are
    // appended.
    samples.reserve((*reader)->expectedByteCount());
    int buffers = 0;
    for (;;) {
        auto step = (*reader)->readNextBuffer(samples);
        // An error midway drops the samples gathered so far, so a partial waveform is never
        // delivered.
        if (!step) {
            qCWarning(lcDocument).noquote() << step.error().message;
            Shared::finishIfRequired(s, track, false, step.error(), {}, std::move(handler));
            return;
        }
        if (step->atEnd) {
            // An explicit 1.0 is sent because the summed buffer durations need not match the
            // asset's duration exactly. It is posted before the completion.
            Shared::reportProgress(s, 1.0);
            s->accumulatedDuration.store(s->assetDuration.load());
            Shared::finishIfRequired(s, track, true, {}, std::move(samples), std::move(handler));
            return;
        }
        // A separate load and store is enough here because only the reading thread writes this
        // value.
        s->accumulatedDuration.store(s->accumulatedDuration.load() + step->duration);
        if (++buffers > kBuffersPerProgressReport) {
            buffers = 0;
            Shared::reportProgress(s, std::nullopt);
        }
        // Leaves without finishing: the samples are dropped, the handler is not called and
        // isCompleted() stays false. The check follows the read, so even a run cancelled
        // beforehand reads one buffer.
        if (s->cancelled.load())
            return;
    }
}

} // namespace zn
