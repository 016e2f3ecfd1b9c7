#pragma once

#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/LinePreview/ZNLinePreviewLayer.h"

namespace zn {

// The line to preview at a time: of the current lines (start before t + preroll, end at or
// after t) the earliest; else, unless subtitles are wanted, the last one that ended.
ZNSpokenLine* linePreviewLineAt(const std::vector<ZNSpokenLine*>& candidates, double time, double preroll,
                                bool allLines, bool subtitleMode);
// The filmed lines just before and after a line in (start, creation) order.
struct ZNLineNeighbours {
    ZNFilmedLine* previous = nullptr;
    ZNFilmedLine* next = nullptr;
};
ZNLineNeighbours lineNeighbours(const std::vector<ZNFilmedLine*>& lines, const ZNFilmedLine* line);

// The text of the line being spoken or coming next, in a box over the picture; in three-line
// mode with the previous and next lines above and below it.
class ZNVideoLinePreviewController final : public ZNLineCue {
public:
    ZNVideoLinePreviewController();

    std::vector<LayerPtr> layers() const override { return {m_main, m_previous, m_next}; }
    void layout() override;
    void reload() override;
    bool containsPoint(const QPointF& point) const override { return linePreviewRect().contains(point); }
    QRectF popoverRect(const QPointF& point) const override
    {
        (void)point;
        return linePreviewRect();
    }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    QRectF linePreviewRect() const;
    ZNSpokenLine* spokenLine() const { return m_line; }
    ZNSpokenLine* previousLine() const { return m_prevLine; }
    ZNSpokenLine* nextLine() const { return m_nextLine; }
    const std::shared_ptr<ZNLinePreviewLayer>& mainBox() const { return m_main; }
    const std::shared_ptr<ZNLinePreviewLayer>& previousBox() const { return m_previous; }
    const std::shared_ptr<ZNLinePreviewLayer>& nextBox() const { return m_next; }

protected:
    void didAttach() override;

private:
    void prepareLine() override;
    void syncUserDefaults();
    ZNLinePreviewLayer::Look look() const;
    QColor boxColour(const ZNSpokenLine* line) const;

    std::shared_ptr<ZNLinePreviewLayer> m_main = std::make_shared<ZNLinePreviewLayer>();
    std::shared_ptr<ZNLinePreviewLayer> m_previous = std::make_shared<ZNLinePreviewLayer>();
    std::shared_ptr<ZNLinePreviewLayer> m_next = std::make_shared<ZNLinePreviewLayer>();
    ZNSpokenLine* m_line = nullptr;
    ZNSpokenLine* m_prevLine = nullptr;
    ZNSpokenLine* m_nextLine = nullptr;
    const ZNFilmedLine* m_neighboursOf = nullptr; // the main line the neighbours were found for
    bool m_threeLines = false;
    bool m_observingDefaults = false;
};

} // namespace zn
