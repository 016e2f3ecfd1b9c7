#include "Platform/Media/Player/FFmpegPlayer.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/Media/Player/detail/FFmpegPlayerState.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace zn {

Q_LOGGING_CATEGORY(lcPlayer, "zn.media.player")

using namespace playerdetail;

// The media time heard now: `base`, where the last restart began, plus the frames consumed since,
// scaled by the tempo. While playing, the host clock fills in the time within a period, so the
// result moves smoothly and not in steps of one pull. NaN until the item is ready.
double FFmpegPlayer::State::time() const
{
    if (!ready)
        return std::nan("");
    const std::int64_t all = consumed.load(std::memory_order_acquire);
    double playedFrames = double(all);
    if (const std::int64_t at = periodStartNs.load(); at != 0 && playRate.load() != 0.0f) {
        const std::int64_t before = consumedBeforePeriod.load();
        // An output that plays what it is given later (a sound server's buffer) stamps the period
        // with when it will be heard: until then the earlier periods are what is heard.
        const double played = double(HostClock::nowNanoseconds() - at) * options.sampleRate / 1e9;
        // With 4800 frames before a period of 480 at 48 kHz, 5 ms after its stamp gives 4800 +
        // 240. The clamp stops the clock at the period's end when the next pull is late, and lets
        // it fall back no further than `base`. The counters are read one by one, so if they do not
        // fit together the plain count stands.
        if (all >= before)
            playedFrames = double(before) + std::clamp(played, -double(before), double(all - before));
    }
    return base.load() + playedFrames / options.sampleRate * double(tempo);
}

void FFmpegPlayer::State::fail(const ZNError& error)
{
    // Keeps the first error until takeError() collects it, so that a follow-up failure does not
    // hide the cause.
    std::lock_guard lock(errorMutex);
    if (!threadError)
        threadError = error;
}

bool FFmpegPlayer::State::decodes(const std::unique_ptr<SourceDecoder>& decoder, const CompositionSource& source)
{
    return decoder && decoder->path() == source.path && decoder->trackID() == source.trackID;
}

// On failure the old decoder stays in place, and the recorded error makes the next tick fail the
// item.
bool FFmpegPlayer::State::openSource(std::unique_ptr<SourceDecoder>& decoder, const CompositionSource& source)
{
    Expected<std::unique_ptr<SourceDecoder>> opened = SourceDecoder::open(source.path, source.trackID);
    if (!opened) {
        fail(opened.error());
        return false;
    }
    decoder = std::move(*opened);
    return true;
}

void FFmpegPlayer::State::setPlayRate(float rate, bool mayWait)
{
    {
        // The queue's length is tested and the wait flag set under one lock, so the queue cannot
        // change in between.
        std::lock_guard lock(videoMutex);
        const bool starting = playRate.load() == 0.0f && rate != 0.0f;
        if (starting)
            scheduleHostNs = 0; // a start at a host time sets it again when the output takes it
        playRate = rate;
        // Only a start from standstill may be held, and only while fewer than startAhead()
        // pictures are queued and more are coming. tickOnce() limits the hold by the time noted
        // here.
        const bool wait = starting && mayWait && waitsToMinimizeStalling && hasVideo && !videoDone.load() &&
                          int(frames.size()) < startAhead();
        waitingToPlay = wait;
        if (wait)
            waitStartedNs = HostClock::nowNanoseconds();
    }
    videoSpace.notify_all();
    // Wakes what a start needs. Putting the output to sleep on a pause is left to updateMonitor().
    if (rate != 0.0f) {
        wakeWriter();
        if (output)
            output->setIdle(false);
    }
}

void FFmpegPlayer::State::stopWorkers()
{
    {
        // Under the lock, so that the flag cannot change between pushFrame's test and its wait.
        std::lock_guard lock(videoMutex);
        stopThreads = true;
    }
    // Either worker may be asleep waiting for room; without both wakes a join could block forever.
    videoSpace.notify_all();
    wakeWriter();
    if (audioThread.joinable())
        audioThread.join();
    if (videoThread.joinable())
        videoThread.join();
}

// Moves the sound clock to a new time. The audio worker must be joined before the call, and the
// caller lowers `flushing` afterwards; both callers do so.
void FFmpegPlayer::State::resetSound(double seconds)
{
    // Raised before the wait, so that the callback under way is waited out before the ring and the
    // counters change.
    flushing = true;
    while (inCallback.load())
        std::this_thread::yield();
    ring.clear();
    owedSamples = 0;
    catchingUp = false;
    scheduleHostNs = 0;
    consumed = 0;
    consumedBeforePeriod = 0;
    periodStartNs = 0;
    // With the frame counts at 0, the clock now stands exactly at this time.
    base = seconds;
}

// A seek that the queued pictures can serve keeps the video worker and its decoded pictures, and
// rebuilds the sound alone. takePicturesFrom() is tested last because it may move pictures; when
// this returns false nothing has changed, and the caller does a full restart().
bool FFmpegPlayer::State::restartSoundOnly(double seconds)
{
    if (!hasVideo || !audioThread.joinable() || !takePicturesFrom(seconds))
        return false;
    // A flag of its own, so that the video worker runs on while the audio worker is joined.
    stopAudio = true;
    wakeWriter();
    audioThread.join();
    resetSound(seconds);
    audioPrimed = false;
    stopAudio = false;
    flushing = false;
    audioThread = std::thread([this, seconds, runTempo = tempo] { audioLoop(seconds, runTempo); });
    // Drops the pictures before the new time at once, which also gives the video worker room to go
    // on.
    frameAt(seconds);
    return true;
}

// Tells whether the queue can serve the time, and for a step back first returns pictures already
// passed to it.
bool FFmpegPlayer::State::takePicturesFrom(double t)
{
    std::lock_guard lock(videoMutex);
    if (frames.empty())
        return false;
    if (t + kFrameTimeSlack < frames.front().start) {
        const auto from = std::find_if(recentFrames.begin(), recentFrames.end(), [t](const VideoFrame& f) {
            return f.start <= t + kFrameTimeSlack && t + kFrameTimeSlack < f.end;
        });
        if (from == recentFrames.end())
            return false;
        // With the queue starting at 2.0 s, a seek to 1.9 s puts the recent pictures from 1.9 s on
        // back at its front, in order. queueBytes counts both lists, so it stays as it is.
        frames.insert(frames.begin(), std::make_move_iterator(from), std::make_move_iterator(recentFrames.end()));
        recentFrames.erase(from, recentFrames.end());
        return true;
    }
    const VideoFrame& last = frames.back();
    // While decoding goes on, a time just past the queue counts too, since its picture comes soon:
    // with pictures of 40 ms up to 80 ms beyond the end, and never more than 100 ms.
    return t < last.end || (!videoDone.load() && t < last.end + std::min(2.0 * (last.end - last.start), 0.1));
}

// The order matters: the workers are joined before the state they share is reset, and the stop and
// flush flags are lowered before new workers start, which would otherwise see the old request to
// stop. Without a composition no worker runs afterwards.
void FFmpegPlayer::State::restart(double seconds, float runTempo)
{
    stopWorkers();
    resetSound(seconds);
    tempo = runTempo;
    {
        std::lock_guard lock(videoMutex);
        frames.clear();
        recentFrames.clear();
        queueBytes = 0;
    }
    audioPrimed = false;
    videoDone = false;
    stopThreads = false;
    flushing = false;
    if (!composition)
        return;
    hasVideo = composition->firstTrack(MediaType::Video) != nullptr;
    audioThread = std::thread([this, seconds, runTempo] { audioLoop(seconds, runTempo); });
    if (hasVideo)
        videoThread = std::thread([this, seconds] { videoLoop(seconds); });
}

// restart() keeps the decoders for the next run of the same item; a change of item drops them
// here, once the workers are stopped.
void FFmpegPlayer::State::forgetDecoders()
{
    video.decoder.reset();
    video.dropHeld();
    audioDecoder.reset();
}

// Clears lastImage too, which restart() leaves alone: after a seek the old picture stays up until
// a new one is there, but a new item must not show the old item's.
void FFmpegPlayer::State::forgetPictures()
{
    std::lock_guard lock(videoMutex);
    frames.clear();
    recentFrames.clear();
    queueBytes = 0;
    lastImage = QImage();
}

// More than a lookup: it moves the queue on to the time. Pictures that have ended go to
// recentFrames, and the room made wakes the video worker.
QImage FFmpegPlayer::State::frameAt(double t) const
{
    std::lock_guard lock(videoMutex);
    bool dropped = false;
    // The last picture is kept even when it has ended, so that there is something to show if
    // decoding falls behind.
    while (frames.size() > 1 && frames.front().end <= t + kFrameTimeSlack) {
        recentFrames.push_back(std::move(frames.front()));
        frames.pop_front();
        // A picture's bytes are taken off only when it leaves the recent ones as well.
        if (recentFrames.size() > kRecentFrames) {
            queueBytes -= recentFrames.front().image.sizeInBytes();
            recentFrames.pop_front();
        }
        dropped = true;
    }
    if (dropped)
        videoSpace.notify_all();
    // The slack lets a time that falls a hair short of a picture's start, through rounding, still
    // get that picture. A lone picture is shown past its end.
    if (!frames.empty() && frames.front().start <= t + kFrameTimeSlack &&
        (t + kFrameTimeSlack < frames.front().end || frames.size() == 1)) {
        lastImage = frames.front().image;
    } else if (!frames.empty() && t + kFrameTimeSlack < frames.front().start) {
        // A time the queue has just passed (the window draws for the clock's last tick while the
        // player moves on): its picture is among the recent ones.
        const auto shown = std::find_if(recentFrames.rbegin(), recentFrames.rend(), [t](const VideoFrame& f) {
            return f.start <= t + kFrameTimeSlack && t + kFrameTimeSlack < f.end;
        });
        // Returned without touching lastImage, so that a look back does not replace the newest
        // picture.
        if (shown != recentFrames.rend())
            return shown->image;
    }
    // With an empty queue, as just after a restart, the picture shown last stays up.
    return lastImage;
}

bool FFmpegPlayer::State::videoReady(double t) const
{
    // Moves the queue to the time first, so that the front is the picture to test. frameAt() takes
    // the same mutex, so it must run before the lock below.
    frameAt(t);
    std::lock_guard lock(videoMutex);
    // Finished decoding counts as ready even with no picture left, or a seek to the very end would
    // never complete.
    return videoDone.load() || (!frames.empty() && t + kFrameTimeSlack < frames.front().end);
}

// Ties a callback to the output it is made for: one that is not `live` gets silence and leaves the
// ring alone.
AudioOutput::RenderCallback FFmpegPlayer::State::renderInto(const AudioOutput* to)
{
    return [this, to](float* samples, qsizetype count) {
        // Counted before `live` and `mixing` are read. Whoever clears one of them and then sees
        // the count at 0 knows that no render still uses the old value.
        renderers.fetch_add(1);
        if (live.load() == to) {
            render(samples, count, to);
            if (AudioMixIn* mix = mixing.load())
                mix->mixInto(samples, count, {options.sampleRate, options.channelCount}, mixHeardAt);
        } else {
            std::fill(samples, samples + count * options.channelCount, 0.0f);
        }
        renderers.fetch_sub(1);
    };
}

// The new output has been started before it comes here, and it plays silence until `live` names
// it.
void FFmpegPlayer::State::installOutput(std::unique_ptr<AudioOutput> next)
{
    // No render of the old output runs on once the new one renders: the ring has one reader.
    live = nullptr;
    waitForRenders();
    // Another stream takes the film's sound over while it plays: what it renders is heard on a
    // reckoning of its own, after a gap.
    if (output && playRate.load() != 0.0f)
        ++soundBreaks;
    // Stopped only after `live` was cleared and its renders have ended, and before it is
    // destroyed.
    if (output)
        output->stop();
    output = std::move(next);
    live = output.get();
    // An output that arrives during a pause goes to sleep at once.
    if (output)
        output->setIdle(playRate.load() == 0.0f);
}

void FFmpegPlayer::State::waitForRenders()
{
    // Of use only after `live` or `mixing` has been cleared: renders that begin later find the
    // null.
    while (renderers.load() > 0)
        std::this_thread::yield();
}

void FFmpegPlayer::State::installStandIn()
{
    auto standIn = std::make_unique<PacedAudioOutput>(); // the clock needs something that pulls
    ZNError error;
    (void)standIn->start({options.sampleRate, options.channelCount}, renderInto(standIn.get()), &error);
    installOutput(std::move(standIn));
}

void FFmpegPlayer::State::OutputStart::abandon()
{
    // Under the lock shared with the starting thread there are two cases: an output not yet made
    // is dropped once it is, and one already starting is told to give up.
    std::lock_guard lock(mutex);
    abandoned = true;
    if (starting)
        starting->abandonStart();
}

void FFmpegPlayer::State::abandonOutputStart()
{
    if (std::shared_ptr<OutputStart> start = std::exchange(outputStart, nullptr))
        start->abandon();
}

void FFmpegPlayer::State::startOutput(std::function<void()> then)
{
    abandonOutputStart();
    if (!output)
        installStandIn();
    if (then) {
        // The callbacks of an abandoned start are carried over and run in order with the new one,
        // so that no item waits for a start that will never be adopted.
        auto earlier = std::move(whenOutputArrives);
        whenOutputArrives = [earlier = std::move(earlier), then = std::move(then)] {
            if (earlier)
                earlier();
            then();
        };
    }
    const int generation = ++outputGeneration;
    const QByteArray device = deviceId.value_or(QByteArray());
    const AudioStreamFormat format{options.sampleRate, options.channelCount};
    auto factory = options.outputFactory;
    auto start = std::make_shared<OutputStart>();
    outputStart = start;
    // The thread holds the State itself, not the player, so the State outlives a player destroyed
    // during the start.
    std::thread([self = shared_from_this(), start, generation, device, format, factory]() mutable {
        std::unique_ptr<AudioOutput> candidate = factory ? factory(device) : makePlayerAudioOutput(device);
        ZNError error;
        {
            std::lock_guard lock(start->mutex);
            if (start->abandoned)
                candidate.reset();
            // Published under the lock, so that from here on abandon() can reach the output while
            // it starts.
            start->starting = candidate.get();
        }
        bool started = false;
        if (candidate) {
            const AudioOutput* raw = candidate.get();
            std::weak_ptr<State> weak = self;
            // Holds the State weakly, since the State may own this output and a strong reference
            // would keep both alive. The failure is handled on the main thread, where `owner`
            // tells whether the player still exists.
            candidate->setFailureCallback([weak, generation](const ZNError& failed) {
                mainQueue().post([weak, generation, failed] {
                    if (std::shared_ptr<State> state = weak.lock(); state && state->owner)
                        state->outputFailed(generation, failed);
                });
            });
            started = candidate->start(format, self->renderInto(raw), &error) && candidate->waitUntilStarted(&error);
        }
        {
            std::lock_guard lock(start->mutex);
            // Withdrawn before the output can be destroyed or handed over, so that abandon() does
            // not call into one that is gone.
            start->starting = nullptr;
        }
        if (!started)
            candidate.reset();
        // Wrapped in a shared pointer, as a unique_ptr captured directly would make the posted
        // lambda impossible to copy.
        auto handed = std::make_shared<std::unique_ptr<AudioOutput>>(std::move(candidate));
        // The state goes with the posted call, on the main thread, should the player be gone.
        mainQueue().post([self = std::move(self), generation, handed, error] {
            self->adoptStartedOutput(generation, std::move(*handed), error);
        });
    }).detach();
}

void FFmpegPlayer::State::adoptStartedOutput(int generation, std::unique_ptr<AudioOutput> started, const ZNError& error)
{
    if (!owner || generation != outputGeneration) {
        if (started)
            started->stop();
        return; // a later start hands its own over, or the player is gone
    }
    outputStart = nullptr;
    if (started) {
        installOutput(std::move(started));
        // Lets outputFailed() tell the failure of the output now playing from that of an earlier
        // one.
        playingGeneration = generation;
        if (std::exchange(outputLost, false))
            qCInfo(lcPlayer) << "The sound reaches its output again";
        if (reconnect)
            reconnect->stop();
    } else {
        // Attempts repeat about once a second while no output can be had, so only the first
        // failure is logged.
        if (!outputLost)
            qCWarning(lcPlayer) << "No sound:" << error.message;
        // Without a server, the film plays silently as on a machine without sound; otherwise the
        // user hears of it once.
        if (!outputLost && !SoundServerOutage::isServerError(error) && !std::exchange(toldNothingPlays, true))
            tellOutputFailure(
                ZNError(error.domain, error.code,
                        QCoreApplication::translate("FFmpegPlayer", "The film's sound cannot be played: %1")
                            .arg(error.message)));
        lookForOutputAgain();
    }
    if (auto then = std::move(whenOutputArrives)) {
        whenOutputArrives = nullptr;
        then();
    }
}

void FFmpegPlayer::State::outputFailed(int generation, const ZNError& error)
{
    if (generation != playingGeneration)
        return; // one that never played, or was replaced
    // Cleared, so that a second report from the same output is ignored.
    playingGeneration = 0;
    qCWarning(lcPlayer) << "The sound's output went away:" << error.message;
    // Comes before the notification, so that whoever hears of the failure finds the clock running
    // again.
    installStandIn();
    tellOutputFailure(error);
    lookForOutputAgain();
}

// Tries again each second and whenever the server reports that it answers, until
// adoptStartedOutput() gets an output and stops the timer.
void FFmpegPlayer::State::lookForOutputAgain()
{
    outputLost = true;
    if (!reconnect) {
        reconnect = std::make_unique<QTimer>();
        reconnect->setInterval(1000);
        auto retry = [this] {
            // A start already under way is left to finish; beginning another would abandon it.
            if (outputLost && !outputStart)
                startOutput();
        };
        // Both connections have the timer as their context, so destroying it in the player's
        // destructor ends them and the plain `this` is not used afterwards.
        QObject::connect(reconnect.get(), &QTimer::timeout, reconnect.get(), retry);
        QObject::connect(&SoundServer::instance(), &SoundServer::changed, reconnect.get(), [retry] {
            if (SoundServer::state() == SoundServerState::Answering)
                retry();
        });
    }
    reconnect->start();
}

void FFmpegPlayer::State::tellOutputFailure(const ZNError& error)
{
    NotificationCenter::defaultCenter().post(kPlayerAudioOutputDidFailNotification, owner,
                                             {{QStringLiteral("message"), error.message},
                                              {QStringLiteral("code"), error.code},
                                              {QStringLiteral("domain"), error.domain}});
}

// Ticks run only while something needs them: a play, a seek or a preroll. Code that changes one of
// these calls this afterwards.
void FFmpegPlayer::State::updateMonitor()
{
    const bool busy = ready && (playRate.load() != 0.0f || !pendingSeeks.empty() || !pendingPrerolls.empty());
    // Paused, the output would only pull silence: it sleeps until play starts.
    if (output)
        output->setIdle(playRate.load() == 0.0f);
    if (!monitor)
        return;
    if (busy) {
        const int interval = nextTickMilliseconds();
        // Starting a running QTimer begins its interval anew, so it is left alone when the
        // interval is unchanged; frequent calls could otherwise keep putting the tick off.
        if (!monitor->isActive() || monitor->interval() != interval)
            monitor->start(interval);
    } else if (monitor->isActive()) {
        monitor->stop();
    }
}

// Ticks just in time for the next boundary or the end: 20 ms of media away at rate 2 gives 10 ms,
// and 100 ms away at rate 1 is cut to 16. While a seek or preroll is pending it looks every 5 ms.
int FFmpegPlayer::State::nextTickMilliseconds() const
{
    constexpr int kWaiting = 5, kPlaying = 16;
    const float rate = playRate.load();
    if (!pendingSeeks.empty() || !pendingPrerolls.empty() || rate <= 0.0f)
        return kWaiting;
    const double now = time();
    double next = composition ? composition->duration().seconds() : now;
    for (const auto& [token, boundary] : boundaries)
        for (double t : boundary.times)
            if (t > now && t < next)
                next = t;
    const double ms = (next - now) * 1000.0 / double(rate);
    return std::clamp(int(ms), 1, kPlaying);
}

void FFmpegPlayer::State::tick()
{
    // The monitor is updated after each tick, since a tick may end the play or pass the boundary
    // the interval was chosen for.
    tickOnce();
    updateMonitor();
}

// One round of the main thread's upkeep: errors first, then completions, the clock and its
// pictures, boundaries, and the end.
void FFmpegPlayer::State::tickOnce()
{
    if (!ready)
        return;
    if (std::optional<ZNError> error = takeError()) {
        qCWarning(lcPlayer) << error->message;
        // Rates and readiness are cleared before the status is set, so that its handler sees a
        // stopped player.
        playRate = 0.0f;
        publicRate = 0.0f;
        ready = false;
        if (item)
            item->setStatus(PlayerItemStatus::Failed, *error);
        return;
    }
    if (!pendingSeeks.empty() || !pendingPrerolls.empty()) {
        // The first sound and the picture at the clock's time must both be there, so that play can
        // go on at once from the new place.
        if (audioPrimed.load() && (!hasVideo || videoReady(time()))) {
            // The lists are taken and emptied before any callback runs: a completion may seek or
            // preroll again, and its new entry has to wait for its own turn.
            auto seeks = std::move(pendingSeeks);
            pendingSeeks.clear();
            auto prerolls = std::move(pendingPrerolls);
            pendingPrerolls.clear();
            if (item)
                item->setCurrentTime(time());
            for (auto& completion : seeks)
                if (completion)
                    completion(true);
            for (auto& completion : prerolls)
                if (completion)
                    completion(true);
        }
    }
    // A held start goes ahead once no more pictures will come or the limit has passed, even with a
    // short queue.
    if (waitingToPlay.load() && (videoDone.load() || HostClock::nowNanoseconds() - waitStartedNs > kStartWaitLimitNs))
        waitingToPlay = false;
    // Read afresh, since a completion above may have moved the clock.
    const double now = time();
    frameAt(now); // the queue moves on with the clock, so decoding keeps pace
    if (item)
        item->setCurrentTime(now);
    if (playRate.load() != 0.0f && !std::isnan(lastBoundaryCheck)) {
        // A time fires when it lies after the last check and not after now: 1.00 s fires once for
        // ticks at 0.99 and 1.01. Seeks and rate changes reset the last check, so a jump does not
        // fire the times it skips.
        for (const auto& [token, boundary] : boundaries)
            for (double t : boundary.times)
                if (t > lastBoundaryCheck && t <= now && boundary.queue) {
                    boundary.queue->post(boundary.fn);
                    // An observer is called at most once per tick, even when several of its times
                    // have passed.
                    break;
                }
    }
    lastBoundaryCheck = now;
    const double duration = composition ? composition->duration().seconds() : 0.0;
    if (playRate.load() != 0.0f && now >= duration) {
        // Both rates drop to 0 before the notification, so a listener that starts play again is
        // not overruled.
        playRate = 0.0f;
        publicRate = 0.0f;
        NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, item.get());
    }
}

std::optional<ZNError> FFmpegPlayer::State::takeError()
{
    std::lock_guard lock(errorMutex);
    std::optional<ZNError> error = std::move(threadError);
    // A moved-from optional still holds a value, so it has to be emptied, or the same error would
    // be reported again.
    threadError.reset();
    return error;
}

namespace {

// Opens every source of the composition and reads its last second, so that a missing,
// unreadable or cut-short file fails the item before it plays.
std::optional<ZNError> checkSources(const PlaybackComposition& composition)
{
    // Each stream is opened once, however many segments use it, and checked up to the latest time
    // any of them needs.
    std::map<std::pair<QString, int>, double> sources; // the latest source time used
    for (const CompositionTrack& track : composition.tracks())
        for (const CompositionSegment& segment : track.segments())
            if (!segment.empty && segment.source.kind == CompositionSource::Kind::File) {
                double& end = sources[{segment.source.path, segment.source.trackID}];
                end = std::max(end, (segment.sourceStart + segment.duration).seconds());
            }
    for (const auto& [key, end] : sources) {
        Expected<std::unique_ptr<SourceDecoder>> decoder = SourceDecoder::open(key.first, key.second);
        if (!decoder)
            return decoder.error();
        (*decoder)->seek(std::max(0.0, end - 1.0));
        // From the keyframe before, decode on to the last second; a cut file stops short.
        double last = std::nan("");
        ZNError error;
        while (AVFrame* frame = (*decoder)->next(&error)) {
            const double at = (*decoder)->frameSeconds(frame);
            if (!std::isnan(at))
                last = at;
            if (!std::isnan(at) && at >= end - 1.0)
                break;
        }
        if (!error.message.isEmpty())
            return error;
        // For a use up to 10 s, decoding begins from a seek to 9 s and stops at the first frame at
        // 9 s or later. If the file runs out before that, a last frame from 8 s on still passes;
        // an earlier one, or none, counts as cut short.
        if (std::isnan(last) || last < end - 2.0)
            return mediaError(MediaErrorCode::Truncated, QStringLiteral("%1 ends at %2 s, not at %3 s")
                                                             .arg(key.first)
                                                             .arg(std::isnan(last) ? 0.0 : last)
                                                             .arg(end));
    }
    return std::nullopt;
}

} // namespace

FFmpegPlayer::FFmpegPlayer(PlayerItemPtr item, FFmpegPlayerOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{
    m_state->owner = this;
    m_state->monitor = std::make_unique<QTimer>();
    m_state->monitor->setTimerType(Qt::PreciseTimer);
    m_state->monitor->setInterval(5);
    // The State owns the timer, so the plain pointer is valid for as long as the timer can fire; a
    // shared one would keep the State alive through its own member.
    QObject::connect(m_state->monitor.get(), &QTimer::timeout, m_state->monitor.get(),
                     [state = m_state.get()] { state->tick(); });
    replaceCurrentItem(std::move(item));
}

FFmpegPlayer::~FFmpegPlayer()
{
    // Cleared first: the State may live on in a starting thread or a posted call, and those check
    // `owner` before they act.
    m_state->owner = nullptr;
    m_state->monitor.reset();
    m_state->reconnect.reset();
    m_state->abandonOutputStart(); // its thread is not waited for: the server may hold it
    m_state->stopWorkers();
    if (m_state->output)
        m_state->output->stop();
    // The item may be held elsewhere, and its handler points back to this player.
    if (m_state->item)
        m_state->item->setStatusHandler(nullptr);
}

void FFmpegPlayer::registerMaker()
{
    providePart(kZNPlayerFactory, [](PlayerItemPtr item) { return std::make_unique<FFmpegPlayer>(std::move(item)); });
}

PlayerItemPtr FFmpegPlayer::currentItem() const
{
    return m_state->item;
}

// Takes the old item down fully before the new one goes up. An item already checked plays on at
// the kept rate at once; an unknown one is checked in the background first, and the rate asked for
// applies when it is ready.
void FFmpegPlayer::replaceCurrentItem(PlayerItemPtr item)
{
    State& s = *m_state;
    if (item == s.item)
        return;
    if (s.item) {
        // The old item remembers where it stood and can be resumed from there; this has to happen
        // while the clock is still its own.
        if (s.ready)
            s.item->setCurrentTime(s.time());
        s.item->setStatusHandler(nullptr);
    }
    const float keepRate = s.publicRate;
    // The workers are joined first, since they use the decoders and the queue cleared next.
    s.stopWorkers();
    s.forgetDecoders();
    s.forgetPictures();
    s.playRate = 0.0f;
    s.ready = false;
    s.item = std::move(item);
    s.composition = s.item ? s.item->asset() : nullptr;
    for (auto& completion : std::exchange(s.pendingSeeks, {}))
        if (completion)
            completion(false);
    // A check still running for an earlier item carries an older number and is ignored when it
    // comes back.
    const int generation = ++s.loadGeneration;
    if (s.item) {
        s.item->setStatusHandler([this] { announceCurrentItemStatus(); });
        if (s.item->status() == PlayerItemStatus::ReadyToPlay) {
            s.ready = true;
            if (!s.output)
                s.startOutput();
            s.restart(s.item->currentTime(), s.tempo);
            s.setPlayRate(keepRate);
        } else if (s.item->status() == PlayerItemStatus::Unknown && s.composition) {
            std::weak_ptr<State> weak = m_state;
            auto composition = s.composition;
            // Opening and decoding files could hold up the main thread. The composition is shared
            // with the task, so it lives on even if the player goes.
            QThreadPool::globalInstance()->start([weak, composition, generation] {
                std::optional<ZNError> error = checkSources(*composition);
                mainQueue().post([weak, error, generation] {
                    std::shared_ptr<State> state = weak.lock();
                    if (!state || !state->owner || state->loadGeneration != generation || !state->item)
                        return;
                    if (error) {
                        state->item->setStatus(PlayerItemStatus::Failed, *error);
                        return;
                    }
                    state->ready = true;
                    state->restart(state->item->currentTime(), state->tempo);
                    // The rate asked for meanwhile holds, as it does for an item that was ready.
                    state->setPlayRate(state->publicRate);
                    // Ready once its sound has an output: a play begun before would start silent.
                    auto becomeReady = [weak, generation] {
                        std::shared_ptr<State> loaded = weak.lock();
                        if (!loaded || !loaded->owner || loaded->loadGeneration != generation || !loaded->item)
                            return;
                        loaded->item->setStatus(PlayerItemStatus::ReadyToPlay);
                        loaded->updateMonitor();
                    };
                    // Three cases: with no output, one is started and readiness waits for it; with
                    // a start under way, readiness is queued behind its callbacks; otherwise the
                    // item is ready at once.
                    if (!state->output)
                        state->startOutput(std::move(becomeReady));
                    else if (state->outputStart)
                        state->whenOutputArrives = [earlier = std::move(state->whenOutputArrives),
                                                    becomeReady = std::move(becomeReady)] {
                            if (earlier)
                                earlier();
                            becomeReady();
                        };
                    else
                        becomeReady();
                });
            });
        }
    }
    s.updateMonitor();
    announceCurrentItemStatus();
}

double FFmpegPlayer::currentTime() const
{
    return m_state->time();
}

float FFmpegPlayer::rate() const
{
    return m_state->publicRate;
}

// Keeps the rate asked for in publicRate, apart from the tempo the sound is made at.
void FFmpegPlayer::setRate(float rate)
{
    State& s = *m_state;
    if (rate < 0.0f || std::isnan(rate)) {
        qCWarning(lcPlayer) << "Playing backwards is not supported; pausing";
        rate = 0.0f;
    }
    s.publicRate = rate;
    // A pause keeps the workers and the sound already made, so play can resume without a restart.
    if (rate == 0.0f) {
        s.playRate = 0.0f;
        s.waitingToPlay = false;
        s.updateMonitor();
        return;
    }
    // A rate of 3 is played at 2, while rate() still reports 3.
    const float tempo = std::clamp(rate, 0.5f, 2.0f);
    if (s.ready && tempo != s.tempo) {
        // Read before the restart, which moves the clock's base to this time.
        const double now = s.time();
        s.playRate = 0.0f;
        s.restart(now, tempo); // the sound in the ring was made for the old tempo
    }
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate);
    s.updateMonitor();
}

// Both tolerances go unused: the seek aims at the exact time, limited to the composition's length.
// It completes from tickOnce() once sound and picture are there.
void FFmpegPlayer::seekToTime(MediaTime time, MediaTime, MediaTime, Completion completion)
{
    State& s = *m_state;
    for (auto& pending : std::exchange(s.pendingSeeks, {}))
        if (pending)
            pending(false);
    // An item not ready keeps the time and starts from it once loaded. The completion is posted,
    // so that it does not run inside the caller's own call.
    if (!s.ready || !time.isValid()) {
        if (s.item && time.isValid())
            s.item->seekToTime(time);
        if (completion)
            mainQueue().post([completion] { completion(false); });
        return;
    }
    // The play rate is set aside while the clock is moved and put back after; publicRate does not
    // change, so callers see no pause.
    const float rate = s.playRate.load();
    s.playRate = 0.0f;
    const double duration = s.composition ? s.composition->duration().seconds() : 0.0;
    const double target = std::clamp(time.seconds(), 0.0, duration);
    s.wakeOnFrame = true;
    if (!s.restartSoundOnly(target))
        s.restart(target, s.tempo);
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate);
    s.pendingSeeks.push_back(std::move(completion));
    s.updateMonitor();
}

PlayerObserverToken FFmpegPlayer::addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                          std::function<void()> fn)
{
    Boundary boundary;
    // An invalid time becomes NaN, which compares false with everything and so never fires.
    for (const MediaTime& t : times)
        boundary.times.push_back(t.seconds());
    boundary.queue = queue;
    boundary.fn = std::move(fn);
    const PlayerObserverToken token = m_state->nextToken++;
    m_state->boundaries[token] = std::move(boundary);
    return token;
}

void FFmpegPlayer::removeTimeObserver(PlayerObserverToken token)
{
    m_state->boundaries.erase(token);
}

// Asks for the first sound and picture to be ready at the rate; tickOnce() answers when they are.
void FFmpegPlayer::prerollAtRate(float rate, Completion completion)
{
    State& s = *m_state;
    if (!s.ready) {
        mainQueue().post([completion] {
            if (completion)
                completion(false);
        });
        return;
    }
    const float tempo = std::clamp(rate, 0.5f, 2.0f);
    // The sound already made suits one tempo only. At the same tempo the workers are already
    // filling the buffers.
    if (tempo != s.tempo)
        s.restart(s.time(), tempo);
    s.pendingPrerolls.push_back(std::move(completion));
    s.updateMonitor();
}

void FFmpegPlayer::cancelPendingPrerolls()
{
    for (auto& completion : std::exchange(m_state->pendingPrerolls, {}))
        if (completion)
            completion(false);
}

void FFmpegPlayer::setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds)
{
    State& s = *m_state;
    if (!s.ready)
        return;
    // Stops the clock, so that it stands still while it is compared with the time asked for.
    s.playRate = 0.0f;
    const float tempo = rate > 0.0f ? std::clamp(rate, 0.5f, 2.0f) : s.tempo;
    // Within a microsecond of the right place and at the same tempo, what a preroll has buffered
    // is kept; a restart would throw it away just before the start.
    if (time.isValid() && (std::abs(time.seconds() - s.time()) > 1e-6 || tempo != s.tempo))
        s.restart(time.seconds(), tempo);
    // No wait for the decoder here: the output keeps the host's schedule (Render) and drops what
    // was not ready in time.
    s.startHostNs = hostTimeNanoseconds;
    s.publicRate = rate;
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate, false);
    s.updateMonitor();
}

std::optional<std::int64_t> FFmpegPlayer::hostTimeOfTime(double seconds) const
{
    const State& s = *m_state;
    // While a start is held for pictures, nobody knows yet when it will be heard.
    if (!s.ready || s.playRate.load() == 0.0f || s.waitingToPlay.load() || !(s.tempo > 0.0f))
        return std::nullopt;
    // Media time runs `speed` times as fast as host time. With base 10 s and speed 2, a start set
    // for host time T makes 12 s heard at T + 1 s.
    const double speed = double(s.tempo);
    // A start still to come (or one whose time passed before the output took it: the clock
    // jumps to keep its schedule) is the schedule itself.
    if (const std::int64_t at = s.startHostNs.load(); at != 0)
        return at + std::llround((seconds - s.base.load()) / speed * 1e9);
    // A play that keeps the schedule of its start: every frame is heard where the schedule says.
    if (const std::int64_t at = s.scheduleHostNs.load(); at != 0)
        return at + std::llround(
                        ((seconds - s.base.load()) / speed - double(s.scheduleConsumed.load()) / s.options.sampleRate) *
                        1e9);
    // With no schedule to go by, the clock is projected from now: 1 s of media ahead at tempo 2 is
    // heard in 500 ms.
    const double now = s.time();
    if (std::isnan(now))
        return std::nullopt;
    return HostClock::nowNanoseconds() + std::llround((seconds - now) / speed * 1e9);
}

std::uint64_t FFmpegPlayer::soundBreaks() const
{
    return m_state->soundBreaks.load();
}

bool FFmpegPlayer::isMuted() const
{
    return m_state->muted.load();
}

void FFmpegPlayer::setAutomaticallyWaitsToMinimizeStalling(bool waits)
{
    m_state->waitsToMinimizeStalling = waits;
}

bool FFmpegPlayer::setMixIn(std::shared_ptr<AudioMixIn> mixIn)
{
    State& s = *m_state;
    s.mixing = nullptr;
    s.waitForRenders(); // the one given before is let go only once no render uses it
    s.mixIn = std::move(mixIn);
    // Made visible to the renders only after mixIn holds it, so that they do not see an object
    // nobody keeps.
    s.mixing = s.mixIn.get();
    return true;
}

void FFmpegPlayer::setMuted(bool muted)
{
    m_state->muted = muted;
}

float FFmpegPlayer::volume() const
{
    return m_state->gain.load();
}

void FFmpegPlayer::setVolume(float volume)
{
    m_state->gain = std::clamp(volume, 0.0f, 1.0f);
}

std::optional<QByteArray> FFmpegPlayer::audioOutputDeviceUniqueID() const
{
    return m_state->deviceId;
}

void FFmpegPlayer::setAudioOutputDeviceUniqueID(std::optional<QByteArray> id)
{
    // An empty id means the default output, the same as none, so a change between the two starts
    // nothing.
    if (id && id->isEmpty())
        id.reset();
    if (id == m_state->deviceId)
        return;
    m_state->deviceId = std::move(id);
    // Without an output there is nothing to move; the first start reads the id by itself.
    if (m_state->output)
        m_state->startOutput();
}

ZNError FFmpegPlayer::error() const
{
    return m_state->playerError;
}

QImage FFmpegPlayer::videoFrameForTime(double time) const
{
    // Asking also moves the picture queue on to that time, as the tick does.
    return m_state->frameAt(time);
}

std::int64_t FFmpegPlayer::convertedFrameCount() const
{
    return m_state->converted.load();
}

std::int64_t FFmpegPlayer::peakQueueBytes() const
{
    return m_state->peakBytes.load();
}

bool FFmpegPlayer::isTicking() const
{
    return m_state->monitor && m_state->monitor->isActive();
}

} // namespace zn
