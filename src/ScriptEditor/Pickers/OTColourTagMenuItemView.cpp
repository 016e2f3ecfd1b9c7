/*
 * Lays out tag circles in a row, follows the pointer over them and triggers the menu action on
 * mouse release. The layout in m_bounds is computed when the tags are set and then serves both
 * painting and hit testing, so the two agree. Pointer events turn a position into an index, which
 * paintEvent marks and OTColourTagMenuAction reads back from the view. A view that was given no
 * tags takes the default ones when it is first painted.
 */
#include "ScriptEditor/Pickers/OTColourTagMenuItemView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zn {

namespace {

// The side margin applies to each side, whereas the vertical margin is the total for top and
// bottom.
constexpr qreal kSideMargin = 24.0;
constexpr qreal kGap = 12.0;
constexpr qreal kVerticalMargin = 16.0;

} // namespace

OTColourTagMenuItemView::OTColourTagMenuItemView(QAction* item, QWidget* parent) : QWidget(parent), m_item(item)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would mark
    // nothing.
    setMouseTracking(true);
    setMinimumSize(sizeHint());
}

void OTColourTagMenuItemView::setColourTags(std::vector<OTColourTag> tags)
{
    m_colourTags = std::move(tags);
    updateColourTagBounds();
}

void OTColourTagMenuItemView::setIndexOfSelectedColourTag(qint64 index)
{
    // Moving within one circle gives the same index again and needs no repaint.
    if (m_selected == index)
        return;
    m_selected = index;
    update();
}

void OTColourTagMenuItemView::updateColourTagBounds()
{
    const qsizetype n = qsizetype(m_colourTags.size());
    if (n == 0) {
        m_bounds.reset();
        return;
    }
    // The gaps between circles are not taken off the width: a narrow view lets circles overlap
    // the right margin rather than shrink them below the height.
    const qreal w = width();
    const qreal h = height();
    // The diameter is the smaller of the width per tag and the free height. For seven tags at 200
    // by 30 that is min(152 / 7, 14) = 14, so y is 8 and the circles start at x = 24, 50, 76 and
    // so on; the last spans 180 to 194.
    const qreal d = std::min((w - kSideMargin - kSideMargin) / qreal(n), h - kVerticalMargin);
    const qreal y = (h - d) * 0.5;
    std::vector<QRectF> bounds;
    bounds.reserve(std::size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        bounds.emplace_back(qreal(i) * (d + kGap) + kSideMargin, y, d, d);
    m_bounds = std::move(bounds);
}

qint64 OTColourTagMenuItemView::indexOfTagAtPoint(const QPointF& point) const
{
    if (!m_bounds)
        return kNotFound;
    for (std::size_t i = 0; i < m_bounds->size(); ++i) {
        const QRectF& r = (*m_bounds)[i];
        // Edges inclusive on the left and top only, as a half-open box.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom())
            return qint64(i);
    }
    return kNotFound;
}

void OTColourTagMenuItemView::paintEvent(QPaintEvent*)
{
    const bool enabled = !m_item || m_item->isEnabled();
    // A disabled item shows no mark. The member is set directly because this paint already draws
    // the new state, while the setter would schedule another one.
    if (!enabled)
        m_selected = kNotFound;
    if (m_colourTags.empty())
        setColourTags(OTColourTag::defaultColourTags());
    if (!m_bounds || m_bounds->size() != m_colourTags.size())
        return;

    QPainter painter(this);
    for (std::size_t i = 0; i < m_colourTags.size(); ++i) {
        if (enabled)
            m_colourTags[i].drawInRect(painter, (*m_bounds)[i]);
        else
            m_colourTags[i].drawDisabledInRect(painter, (*m_bounds)[i]);
    }
    // kNotFound is the largest qint64, so the upper bound check also covers the case of no
    // selection.
    if (m_selected < 0 || m_selected >= qint64(m_colourTags.size()))
        return;
    const QRectF r = (*m_bounds)[std::size_t(m_selected)];
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The last tag gets a cross, whatever list was set; any other gets a ring 4 pixels outside its
    // circle.
    if (m_selected == qint64(m_colourTags.size()) - 1) {
        painter.setPen(QPen(Qt::gray, 2.0));
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    } else {
        painter.setPen(QPen(Qt::gray, 1.0));
        painter.drawEllipse(r.adjusted(-4, -4, 4, 4));
    }
}

void OTColourTagMenuItemView::mouseMoveEvent(QMouseEvent* event)
{
    setIndexOfSelectedColourTag(indexOfTagAtPoint(event->position()));
}

void OTColourTagMenuItemView::leaveEvent(QEvent*)
{
    setIndexOfSelectedColourTag(kNotFound);
}

void OTColourTagMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release point decides the index before the action is triggered. A release between
    // circles gives kNotFound and still triggers the action.
    setIndexOfSelectedColourTag(indexOfTagAtPoint(event->position()));
    // Close the menu first, as a plain item does, then perform the action once.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->hide();
            break;
        }
    }
    if (m_item && m_item->isEnabled())
        m_item->trigger();
}

OTColourTagMenuAction::OTColourTagMenuAction(QObject* parent) : QWidgetAction(parent)
{
    setText(tr("Colour Tag"));
}

qint64 OTColourTagMenuAction::indexOfSelectedColourTag() const
{
    // An action can have one widget for each menu that shows it; the first view with a circle
    // marked supplies the answer.
    for (QWidget* widget : createdWidgets()) {
        if (auto* view = qobject_cast<OTColourTagMenuItemView*>(widget);
            view && view->indexOfSelectedColourTag() != OTColourTagMenuItemView::kNotFound)
            return view->indexOfSelectedColourTag();
    }
    return OTColourTagMenuItemView::kNotFound;
}

QWidget* OTColourTagMenuAction::createWidget(QWidget* parent)
{
    // Passing this action as the item makes a release in the view trigger it.
    return new OTColourTagMenuItemView(this, parent);
}

} // namespace zn
