#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"

#include "Common/Tone/CountdownBeeps.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <cmath>

namespace zn {

ZNAudioCountdownRenderer::ZNAudioCountdownRenderer(ToneFactory toneFactory)
    : m_toneFactory(toneFactory ? std::move(toneFactory) : [] { return std::make_unique<ZNToneGenerator>(); })
{
}

ZNAudioCountdownRenderer::~ZNAudioCountdownRenderer()
{
    // The generator is the main thread's: its last owner lets it go there.
    if (m_tone && !MainQueue::isMainThread())
        mainQueue().post([tone = std::move(m_tone)] {
            if (tone->isPlaying())
                tone->stop();
        });
}

void ZNAudioCountdownRenderer::setSettings(ZNOverlaySettingsPtr settings)
{
    if (settings == m_settings)
        return;
    m_settings = std::move(settings);
    if (!m_settings)
        return;
    // NaN compares unequal, so a first snapshot always prepares.
    if (!(m_settings->countdownBeepFrequency == m_frequency) ||
        !(amplitudeForVolume(m_settings->countdownBeepVolume) == m_amplitude))
        m_shouldPrepareBeepSound = true;
}

void ZNAudioCountdownRenderer::prepare()
{
    if (!m_tone)
        m_tone = std::shared_ptr<ZNToneGenerator>(m_toneFactory());
    m_shouldPrepareBeepSound = true;
}

void ZNAudioCountdownRenderer::update()
{
    if (!m_shouldPrepareBeepSound || !m_tone || !m_settings)
        return;
    stop();
    // The generator's values are plain numbers its owner sets; it reads them at the next start.
    m_frequency = m_settings->countdownBeepFrequency;
    m_amplitude = amplitudeForVolume(m_settings->countdownBeepVolume);
    m_shouldPrepareBeepSound = false;
}

const ZNAudioCountdownRenderer::Lines& ZNAudioCountdownRenderer::filteredLines()
{
    const double P = m_settings ? m_settings->countdownPreroll : 0.0;
    m_filtered.clear();
    for (const ZNOverlayOptimisedLine* line : m_candidates) {
        if (m_currentTime <= line->startTime && line->startTime <= m_currentTime + P)
            m_filtered.push_back(line);
    }
    return m_filtered;
}

bool ZNAudioCountdownRenderer::shouldStartCountdown(const Lines& lines) const
{
    if (!m_settings)
        return false;
    const double P = m_settings->countdownPreroll, D = m_settings->countdownDuration;
    // A pre-roll of no length has no thirds to beep in.
    if (!(P > 0))
        return false;
    for (const ZNOverlayOptimisedLine* line : lines) {
        if (std::fmod(m_currentTime - (line->startTime - P), P / 3.0) < D)
            return true;
    }
    return false;
}

bool ZNAudioCountdownRenderer::scheduleBeeps()
{
    const ZNOpenGLVideoWindowSceneRenderer::HostClockMap& clock =
        m_sceneRenderer ? m_sceneRenderer->hostClock() : ZNOpenGLVideoWindowSceneRenderer::HostClockMap();
    if (!m_settings || !clock)
        return false;
    // The time here runs the audio latency ahead of the scene's.
    const double latency = m_sceneRenderer->audioLatency();
    if (!clock(m_currentTime - latency))
        return false;
    // The transport plays nothing before where this play began (a take's waits there for its
    // start); a loop back begins anew.
    if (!m_playsFrom || m_currentTime < *m_playsFrom)
        m_playsFrom = m_currentTime;
    std::vector<double> starts;
    for (const ZNOverlayOptimisedLine* line : m_candidates)
        if (line->startTime >= m_currentTime)
            starts.push_back(line->startTime);
    CountdownBeeps beeps;
    beeps.preroll = m_settings->countdownPreroll;
    beeps.duration = m_settings->countdownDuration;
    std::vector<ToneWindow> windows = beeps.windows(
        std::move(starts), [&](double t) { return clock(t - latency).value_or(0); }, *m_playsFrom,
        HostClock::nowNanoseconds());
    if (windows == m_scheduled)
        return true;
    m_scheduled = windows;
    m_startQueued = true;
    // One count-in, in the film's own stream and on its clock, wherever the picture is drawn.
    mainQueue().post([tone = m_tone, frequency = m_frequency, amplitude = m_amplitude, windows = std::move(windows),
                      film = m_sceneRenderer->filmSound()] {
        if (!tone->isPlaying()) {
            tone->setFrequency(frequency);
            tone->setAmplitude(amplitude);
            if (film)
                tone->setMixTarget(film);
        }
        tone->playWithinWindows(windows);
    });
    return true;
}

void ZNAudioCountdownRenderer::render()
{
    if (!m_tone)
        return;
    const bool playing = m_sceneRenderer && m_sceneRenderer->isPlaying();
    // Placed ahead on the host's clock, a beep sounds on its time whatever the frames do; a tone
    // started and stopped by the frames came up to a few frames late.
    if (playing && scheduleBeeps())
        return;
    if (playing && shouldStartCountdown(filteredLines())) {
        if (m_startQueued)
            return;
        m_startQueued = true;
        mainQueue().post([tone = m_tone, frequency = m_frequency, amplitude = m_amplitude] {
            if (tone->isPlaying())
                return;
            tone->setFrequency(frequency);
            tone->setAmplitude(amplitude);
            tone->start();
        });
        return;
    }
    stop();
}

void ZNAudioCountdownRenderer::stop()
{
    m_playsFrom.reset();
    if (!m_tone || !m_startQueued)
        return;
    m_startQueued = false;
    m_scheduled.clear();
    mainQueue().post([tone = m_tone] {
        if (tone->isPlaying())
            tone->stop();
    });
}

} // namespace zn
