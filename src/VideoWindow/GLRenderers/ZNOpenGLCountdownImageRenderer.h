#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"

#include <array>
#include <vector>

namespace zn {

class ZNOverlayOptimisedLine;

// The countdown's numbers in the middle of the picture, one per third of the pre-roll of the
// nearest coming line, in step with the beeps. The three discs are drawn once per viewport size.
class ZNOpenGLCountdownImageRenderer : public ZNOverlayRenderer {
public:
    using Lines = std::vector<const ZNOverlayOptimisedLine*>;
    static constexpr int kTextureSide = 1024;

    ZNOpenGLCountdownImageRenderer();

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    const Lines& countdownCandidateLines() const { return m_candidates; }
    void setCountdownCandidateLines(const Lines& lines) { m_candidates.assign(lines.begin(), lines.end()); }
    // 0 shows "1", 1 "2", 2 "3".
    quint64 countdownImageStep() const { return m_step; }
    const std::array<QRectF, 3>& numberCells() const { return m_cells; }
    const OTTexturedRect& rect() const { return m_rect; }
    // Whether a number is drawn this frame.
    bool isShowing() const { return m_model && m_model->rectCount() > 0; }

    const Lines& filteredLines();
    bool shouldStartCountdown(const Lines& lines);

private:
    void viewportSizeDidChange() override { m_needsToUpdateTexture = true; }
    void updateTexture();
    void updateModel();

    ZNOverlaySettingsPtr m_settings;
    double m_currentTime = 0.0;
    Lines m_candidates;
    Lines m_filtered;
    quint64 m_step = 0;
    ZNGLBitmapTexture m_texture{kTextureSide};
    std::array<QRectF, 3> m_cells;
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    OTTexturedRect m_rect;
    bool m_needsToUpdateTexture = true;
};

} // namespace zn
