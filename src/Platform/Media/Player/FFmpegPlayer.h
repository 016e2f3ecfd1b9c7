#pragma once

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Media/Player.h"

#include <memory>

class QTimer;

namespace zn {

struct FFmpegPlayerOptions {
    // Made when the player starts and again when the output device changes; the one
    // makePlayerAudioOutput chooses when none is given.
    std::function<std::unique_ptr<AudioOutput>(const QByteArray& deviceId)> outputFactory;
    int sampleRate = 48000;
    int channelCount = 2;
    int videoQueueFrames = 8;
};

// Our player over FFmpeg. Each current item gets a video thread (demux, decode, conversion to
// display pixels into a bounded queue) and an audio thread (demux, decode, resampling, tempo for
// rates other than 1, into a lock-free ring that the output's render callback drains). The
// output's consumption of samples is the clock: the item's time is where the consumed samples
// came from. Seeks are frame-accurate: from the keyframe before, decoded forward, and the sound
// trimmed to the sample. Main thread, as Player says.
class FFmpegPlayer final : public Player {
public:
    explicit FFmpegPlayer(PlayerItemPtr item, FFmpegPlayerOptions options = {});
    ~FFmpegPlayer() override;
    // Makes this the player of kZNPlayerFactory.
    static void registerMaker();

    PlayerItemPtr currentItem() const override;
    void replaceCurrentItem(PlayerItemPtr item) override;
    double currentTime() const override;
    float rate() const override;
    void setRate(float rate) override;
    void seekToTime(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter,
                    Completion completion) override;
    PlayerObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                std::function<void()> fn) override;
    void removeTimeObserver(PlayerObserverToken token) override;
    void prerollAtRate(float rate, Completion completion) override;
    void cancelPendingPrerolls() override;
    void setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds) override;
    std::optional<std::int64_t> hostTimeOfTime(double seconds) const override;
    std::uint64_t soundBreaks() const override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    float volume() const override;
    void setVolume(float volume) override;
    std::optional<QByteArray> audioOutputDeviceUniqueID() const override;
    void setAudioOutputDeviceUniqueID(std::optional<QByteArray> id) override;
    // On (the default): playing starts once a few pictures are decoded ahead, so that the first
    // ones after a seek are not dropped; the time stays meanwhile (at most a second).
    void setAutomaticallyWaitsToMinimizeStalling(bool waits) override;
    bool setMixIn(std::shared_ptr<AudioMixIn> mixIn) override;
    ZNError error() const override;
    QImage videoFrameForTime(double time) const override;

    // For tests and benchmarks: frames the video thread has converted, and the largest number
    // of bytes its queue held.
    std::int64_t convertedFrameCount() const;
    std::int64_t peakQueueBytes() const;
    // For tests: whether the main-thread tick runs (only while playing or a seek waits).
    bool isTicking() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace zn
