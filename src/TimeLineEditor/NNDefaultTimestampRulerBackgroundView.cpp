#include "TimeLineEditor/NNDefaultTimestampRulerBackgroundView.h"

#include "TimeLineEditor/NNDefaultTimelineViews.h"

#include <QPainter>

#include <cmath>

namespace zn {

void NNDefaultTimestampRulerBackgroundView::setOneSecondInPoints(double points)
{
    if (points == m_oneSecondInPoints)
        return;
    m_oneSecondInPoints = points;
    setNeedsDisplay();
}

double NNDefaultTimestampRulerBackgroundView::unitIntervalWithOneSecondInPoints(double)
{
    if (m_unitIntervals.empty())
        m_unitIntervals = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 900, 1800, 2400, 3600, 4800, 6000, 7200, 9600,
                           10800, 14400, 28800, 72000, 144000};
    if (m_minUnitWidthInPoints <= 1)
        m_minUnitWidthInPoints = 60;
    double answer = m_unitIntervals.back();
    for (auto it = m_unitIntervals.rbegin(); it != m_unitIntervals.rend(); ++it) {
        if (m_minUnitWidthInPoints > *it * m_oneSecondInPoints)
            break;
        answer = *it;
    }
    return answer;
}

QString NNDefaultTimestampRulerBackgroundView::labelForTime(double seconds) const
{
    return NNWholeSecondsText(seconds);
}

std::vector<NNDefaultTimestampRulerBackgroundView::Tick> NNDefaultTimestampRulerBackgroundView::ticksBetween(
    double left, double right)
{
    std::vector<Tick> ticks;
    const double unit = recommendedUnitInterval();
    const double step = m_oneSecondInPoints * unit;
    if (!(step > 0))
        return ticks; // a zero zoom has no ticks to space
    const auto first = static_cast<long long>(std::floor(float((left + m_startOffsetInPoints) / step)));
    const auto last = static_cast<long long>(std::floor(float((right + m_startOffsetInPoints) / step)));
    for (long long i = first; i <= last; ++i) {
        Tick tick {step * double(i) - m_startOffsetInPoints, {}};
        if (m_showLabel)
            tick.label = labelForTime(std::trunc(double(i) * unit));
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

void NNDefaultTimestampRulerBackgroundView::paint(QPainter& painter, const QRectF& dirty)
{
    if (m_backgroundColor.isValid())
        painter.fillRect(dirty.intersected(bounds()), m_backgroundColor);
    painter.setPen(QPen(m_labelColor.isValid() ? m_labelColor : QColor(Qt::gray), 1));
    const QFont font = painter.font();
    for (const Tick& tick : ticksBetween(dirty.left(), dirty.right())) {
        painter.drawLine(QPointF(tick.x, dirty.top()), QPointF(tick.x, dirty.bottom()));
        if (!tick.label.isEmpty())
            painter.drawStaticText(QPointF(tick.x + 4, dirty.top()), m_labels.text(tick.label, font));
    }
}

} // namespace zn
