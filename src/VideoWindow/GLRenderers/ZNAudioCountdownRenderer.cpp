#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"

#include "Common/Tone/ZNToneGenerator.h"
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

void ZNAudioCountdownRenderer::render()
{
    if (!m_tone)
        return;
    const bool playing = m_sceneRenderer && m_sceneRenderer->isPlaying();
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
    if (!m_tone || !m_startQueued)
        return;
    m_startQueued = false;
    mainQueue().post([tone = m_tone] {
        if (tone->isPlaying())
            tone->stop();
    });
}

} // namespace zn
