#pragma once

#include "Common/Tone/ToneRenderer.h"
#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNOpenGLVideoWindowSceneRenderer;
class ZNOverlayOptimisedLine;
class ZNToneGenerator;

// The countdown beeps before a line: the first countdownDuration seconds of each third of the
// pre-roll, while playing. Draws nothing; the tone starts and stops on the main thread.
class ZNAudioCountdownRenderer : public OTRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    using ToneFactory = std::function<std::unique_ptr<ZNToneGenerator>()>;

    // toneFactory: generators on the selected audio output when empty.
    explicit ZNAudioCountdownRenderer(ToneFactory toneFactory = {});
    ~ZNAudioCountdownRenderer() override;

    void prepare() override;
    void update() override;
    // Decides the beep of this frame and queues its start or stop.
    void render() override;
    virtual void stop();

    void setSettings(ZNOverlaySettingsPtr settings);
    const Lines& countdownCandidateLines() const { return m_candidates; }
    void setCountdownCandidateLines(const Lines& lines) { m_candidates.assign(lines.begin(), lines.end()); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    ZNOpenGLVideoWindowSceneRenderer* sceneRenderer() const { return m_sceneRenderer; }
    void setSceneRenderer(ZNOpenGLVideoWindowSceneRenderer* scene) { m_sceneRenderer = scene; }
    double frequency() const { return m_frequency; }
    double amplitude() const { return m_amplitude; }
    bool shouldPrepareBeepSound() const { return m_shouldPrepareBeepSound; }
    ZNToneGenerator* toneGenerator() const { return m_tone.get(); }

    const Lines& filteredLines();
    bool shouldStartCountdown(const Lines& lines) const;
    // Hands the tone the beeps of the candidate lines, placed on the host time at which the
    // transport plays them; false when the scene cannot tell it.
    bool scheduleBeeps();
    static double amplitudeForVolume(double volume) { return volume * 0.2 * 0.25; }

private:
    ToneFactory m_toneFactory;
    // Shared with the blocks queued on the main thread, which may run after this renderer went.
    std::shared_ptr<ZNToneGenerator> m_tone;
    ZNOverlaySettingsPtr m_settings;
    ZNOpenGLVideoWindowSceneRenderer* m_sceneRenderer = nullptr;
    Lines m_candidates;
    Lines m_filtered;
    double m_currentTime = 0.0;
    double m_frequency = 0.0;
    double m_amplitude = 0.0;
    bool m_shouldPrepareBeepSound = false;
    bool m_startQueued = false; // a start was the last thing queued
    std::vector<ToneWindow> m_scheduled; // the beeps last queued for the tone
    std::optional<double> m_playsFrom; // the time the play began at, until it stops
};

} // namespace zn
