/*
 * Connects Qt's widgets and events to an NNTimelineView, which owns the scroll position m_scroll.
 * NNScrollView adds m_scroll to viewport points to get document points, forwards mouse, drop and
 * zoom input, and paints the content shifted the opposite way. NNSynchroScrollView shows a ruler
 * that can follow the same horizontal position, which keeps it aligned with the content. Scroll
 * bars hold whole numbers while m_scroll keeps fractions, so code here treats the bars as input
 * and draws from m_scroll. NNScroller redraws an idle bar from a stored picture.
 */
#include "TimeLineEditor/NNScrollView.h"

#include "TimeLineEditor/NNTimelineView.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>

namespace zn {

namespace {

NNTimelineMouseEvent makeEvent(const QPointF& document, Qt::KeyboardModifiers modifiers)
{
    return NNTimelineMouseEvent{document, modifiers};
}

} // namespace

NNScrollView::NNScrollView(NNTimelineView* timeline) : QAbstractScrollArea(timeline), m_timeline(timeline)
{
    setHorizontalScrollBar(new NNScroller(Qt::Horizontal));
    setVerticalScrollBar(new NNScroller(Qt::Vertical));
    // With both bars permanent, the viewport does not change size when the content starts or stops
    // fitting.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, Qt reports moves only while a button is held, and mouseMoved would get no
    // hover positions.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    // paintContent covers every pixel it is asked for: nothing need be painted beneath it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusProxy(timeline);
}

QPointF NNScrollView::toDocument(const QPointF& viewportPoint) const
{
    // For example, viewport point (30, 10) at scroll (500.5, 0) is document point (530.5, 10).
    return viewportPoint + m_timeline->m_scroll;
}

void NNScrollView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    paintContent(painter, event->rect());
}

void NNScrollView::paintContent(QPainter& painter, const QRect& rect) const
{
    TimelineNode* content = m_timeline->contentBackgroundView();
    const QRectF dirty = QRectF(rect).translated(m_timeline->m_scroll);
    // An opaque background over the whole area hides the base colour: a full-size fill saved.
    if (!content || !content->paintsOpaqueBackground() || !content->frame().contains(dirty))
        painter.fillRect(rect, palette().base());
    if (!content)
        return;
    painter.save();
    // Set before the translation because rect is in viewport coordinates; intersecting respects a
    // clip the painter already has.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(-m_timeline->m_scroll);
    content->paintTree(painter, dirty);
    painter.restore();
}

void NNScrollView::scrollContentsBy(int, int)
{
    // The scrollers moved: the timeline view keeps the position in doubles.
    const QPointF current = m_timeline->m_scroll;
    // Only an axis whose bar differs from the rounded position takes the bar's whole number. With
    // m_scroll at (100.4, 20.6) the bars read 100 and 21; moving the vertical one to 40 gives
    // (100.4, 40), and the horizontal fraction survives. When the bars merely mirror m_scroll,
    // nothing is applied.
    QPointF next = current;
    if (horizontalScrollBar()->value() != qRound(current.x()))
        next.setX(horizontalScrollBar()->value());
    if (verticalScrollBar()->value() != qRound(current.y()))
        next.setY(verticalScrollBar()->value());
    if (next != current)
        m_timeline->applyScroll(next);
}

void NNScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_timeline->contentFrameDidChange();
}

void NNScrollView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Pairs this press with later moves and the release: a release without it is ignored.
    m_leftDown = true;
    m_timeline->setFocus(Qt::MouseFocusReason);
    m_timeline->mouseDown(makeEvent(toDocument(event->position()), event->modifiers()));
}

void NNScrollView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press of a double click as this event instead of a press, so the flag
    // must be set here as well, or the drag and release that follow would not reach the timeline
    // as such.
    m_leftDown = true;
    NNTimelineMouseEvent e = makeEvent(toDocument(event->position()), event->modifiers());
    e.clickCount = 2;
    m_timeline->mouseDown(e);
}

void NNScrollView::mouseMoveEvent(QMouseEvent* event)
{
    const auto e = makeEvent(toDocument(event->position()), event->modifiers());
    // Both conditions are needed: the press must have begun here, and the button must still be
    // down. If a release got lost, moves count as hovering again.
    if (m_leftDown && (event->buttons() & Qt::LeftButton))
        m_timeline->mouseDragged(e);
    else
        m_timeline->mouseMoved(e);
}

void NNScrollView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_leftDown)
        return;
    m_leftDown = false;
    m_timeline->mouseUp(makeEvent(toDocument(event->position()), event->modifiers()));
}

void NNScrollView::keyPressEvent(QKeyEvent* event)
{
    event->ignore(); // no keyboard scrolling: the key goes up the chain
}

void NNScrollView::contextMenuEvent(QContextMenuEvent* event)
{
    m_timeline->contextMenuAt(makeEvent(toDocument(event->pos()), event->modifiers()), event->globalPos());
}

void NNScrollView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // An enter event is also a move event, so the first answer comes from the same draggingUpdated
    // check as later ones.
    dragMoveEvent(event);
}

void NNScrollView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = m_timeline->draggingUpdated(*event->mimeData(), toDocument(event->position()));
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    // Plain accept() keeps the action set above; acceptProposedAction() would replace it with the
    // proposed one.
    event->accept();
}

void NNScrollView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_timeline->removeHighlight();
}

void NNScrollView::dropEvent(QDropEvent* event)
{
    if (m_timeline->performDragOperation(*event->mimeData(), toDocument(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NNScrollView::wheelEvent(QWheelEvent* event)
{
    // Mice have no pinch: Ctrl with the wheel zooms the way a pinch does, a notch at a time.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const QPoint delta = event->angleDelta();
        // One wheel notch is 120 units, so finer devices give fractions: 60 is half a notch. The
        // horizontal delta serves only when the vertical one is zero.
        const double notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
        if (notches != 0)
            m_timeline->magnify(std::pow(kZoomPerNotch, notches) - 1);
        // Accepted even for a zero delta, so a Ctrl wheel event does not scroll as well.
        event->accept();
        return;
    }
    // The base class moves the scroll bars, and the change comes back through scrollContentsBy.
    QAbstractScrollArea::wheelEvent(event);
}

bool NNScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // Enter and leave are only observed: the break lets the base class handle them too, whereas a
    // zoom gesture is consumed.
    case QEvent::Enter:
        m_timeline->mouseEntered();
        break;
    case QEvent::Leave:
        m_timeline->mouseExited();
        break;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            m_timeline->magnify(gesture->value());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

NNSynchroScrollView::NNSynchroScrollView(NNTimelineView* timeline, QWidget* parent)
    : QWidget(parent), m_timeline(timeline)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // the ruler's grey covers its whole area
}

void NNSynchroScrollView::setDocumentView(const TimelineNodePtr& view)
{
    // The old view loses its host first, so it no longer sends repaint requests to this widget.
    // Passing the current view again is harmless, as it gets the host back below.
    if (m_view)
        m_view->setHost(nullptr);
    m_view = view;
    if (m_view)
        m_view->setHost(this);
    update();
}

void NNSynchroScrollView::nodeNeedsDisplay(const QRectF& rect)
{
    const double x = m_horizontal ? m_timeline->m_scroll.x() : 0;
    // toAlignedRect rounds outwards, so fractional scrolling leaves no stale edge: 10 to 20 at
    // scroll 0.5 becomes 9.5 to 19.5 and repaints 9 to 20.
    update(rect.translated(-x, 0).toAlignedRect().intersected(this->rect()));
}

void NNSynchroScrollView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintContent(painter, event->rect());
}

void NNSynchroScrollView::paintContent(QPainter& painter, const QRect& rect) const
{
    // Filled even without a view, because with WA_OpaquePaintEvent Qt clears nothing beneath.
    painter.fillRect(rect, QColor(0xe6, 0xe6, 0xe6)); // light grey under the ruler
    if (!m_view)
        return;
    const double x = m_horizontal ? m_timeline->m_scroll.x() : 0;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(-x, 0);
    m_view->paintTree(painter, QRectF(rect).translated(x, 0));
    painter.restore();
}

void NNSynchroScrollView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    const QPointF origin = m_timeline->m_scroll;
    // Either wheel direction scrolls sideways here, 40 points a notch: a delta of 120 takes x from
    // 200 to 160. The vertical position stays.
    m_timeline->scrollContentTo(QPointF(origin.x() - steps / 120.0 * 40.0, origin.y()));
    event->accept();
}

bool NNSynchroScrollView::press(const QPointF& position, Qt::MouseButton button, int clicks, const QPoint& global)
{
    // The cast also yields null when no view is set. False tells the callers to fall back on
    // QWidget's handling.
    auto* background = dynamic_cast<NNTimelineViewBackground*>(m_view.get());
    if (!background)
        return false;
    const double x = m_horizontal ? m_timeline->m_scroll.x() : 0;
    return background->rulerMousePress(position + QPointF(x, 0), button, clicks, this, global);
}

void NNSynchroScrollView::mousePressEvent(QMouseEvent* event)
{
    // The right button opens menus through the context-menu event.
    if (event->button() == Qt::RightButton ||
        !press(event->position(), event->button(), 1, event->globalPosition().toPoint()))
        QWidget::mousePressEvent(event);
}

void NNSynchroScrollView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton ||
        !press(event->position(), event->button(), 2, event->globalPosition().toPoint()))
        QWidget::mouseDoubleClickEvent(event);
}

void NNSynchroScrollView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!press(event->pos(), Qt::RightButton, 1, event->globalPos()))
        QWidget::contextMenuEvent(event);
}

NNScroller::NNScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
}

void NNScroller::paintEvent(QPaintEvent* event)
{
    // Hovered, pressed or dragged, the style paints what only it knows of.
    if (underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        // Dropping the picture makes the first idle paint afterwards draw a new one.
        m_picture = QImage();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style is called directly and draws only the parts listed, so all are named and none is
    // marked active.
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    // The key under which the picture stays valid. Anything else that comes to affect an idle
    // bar's look must be added, or a stale picture will be shown.
    const Shown shown{
        option.rect,      devicePixelRatioF(), int(option.state), int(option.direction), option.palette.cacheKey(),
        style(),          option.minimum,      option.maximum,    option.sliderPosition, option.pageStep,
        option.upsideDown};
    if (m_picture.isNull() || !(shown == m_shown)) {
        // The image is sized in device pixels: 200 by 12 points at a ratio of 1.5 need 300 by 18.
        // Setting the ratio lets the style draw in points, and the fill is needed because a new
        // QImage is uninitialised.
        m_picture = QImage((QSizeF(size()) * shown.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(shown.ratio);
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        m_shown = shown;
        ++m_picturesMade;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_picture);
}

NNInvisibleScroller::NNInvisibleScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    // Zero thickness takes the bar out of sight, while its range and value still work.
    setFixedSize(orientation == Qt::Vertical ? QSize(0, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 0));
}

QSize NNInvisibleScroller::sizeHint() const
{
    return orientation() == Qt::Vertical ? QSize(scrollerWidth(), 0) : QSize(0, scrollerWidth());
}

} // namespace zn
