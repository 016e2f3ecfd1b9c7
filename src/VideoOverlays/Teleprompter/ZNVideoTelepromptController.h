#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/Teleprompter/ZNTelepromptLayer.h"

namespace zn {

// The scroll speed in points per second. A stored base below 1 is 200; in constant-height
// mode (2) the current line's box passes the bar in its duration, unless that gives no speed.
qint64 telepromptSpeed(std::optional<double> storedBase, qint64 scrollMode, std::optional<double> currentLineHeight,
                       double currentLineDuration);
// The seconds the column shows, and its ends around the time with the bar p from the top.
struct ZNTelepromptWindow {
    double range = 0, start = 0, end = 0;
};
ZNTelepromptWindow telepromptWindow(double height, qint64 speed, double time, double triggerFromTop);
// The lower edge of a box (y up) whose line starts at lineStart.
double telepromptBoxOffset(double height, qint64 speed, double time, double triggerFromTop, double lineStart,
                           double boxHeight);

// The dialogue as a column of boxes rising past a bar: a box's top edge reaches the bar as its
// line starts.
class ZNVideoTelepromptController final : public ZNLineCue {
public:
    ZNVideoTelepromptController();

    std::vector<LayerPtr> layers() const override { return {m_layer}; }
    void layout() override;
    bool animatesWhilePlaying() const override { return true; }
    bool containsPoint(const QPointF& point) const override { return m_layer->frame().contains(point); }
    QRectF popoverRect(const QPointF& point) const override
    {
        (void)point;
        return m_layer->frame();
    }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    const std::shared_ptr<ZNTelepromptLayer>& telepromptLayer() const { return m_layer; }
    const std::vector<ZNSpokenLine*>& visibleSpokenLines() const { return m_visible; }
    qint64 speed() const;
    ZNTelepromptWindow window() const;
    double heightForLine(const ZNSpokenLine* line) const;

protected:
    void didAttach() override { syncLayer(); }

private:
    void prepareLine() override;
    void syncLayer();
    qint64 scrollMode() const;
    double triggerFromTop() const;
    QFont textFont() const;
    double constantHeight(const ZNSpokenLine* line) const;

    std::shared_ptr<ZNTelepromptLayer> m_layer = std::make_shared<ZNTelepromptLayer>();
    std::vector<ZNSpokenLine*> m_visible;
};

} // namespace zn
