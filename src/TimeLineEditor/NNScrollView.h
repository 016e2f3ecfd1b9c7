#pragma once

#include "TimeLineEditor/TimelineNode.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QScrollBar>
#include <QWidget>

namespace zn {

class NNTimelineView;

// The content area of the timeline: scrolled by a double held in the timeline view, through the
// scrollers, the wheel and the view's own operations only (keyboard scrolling is ignored). Its
// mouse, key, menu, pinch and drop events go to the timeline view; Ctrl with the wheel zooms.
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
    void wheelEvent(QWheelEvent* event) override;

private:
    static constexpr double kZoomPerNotch = 1.1;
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

// The content's scrollers: the style paints one (a tall bar's gradient fills go out to the
// painting threads and wait for them) only when what it shows changed; otherwise, and while the
// pointer or a button is not on it, the last picture is drawn again.
class NNScroller final : public QScrollBar {
    Q_OBJECT
public:
    explicit NNScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    // Pictures the style made so far, for tests.
    int picturesMade() const { return m_picturesMade; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        QRect rect;
        qreal ratio = 0;
        int state = 0;
        int direction = 0;
        qint64 palette = 0;
        const void* style = nullptr;
        int minimum = 0, maximum = 0, position = 0, page = 0;
        bool upsideDown = false;
        bool operator==(const Shown&) const = default;
    };
    QImage m_picture;
    Shown m_shown;
    int m_picturesMade = 0;
};

// A scroller that takes no room: a scroll area given it as a scroll bar shows none and keeps the
// whole width (or height) for its content, while wheel and programmatic scrolling still work.
class NNInvisibleScroller final : public QScrollBar {
    Q_OBJECT
public:
    explicit NNInvisibleScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    static int scrollerWidth() { return 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override { }
};

} // namespace zn
