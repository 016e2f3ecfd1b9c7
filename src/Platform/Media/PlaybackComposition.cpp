/*
 * Builds and queries the timeline of a composition. Both public inserts end in the private
 * insert(), which keeps a track's segments back to back from time 0. Start times are not stored:
 * each query adds up durations from the front, so a changed duration moves whatever follows it. A
 * composition lasts as long as its longest track.
 */
#include "Platform/Media/PlaybackComposition.h"

namespace zn {

CompositionSource CompositionSource::silence(MediaTime duration)
{
    CompositionSource source;
    source.kind = Kind::Silence;
    source.mediaType = MediaType::Audio;
    // The start shares the duration's timescale; an invalid duration makes the whole range
    // invalid.
    source.timeRange = {MediaTime(0, duration.timescale), duration};
    return source;
}

MediaTime CompositionTrack::duration() const
{
    // Zero has timescale 1, so the first sum takes over the segment's scale without rounding.
    MediaTime total = MediaTime::zero();
    for (const CompositionSegment& segment : m_segments)
        total = total + segment.duration;
    return total;
}

void CompositionTrack::insertEmptyTimeRange(const MediaTimeSpan& range)
{
    // A zero, negative or invalid length is ignored without an error, unlike in insertTimeRange().
    if (!range.duration.isValid() || range.duration <= MediaTime::zero())
        return;
    CompositionSegment segment;
    segment.duration = range.duration;
    insert(std::move(segment), range.start);
}

bool CompositionTrack::insertTimeRange(const MediaTimeSpan& sourceRange, const CompositionSource& source, MediaTime at,
                                       ZNError* error)
{
    // Validity is tested first because invalid times sort before valid ones: an invalid end would
    // pass as lying before the source's end.
    const bool inside = sourceRange.start.isValid() && sourceRange.duration.isValid() && at.isValid() &&
                        sourceRange.duration > MediaTime::zero() && sourceRange.start >= source.timeRange.start &&
                        sourceRange.end() <= source.timeRange.end() && at >= MediaTime::zero();
    if (!inside) {
        return fail(error,
                    mediaError(MediaErrorCode::UnsupportedSettings,
                               QStringLiteral("The range %1 s + %2 s lies outside the source track (%3 s + %4 s)")
                                   .arg(sourceRange.start.seconds())
                                   .arg(sourceRange.duration.seconds())
                                   .arg(source.timeRange.start.seconds())
                                   .arg(source.timeRange.duration.seconds())));
    }
    CompositionSegment segment;
    segment.empty = false;
    segment.source = source;
    segment.sourceStart = sourceRange.start;
    segment.duration = sourceRange.duration;
    insert(std::move(segment), at);
    return true;
}

void CompositionTrack::insert(CompositionSegment segment, MediaTime at)
{
    const MediaTime end = duration();
    // An insert at 5 s into a track of 3 s adds 2 s of empty time first.
    if (at > end) { // an insert beyond the end leaves empty time before it
        CompositionSegment gap;
        gap.duration = at - end;
        m_segments.push_back(std::move(gap));
        m_segments.push_back(std::move(segment));
        return;
    }
    MediaTime start = MediaTime::zero();
    for (auto it = m_segments.begin(); it != m_segments.end(); ++it) {
        const MediaTime segmentEnd = start + it->duration;
        if (at == start) {
            // At a joint nothing is split, and the new segment goes before the one that started
            // there. The return is needed, as the insert invalidates the loop's iterators.
            m_segments.insert(it, std::move(segment));
            return;
        }
        if (at < segmentEnd) {
            // A segment of 10 s that starts at 4 s in its source, split at 3 s, leaves a head of 3
            // s and a tail of 7 s starting at 7 s in the source. The tail is copied before the
            // vector grows, and each later insert works from the iterator the one before returned.
            CompositionSegment tail = *it;
            const MediaTime head = at - start;
            it->duration = head;
            tail.duration = tail.duration - head;
            if (!tail.empty)
                tail.sourceStart = tail.sourceStart + head;
            it = m_segments.insert(it + 1, std::move(segment));
            m_segments.insert(it + 1, std::move(tail));
            return;
        }
        start = segmentEnd;
    }
    // A time equal to the end comes here, as does 0 on an empty track.
    m_segments.push_back(std::move(segment));
}

CompositionTrack::Position CompositionTrack::segmentAt(MediaTime time) const
{
    MediaTime start = MediaTime::zero();
    for (const CompositionSegment& segment : m_segments) {
        const MediaTime end = start + segment.duration;
        // The end is exclusive, so at a joint the later segment is the one playing.
        if (time < end && time >= start)
            return {&segment, start};
        start = end;
    }
    return {nullptr, start};
}

CompositionTrack& PlaybackComposition::addTrack(MediaType type)
{
    // Adding at the end of a deque leaves references to its elements valid, which a vector would
    // not promise.
    m_tracks.emplace_back(type);
    return m_tracks.back();
}

const CompositionTrack* PlaybackComposition::firstTrack(MediaType type) const
{
    for (const CompositionTrack& track : m_tracks)
        if (track.mediaType() == type)
            return &track;
    return nullptr;
}

MediaTime PlaybackComposition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (const CompositionTrack& track : m_tracks)
        longest = std::max(longest, track.duration());
    return longest;
}

bool PlaybackComposition::isPlayable() const
{
    return duration() > MediaTime::zero();
}

} // namespace zn
