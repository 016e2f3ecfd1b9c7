#pragma once

#include "TimeLineEditor/TimelineNode.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace zn {

class NNTimelineView;

// The content area of the timeline: scrolled by a double held in the timeline view, through the
// scrollers, the wheel and the view's own operations only (keyboard scrolling is ignored). Its
// mouse, key, menu, pinch and drop events go to the timeline view.
class NNScrollView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NNScrollView(NNTimelineView* timeline);
    // Paints the part rect of the viewport (viewport coordinates).
    void paintContent(QPainter& painter, const QRect& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QPointF toDocument(const QPointF& viewportPoint) const;
    NNTimelineView* m_timeline;
    bool m_leftDown = false;
};

// A ruler strip: shows its background view at the content's horizontal scroll position, and a
// wheel turned over it scrolls the content.
class NNSynchroScrollView final : public QWidget, public TimelineNode::Host {
    Q_OBJECT
public:
    explicit NNSynchroScrollView(NNTimelineView* timeline, QWidget* parent);
    void setDocumentView(const TimelineNodePtr& view);
    TimelineNode* documentView() const { return m_view.get(); }
    void paintContent(QPainter& painter, const QRect& rect) const;
    void nodeNeedsDisplay(const QRectF& rect) override;
    bool horizontalSynchroEnabled() const { return m_horizontal; }
    void setHorizontalSynchroEnabled(bool on) { m_horizontal = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Hands a press to the document view; false when it did not take it.
    bool press(const QPointF& position, Qt::MouseButton button, int clicks, const QPoint& global);
    NNTimelineView* m_timeline;
    TimelineNodePtr m_view;
    bool m_horizontal = true;
};

} // namespace zn
