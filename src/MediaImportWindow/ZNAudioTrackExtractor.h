#pragma once

#include "Platform/Media/AudioTrackReader.h"
#include "Platform/ZNError.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace zn {

class MediaAsset;
class ZNMediaTrack;
struct MediaAssetTrack;

// Decodes one audio track into memory as raw PCM, by default the waveform format: signed 8-bit,
// mono, 8000 samples per second. One extractor serves one track and one run.
//
// The start operations read on the calling thread (callers use a worker) and return when the
// track is read, has failed or was cancelled. Progress, the move into waveformData and the
// completion handler run on the main queue; the handler runs exactly once, unless the caller
// cancels, in which case nothing is reported. A failure in the middle of the track, a truncated
// file included, completes with success false and no samples.
class ZNAudioTrackExtractor {
public:
    using CompletionHandler =
        std::function<void(const std::shared_ptr<const MediaAssetTrack>& track, bool success, const ZNError& error)>;

    ZNAudioTrackExtractor();
    ~ZNAudioTrackExtractor(); // cancels a read still running
    ZNAudioTrackExtractor(const ZNAudioTrackExtractor&) = delete;
    ZNAudioTrackExtractor& operator=(const ZNAudioTrackExtractor&) = delete;

    // lpcm, 8 bits, integer, 1 channel, 8000 Hz.
    static AudioOutputSettings defaultOutputSettings() { return AudioOutputSettings{}; }

    const std::shared_ptr<const MediaAssetTrack>& track() const { return m_track; }
    void setTrack(std::shared_ptr<const MediaAssetTrack> track) { m_track = std::move(track); }
    // The asset the track belongs to, when its load kept the file open: the extraction reads that
    // file instead of opening the track's path again.
    void setAsset(std::shared_ptr<MediaAsset> asset) { m_asset = std::move(asset); }
    // The caller's row for this track; only kept for the caller.
    std::weak_ptr<ZNMediaTrack> extractingTarget() const { return m_extractingTarget; }
    void setExtractingTarget(std::weak_ptr<ZNMediaTrack> target) { m_extractingTarget = std::move(target); }
    // Called on the main queue with the fraction decoded (0 to 1); set before starting.
    void setProgressReportBlock(std::function<void(double)> block);

    // Any thread: stops the read after the buffer in hand, and nothing is reported.
    void setCancelled(bool cancelled);
    bool isCancelled() const;

    // Main thread, after a successful completion.
    QByteArray waveformData() const;
    std::shared_ptr<const MediaAssetTrack> audioTrack() const;
    bool isCompleted() const;

    void startWithcompletionHandler(CompletionHandler handler);
    void startWithCompletionHandler(CompletionHandler handler, const AudioOutputSettings& decompressionSettings);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared; // outlives this object while queued calls still need it
    std::shared_ptr<const MediaAssetTrack> m_track;
    std::shared_ptr<MediaAsset> m_asset;
    std::weak_ptr<ZNMediaTrack> m_extractingTarget;
};

} // namespace zn
