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

    // Seconds from the file's start to its first picture (0 without one). The media's time 0 is
    // that picture, whose frame the media's timecode starts on; a stream that starts earlier or
    // later keeps its place against it.
    double pictureStart() const { return pictureStartOf(tracks); }
    static double pictureStartOf(const std::vector<MediaAssetTrackPtr>& tracks);
    // Inserts the source where it plays against the picture; what lies before the picture is
    // left out. Fails, changing nothing, when nothing of it is left.
    [[nodiscard]] static bool insertOnPictureClock(CompositionTrack& track, const CompositionSource& source,
                                                   double pictureStart, ZNError* error);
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
