#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/Strips/ZNStripBufferLayer.h"

namespace zn {

// A band across the picture that scrolls with the rhythmo band: a buffer covering the
// window and 5 s ahead is drawn once and moved on each tick.
class ZNVideoStripController : public ZNOverlayCue {
public:
    static constexpr double kBufferLead = 5;
    ZNVideoStripController();

    std::vector<LayerPtr> layers() const override { return {m_strip}; }
    void layout() override;
    void prepareForTime(std::optional<double> start, std::optional<double> end, std::optional<double> current) override;
    bool containsPoint(const QPointF& point) const override { return m_strip->frame().contains(point); }
    QRectF popoverRect(const QPointF& point) const override
    {
        (void)point;
        return m_strip->frame();
    }

    const LayerPtr& stripLayer() const { return m_strip; }
    const std::shared_ptr<ZNStripBufferLayer>& bufferLayer() const { return m_buffer; }
    // Draws the buffer again for the present window.
    void forceUpdate();

protected:
    struct Look {
        double size = 0, altitude = 0, transparency = 0;
    };
    virtual Look look() const = 0;
    virtual void drawBuffer(QPainter& painter, const QSizeF& size, double start, double end, bool mirrored) = 0;
    // After the strip is placed.
    virtual void didLayoutStrip() { }
    bool mirrored() const { return scrollDirection() == 1; }
    void syncBuffer();

private:
    void placeBuffer();

    LayerPtr m_strip = ZNVideoOverlayBaseLayer::create();
    std::shared_ptr<ZNStripBufferLayer> m_buffer = std::make_shared<ZNStripBufferLayer>();
    double m_start = 0, m_end = 0;
};

} // namespace zn
