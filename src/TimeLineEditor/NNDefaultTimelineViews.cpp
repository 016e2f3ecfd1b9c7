/*
 * Supplies the drawing and layout pieces of a timeline: item and track views, a drop highlight, a
 * selection band, a play head and a time readout. A track view asks its data source which
 * identifiers fall in a time range, keeps the item views already showing them, hands the others
 * back to the NNTimelineView and then places what remains. Item views hold their model object
 * weakly, so times are read from it at each call and fall back to fixed values once it is gone.
 */
#include "TimeLineEditor/NNDefaultTimelineViews.h"

#include "TimeLineEditor/NNTimelineView.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace zn {

namespace {

QColor selectedControlColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

} // namespace

// ---- Item view -------------------------------------------------------------------------------

void NNDefaultTimelineItemView::resetTimelineItemView()
{
    // The identifiers and the minimum width survive a reset, and no repaint is requested here.
    m_item.reset();
    m_status = 0;
    m_selected = false;
}

double NNDefaultTimelineItemView::startTime() const
{
    const NNTimelineItemPtr item = m_item.lock();
    return item ? item->startTime() : 0;
}

double NNDefaultTimelineItemView::duration() const
{
    const NNTimelineItemPtr item = m_item.lock();
    // Without an item the duration is -1. The track layout raises any width below minimumWidth()
    // to that minimum, so such a view is still laid out.
    return item ? item->durationTime() : -1;
}

void NNDefaultTimelineItemView::updateTimeFromTimelineView(NNTimelineView& view)
{
    const NNTimelineItemPtr item = m_item.lock();
    if (!item)
        return;
    // The inverse of the track's layout: the frame's edges become times. Layout rounds widths to
    // whole points, so the trip back can alter a duration: at 100 points per second, 0.333 s is
    // laid out 33 points wide and returns as 0.33 s.
    const QRectF f = frame();
    const double start = view.convertPointToTime(f.left());
    item->setStartTime(start);
    item->setDurationTime(view.convertPointToTime(f.right()) - start);
}

void NNDefaultTimelineItemView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setNeedsDisplay();
}

void NNDefaultTimelineItemView::setStatus(int status)
{
    if (status == m_status)
        return;
    m_status = status;
    setNeedsDisplay();
}

void NNDefaultTimelineItemView::drawFocusRingIfRequired(QPainter& painter)
{
    if (!m_selected)
        return;
    painter.save();
    QPen pen(selectedControlColor(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset of 1 keeps the 2-wide stroke inside the bounds: for a width of 100 the lines run
    // at 1 and 99 and cover 0 to 2 and 98 to 100.
    painter.drawRect(bounds().adjusted(1, 1, -1, -1));
    painter.restore();
}

// ---- Track view ------------------------------------------------------------------------------

void NNDefaultTimelineTrackView::resetTimelineTrackView(NNTimelineView& view)
{
    m_trackNumber = std::numeric_limits<qint64>::min();
    // Moving the list into a local empties the member before any view is handed back, and the
    // local keeps the nodes alive after they leave their parent.
    const auto items = std::move(m_visibleItemViews);
    m_visibleItemViews.clear();
    for (const auto& item : items) {
        item->removeFromParent();
        view.enqueTimelineItemViewWithIdentifier(item);
    }
    // From here on updateItemViewsWithStartTime returns at once, until a new data source is set.
    m_dataSource = nullptr;
}

void NNDefaultTimelineTrackView::updateItemViewsWithStartTime(double start, double end, NNTimelineView& view)
{
    if (!m_dataSource)
        return;
    const QStringList identifiers = m_dataSource->itemIdentifiersInTimelineView(view, m_trackNumber, start, end);
    // Index of the current views by their item's key. A view whose item is gone gets no entry, so
    // it is handed back below.
    QHash<QString, TimelineNodePtr> shown;
    shown.reserve(qsizetype(m_visibleItemViews.size()));
    for (const auto& node : m_visibleItemViews) {
        const auto* item = dynamic_cast<const NNReusableTimelineItemView*>(node.get());
        const NNTimelineItemPtr object = item ? item->representingObject() : nullptr;
        if (object)
            shown.insert(object->uniqueKey(), node);
    }
    std::vector<TimelineNodePtr> kept;
    kept.reserve(std::size_t(identifiers.size()));
    QStringList fresh;
    QSet<TimelineNode*> keptSet;
    for (const QString& identifier : identifiers) {
        const auto it = shown.constFind(identifier);
        // An identifier listed twice can keep only one view. With a and b shown and b, c, b
        // requested, b is kept, c and the second b become fresh, and a is handed back.
        if (it != shown.constEnd() && !keptSet.contains(it->get())) {
            kept.push_back(*it);
            keptSet.insert(it->get());
        } else {
            fresh.push_back(identifier);
        }
    }
    // Views that leave the range go back before new ones are requested, so the timeline view
    // already holds them when the data source is called.
    for (const auto& node : m_visibleItemViews) {
        if (keptSet.contains(node.get()))
            continue;
        node->removeFromParent();
        view.enqueTimelineItemViewWithIdentifier(node);
    }
    m_visibleItemViews = std::move(kept);
    for (const QString& identifier : fresh) {
        TimelineNodePtr node = m_dataSource->timelineItemViewInTimelineView(view, m_trackNumber, identifier);
        // A refused identifier is not recorded, so the next update asks for it again if it is
        // still listed.
        if (!node)
            continue;
        addChild(node);
        m_visibleItemViews.push_back(node);
        if (auto* item = dynamic_cast<NNReusableTimelineItemView*>(node.get()))
            item->addedToTrackView();
    }
    const double height = std::ceil(bounds().height());
    for (const auto& node : m_visibleItemViews) {
        const auto* item = dynamic_cast<const NNReusableTimelineItemView*>(node.get());
        if (!item)
            continue;
        // Rounding comes before the minimum: 1.2 points become 1, and a minimum of 2 then widens
        // the view to 2. Only the width is rounded; the x position keeps its fraction.
        double width = std::round(view.convertDurationToLengthInPoints(item->duration()));
        if (const auto minimum = item->minimumWidth())
            width = std::max(width, *minimum);
        const QRectF f(view.convertTimeToPoint(item->startTime()), 0, width, height);
        // Kept views that have not moved are spared the setFrame call.
        if (f != node->frame())
            node->setFrame(f);
    }
}

// The pointers are borrowed from m_visibleItemViews; do not hold them across an update or reset,
// which may hand the views back.
std::vector<TimelineNode*> NNDefaultTimelineTrackView::allVisibleItemViews() const
{
    std::vector<TimelineNode*> views;
    views.reserve(m_visibleItemViews.size());
    for (const auto& node : m_visibleItemViews)
        views.push_back(node.get());
    return views;
}

TimelineNode* NNDefaultTimelineTrackView::itemViewWithUIDExists(const QString& identifier) const
{
    for (const auto& node : m_visibleItemViews) {
        const auto* item = dynamic_cast<const NNReusableTimelineItemView*>(node.get());
        const NNTimelineItemPtr object = item ? item->representingObject() : nullptr;
        // Compares the key of the live item, not the view's own uniqueIdentifier().
        if (object && object->uniqueKey() == identifier)
            return node.get();
    }
    return nullptr;
}

void NNDefaultTimelineTrackView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    setNeedsDisplay();
}

void NNDefaultTimelineTrackView::paint(QPainter& painter, const QRectF& dirty)
{
    if (m_backgroundColor.isValid())
        painter.fillRect(dirty.intersected(bounds()), m_backgroundColor);
}

// ---- Highlight, band, play head and time display ------------------------------------------

void NNTrackHighlightView::paint(QPainter& painter, const QRectF& dirty)
{
    QColor fill = selectedControlColor();
    fill.setAlphaF(0.5);
    painter.fillRect(dirty.intersected(bounds()), fill);
    painter.setPen(QPen(selectedControlColor(), 1));
    painter.drawRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5));
}

void NNTimelineHUDView::setSelectedArea(const QRectF& area)
{
    if (area == m_selectedArea)
        return;
    // Both the old and the new area are repainted, or the old band would stay on screen. The extra
    // point covers the outline, which straddles the edge: a band from 10 to 50 is stroked from 9.5
    // to 50.5.
    setNeedsDisplayInRect(m_selectedArea.adjusted(-1, -1, 1, 1));
    m_selectedArea = area;
    setNeedsDisplayInRect(m_selectedArea.adjusted(-1, -1, 1, 1));
}

void NNTimelineHUDView::setNeedsToDrawSelectedArea(bool draw)
{
    m_needsToDraw = draw;
    setNeedsDisplayInRect(m_selectedArea.adjusted(-1, -1, 1, 1));
}

void NNTimelineHUDView::paint(QPainter& painter, const QRectF&)
{
    if (!m_needsToDraw)
        return;
    QColor fill(0, 122, 255);
    fill.setAlphaF(0.25);
    QColor stroke(0, 122, 255);
    stroke.setAlphaF(0.5);
    painter.setBrush(fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawRect(m_selectedArea);
}

void NNDefaultTimelineCurrentTimeIndicatorView::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    setNeedsDisplay();
}

void NNDefaultTimelineCurrentTimeIndicatorView::paint(QPainter& painter, const QRectF& dirty)
{
    QColor red(Qt::red);
    red.setAlphaF(0.5);
    const double x = bounds().width() / 2;
    QPen pen(red);
    if (m_playing) {
        pen.setWidthF(2);
        pen.setDashPattern({4, 2}); // in pen widths: 8 points on, 4 off
    } else {
        pen.setWidthF(1);
    }
    painter.setPen(pen);
    // The dirty part only: the line may be millions of points tall in a tall content.
    painter.drawLine(QPointF(x, dirty.top()), QPointF(x, dirty.bottom()));
}

QString NNDefaultTimelineCurrentTimeDisplayView::formatStringOfCurrentTime(double) const
{
    return NNWholeSecondsText(m_currentTime);
}

void NNDefaultTimelineCurrentTimeDisplayView::paint(QPainter& painter, const QRectF&)
{
    const QString text = formatStringOfCurrentTime(m_currentTime);
    const QFontMetricsF metrics(painter.font());
    painter.setPen(QGuiApplication::palette().color(QPalette::Text));
    // drawText takes the baseline, hence the added ascent: with a height of 24, a text height of
    // 16 and an ascent of 12, it lies at 16.
    painter.drawText(QPointF(8, (bounds().height() - metrics.height()) / 2 + metrics.ascent()), text);
}

QString NNWholeSecondsText(double seconds)
{
    // The sign is set aside so that truncation works on the magnitude. For 3725.9 the whole part
    // is 3725, giving 1 hour, 2 minutes and 5 seconds: "01:02:05". Two digits are a minimum, so
    // 100 hours print as three. The value must be finite and fit a long long.
    const double a = std::fabs(seconds);
    const long long whole = static_cast<long long>(a);
    const long long hours = whole / 3600;
    const long long minutes = (whole - hours * 3600) / 60;
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(hours, 2, 10, QLatin1Char('0'))
                             .arg(minutes, 2, 10, QLatin1Char('0'))
                             .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return seconds < 0 ? QLatin1Char('-') + text : text;
}

} // namespace zn
