#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"

namespace zn {

// The timecode of the current position over the picture, as the project's settings place it.
class ZNVideoTimeCodeController final : public ZNOverlayCue {
public:
    ZNVideoTimeCodeController();

    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void layout() override;
    void setTimeCode(double seconds) override;
    bool containsPoint(const QPointF& point) const override;
    QRectF popoverRect(const QPointF& point) const override;
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    const std::shared_ptr<ZNTimeCodeLayer>& timeCodeLayer() const { return m_layer; }
    void syncTimeCodeLayer();

protected:
    void didAttach() override;

private:
    std::shared_ptr<ZNTimeCodeLayer> m_layer = ZNTimeCodeLayer::create();
    double m_seconds = 0;
};

} // namespace zn
