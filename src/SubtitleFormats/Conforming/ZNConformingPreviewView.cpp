/*
 * Draws the rows as two strips on one time axis, original times above and conformed times below,
 * with the selected rows outlined and joined across the gap. The scale follows from the view's
 * width and its time range; painting and clicks both convert through it. The items are borrowed
 * pointers, and their times, colours and chosen actions are read afresh at each paint. A click is
 * turned back into a time, and the identifiers of the rows under it go to the delegate.
 */
#include "SubtitleFormats/Conforming/ZNConformingPreviewView.h"

#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace zn {

ZNConformingPreviewView::ZNConformingPreviewView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("previewView"));
    setMinimumHeight(60);
    // Qt then leaves the background unerased, so paintEvent() must fill the whole dirty area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The view does not own the items, so they must stay alive while it holds them. The selection is
// cleared because its pointers may belong to the former list.
void ZNConformingPreviewView::setConformResultItems(std::vector<const ZNConformResultItem*> items)
{
    m_conformResultItems = std::move(items);
    m_selectedResultItems.clear();
}

void ZNConformingPreviewView::setSelectedResultItems(std::vector<const ZNConformResultItem*> items)
{
    m_selectedResultItems = std::move(items);
}

void ZNConformingPreviewView::setOneSecondInPoints(double points)
{
    m_oneSecondInPoints = points;
    update();
}

void ZNConformingPreviewView::fitToMinMaxTimeRange()
{
    // A width of 600 over a range of 60 seconds gives 10 points a second. Without a width or a
    // range the former scale stays, which avoids a division by zero.
    if (width() > 0 && m_maximumTime > m_minimumTime)
        setOneSecondInPoints(width() / (m_maximumTime - m_minimumTime));
}

double ZNConformingPreviewView::timeIntervalToPoints(double time) const
{
    return (time - m_minimumTime) * m_oneSecondInPoints;
}

double ZNConformingPreviewView::timeIntervalFromPoints(double x) const
{
    // NaN stands for "no scale yet"; mousePressEvent() tests for it before comparing times.
    return m_oneSecondInPoints == 0.0 ? std::nan("") : x / m_oneSecondInPoints + m_minimumTime;
}

QRectF ZNConformingPreviewView::rectFrom(double from, double to, double originY, double height) const
{
    const double x = timeIntervalToPoints(from);
    // At least one point wide, so that a very short item still shows at a small scale.
    return QRectF(x, originY, std::max(1.0, timeIntervalToPoints(to) - x), height);
}

// Spans both the original and the conformed place, and so also the shape that joins them. The
// extra point on each side covers the outer half of the selection's 2-point pen.
QRectF ZNConformingPreviewView::boundsForConformResultItem(const ZNConformResultItem& item) const
{
    const double left = timeIntervalToPoints(std::min(item.originalInTime(), item.conformedInTime())) - 1.0;
    const double right = timeIntervalToPoints(std::max(item.originalOutTime(), item.conformedOutTime())) + 1.0;
    return QRectF(left, 0.0, right - left, height());
}

void ZNConformingPreviewView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty & rect(), Qt::white);
    if (width() < 1 || m_oneSecondInPoints == 0.0)
        return;
    const double h = height();
    const bool whole = dirty == rect();
    std::vector<const ZNConformResultItem*> items;
    std::vector<const ZNConformResultItem*> selected;
    for (const ZNConformResultItem* item : m_conformResultItems)
        if (whole || boundsForConformResultItem(*item).intersects(dirty))
            items.push_back(item);
    for (const ZNConformResultItem* item : m_selectedResultItems)
        if (whole || boundsForConformResultItem(*item).intersects(dirty))
            selected.push_back(item);

    const QColor controlText = QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
    painter.setPen(Qt::NoPen);
    // A long list at full width puts many items in one pixel column: an item that would cover
    // only the pixels its band's last fill covered, in the same colour, adds nothing.
    struct Band {
        int left = 0;
        int right = -1;
        QRgb colour = 0;
    } top, bottom;
    // After a fill over pixels 100 to 103, an item from 101.2 to 102.2 rounds out to 101 to 103
    // and is skipped if its colour is the same. Just the last fill is remembered, so the saving
    // depends on neighbours in the list lying close together.
    auto fill = [&painter](Band& band, const QRectF& area, const QColor& colour) {
        const int left = int(std::floor(area.left()));
        const int right = int(std::ceil(area.right()));
        if (left >= band.left && right <= band.right && colour.rgba() == band.colour)
            return;
        painter.fillRect(area, colour);
        band = {left, right, colour.rgba()};
    };
    for (const ZNConformResultItem* item : items) {
        const bool drop = item->shouldDropAfterConforming();
        QColor colour = item->color();
        if (drop) {
            colour = QColor(Qt::lightGray);
            // Ordinary rows report the palette's text colour, which would make heavy blocks here,
            // so they turn light grey; red and orange stay as they are.
            colour.setAlphaF(0.3f);
        } else if (colour == controlText) {
            colour = QColor(Qt::lightGray);
        }
        // At a height of 100 the strips take 0 to 40 and 60 to 100. A dropped item has no lower
        // part.
        fill(top, rectFrom(item->originalInTime(), item->originalOutTime(), 0.0, 0.4 * h), colour);
        if (!drop)
            fill(bottom, rectFrom(item->conformedInTime(), item->conformedOutTime(), 0.6 * h, 0.4 * h), colour);
    }

    QColor selection(Qt::blue);
    selection.setAlphaF(0.5f);
    QColor stroke(Qt::blue);
    stroke.setAlphaF(0.75f);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ZNConformResultItem* item : selected) {
        // Inset by one point above and below, so that the 2-point pen stays within the strip.
        const QRectF original = rectFrom(item->originalInTime(), item->originalOutTime(), 1.0, 0.4 * h - 2.0);
        painter.setPen(QPen(stroke, 2.0));
        painter.setBrush(selection);
        painter.drawRect(original);
        if (item->shouldDropAfterConforming()) {
            painter.drawLine(original.topLeft(), original.bottomRight());
            painter.drawLine(original.bottomLeft(), original.topRight());
            continue;
        }
        const QRectF conformed =
            rectFrom(item->conformedInTime(), item->conformedOutTime(), 0.6 * h + 1.0, 0.4 * h - 2.0);
        // A four-sided shape from the original's lower edge to the conformed one's upper edge,
        // which leans when the item moves and widens or narrows when its duration changes.
        QPainterPath joint;
        joint.moveTo(original.bottomLeft());
        joint.lineTo(original.bottomRight());
        joint.lineTo(conformed.topRight());
        joint.lineTo(conformed.topLeft());
        joint.closeSubpath();
        painter.fillPath(joint, selection);
        painter.drawRect(conformed);
    }
}

void ZNConformingPreviewView::mousePressEvent(QMouseEvent* event)
{
    const double time = timeIntervalFromPoints(event->position().x());
    const double y = event->position().y();
    const double h = height();
    if (std::isnan(time) || !m_delegate)
        return;
    const bool top = y <= 0.4 * h;
    const bool bottom = y >= 0.6 * h;
    QStringList ids;
    // Every row under the click is collected, not just the first. Both ends count, so a click
    // exactly where two rows meet gives both, while the gap between the strips gives none.
    for (const ZNConformResultItem* item : m_conformResultItems) {
        if (top && item->originalInTime() <= time && time <= item->originalOutTime())
            ids << item->lineID();
        else if (bottom && item->conformedInTime() <= time && time <= item->conformedOutTime())
            ids << item->lineID();
    }
    if (!ids.isEmpty())
        m_delegate->conformingPreviewView(*this, ids);
}

void ZNConformingPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToMinMaxTimeRange();
}

} // namespace zn
