#pragma once

#include <QCursor>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace zn {

// A light retained view: a frame in doubles (a QWidget stops at 16,777,215 points, a timeline of
// two hours at 3600 pt/s is 25.9 M wide), children in z-order (last on top), painting limited to
// a dirty rectangle and hit testing. The tree hangs off a host that repaints and sets cursors.
class TimelineNode : public std::enable_shared_from_this<TimelineNode> {
public:
    // What the tree lives in: the canvas that shows the root node.
    class Host {
    public:
        virtual ~Host() = default;
        // rect is in the root node's coordinates.
        virtual void nodeNeedsDisplay(const QRectF& rect) = 0;
    };

    enum Resizing { FixedSize = 0, WidthFollowsParent = 1, HeightFollowsParent = 2, StaysAtBottom = 4 };

    TimelineNode() = default;
    explicit TimelineNode(const QRectF& frame) : m_frame(frame) { }
    virtual ~TimelineNode();
    TimelineNode(const TimelineNode&) = delete;
    TimelineNode& operator=(const TimelineNode&) = delete;

    const QRectF& frame() const { return m_frame; }
    // A change of size resizes the children that follow their parent.
    void setFrame(const QRectF& frame);
    void setFrameOrigin(const QPointF& origin) { setFrame(QRectF(origin, m_frame.size())); }
    void setFrameSize(const QSizeF& size) { setFrame(QRectF(m_frame.topLeft(), size)); }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    int resizing() const { return m_resizing; }
    void setResizing(int resizing) { m_resizing = resizing; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    virtual int tag() const { return 0; }
    // True when paint covers every point of the bounds with an opaque colour: what lies behind
    // need not be drawn first.
    virtual bool paintsOpaqueBackground() const { return false; }

    TimelineNode* parent() const { return m_parent; }
    const std::vector<std::shared_ptr<TimelineNode>>& children() const { return m_children; }
    // Adds on top of the other children, taking the node from its previous parent.
    void addChild(const std::shared_ptr<TimelineNode>& child);
    void addChildBelowAll(const std::shared_ptr<TimelineNode>& child);
    void removeFromParent();
    bool isDescendantOf(const TimelineNode* ancestor) const;

    void setHost(Host* host) { m_host = host; }
    Host* host() const;
    void setNeedsDisplay() { setNeedsDisplayInRect(bounds()); }
    void setNeedsDisplayInRect(const QRectF& rect);

    // Points between this node's coordinates and the root's.
    QPointF mapToRoot(const QPointF& point) const;
    QPointF mapFromRoot(const QPointF& point) const;
    QRectF mapRectToRoot(const QRectF& rect) const;
    QRectF mapRectFromRoot(const QRectF& rect) const;

    // The deepest visible node under point (in the parent's coordinates), this one included; null
    // when the point is outside or the node lets hits through.
    virtual TimelineNode* hitTest(const QPointF& pointInParent);

    // Paints this node and its children; dirty is in this node's coordinates. The painter's
    // origin is this node's top left corner.
    void paintTree(QPainter& painter, const QRectF& dirty);

protected:
    virtual void paint(QPainter& painter, const QRectF& dirty);

private:
    void resizeChildren(const QSizeF& oldSize);

    QRectF m_frame;
    int m_resizing = FixedSize;
    bool m_hidden = false;
    TimelineNode* m_parent = nullptr;
    Host* m_host = nullptr;
    std::vector<std::shared_ptr<TimelineNode>> m_children;
};

using TimelineNodePtr = std::shared_ptr<TimelineNode>;

} // namespace zn
