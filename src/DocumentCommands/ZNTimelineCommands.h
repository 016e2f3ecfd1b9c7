#pragma once

#include "DocumentCommands/ZNCommandNeighbours.h"

namespace zn {

class ZNShellDocument;

// The document commands' view of the timeline pane of a project window: markers, the marker
// navigator and zoom. Finds the pane at each question, so that it answers nothing while the
// window has none.
class ZNTimelineCommands final : public ZNCommandTimeline {
public:
    explicit ZNTimelineCommands(ZNShellDocument& document) : m_document(document) { }
    // Makes the document commands reach the timeline panes (the application, at start-up).
    static void install();

    std::optional<double> previousMarkerTime(double time) const override;
    std::optional<double> nextMarkerTime(double time) const override;
    void addMarkerAt(double time) override;
    double oneSecondInPoints() const override;
    void setOneSecondInPoints(double points) override;
    double minimumOneSecondInPoints() const override;
    double maximumOneSecondInPoints() const override;
    void setOneSecondInPointsRange(double minimum, double maximum) override;
    void resetTrackHeights() override;
    void setPlaying(bool playing) override;
    bool markerNavigatorVisible() const override;
    void setMarkerNavigatorVisible(bool visible) override;

private:
    class ZNTimelineEditorViewController* editor() const;
    ZNShellDocument& m_document;
};

} // namespace zn
