#pragma once

#include "Common/Tone/ToneRenderer.h"
#include "Platform/PartRegistry.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class AudioMixIn;
class AudioOutput;
class AudioOutputWatcher;
class ToneMixIn;
class ToneTimer;
class ToneTimerSource;

struct TGPatternSegment {
    double frequency = 0.0; // hertz
    double duration = 0.0; // seconds
};

// A sine tone on the chosen audio output: started and stopped at once or with a linear fade,
// or played as a pattern of (frequency, duration) segments. Main thread; samples are made on the
// output's render thread.
class ZNToneGenerator {
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
    // The device the user picked for playback, or nothing for the system default.
    using DeviceSelector = std::function<std::optional<QByteArray>()>;
    // Takes the tone into another sound's output (the film's), answering whether it did.
    using MixTarget = std::function<bool(std::shared_ptr<AudioMixIn>)>;

    // Plays on the selected device (else the default output) with main-loop timers.
    ZNToneGenerator();
    ZNToneGenerator(OutputFactory outputFactory, std::shared_ptr<ToneTimerSource> timers);
    ~ZNToneGenerator();
    ZNToneGenerator(const ZNToneGenerator&) = delete;
    ZNToneGenerator& operator=(const ZNToneGenerator&) = delete;

    // From the next start on, the tone sounds in the target's output, on its clock, where it takes
    // it; on an output of its own where it does not. None: always on an output of its own.
    void setMixTarget(MixTarget target) { m_mixTarget = std::move(target); }
    // A plain start: the tone sounds throughout, whatever windows were given.
    void start();
    // The tone sounds within the windows of host time (HostClock ns), to the sample where the
    // output tells when it is heard, and is silent between them; the output runs from the first
    // call on until stop(), so that it is settled when a window comes. Windows within a few
    // milliseconds of those given before, or of one that may already sound, keep the earlier
    // ones: a beep is never begun twice.
    void playWithinWindows(std::vector<ToneWindow> windows);
    // Ramps the amplitude from 0 to 0.25 in 50 steps over the duration (0: a plain start).
    void startWithFadeInDuration(double seconds);
    void increaseAmplitude(double step);
    // Stops output and every timer (fades and pattern); the amplitude returns to 0.25.
    void stop();
    // Ramps the amplitude down to 0 in 50 steps over the duration, then stops (0: a plain stop).
    void stopWithFadeOutDuration(double seconds);
    void reduceAmplitude(double step);
    // Plays the segments one after another without a gap, from the start again when repeating.
    // An empty pattern stops at once.
    void playPattern(std::vector<TGPatternSegment> pattern, bool shouldRepeat);
    void playPatternSegment();
    void cleanup() { }

    double frequency() const;
    void setFrequency(double hertz);
    double amplitude() const;
    void setAmplitude(double linear);
    double sampleRate() const;
    // Fixes the output's format at the next start; while playing it changes only the phase step.
    void setSampleRate(double hertz);
    bool isPlaying() const { return m_isPlaying; }
    double theta() const;

private:
    void createToneUnit();
    void monitorSourceChanges();
    void cancelFadeOut();

    std::shared_ptr<ToneRenderer> m_renderer; // shared with the render thread's callback
    OutputFactory m_outputFactory;
    std::shared_ptr<ToneTimerSource> m_timers;
    std::unique_ptr<AudioOutput> m_output; // exists only while playing on an output of its own
    MixTarget m_mixTarget;
    std::shared_ptr<ToneMixIn> m_mixIn; // while playing in the target's output
    bool m_isPlaying = false;
    std::optional<std::vector<ToneWindow>> m_windows; // given to the renderer; none: throughout
    std::unique_ptr<ToneTimer> m_fadeInTimer;
    std::unique_ptr<ToneTimer> m_fadeOutTimer;
    double m_fadeOutFrom = 0.25; // the level a fade-out started at, restored when it is cancelled
    std::vector<TGPatternSegment> m_pattern;
    size_t m_patternIndex = 0;
    bool m_patternShouldRepeat = false;
    std::unique_ptr<ToneTimer> m_patternTimer;
    std::unique_ptr<AudioOutputWatcher> m_sourceWatcher;
};
// The playback transport tells every generator which output the user selected.
inline constexpr PartKey<ZNToneGenerator::DeviceSelector> kZNToneDeviceSelector{"toneDeviceSelector"};

} // namespace zn
