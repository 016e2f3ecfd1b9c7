/*
 * Opens media files as lists of tracks and lays those tracks out in time on composition tracks. An
 * opened file's tracks are picked by type and index, turned into sources with exact ranges, then
 * inserted either against the file's first picture or with a shift and padding. Both ways cut what
 * would fall before time 0 instead of placing it at a negative time. The manager only reads its
 * document and live feed, either of which may be null, and writes to the tracks it is handed.
 */
#include "Playback/ZNAssetCompositionManager.h"

#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackServices.h"

#include <cmath>

namespace zn {

namespace {

// Video ranges over 90 kHz (exact for the usual frame rates), audio over its sample rate.
std::int32_t timeScaleOf(const MediaAssetTrack& track)
{
    // A rate outside 1 to 1000000, or NaN, fails these tests and falls back to 90000. At that
    // scale a frame at 30 per second is 3000 ticks and one at 30000/1001 is 3003.
    if (track.isAudio() && track.sampleRate >= 1.0 && track.sampleRate <= 1e6)
        return static_cast<std::int32_t>(std::lround(track.sampleRate));
    return 90000;
}

} // namespace

std::vector<MediaAssetTrackPtr> ZNSourceAsset::tracksWithMediaType(MediaType type) const
{
    std::vector<MediaAssetTrackPtr> result;
    for (const MediaAssetTrackPtr& track : tracks)
        if (track->mediaType == type)
            result.push_back(track);
    return result;
}

CompositionSource ZNSourceAsset::sourceOf(const MediaAssetTrack& track)
{
    const std::int32_t scale = timeScaleOf(track);
    CompositionSource source;
    source.kind = CompositionSource::Kind::File;
    source.path = track.assetPath;
    source.trackID = track.trackID;
    source.mediaType = track.mediaType;
    source.timeRange = {MediaTime::fromSeconds(track.timeRange.start, scale),
                        MediaTime::fromSeconds(track.timeRange.duration, scale)};
    return source;
}

double ZNSourceAsset::pictureStartOf(const std::vector<MediaAssetTrackPtr>& tracks)
{
    // The first video track in list order decides, even if a later one starts sooner.
    for (const MediaAssetTrackPtr& track : tracks)
        if (track->mediaType == MediaType::Video)
            return track->timeRange.start;
    return 0.0;
}

bool ZNSourceAsset::insertOnPictureClock(CompositionTrack& track, const CompositionSource& source, double pictureStart,
                                         ZNError* error)
{
    // The cut is taken in the source's own timescale. With the picture at 0.5 s, sound covering 0
    // to 10 s would land at -0.5, so its range becomes 0.5 to 10 and it plays from 0; sound
    // starting at 2 s is kept whole and lands at 1.5. A source that ends before the cut is left
    // with a negative length, for the insertion to refuse.
    const MediaTime cut = MediaTime::fromSeconds(pictureStart, source.timeRange.start.timescale);
    MediaTimeSpan range = source.timeRange;
    MediaTime at = range.start - cut;
    if (at < MediaTime::zero()) {
        range = {cut, source.timeRange.end() - cut};
        at = MediaTime(0, cut.timescale);
    }
    return track.insertTimeRange(range, source, at, error);
}

ZNSourceAssetOpener defaultSourceAssetOpener()
{
    return [](const QString& path, bool) -> Expected<ZNSourceAsset> {
        Expected<MediaAsset::Description> description = MediaAsset::describe(path);
        if (!description)
            return unexpected(description.error());
        ZNSourceAsset asset;
        asset.path = path;
        asset.tracks = description->tracks;
        // The duration's timescale is the one every time of the transport is built on.
        std::int32_t scale = 90000;
        // Any video track keeps the scale at 90000. Without one the first track decides, so a
        // sound file at 44100 Hz gets a duration counted in samples.
        const auto video = asset.tracksWithMediaType(MediaType::Video);
        if (video.empty() && !asset.tracks.empty())
            scale = timeScaleOf(*asset.tracks.front());
        asset.duration = MediaTime::fromSeconds(description->duration, scale);
        return asset;
    };
}

ZNAssetCompositionManager::ZNAssetCompositionManager(const ZNTransportDocument* document,
                                                     const ZNLiveFeedInputs* liveFeed)
    : m_document(document), m_liveFeed(liveFeed)
{
}

bool ZNAssetCompositionManager::shouldIncludeVideoTrack() const
{
    // The file's track is dropped only when the live feed is in use and really has such an input;
    // a null document or feed keeps it.
    return !(m_document && m_document->isUsingLiveFeed() && m_liveFeed && m_liveFeed->hasVideoInput());
}

bool ZNAssetCompositionManager::shouldIncludeAudioTrack() const
{
    return !(m_document && m_document->isUsingLiveFeed() && m_liveFeed && m_liveFeed->hasAudioInput());
}

MediaAssetTrackPtr ZNAssetCompositionManager::trackOf(const ZNSourceAsset& asset, MediaType type, qint64 index)
{
    const std::vector<MediaAssetTrackPtr> tracks = asset.tracksWithMediaType(type);
    if (index < 0 || index >= qint64(tracks.size())) {
        qCInfo(lcPlayback, "Track = %lld is out of bounds (%zu tracks), will use the first track instead...",
               static_cast<long long>(index), tracks.size());
        // The index becomes 0 even when there are no tracks, so the empty check below must stay
        // ahead of the element access.
        index = 0;
    }
    if (tracks.empty()) {
        qCInfo(lcPlayback, "No track found at %lld", static_cast<long long>(index));
        return nullptr;
    }
    return tracks[size_t(index)];
}

CompositionSource ZNAssetCompositionManager::blankAudioTrack() const
{
    return CompositionSource::silence(MediaTime(kBlankLength, kBlankTimeScale));
}

std::shared_ptr<PlaybackComposition> ZNAssetCompositionManager::compositedEmptyAssetWithDuration(double duration) const
{
    auto composition = std::make_shared<PlaybackComposition>();
    CompositionTrack& audio = composition->addTrack(MediaType::Audio);
    const CompositionSource blank = blankAudioTrack();
    const MediaTime empty = MediaTime::fromSeconds(duration, blank.timeRange.duration.timescale);
    if (!empty.isValid() || empty < MediaTime::zero()) {
        qCWarning(lcPlayback) << "A blank asset cannot last" << duration << "s";
        return nullptr;
    }
    // The gap goes in first, because the silence is then placed at its end: a duration of 10 s
    // gives empty time from 0 to 10 and one second of silence from 10 to 11. A zero duration
    // passes the check above and leaves the silence at 0.
    audio.insertEmptyTimeRange({MediaTime(0, empty.timescale), empty});
    ZNError error;
    if (!audio.insertTimeRange(blank.timeRange, blank, empty, &error)) {
        qCWarning(lcPlayback) << error.message;
        return nullptr;
    }
    return composition;
}

bool ZNAssetCompositionManager::compositeWithShourceTrack(const CompositionSource& source, CompositionTrack& target,
                                                          double timeShift, double minDuration) const
{
    // The stream keeps its place on the file's timeline: one that starts later (an edit list, a
    // muxer's offset) starts as much later on the track, or sound and picture part. A negative
    // shift (the picture's start in the file, a latency) cuts what lies before it.
    MediaTimeSpan range = source.timeRange;
    MediaTime at;
    if (timeShift < 0) {
        const MediaTime cut = MediaTime::fromSeconds(-timeShift, kTimeScale);
        // With a shift of -0.5 s, a source covering 0.2 to 10.2 s is cut to 0.5 to 10.2 and placed
        // at 0, while one starting at 2 s loses nothing and moves to 1.5.
        if (range.start < cut) {
            range = {cut, source.timeRange.end() - cut};
            at = MediaTime(0, kTimeScale);
        } else {
            at = range.start - cut;
        }
        qCInfo(lcPlayback, "ZN_Media: Composite source from %fs", cut.seconds());
    } else {
        // A shift of 0.25 s on a source starting at 0 puts the media at tick 1500 of 6000, and the
        // empty range covers 1501 ticks.
        at = MediaTime::fromSeconds(timeShift, kTimeScale) + range.start;
        // One tick more than the shift: the seam with the media overlaps, never gapes.
        target.insertEmptyTimeRange({MediaTime(0, kTimeScale), MediaTime(1, kTimeScale) + at});
    }
    ZNError error;
    // Empty time inserted above for a shift of zero or more is not taken back when this fails.
    if (!target.insertTimeRange(range, source, at, &error)) {
        qCWarning(lcPlayback) << error.message;
        return false;
    }
    const MediaTime end = at + range.duration;
    // Media ending at 12 s with a minimum of 30 gets 18 s of empty time from 12 on; media that is
    // long enough is never shortened.
    if (end.seconds() < minDuration) {
        // The fill goes after the media's last tick: one tick earlier would split that tick off
        // and play it after the fill.
        const MediaTime fill = MediaTime::fromSeconds(minDuration - end.seconds(), end.timescale);
        target.insertEmptyTimeRange({end, fill});
    }
    return true;
}

bool ZNAssetCompositionManager::compositeWithSourceVideoTrack(const std::optional<CompositionSource>& sourceVideo,
                                                              const std::optional<CompositionSource>& sourceAudio,
                                                              CompositionTrack* targetVideo,
                                                              CompositionTrack* targetAudio, double videoTimeShift,
                                                              double audioTimeShift, double minDuration) const
{
    if (!sourceVideo && !sourceAudio) {
        qCWarning(lcPlayback) << "No source audio and video asset!";
        return false;
    }
    if (!targetVideo && !targetAudio) {
        qCWarning(lcPlayback) << "No target tracks!";
        return false;
    }
    // Stays false when no source meets a target of its own kind, such as video alone with only an
    // audio target. A video failure returns before the audio is tried, and an audio failure gives
    // false although the video is already in its track, so false does not mean the targets are
    // unchanged.
    bool result = false;
    if (sourceVideo && targetVideo) {
        result = compositeWithShourceTrack(*sourceVideo, *targetVideo, videoTimeShift, minDuration);
        if (!result) {
            qCWarning(lcPlayback) << "Failed to composite video track!";
            return false;
        }
    }
    if (sourceAudio && targetAudio) {
        result = compositeWithShourceTrack(*sourceAudio, *targetAudio, audioTimeShift, minDuration);
        if (!result)
            qCWarning(lcPlayback) << "Failed to composite audio track!";
    }
    return result;
}

bool ZNAssetCompositionManager::compositeEmptyTrack(CompositionTrack* target, double minDuration) const
{
    if (!target) {
        qCWarning(lcPlayback) << "Target track is nil!";
        return false;
    }
    // Unlike the padding of real media, this has a floor of 30 s: a minimum of 12 still gives
    // 180000 ticks, and 45 gives 270000.
    const MediaTime length = MediaTime::fromSeconds(std::max(30.0, minDuration), kTimeScale);
    target->insertEmptyTimeRange({MediaTime(0, kTimeScale), length});
    return true;
}

} // namespace zn
