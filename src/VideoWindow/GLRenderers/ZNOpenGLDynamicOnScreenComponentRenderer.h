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
//
// The bitmap's columns are a ring over the timeline: a frame draws and uploads only the columns
// that scrolled into view, and the strips show the ring from where the range starts (the
// texture repeats across its width). The trigger mark stays put on screen: a rectangle of its
// own over a white patch of the bitmap.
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
    // The strips, then the trigger mark when the waveform is shown.
    const std::array<OTTexturedRect, 3>& rects() const { return m_rects; }
    GLuint stripCount() const { return m_model ? m_model->rectCount() : 0; }
    // The rows of the bitmap the strips use.
    int usedRows() const { return m_usedRows; }
    // The columns drawn and sent at the last texture update (every column after a change of
    // size, settings or data, or a jump).
    int lastDrawnColumns() const { return m_lastDrawnColumns; }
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
    // What the ring's columns depend on, the times apart.
    struct DrawnKey {
        double pixelsPerSecond = 0, width = 0, height = 0;
        const ZNVideoOverlayAppearance* settings = nullptr;
        const ZNSyncTimingSnapshot* data = nullptr;
        bool reversed = false;
        bool valid = false;
        bool operator==(const DrawnKey&) const = default;
    };
    void viewportSizeDidChange() override;
    // Rect spans t0 to t1.
    void drawRulerInRect(QPainter& painter, const QRectF& rect, double t0, double t1);
    void drawWaveformInRect(QPainter& painter, const QRectF& rect, double t0, double t1);
    // Ring columns from..to (counted from the ring's origin), at most a bitmap's width.
    void drawColumns(qint64 from, qint64 to);
    bool reversed() const;

    ZNOpenGLVideoWindowSceneRenderer* m_sceneRenderer = nullptr;
    ZNOverlaySettingsPtr m_settings;
    double m_currentTime = 0.0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    mutable ZNGLBitmapTexture m_texture{kTextureSide};
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    std::array<OTTexturedRect, 3> m_rects;
    std::array<QRectF, 8> m_texCoords;
    // The ring: column c (from the origin) shows time (c + origin) / pixels per second and lies
    // in bitmap column c mod the side; columns m_ringFrom..m_ringTo hold what they should.
    double m_pixelsPerSecond = 0.0;
    qint64 m_ringOrigin = 0;
    qint64 m_ringFrom = 0;
    qint64 m_ringTo = 0;
    int m_lastDrawnColumns = 0;
    double m_rulerHeight = 0.0;
    double m_waveformY = 0.0;
    double m_waveformHeight = 0.0;
    QColor m_rulerBackgroundColor = QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f);
    QFont m_rulerLabelFont;
    bool m_needsToUpdateModels = true;
    int m_usedRows = 0;
    DrawnKey m_drawnKey;
    const ZNVideoOverlayAppearance* m_scaleReadFor = nullptr;
    double m_waveformScale = 1.0;
};

} // namespace zn
