// The video thread of FFmpegPlayer: decoding and conversion into the bounded picture queue.
#include "Platform/Media/Player/detail/FFmpegPlayerState.h"

#include "Platform/MainQueue.h"

#include <algorithm>

namespace zn {

using namespace playerdetail;

int FFmpegPlayer::State::queueLimit() const
{
    return playRate.load() != 0.0f ? options.videoQueueFrames : std::min(options.videoQueueFrames, kPausedAhead + 1);
}

bool FFmpegPlayer::State::waitForQueueSpace()
{
    std::unique_lock lock(videoMutex);
    videoSpace.wait(lock, [&] { return stopThreads.load() || int(frames.size()) < queueLimit(); });
    return !stopThreads.load();
}

void FFmpegPlayer::State::pushFrame(VideoFrame frame)
{
    if (!waitForQueueSpace())
        return;
    {
        std::lock_guard lock(videoMutex);
        const std::int64_t bytes = frame.image.sizeInBytes();
        frames.push_back(std::move(frame));
        const std::int64_t now = queueBytes += bytes;
        if (now > peakBytes.load())
            peakBytes = now;
        if (int(frames.size()) >= startAhead())
            waitingToPlay = false;
    }
    // A seek waiting for this picture completes now rather than at the next poll.
    if (wakeOnFrame.exchange(false))
        mainQueue().post([weak = weak_from_this()] {
            if (std::shared_ptr<State> state = weak.lock(); state && state->owner)
                state->tick();
        });
}

void FFmpegPlayer::State::correctQueuedEnd(double start, double end, double trueEnd)
{
    std::lock_guard lock(videoMutex);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->start == start && it->end == end) {
            it->end = trueEnd;
            return;
        }
}

void FFmpegPlayer::State::videoLoop(double startSeconds)
{
    const CompositionTrack* track = composition->firstTrack(MediaType::Video);
    VideoCarry& v = video;
    MediaTime pos = MediaTime::fromSeconds(startSeconds, 90000);
    // At the track's end (a seek to the item's end) nothing starts there: its last picture shows,
    // not the one from before the seek.
    const MediaTime trackEnd = track ? track->duration() : MediaTime::zero();
    const MediaTime tick(1, 90000);
    if (track && trackEnd > tick && pos >= trackEnd)
        pos = trackEnd - tick;
    while (!stopThreads.load()) {
        const CompositionTrack::Position at = track ? track->segmentAt(pos) : CompositionTrack::Position{};
        if (!at.segment)
            break; // nothing more to show
        const CompositionSegment& segment = *at.segment;
        const double segStart = at.segmentStart.seconds();
        const MediaTime segEndTime = at.segmentStart + segment.duration;
        const double segEnd = segEndTime.seconds();
        if (segment.empty || segment.source.kind == CompositionSource::Kind::Silence) {
            pushFrame({segStart, segEnd, QImage()});
            pos = segEndTime;
            continue;
        }
        const double offset = segStart - segment.sourceStart.seconds(); // composition = source + offset
        const double wantSrc = pos.seconds() - offset;
        const bool sameSource = decodes(v.decoder, segment.source);
        if (!sameSource || !v.reachesByDecodingOn(wantSrc)) {
            if (!sameSource && !openSource(v.decoder, segment.source))
                break;
            v.decoder->skipUnreferencedBefore(wantSrc);
            v.decoder->seek(wantSrc);
            v.dropHeld();
        }
        v.decoder->skipUnreferencedBefore(wantSrc);
        bool segmentDone = false;
        // The held picture went into the queue with the end its packet gave (this segment).
        bool heldQueued = false;
        double heldQueuedStart = 0.0, heldQueuedEnd = 0.0;
        auto queueHeld = [&](double heldStart, double end) {
            if (end <= pos.seconds() || heldStart >= segEnd || stopThreads.load())
                return false;
            heldQueuedStart = std::max(heldStart, segStart);
            heldQueuedEnd = end;
            pushFrame({heldQueuedStart, end, v.convert(v.held.get())});
            ++converted;
            pos = MediaTime::fromSeconds(end, 90000);
            if (end >= segEnd)
                segmentDone = true;
            return true;
        };
        while (!segmentDone && !stopThreads.load()) {
            // A picture whose packet says how long it shows is queued before the next one is
            // decoded: a seek then waits for its target only, not for the decoder's reordering.
            if (!heldQueued && !std::isnan(v.heldSource) && !std::isnan(v.heldDuration)) {
                const double heldStart = v.heldSource + offset;
                heldQueued = queueHeld(heldStart, std::min(heldStart + v.heldDuration, segEnd));
                if (segmentDone)
                    break;
            }
            ZNError error;
            AVFrame* frame = v.decoder->next(&error);
            if (!error.message.isEmpty()) {
                v.dropHeld();
                videoDone = true;
                fail(error);
                return;
            }
            const double heldStart = v.heldSource + offset;
            double start = frame ? v.decoder->frameSeconds(frame) + offset : std::nan("");
            if (frame && std::isnan(start) && !std::isnan(heldStart)) // a last picture without a time
                start = heldStart + v.decoder->nominalFrameDuration();
            if (!std::isnan(heldStart)) {
                // The held frame lasts until this one starts (or a frame's time at the end).
                const double end = std::min(
                    frame && !std::isnan(start) ? start : heldStart + v.decoder->nominalFrameDuration(), segEnd);
                if (heldQueued) {
                    if (std::abs(end - heldQueuedEnd) > 1e-6) {
                        v.decoder->distrustDurations();
                        correctQueuedEnd(heldQueuedStart, heldQueuedEnd, end);
                        if (end > heldQueuedStart)
                            pos = MediaTime::fromSeconds(end, 90000);
                    }
                } else {
                    queueHeld(heldStart, end);
                }
                heldQueued = false;
                v.dropHeld();
            }
            if (!frame) {
                if (!segmentDone && pos < segEndTime)
                    pushFrame({pos.seconds(), segEnd, QImage()}); // the file ends early: black
                pos = segEndTime;
                segmentDone = true;
                break;
            }
            if (std::isnan(start))
                continue;
            if (start >= segEnd) {
                pos = segEndTime;
                segmentDone = true;
            }
            av_frame_ref(v.held.get(), frame);
            v.heldSource = start - offset;
            v.heldDuration = v.decoder->frameDuration(frame);
        }
        if (segmentDone)
            pos = std::max(pos, segEndTime);
    }
    videoDone = true;
}

} // namespace zn
