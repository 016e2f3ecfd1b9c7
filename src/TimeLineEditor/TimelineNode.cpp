/*
 * Keeps a tree of rectangles, each child's frame being in its parent's coordinates. Repaint
 * requests climb from a node to the root, gathering offsets, and end at the root's host; painting
 * and hit testing go down, taking the offsets off again. A parent shares ownership of its
 * children, while a child's m_parent is a plain pointer that removal and the parent's destructor
 * clear.
 */
#include "TimeLineEditor/TimelineNode.h"

#include <QPainter>

#include <algorithm>

namespace zn {

TimelineNode::~TimelineNode()
{
    // A child may outlive its parent through another shared pointer, so its way back must not
    // dangle.
    for (auto& child : m_children)
        child->m_parent = nullptr;
}

void TimelineNode::setFrame(const QRectF& frame)
{
    if (frame == m_frame)
        return;
    const QSizeF oldSize = m_frame.size();
    // The old area has to be marked before m_frame changes; setNeedsDisplay below covers just the
    // new one.
    if (!m_hidden && m_parent)
        m_parent->setNeedsDisplayInRect(m_frame);
    m_frame = frame;
    if (oldSize != frame.size())
        resizeChildren(oldSize);
    setNeedsDisplay();
}

void TimelineNode::resizeChildren(const QSizeF& oldSize)
{
    // Works with differences, so margins are kept: when a parent grows from 100 to 150 high, a
    // StaysAtBottom child at 80 moves to 130, and a HeightFollowsParent child 20 high becomes 70.
    // The child's setFrame passes the change further down.
    const double dw = m_frame.width() - oldSize.width();
    const double dh = m_frame.height() - oldSize.height();
    for (auto& child : m_children) {
        QRectF f = child->m_frame;
        if (child->m_resizing & WidthFollowsParent)
            f.setWidth(f.width() + dw);
        if (child->m_resizing & HeightFollowsParent)
            f.setHeight(f.height() + dh);
        if (child->m_resizing & StaysAtBottom)
            f.moveTop(f.top() + dh);
        child->setFrame(f);
    }
}

void TimelineNode::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    // Goes through the parent because a request made on the node itself stops while m_hidden is
    // set, as it still is here when the node is being shown.
    if (m_parent)
        m_parent->setNeedsDisplayInRect(m_frame);
    m_hidden = hidden;
}

void TimelineNode::addChild(const std::shared_ptr<TimelineNode>& child)
{
    if (!child)
        return;
    // The reference passed in may be the old parent's own list entry, which removeFromParent
    // erases; the copy keeps the node alive.
    const auto keep = child;
    keep->removeFromParent();
    m_children.push_back(keep);
    keep->m_parent = this;
    keep->setNeedsDisplay();
}

void TimelineNode::addChildBelowAll(const std::shared_ptr<TimelineNode>& child)
{
    if (!child)
        return;
    const auto keep = child;
    keep->removeFromParent();
    m_children.insert(m_children.begin(), keep);
    keep->m_parent = this;
    keep->setNeedsDisplay();
}

void TimelineNode::removeFromParent()
{
    TimelineNode* parent = m_parent;
    if (!parent)
        return;
    if (!m_hidden)
        parent->setNeedsDisplayInRect(m_frame);
    m_parent = nullptr;
    auto& siblings = parent->m_children;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) {
        const auto keep = *it; // this node may be owned only by its parent
        siblings.erase(it);
    }
}

bool TimelineNode::isDescendantOf(const TimelineNode* ancestor) const
{
    // The walk starts at the node itself, so a node counts as its own descendant.
    for (const TimelineNode* node = this; node; node = node->m_parent)
        if (node == ancestor)
            return true;
    return false;
}

TimelineNode::Host* TimelineNode::host() const
{
    const TimelineNode* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_host;
}

void TimelineNode::setNeedsDisplayInRect(const QRectF& rect)
{
    // Walks to the root, so a node outside any tree costs nothing.
    QRectF r = rect.intersected(bounds());
    const TimelineNode* node = this;
    while (node->m_parent) {
        if (node->m_hidden)
            return;
        // The root's own offset is never added, so the host gets root coordinates.
        r.translate(node->m_frame.topLeft());
        node = node->m_parent;
    }
    if (node->m_host && !r.isEmpty())
        node->m_host->nodeNeedsDisplay(r);
}

QPointF TimelineNode::mapToRoot(const QPointF& point) const
{
    QPointF p = point;
    for (const TimelineNode* node = this; node->m_parent; node = node->m_parent)
        p += node->m_frame.topLeft();
    return p;
}

QPointF TimelineNode::mapFromRoot(const QPointF& point) const
{
    // Mapping only adds offsets, so subtracting the mapped origin undoes it.
    return point - mapToRoot(QPointF(0, 0));
}

QRectF TimelineNode::mapRectToRoot(const QRectF& rect) const
{
    return rect.translated(mapToRoot(QPointF(0, 0)));
}

QRectF TimelineNode::mapRectFromRoot(const QRectF& rect) const
{
    return rect.translated(-mapToRoot(QPointF(0, 0)));
}

TimelineNode* TimelineNode::hitTest(const QPointF& pointInParent)
{
    if (m_hidden || !m_frame.contains(pointInParent))
        return nullptr;
    const QPointF local = pointInParent - m_frame.topLeft();
    // The last child lies on top, so it is asked first.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (TimelineNode* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

void TimelineNode::paintTree(QPainter& painter, const QRectF& dirty)
{
    if (m_hidden)
        return;
    const QRectF own = dirty.intersected(bounds());
    if (own.isEmpty())
        return;
    paint(painter, own);
    for (const auto& child : m_children) {
        if (child->m_hidden || !child->m_frame.intersects(own))
            continue;
        painter.save();
        painter.translate(child->m_frame.topLeft());
        painter.setClipRect(child->bounds().intersected(own.translated(-child->m_frame.topLeft())), Qt::IntersectClip);
        // For a child at (30, 40), a dirty rectangle starting at (0, 0) starts at (-30, -40) in
        // the child's coordinates.
        child->paintTree(painter, own.translated(-child->m_frame.topLeft()));
        painter.restore();
    }
}

void TimelineNode::paint(QPainter&, const QRectF&)
{
}

} // namespace zn
