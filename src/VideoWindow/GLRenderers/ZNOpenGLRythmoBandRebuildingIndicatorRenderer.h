#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoWindow/GLRenderers/ZNTextLabelRenderer.h"

#include <atomic>

namespace zn {

class ZNOpenGLRythmoBandRenderer;

// "Rebuilding text..." over the picture while the band's word atlas is rebuilt: shown on the
// provider's start notification, hidden at the first render after its end notification.
class ZNOpenGLRythmoBandRebuildingIndicatorRenderer : public ZNTextLabelRenderer {
public:
    ZNOpenGLRythmoBandRebuildingIndicatorRenderer();
    ~ZNOpenGLRythmoBandRebuildingIndicatorRenderer() override;

    // Lays the label out again only when its size changed.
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

    void prepareIndicatorTextForUpdateString(const QString& text, const QString& fontName, double fontSize,
                                             const QColor& colour);
    void prepareIndicatorGeometryWithRelativePosition(QPointF position, double alpha) { placeLabel(position, alpha); }

private:
    ZNOpenGLRythmoBandRenderer* m_band = nullptr;
    ZNOverlaySettingsPtr m_settings;
    // Set on the main thread, read where the scene renders.
    std::atomic_bool m_shouldShowIndicator{false};
    std::atomic<qint64> m_disappearCountdown{0};
    double m_drawnFontSize = -1.0;
    ScopedObserver m_startObserver;
    ScopedObserver m_endObserver;
};

} // namespace zn
