#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"

#include <QFont>

#include <array>

class QPainter;

namespace zn {

class ZNOpenGLVideoWindowSceneRenderer;
struct ZNSyncTimingSnapshot;

// The two strips that scroll with the band: the footage ruler (a tick per foot of 16 frames at
// 24 frames a second, labelled) and the waveform with a trigger mark. Both are drawn into the
// top rows of one bitmap, uploaded, and stretched over the viewport's width.
class ZNOpenGLDynamicOnScreenComponentRenderer : public ZNOverlayRenderer {
public:
    static constexpr int kTextureSide = 2048;

    ZNOpenGLDynamicOnScreenComponentRenderer();
    ~ZNOpenGLDynamicOnScreenComponentRenderer() override;

    void prepare() override;
    void update() override;
    void render() override;
    void unloadResources() override;

    ZNOpenGLVideoWindowSceneRenderer* sceneRenderer() const { return m_sceneRenderer; }
    void setSceneRenderer(ZNOpenGLVideoWindowSceneRenderer* scene) { m_sceneRenderer = scene; }
    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double t) { m_currentTime = t; }
    bool needsToUpdateModels() const { return m_needsToUpdateModels; }
    // Also draws the strips again: the settings they follow changed.
    void setNeedsToUpdateModels(bool needs)
    {
        m_needsToUpdateModels = needs;
        if (needs)
            m_drawnKey = {};
    }
    // Strip k: its place in the bitmap and on screen.
    const std::array<QRectF, 8>& textureCoordinates() const { return m_texCoords; }
    const std::array<OTTexturedRect, 2>& rects() const { return m_rects; }
    GLuint stripCount() const { return m_model ? m_model->rectCount() : 0; }
    // The rows of the bitmap cleared and sent at the last texture update.
    int usedRows() const { return m_usedRows; }
    QImage bitmap() const { return m_texture.bitmap().isNull() ? QImage() : m_texture.bitmap(); }

    void updateTexture();
    void updateModel();
    // The feet shown between t0 and t1 and their spacing in pixels for a strip w wide.
    struct Feet {
        qint64 first = 0;
        qint64 last = 0;
        double pixelsPerFoot = 0.0;
        double firstTickX = 0.0;
    };
    static Feet feetBetween(double t0, double t1, double width);

private:
    struct DrawnKey {
        double startTime = 0, endTime = 0, width = 0, height = 0;
        const ZNVideoOverlayAppearance* settings = nullptr;
        const ZNSyncTimingSnapshot* data = nullptr;
        bool reversed = false;
        bool valid = false;
        bool operator==(const DrawnKey&) const = default;
    };
    void viewportSizeDidChange() override;
    void drawRulerInRect(QPainter& painter, const QRectF& rect);
    void drawWaveformInRect(QPainter& painter, const QRectF& rect);
    bool reversed() const;

    ZNOpenGLVideoWindowSceneRenderer* m_sceneRenderer = nullptr;
    ZNOverlaySettingsPtr m_settings;
    double m_currentTime = 0.0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    mutable ZNGLBitmapTexture m_texture{kTextureSide};
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    std::array<OTTexturedRect, 2> m_rects;
    std::array<QRectF, 8> m_texCoords;
    QColor m_rulerBackgroundColor = QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f);
    QFont m_rulerLabelFont;
    bool m_needsToUpdateModels = true;
    int m_usedRows = 0;
    DrawnKey m_drawnKey;
    const ZNVideoOverlayAppearance* m_scaleReadFor = nullptr;
    double m_waveformScale = 1.0;
};

} // namespace zn
