#pragma once

#include "TimeLineEditor/NNStaticTextCache.h"
#include "TimeLineEditor/TimelineInterfaces.h"

#include <QColor>

#include <vector>

namespace zn {

// The timeline's ruler: evenly spaced ticks, their interval chosen from a table so that ticks stay
// at least minUnitWidthInPoints apart at every zoom, with optional time labels.
class NNDefaultTimestampRulerBackgroundView : public TimelineNode, public NNTimelineViewBackground {
public:
    using TimelineNode::TimelineNode;

    double oneSecondInPoints() const override { return m_oneSecondInPoints; }
    void setOneSecondInPoints(double points) override;
    double startOffsetInPoints() const override { return m_startOffsetInPoints; }
    void setStartOffsetInPoints(double points) override { m_startOffsetInPoints = points; }

    double minUnitWidthInPoints() const { return m_minUnitWidthInPoints; }
    void setMinUnitWidthInPoints(double points) { m_minUnitWidthInPoints = points; }
    const std::vector<double>& unitIntervals() const { return m_unitIntervals; }
    // Must hold at least one interval, ascending.
    void setUnitIntervals(std::vector<double> intervals) { m_unitIntervals = std::move(intervals); }
    bool showLabel() const { return m_showLabel; }
    void setShowLabel(bool show) { m_showLabel = show; }
    void setLabelForegroundColor(const QColor& color) { m_labelColor = color; }
    void setRulerBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    bool paintsOpaqueBackground() const override
    {
        return m_backgroundColor.isValid() && m_backgroundColor.alpha() == 255;
    }

    double recommendedUnitInterval() { return unitIntervalWithOneSecondInPoints(m_oneSecondInPoints); }
    double unitIntervalWithOneSecondInPoints(double points);
    virtual QString labelForTime(double seconds) const;

    // A tick: its x and, when labels are shown, the label drawn 4 points to its right.
    struct Tick {
        double x;
        QString label;
    };
    // The ticks a draw of the dirty span [left, right] makes.
    virtual std::vector<Tick> ticksBetween(double left, double right);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    double m_oneSecondInPoints = 100;
    double m_startOffsetInPoints = 0;
    double m_minUnitWidthInPoints = 60;
    std::vector<double> m_unitIntervals;
    bool m_showLabel = false;
    NNStaticTextCache m_labels;
    QColor m_labelColor;
    QColor m_backgroundColor;
};

} // namespace zn
