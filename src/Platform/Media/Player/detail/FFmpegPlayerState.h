#pragma once

// What an FFmpegPlayer shares with its threads. The main thread's part is in FFmpegPlayer.cpp,
// the audio thread's and the render callback's in FFmpegPlayerAudioThread.cpp, the video
// thread's in FFmpegPlayerVideoThread.cpp.

#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioMixIn.h"
#include "Platform/Media/Player/FFmpegPlayer.h"
#include "Platform/Media/Player/detail/AudioRing.h"
#include "Platform/Media/Player/detail/PlayerDecoders.h"

#include <QImage>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace zn {

Q_DECLARE_LOGGING_CATEGORY(lcPlayer)

struct FFmpegPlayer::State : std::enable_shared_from_this<FFmpegPlayer::State> {
    FFmpegPlayerOptions options;
    FFmpegPlayer* owner = nullptr;
    PlayerItemPtr item;
    std::shared_ptr<const PlaybackComposition> composition;
    bool ready = false;
    ZNError playerError;

    // The output the sound goes to: the device's, or a stand-in that paces the clock while there
    // is none. Only the one in `live` renders the film; any other renders silence, so that one
    // being started meanwhile on another thread never drains the ring.
    std::unique_ptr<AudioOutput> output;
    std::atomic<const AudioOutput*> live{nullptr};
    std::atomic<int> renderers{0};
    // Sound mixed into the film's (the countdown's beeps), on the output's clock.
    std::shared_ptr<AudioMixIn> mixIn;
    std::atomic<AudioMixIn*> mixing{nullptr};
    std::optional<QByteArray> deviceId;
    // The device's output is started on a thread of its own (a server may take seconds to run a
    // stream, or never answer) and handed over on the main thread, which never waits for it: the
    // thread holds the state until its answer has been handed over.
    struct OutputStart {
        std::mutex mutex;
        AudioOutput* starting = nullptr; // guarded by mutex, as is abandoned
        bool abandoned = false;
        void abandon();
    };
    std::shared_ptr<OutputStart> outputStart; // the start under way, none when there is none
    int outputGeneration = 0;
    int playingGeneration = 0; // the start whose output plays the sound; 0 for the stand-in
    std::function<void()> whenOutputArrives;
    bool outputLost = false; // the device's output went away: it is looked for again
    bool toldNothingPlays = false;
    std::unique_ptr<QTimer> reconnect;
    detail::AudioRing ring;
    std::atomic<std::int64_t> consumed{0};
    // The last period handed to the output: the frames consumed before it and the host time its
    // first frame plays at. The clock moves through the period as it plays, not a period ahead.
    std::atomic<std::int64_t> consumedBeforePeriod{0};
    std::atomic<std::int64_t> periodStartNs{0};
    std::atomic<double> base{0.0};
    std::atomic<float> playRate{0.0f};
    float tempo = 1.0f;
    float publicRate = 0.0f;
    std::atomic_bool flushing{false};
    std::atomic_bool inCallback{false};
    std::atomic<std::int64_t> startHostNs{0};
    // After a start at a host time: samples the clock has already counted as played (the host
    // time had passed, or the decoder had not caught up) and that are dropped unheard.
    std::size_t owedSamples = 0;
    bool catchingUp = false; // render thread only, like owedSamples
    // A play started at a host time keeps to it: the host time of the frame counted as consumed
    // then, and that count (render thread only); 0 for a play without one. Every start clears it.
    std::atomic<std::int64_t> scheduleHostNs{0};
    std::atomic<std::int64_t> scheduleConsumed{0};
    std::int64_t mixHeardAt = 0; // render thread: when the period's first frame is heard, for the mix
    std::atomic<std::uint64_t> soundBreaks{0};
    // Render thread: the output whose underruns were last seen, and how many it had.
    const AudioOutput* underrunsOf = nullptr;
    std::uint64_t underrunsSeen = 0;
    std::atomic<float> gain{1.0f};
    std::atomic_bool muted{false};

    std::thread audioThread, videoThread;
    std::atomic_bool stopThreads{false};
    std::atomic_bool stopAudio{false}; // the audio thread alone, for a step within the decoded pictures
    std::mutex writerMutex;
    std::condition_variable writerWake;
    std::atomic_bool audioPrimed{false};
    std::atomic_bool videoDone{false}; // the video thread has queued all it will
    bool hasVideo = false;
    playerdetail::VideoCarry video; // the video thread's, between runs
    std::unique_ptr<playerdetail::SourceDecoder> audioDecoder; // the audio thread's, between runs

    mutable std::mutex videoMutex;
    mutable std::condition_variable videoSpace;
    mutable std::deque<playerdetail::VideoFrame> frames;
    // The last pictures the clock passed, just before frames.front(): a step back shows them.
    mutable std::deque<playerdetail::VideoFrame> recentFrames;
    static constexpr std::size_t kRecentFrames = 3;
    static constexpr int kPausedAhead = 2;
    // A frame's span as the decoder's times give it, start and end alike: an end reached by
    // adding a duration lies a rounding past the next frame's start, which a time on that start
    // must still find.
    static constexpr double kFrameTimeSlack = 1e-9;
    std::atomic_bool wakeOnFrame{false}; // a seek or preroll waits: the video thread wakes the tick
    // Playing is asked for but the clock stands until kStartAhead pictures are queued.
    static constexpr int kStartAhead = 5;
    static constexpr std::int64_t kStartWaitLimitNs = 1'000'000'000;
    bool waitsToMinimizeStalling = true;
    std::atomic_bool waitingToPlay{false};
    std::int64_t waitStartedNs = 0;
    mutable QImage lastImage;
    std::atomic<std::int64_t> converted{0};
    mutable std::atomic<std::int64_t> queueBytes{0};
    std::atomic<std::int64_t> peakBytes{0};

    std::mutex errorMutex;
    std::optional<ZNError> threadError;

    std::unique_ptr<QTimer> monitor;
    std::vector<Completion> pendingSeeks;
    std::vector<Completion> pendingPrerolls;
    std::map<PlayerObserverToken, playerdetail::Boundary> boundaries;
    PlayerObserverToken nextToken = 1;
    double lastBoundaryCheck = std::nan("");
    int loadGeneration = 0;

    explicit State(FFmpegPlayerOptions o)
        : options(std::move(o)), ring(std::size_t(options.sampleRate * options.channelCount))
    {
        video.poolLimit = std::size_t(std::max(0, options.videoQueueFrames)) + kRecentFrames + 2;
    }

    double time() const;

    // ---- render callback (the output's thread): never blocks, never allocates
    void render(float* samples, qsizetype frames, const AudioOutput* from);

    void fail(const ZNError& error);

    static bool decodes(const std::unique_ptr<playerdetail::SourceDecoder>& decoder, const CompositionSource& source);

    // A failure to open stops the thread's work; the main thread fails the item.
    bool openSource(std::unique_ptr<playerdetail::SourceDecoder>& decoder, const CompositionSource& source);

    bool audioStopped() const { return stopThreads.load() || stopAudio.load(); }

    // Writes interleaved samples to the ring, waiting for room; false when told to stop.
    bool writeRing(const float* data, std::size_t count);

    // After stopThreads or stopAudio was set: a writer waiting for room sees it at once.
    void wakeWriter();

    void audioLoop(double startSeconds, float runTempo);

    // While paused the queue holds the picture shown and the next few for a step forward: a
    // seek does not pay for decoding and converting a full queue that the next seek throws away.
    int queueLimit() const;

    // Main thread. Playing lets the video thread fill its queue; a start (not a start at a host
    // time, which keeps the host's schedule) waits for it to hold a few pictures where that is
    // asked for.
    void setPlayRate(float rate, bool mayWait = true);

    int startAhead() const { return std::min(kStartAhead, options.videoQueueFrames); }

    // False when told to stop.
    bool waitForQueueSpace();

    // Called by the video thread only, so the space waited for is still there.
    void pushFrame(playerdetail::VideoFrame frame);

    // A picture queued earlier with the end its packet gave ends where the next one starts.
    void correctQueuedEnd(double start, double end, double trueEnd);

    void videoLoop(double startSeconds);

    void stopWorkers();

    // Empties the sound and sets the clock to the time; the output plays silence meanwhile (the
    // caller clears flushing once the sound may flow again).
    void resetSound(double seconds);

    // A seek near the decoded pictures (a step forward or back): the pictures stay and the video
    // thread goes on; only the sound starts again there. False when the picture is not at hand.
    bool restartSoundOnly(double seconds);

    // Lets the queue start at the picture for the time, taking recent ones back for a step back.
    // True when the queue holds it or the running video thread queues it next.
    bool takePicturesFrom(double t);

    // Starts decoding afresh at the time (composition seconds) for the tempo.
    void restart(double seconds, float runTempo);

    // Another item: the decoders kept for this one's seeks are let go (its files may have changed).
    void forgetDecoders();
    // Another item: its pictures, the last one shown too, are none of the new one's. Until the new
    // item has its own there are none, so that a window drawing meanwhile asks again rather than
    // keeping the old movie on screen.
    void forgetPictures();

    QImage frameAt(double t) const;

    // The picture for the time is queued, or there will be none: a seek may complete.
    bool videoReady(double t) const;

    // Starts the device's output in the background; a stand-in paces the clock until it is
    // handed over. `then` runs (main thread) once it is, or once nothing could be started.
    void startOutput(std::function<void()> then = {});
    void adoptStartedOutput(int generation, std::unique_ptr<AudioOutput> started, const ZNError& error);
    // No output plays the sound: looked for again every second, and at once when the sound server
    // answers again.
    void lookForOutputAgain();
    void installOutput(std::unique_ptr<AudioOutput> next);
    // Until it returns, no render runs; none that starts after renders into the old output.
    void waitForRenders();
    void installStandIn();
    // The device's output of that start ended by itself.
    void outputFailed(int generation, const ZNError& error);
    void tellOutputFailure(const ZNError& error);
    // Gives up a start under way; its thread ends on its own, and what it started is stopped.
    void abandonOutputStart();
    AudioOutput::RenderCallback renderInto(const AudioOutput* output);

    // The main-thread tick runs only while there is something to follow: playing, or a seek or
    // preroll waiting for the decoders. A paused player costs no wake-ups.
    void updateMonitor();

    // While a seek or preroll waits, often; while playing, at the display's pace, or sooner when
    // a boundary or the end comes first, so that it is seen within a millisecond.
    int nextTickMilliseconds() const;

    void tick();

    void tickOnce();

    std::optional<ZNError> takeError();
};

} // namespace zn
