#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

namespace zn {

// The strips along the top and bottom edges and the line mask over the whole picture.
class ZNMaskLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNMaskLayer();
    const LayerPtr& pictureMaskLayer() const { return m_picture; }
    const LayerPtr& upperMaskLayer() const { return m_upper; }
    const LayerPtr& lowerMaskLayer() const { return m_lower; }

    struct State {
        bool showPicture = false, showUpper = false, showLower = false;
        double upperSize = 0.2, lowerSize = 0.2;
        double pictureTransparency = 0, upperTransparency = 0, lowerTransparency = 0;
        QColor pictureColour{0, 0, 255};
    };
    const State& state() const { return m_state; }
    void setState(const State& state);

protected:
    void layoutSublayers() override;

private:
    State m_state;
    LayerPtr m_picture = ZNVideoOverlayBaseLayer::create();
    LayerPtr m_upper = ZNVideoOverlayBaseLayer::create();
    LayerPtr m_lower = ZNVideoOverlayBaseLayer::create();
};

// Whether the line mask covers the picture at a time. Line mode 1 opens it over the
// selection's stretch (ends included), another mode when a line is current; mode 0 hides it.
bool lineMaskCovers(qint64 lineMode, double time, const ZNCueLines::Stretch& selection, bool lineIsCurrent);

// Covers the picture outside the lines, and strips of it always.
class ZNVideoMaskController final : public ZNLineCue {
public:
    ZNVideoMaskController();

    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void layout() override;
    bool containsPoint(const QPointF& point) const override { return layerAtPoint(point) != nullptr; }
    QRectF popoverRect(const QPointF& point) const override;
    LayerPtr layerAtPoint(const QPointF& point) const override;
    QRectF rectOfPart(const Layer& part) const override { return part.frame().translated(m_layer->frame().topLeft()); }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    const std::shared_ptr<ZNMaskLayer>& maskLayer() const { return m_layer; }

protected:
    void didAttach() override { syncMask(); }

private:
    void prepareLine() override;
    void syncMask();
    qint64 lineMode() const;

    std::shared_ptr<ZNMaskLayer> m_layer = std::make_shared<ZNMaskLayer>();
    ZNCueLines::Stretch m_stretch;
    bool m_lineIsCurrent = false;
};

} // namespace zn
