/*
 * Draws a time ruler whose tick spacing follows the zoom. paint asks ticksBetween for the ticks of
 * the dirty span; that picks an interval from the table and places ticks at its multiples, shifted
 * by the start offset. Because positions derive from the tick's index and not from the span,
 * separate partial repaints agree on them.
 */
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
    // The other setters only store their value, so their callers must request the repaint.
    setNeedsDisplay();
}

double NNDefaultTimestampRulerBackgroundView::unitIntervalWithOneSecondInPoints(double)
{
    // The defaults are filled in on first use, since back() below needs at least one entry.
    if (m_unitIntervals.empty())
        m_unitIntervals = {1,    2,    5,    10,   20,   30,   60,    120,   300,   600,   900,   1800,
                           2400, 3600, 4800, 6000, 7200, 9600, 10800, 14400, 28800, 72000, 144000};
    if (m_minUnitWidthInPoints <= 1)
        m_minUnitWidthInPoints = 60;
    double answer = m_unitIntervals.back();
    // Walks from the widest interval down and stops at the first that would be too narrow. At 10
    // points per second and a minimum of 60, 10 s gives 100 points and passes, 5 s gives 50 and
    // ends the walk, so the answer is 10. If even the widest is too narrow, it is used anyway.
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

std::vector<NNDefaultTimestampRulerBackgroundView::Tick>
NNDefaultTimestampRulerBackgroundView::ticksBetween(double left, double right)
{
    std::vector<Tick> ticks;
    const double unit = recommendedUnitInterval();
    const double step = m_oneSecondInPoints * unit;
    // Written as a negation so that a NaN step returns here too.
    if (!(step > 0))
        return ticks; // a zero zoom has no ticks to space
    // Narrowing to float lets a quotient such as 2.9999999999 count as 3. The floor also yields
    // the tick just left of the span, whose label may reach into it: with a step of 100, no offset
    // and a span of 250 to 480, the ticks are at 200, 300 and 400.
    const auto first = static_cast<long long>(std::floor(float((left + m_startOffsetInPoints) / step)));
    const auto last = static_cast<long long>(std::floor(float((right + m_startOffsetInPoints) / step)));
    for (long long i = first; i <= last; ++i) {
        Tick tick{step * double(i) - m_startOffsetInPoints, {}};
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
    const QColor colour = m_labelColor.isValid() ? m_labelColor : QColor(Qt::gray);
    painter.setPen(QPen(colour, 1));
    const std::vector<Tick> ticks = ticksBetween(dirty.left(), dirty.right());
    // A tick is one pixel column: filled, it skips the pen's stroking.
    const int top = int(std::floor(dirty.top()));
    const int height = int(std::ceil(dirty.bottom())) - top;
    for (const Tick& tick : ticks)
        painter.fillRect(QRect(int(std::floor(tick.x)), top, 1, height), colour);
    NNStaticTextCache::Style& labels =
        m_labels.style(painter.font(), colour, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // A second pass, so that a label longer than the spacing lies over the next tick and is not
    // cut by it.
    for (const Tick& tick : ticks)
        if (!tick.label.isEmpty())
            NNStaticTextCache::draw(painter, QPointF(tick.x + 4, dirty.top()), labels.text(tick.label));
}

} // namespace zn
