#pragma once

#include "Platform/Expected.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PlaybackComposition.h"

#include <memory>
#include <optional>

namespace zn {

class ZNLiveFeedInputs;
class ZNTransportDocument;

// A media file opened for playback: its tracks and its duration.
struct ZNSourceAsset {
    QString path;
    MediaTime duration;
    std::vector<MediaAssetTrackPtr> tracks;

    std::vector<MediaAssetTrackPtr> tracksWithMediaType(MediaType type) const;
    // Our player composes whatever it can open.
    bool isComposable() const { return !tracks.empty(); }
    bool isPlayable() const { return !tracks.empty(); }
    // The track as a composition source, its range over a timescale that holds its frames or
    // samples exactly.
    static CompositionSource sourceOf(const MediaAssetTrack& track);
};

// Opens a media file; precise asks for exact durations and timing (slower on some containers).
using ZNSourceAssetOpener = std::function<Expected<ZNSourceAsset>(const QString& path, bool precise)>;
// The opener over MediaAsset's inspection.
ZNSourceAssetOpener defaultSourceAssetOpener();

// Builds the compositions the transport plays from the media file: one video and one audio
// track, each shifted by its own amount and padded with empty time to a minimum duration.
class ZNAssetCompositionManager {
public:
    static constexpr std::int32_t kTimeScale = 6000; // of shifts and fills
    // "blank": the silence that plays where the project has no sound.
    static constexpr std::int32_t kBlankTimeScale = 48000;
    static constexpr std::int64_t kBlankLength = 48000; // one second

    ZNAssetCompositionManager(const ZNTransportDocument* document, const ZNLiveFeedInputs* liveFeed);

    bool shouldIncludeVideoTrack() const;
    bool shouldIncludeAudioTrack() const;
    // The track at the index among those of the type; an index out of range takes the first.
    static MediaAssetTrackPtr trackOf(const ZNSourceAsset& asset, MediaType type, qint64 index);
    CompositionSource blankAudioTrack() const;

    std::shared_ptr<PlaybackComposition> compositedEmptyAssetWithDuration(double duration) const;
    bool compositeWithSourceVideoTrack(const std::optional<CompositionSource>& sourceVideo,
                                       const std::optional<CompositionSource>& sourceAudio,
                                       CompositionTrack* targetVideo, CompositionTrack* targetAudio,
                                       double videoTimeShift, double audioTimeShift, double minDuration) const;
    bool compositeWithShourceTrack(const CompositionSource& source, CompositionTrack& target, double timeShift,
                                   double minDuration) const;
    bool compositeEmptyTrack(CompositionTrack* target, double minDuration) const;

private:
    const ZNTransportDocument* m_document;
    const ZNLiveFeedInputs* m_liveFeed;
};

} // namespace zn
