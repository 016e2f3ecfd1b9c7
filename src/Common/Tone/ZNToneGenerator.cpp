#include "Common/Tone/ZNToneGenerator.h"

#include "Common/CommonLog.h"
#include "Common/Tone/ToneRenderer.h"
#include "Common/Tone/ToneTimers.h"
#include "Platform/Audio/AudioMixIn.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/AudioOutputWatcher.h"
#include "Platform/AppPaths.h"

#include <QDebug>
#include <QObject>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

namespace zn {

namespace {

constexpr double kFullAmplitude = 0.25;
constexpr int kFadeSteps = 50;
constexpr double kFadeInStep = 0.005;
// Fifty additions of 0.005 do not sum to exactly 0.25 in binary; this much short still counts.
constexpr double kFadeTolerance = 1e-9;
// How far a window given again may move and still be the one given before: the clock that maps a
// line's time to the host's wavers by a few milliseconds from one tick to the next.
constexpr std::int64_t kSteadyNs = 5'000'000;
// A sound server renders this far ahead of what is heard: a window that begins sooner may sound
// already.
constexpr std::int64_t kRenderedAheadNs = 300'000'000;

// Sorted, overlapping ones joined into one tone.
std::vector<ToneWindow> joined(std::vector<ToneWindow> windows)
{
    std::erase_if(windows, [](const ToneWindow& w) { return !(w.to > w.from); });
    std::sort(windows.begin(), windows.end(), [](const ToneWindow& a, const ToneWindow& b) { return a.from < b.from; });
    std::vector<ToneWindow> result;
    for (const ToneWindow& w : windows) {
        if (!result.empty() && w.from <= result.back().to)
            result.back().to = std::max(result.back().to, w.to);
        else
            result.push_back(w);
    }
    return result;
}

std::unique_ptr<AudioOutput> outputOnSelectedDevice()
{
    std::optional<QByteArray> device;
    if (const ZNToneGenerator::DeviceSelector selector = part(kZNToneDeviceSelector))
        device = selector();
    return AudioOutput::create(device.value_or(QByteArray()));
}

} // namespace

// The tone in another output's samples: mono, added to each channel. Once let go it adds
// nothing, whenever its output lets go of it in turn.
class ToneMixIn final : public AudioMixIn {
public:
    explicit ToneMixIn(std::shared_ptr<ToneRenderer> renderer) : m_renderer(std::move(renderer)) { }
    void silence() { m_silent = true; }
    void mixInto(float* samples, qsizetype frames, const AudioStreamFormat& format,
                 std::int64_t heardAt) noexcept override
    {
        if (m_silent.load() || format.sampleRate <= 0)
            return;
        if (m_renderer->sampleRate() != format.sampleRate)
            m_renderer->setSampleRate(format.sampleRate);
        for (qsizetype done = 0; done < frames;) {
            const qsizetype count = std::min<qsizetype>(frames - done, kScratchFrames);
            const std::int64_t at = heardAt + done * 1'000'000'000 / format.sampleRate;
            m_renderer->render(m_scratch.data(), count, at);
            for (qsizetype i = 0; i < count; ++i)
                for (int c = 0; c < format.channelCount; ++c)
                    samples[(done + i) * format.channelCount + c] += m_scratch[size_t(i)];
            done += count;
        }
    }

private:
    static constexpr qsizetype kScratchFrames = 1024;
    std::shared_ptr<ToneRenderer> m_renderer;
    std::array<float, kScratchFrames> m_scratch{};
    std::atomic<bool> m_silent{false};
};

ZNToneGenerator::ZNToneGenerator() : ZNToneGenerator(outputOnSelectedDevice, std::make_shared<MainLoopToneTimers>())
{
}

ZNToneGenerator::ZNToneGenerator(OutputFactory outputFactory, std::shared_ptr<ToneTimerSource> timers)
    : m_renderer(std::make_shared<ToneRenderer>()), m_outputFactory(std::move(outputFactory)),
      m_timers(std::move(timers))
{
    monitorSourceChanges();
}

ZNToneGenerator::~ZNToneGenerator()
{
    stop();
}

void ZNToneGenerator::start()
{
    // A start during a fade-out means the caller wants the tone: the fade must not end it later.
    cancelFadeOut();
    if (m_windows) {
        m_windows.reset();
        m_renderer->clearWindows();
    }
    if (m_isPlaying)
        return;
    createToneUnit();
    m_isPlaying = true;
}

void ZNToneGenerator::playWithinWindows(std::vector<ToneWindow> windows)
{
    cancelFadeOut();
    windows = joined(std::move(windows));
    if (m_windows) {
        const std::int64_t soundingFrom = HostClock::nowNanoseconds() + kRenderedAheadNs;
        for (ToneWindow& w : windows)
            for (const ToneWindow& given : *m_windows) {
                if (given.to <= w.from || w.to <= given.from)
                    continue;
                if (std::abs(w.from - given.from) <= kSteadyNs || given.from <= soundingFrom)
                    w.from = given.from;
                if (std::abs(w.to - given.to) <= kSteadyNs)
                    w.to = given.to;
            }
        windows = joined(std::move(windows));
    }
    if (m_isPlaying && m_windows == windows)
        return;
    m_windows = windows;
    m_renderer->setWindows(windows);
    if (m_isPlaying)
        return;
    createToneUnit();
    m_isPlaying = true;
}

void ZNToneGenerator::createToneUnit()
{
    // In the film's own output a beep keeps the film's time: a stream of its own, made afresh for
    // each play, began a beep late or early while its first latencies were told.
    if (m_mixTarget) {
        auto mixIn = std::make_shared<ToneMixIn>(m_renderer);
        if (m_mixTarget(mixIn)) {
            m_mixIn = std::move(mixIn);
            return;
        }
    }
    m_output = m_outputFactory ? m_outputFactory() : nullptr;
    if (!m_output) {
        qCWarning(lcCommon, "Tone generator: no audio output could be made; the tone stays silent");
        return;
    }
    AudioStreamFormat format;
    format.sampleRate = static_cast<int>(sampleRate());
    format.channelCount = 1;
    ZNError error;
    // The output outlives its callbacks: stop() returns once none runs.
    const AudioOutput* output = m_output.get();
    auto render = [renderer = m_renderer, output](float* samples, qsizetype frames) {
        const std::int64_t heardAt = output->renderingHostNanoseconds();
        renderer->render(samples, frames, heardAt != 0 ? heardAt : HostClock::nowNanoseconds());
    };
    if (!m_output->start(format, std::move(render), &error))
        qCWarning(lcCommon).noquote() << "Tone generator: the output did not start; the tone stays silent:"
                                      << error.message;
}

void ZNToneGenerator::startWithFadeInDuration(double seconds)
{
    if (!(seconds > 0.0)) {
        start();
        return;
    }
    cancelFadeOut();
    setAmplitude(0.0);
    start();
    m_fadeInTimer = m_timers->repeating(seconds / kFadeSteps, [this] { increaseAmplitude(kFadeInStep); });
}

void ZNToneGenerator::increaseAmplitude(double step)
{
    const double next = amplitude() + step;
    if (next >= kFullAmplitude - kFadeTolerance) {
        setAmplitude(kFullAmplitude);
        m_fadeInTimer.reset();
        return;
    }
    setAmplitude(next);
}

void ZNToneGenerator::stop()
{
    m_patternTimer.reset();
    // Fades end with the tone: a fade left running would act on the next tone.
    m_fadeInTimer.reset();
    m_fadeOutTimer.reset();
    // Playing without an output is a start whose output could not be made: ended all the same.
    if (!m_isPlaying)
        return;
    if (m_output)
        m_output->stop();
    m_output.reset();
    if (m_mixIn)
        m_mixIn->silence();
    m_mixIn.reset();
    if (m_windows) {
        m_windows.reset();
        m_renderer->clearWindows();
    }
    setAmplitude(kFullAmplitude);
    m_isPlaying = false;
}

void ZNToneGenerator::stopWithFadeOutDuration(double seconds)
{
    if (!(seconds > 0.0) || !m_isPlaying) {
        stop();
        return;
    }
    m_fadeInTimer.reset();
    m_fadeOutFrom = amplitude();
    const double step = m_fadeOutFrom / kFadeSteps;
    m_fadeOutTimer = m_timers->repeating(seconds / kFadeSteps, [this, step] { reduceAmplitude(step); });
}

void ZNToneGenerator::reduceAmplitude(double step)
{
    const double next = amplitude() - step;
    if (next <= kFadeTolerance) {
        setAmplitude(0.0);
        m_fadeOutTimer.reset();
        stop();
        return;
    }
    setAmplitude(next);
}

void ZNToneGenerator::cancelFadeOut()
{
    if (!m_fadeOutTimer)
        return;
    m_fadeOutTimer.reset();
    setAmplitude(m_fadeOutFrom);
}

void ZNToneGenerator::playPattern(std::vector<TGPatternSegment> pattern, bool shouldRepeat)
{
    m_pattern = std::move(pattern);
    m_patternIndex = 0;
    m_patternShouldRepeat = shouldRepeat;
    playPatternSegment();
}

void ZNToneGenerator::playPatternSegment()
{
    if (m_patternIndex >= m_pattern.size()) {
        // An empty repeating pattern would only reschedule itself for ever.
        if (!m_patternShouldRepeat || m_pattern.empty()) {
            stop();
            return;
        }
        m_patternIndex = 0;
        m_patternTimer = m_timers->singleShot(0.0, [this] { playPatternSegment(); });
        return;
    }
    const TGPatternSegment segment = m_pattern[m_patternIndex];
    setFrequency(segment.frequency);
    if (!m_isPlaying)
        start();
    ++m_patternIndex;
    m_patternTimer = m_timers->singleShot(segment.duration, [this] { playPatternSegment(); });
}

void ZNToneGenerator::monitorSourceChanges()
{
    // Plugging in or pulling out headphones ends a tone, so it never jumps to another speaker.
    m_sourceWatcher = std::make_unique<AudioOutputWatcher>();
    QObject::connect(m_sourceWatcher.get(), &AudioOutputWatcher::outputsChanged, m_sourceWatcher.get(),
                     [this] { stop(); });
}

double ZNToneGenerator::frequency() const
{
    return m_renderer->frequency();
}

void ZNToneGenerator::setFrequency(double hertz)
{
    m_renderer->setFrequency(hertz);
}

double ZNToneGenerator::amplitude() const
{
    return m_renderer->amplitude();
}

void ZNToneGenerator::setAmplitude(double linear)
{
    m_renderer->setAmplitude(linear);
}

double ZNToneGenerator::sampleRate() const
{
    return m_renderer->sampleRate();
}

void ZNToneGenerator::setSampleRate(double hertz)
{
    m_renderer->setSampleRate(hertz);
}

double ZNToneGenerator::theta() const
{
    return m_renderer->theta();
}

} // namespace zn
