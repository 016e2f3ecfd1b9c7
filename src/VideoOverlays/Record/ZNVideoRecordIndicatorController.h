#pragma once

#include "Platform/MainQueue.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

namespace zn {

// The dot's square in the picture (y up): diameter = smaller side × size, 30 points in from
// the corner's two edges, whole points. Positions other than 0..2 are the bottom left.
QRectF recordDotFrame(const QRectF& bounds, double size, qint64 position);

// A filled circle in the layer's bounds.
class ZNRecordingDotLayer final : public ZNVideoOverlayBaseLayer {
public:
    void setDotColor(const QColor& colour);
    QColor dotColor() const { return m_colour; }

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }

private:
    QColor m_colour;
};

// A dot in a corner that tells the actors a take is recorded: blinking through the pre-roll,
// steady while recording, gone at the pause.
class ZNVideoRecordIndicatorController final : public ZNOverlayCue {
public:
    // The shortest blink step; a smaller stored rate would flood the main thread.
    static constexpr double kMinimumBlinkRate = 0.05;

    ZNVideoRecordIndicatorController();
    ~ZNVideoRecordIndicatorController() override;

    std::vector<LayerPtr> layers() const override { return {m_container}; }
    void layout() override;
    void show(bool blinking) override;
    void hide() override;
    bool containsPoint(const QPointF& point) const override;
    QRectF popoverRect(const QPointF& point) const override
    {
        (void)point;
        return recordIndicatorRect();
    }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    QRectF recordIndicatorRect() const;
    const std::shared_ptr<ZNRecordingDotLayer>& dotLayer() const { return m_dot; }
    bool isBlinking() const { return m_blinkTimerRunning; }
    bool isShown() const { return m_shouldShow; }

protected:
    void didAttach() override { syncRecordIndicatorLayer(); }

private:
    void syncRecordIndicatorLayer();
    void scheduleIndicator();
    void resetBlink();
    void didBlink();
    double blinkRate() const;

    std::shared_ptr<ZNVideoOverlayBaseLayer> m_container = ZNVideoOverlayBaseLayer::create();
    std::shared_ptr<ZNRecordingDotLayer> m_dot = std::make_shared<ZNRecordingDotLayer>();
    bool m_shouldShow = false;
    bool m_shouldBlink = false;
    bool m_blinkHiding = false;
    bool m_blinkTimerRunning = false;
    DelayedCall m_blinkTimer; // stops with the element
};

} // namespace zn
