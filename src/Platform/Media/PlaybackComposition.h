#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/ZNError.h"

#include <QString>

#include <deque>
#include <vector>

namespace zn {

// Where a piece of a composition track takes its samples from.
struct CompositionSource {
    enum class Kind { File, Silence };
    Kind kind = Kind::File;
    QString path; // File: the media file
    int trackID = -1; // File: the stream index in the file
    MediaType mediaType = MediaType::Audio;
    MediaTimeSpan timeRange; // the source track's own range

    // Generated silence of the given length: what plays where the project has no sound.
    static CompositionSource silence(MediaTime duration);
};

// A run of a composition track: empty time, or a range of a source.
struct CompositionSegment {
    bool empty = true;
    CompositionSource source; // not empty only
    MediaTime sourceStart; // not empty only: where in the source the run starts
    MediaTime duration;
};

// One track of a composition: segments back to back from time 0. Inserting puts the new run at
// the given time and moves what lay from there on later by its length, splitting a run that
// spans the time, as an editor's insert does.
class CompositionTrack {
public:
    explicit CompositionTrack(MediaType type) : m_mediaType(type) { }

    MediaType mediaType() const { return m_mediaType; }
    const std::vector<CompositionSegment>& segments() const { return m_segments; }
    MediaTime duration() const;

    void insertEmptyTimeRange(const MediaTimeSpan& range);
    // Fails, changing nothing, when the range does not lie within the source's range.
    [[nodiscard]] bool insertTimeRange(const MediaTimeSpan& sourceRange, const CompositionSource& source, MediaTime at,
                                       ZNError* error);

    struct Position {
        const CompositionSegment* segment = nullptr; // null beyond the end
        MediaTime segmentStart;
    };
    // The run playing at the time.
    Position segmentAt(MediaTime time) const;

private:
    void insert(CompositionSegment segment, MediaTime at);

    MediaType m_mediaType;
    std::vector<CompositionSegment> m_segments;
};

// What a player plays: video and audio tracks built from media files, empty time and silence.
// The player shows black and plays silence where a track has nothing.
class PlaybackComposition {
public:
    // The track stays where it is while more are added: a builder may hold several at once.
    CompositionTrack& addTrack(MediaType type);
    const std::deque<CompositionTrack>& tracks() const { return m_tracks; }
    std::deque<CompositionTrack>& tracks() { return m_tracks; }
    const CompositionTrack* firstTrack(MediaType type) const;

    // The longest track's end.
    MediaTime duration() const;
    // Something to play: a track with any length.
    bool isPlayable() const;

private:
    std::deque<CompositionTrack> m_tracks;
};

} // namespace zn
