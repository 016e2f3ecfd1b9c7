#pragma once

#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"
#include "Platform/NotificationCenter.h"

#include <QColor>
#include <QPointF>

#include <atomic>

namespace zn {

class ZNOpenGLRythmoBandRenderer;

// "Rebuilding text..." over the picture while the band's word atlas is rebuilt: shown on the
// provider's start notification, hidden at the first render after its end notification.
class ZNOpenGLRythmoBandRebuildingIndicatorRenderer : public ZNOverlayRenderer {
public:
    static constexpr int kTextureSide = 1024;

    ZNOpenGLRythmoBandRebuildingIndicatorRenderer();
    ~ZNOpenGLRythmoBandRebuildingIndicatorRenderer() override;

    void prepare() override;
    // Draws the label again only when its text or size changed.
    void update() override;
    void render() override;
    // The texture and bitmap stay for the renderer's life.
    void unloadResources() override {}

    ZNOpenGLRythmoBandRenderer* rythmoBandRenderer() const { return m_band; }
    void setRythmoBandRenderer(ZNOpenGLRythmoBandRenderer* band) { m_band = band; }
    void setSettings(ZNOverlaySettingsPtr settings) { m_settings = std::move(settings); }
    bool shouldShowIndicator() const { return m_shouldShowIndicator.load(); }
    qint64 disappearCountdown() const { return m_disappearCountdown.load(); }
    void showIndicator();
    void hideIndicator();
    const OTTexturedRect& textRect() const { return m_textRect; }
    OTGLRectModel* model() const { return m_model.get(); }
    // Rows sent to the texture since the renderer was made.
    qint64 uploadedRows() const { return m_uploadedRows; }

    void prepareIndicatorTextForUpdateString(const QString& text, const QString& fontName, double fontSize, const QColor& colour);
    void prepareIndicatorGeometryWithRelativePosition(QPointF position, double alpha);

private:
    ZNOpenGLRythmoBandRenderer* m_band = nullptr;
    ZNOverlaySettingsPtr m_settings;
    std::atomic_bool m_shouldShowIndicator{false};
    std::atomic<qint64> m_disappearCountdown{0};
    ZNGLBitmapTexture m_texture{kTextureSide};
    std::unique_ptr<OTGLShader> m_shader;
    std::unique_ptr<OTGLRectModel> m_model;
    OTTexturedRect m_textRect;
    bool m_textRectMade = false;
    double m_drawnFontSize = -1.0;
    qint64 m_uploadedRows = 0;
    ScopedObserver m_startObserver;
    ScopedObserver m_endObserver;
};

// Draws text into the top-left of a bitmap the way the cue labels are: the named font (else the
// bold system font) at a size shrunk until the text fits side x side. Answers the item's size in
// bitmap pixels and the scale used; the rows below the text are left alone.
struct ZNLabelRaster {
    QSizeF size;
    double scale = 1.0;
};
ZNLabelRaster zn_drawLabel(QImage& bitmap, const QString& text, const QString& fontName, double fontSize,
                           const QColor& colour, const char* tooLargeMessage, const QColor& backing = QColor());

} // namespace zn
