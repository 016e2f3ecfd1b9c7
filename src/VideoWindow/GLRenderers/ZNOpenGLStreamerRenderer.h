#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTColoredRect.h"

#include <array>
#include <vector>

namespace zn {

class ZNOverlayOptimisedLine;

// Streamers: a white finish bar at 80 % of the width and a bar per coming line sweeping towards
// it, reaching it when the line starts; one more for the streamer the host triggers over MIDI.
class ZNOpenGLStreamerRenderer : public ZNOverlayRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    static constexpr std::size_t kMaxRects = 64;

    ZNOpenGLStreamerRenderer();

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    const Lines& streamerCandidateLines() const { return m_candidates; }
    void setStreamerCandidateLines(const Lines& lines) { m_candidates.assign(lines.begin(), lines.end()); }
    bool midiTriggeredStreamerExists() const { return m_midiExists; }
    void setMidiTriggeredStreamerExists(bool exists) { m_midiExists = exists; }
    double midiTriggeredStreamerTime() const { return m_midiTime; }
    void setMidiTriggeredStreamerTime(double t) { m_midiTime = t; }
    // The candidates from their streamer's entry until just after their start.
    const Lines& filteredLines();
    const std::array<OTColoredRect, kMaxRects>& rects() const { return m_rects; }
    // Rectangles of this frame, the finish bar first.
    GLuint usedRects() const { return m_used; }
    OTGLRectModel* model() const { return m_model.get(); }

private:
    ZNOverlaySettingsPtr m_settings;
    double m_currentTime = 0.0;
    Lines m_candidates;
    Lines m_filtered;
    bool m_midiExists = false;
    double m_midiTime = 0.0;
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    std::array<OTColoredRect, kMaxRects> m_rects;
    GLuint m_used = 0;
};

} // namespace zn
