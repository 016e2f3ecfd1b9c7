/*
 * Lays out the timeline's two rulers and content area, scrolls and zooms them, measures the
 * content and answers undo and key events. m_scroll holds the visible origin in content
 * coordinates; applyScroll() clamps it, mirrors it to the scroll bars, repaints and then has the
 * content measured and the track views updated. Measuring turns the track heights and item times
 * of the delegate and data source into the content's frame, and runs only while
 * m_needsUpdateContentSize is set. The widgets must be built before the ruler views are given, as
 * a ruler view without its strip is not attached.
 */
#include "TimeLineEditor/NNTimelineView.h"

#include "Platform/ObjectGraph/UndoManager.h"
#include "TimeLineEditor/NNScrollView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Gives null for a null node as well as for a node of another type, so the loops below can pass
// empty slots without checking them first.
NNTimelineViewBackground* asBackground(TimelineNode* node)
{
    return dynamic_cast<NNTimelineViewBackground*>(node);
}

// Used when there is no delegate or when it gives no height for a track.
constexpr double kDefaultTrackHeight = 32;

} // namespace

NNTimelineView::NNTimelineView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(this);
}

// The undo observers go first because their callbacks capture this view. The content node is
// shared and may outlive the view, so it must not keep a host pointer to it.
NNTimelineView::~NNTimelineView()
{
    m_undoObservers.clear();
    if (m_content)
        m_content->setHost(nullptr);
}

// ---- Structure ----------------------------------------------------------------------------

void NNTimelineView::buildDefaultViewStructure()
{
    // Parts that exist are kept, so a second call makes no new widgets and just lays out, marks
    // the content for measuring and reloads.
    if (!m_topRuler)
        m_topRuler = new NNSynchroScrollView(this, this);
    if (!m_bottomRuler)
        m_bottomRuler = new NNSynchroScrollView(this, this);
    if (!m_scrollView)
        m_scrollView = new NNScrollView(this);
    m_topRuler->show();
    m_bottomRuler->show();
    m_scrollView->show();
    layoutAreas();
    m_needsUpdateContentSize = true;
    reloadTimelines();
}

QWidget* NNTimelineView::contentViewport() const
{
    return m_scrollView ? m_scrollView->viewport() : nullptr;
}

QWidget* NNTimelineView::topRulerScrollView() const
{
    return m_topRuler;
}

QWidget* NNTimelineView::bottomRulerScrollView() const
{
    return m_bottomRuler;
}

void NNTimelineView::setTopRulerHeight(double top, double bottom)
{
    m_topRulerHeight = top;
    m_bottomRulerHeight = bottom;
    layoutAreas();
}

// The rulers take their heights and the content gets what is left: a view 300 high with rulers of
// 16 and 16 puts the content at y 16 with height 268. Widgets need whole pixels, while the ruler
// nodes keep the exact height, so 16.5 gives a widget of 17 and a node of 16.5.
void NNTimelineView::layoutAreas()
{
    const int w = width();
    const int h = height();
    const int top = static_cast<int>(std::lround(m_topRulerHeight));
    const int bottom = static_cast<int>(std::lround(m_bottomRulerHeight));
    if (m_topRuler) {
        m_topRuler->setGeometry(0, 0, w, top);
        // The width is left alone here, since it follows the content and is set by
        // updateSizeOfTrackHolderView().
        if (m_topRulerView)
            m_topRulerView->setFrameSize(QSizeF(m_topRulerView->frame().width(), m_topRulerHeight));
    }
    if (m_bottomRuler) {
        m_bottomRuler->setGeometry(0, h - bottom, w, bottom);
        if (m_bottomRulerView)
            m_bottomRulerView->setFrameSize(QSizeF(m_bottomRulerView->frame().width(), m_bottomRulerHeight));
    }
    // A view lower than its two rulers together would give a negative height, hence the floor of
    // 0.
    if (m_scrollView)
        m_scrollView->setGeometry(0, m_topRuler ? top : 0, w, std::max(0, h - top - bottom));
}

void NNTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutAreas();
}

void NNTimelineView::setContentBackgroundView(const TimelineNodePtr& content, const TimelineNodePtr& topRuler,
                                              const TimelineNodePtr& bottomRuler)
{
    // The outgoing content loses its host first; a node kept alive elsewhere would otherwise still
    // send its repaint requests here. If the current content is passed again, its host is set
    // again below.
    if (content && m_content) {
        m_content->setHost(nullptr);
        m_content.reset();
    }
    for (TimelineNode* view : {content.get(), topRuler.get(), bottomRuler.get()})
        if (auto* background = asBackground(view))
            background->setTimelineView(this);
    const QRectF clip = contentClipBounds();
    if (topRuler && m_topRuler) {
        // A first width that fills the strip; the next measuring pass replaces it with the
        // content's width.
        topRuler->setFrame(QRectF(0, 0, std::max<double>(m_topRuler->width(), clip.width()), m_topRulerHeight));
        m_topRuler->setDocumentView(topRuler);
    }
    if (bottomRuler && m_bottomRuler) {
        bottomRuler->setFrame(
            QRectF(0, 0, std::max<double>(m_bottomRuler->width(), clip.width()), m_bottomRulerHeight));
        m_bottomRuler->setDocumentView(bottomRuler);
    }
    if (topRuler)
        m_topRulerView = topRuler;
    if (bottomRuler)
        m_bottomRulerView = bottomRuler;
    if (content) {
        content->setFrame(QRectF(QPointF(0, 0), clip.size()));
        content->setHost(this);
        m_content = content;
    }
    for (TimelineNode* view : {topRuler.get(), bottomRuler.get(), content.get()})
        if (auto* background = asBackground(view))
            background->setOneSecondInPoints(m_oneSecondInPoints);
    // Made once and moved to each later content. It is 13 points wide from x -6, so its middle
    // starts at 0.5, and its height follows the content it is a child of.
    if (!m_indicator) {
        m_indicator = std::make_shared<NNDefaultTimelineCurrentTimeIndicatorView>(QRectF(-6, 0, 13, height()));
        m_indicator->setResizing(TimelineNode::HeightFollowsParent);
    }
    if (m_display)
        m_display->setHidden(true);
    if (m_content) {
        // Keeps the x position from the previous content and takes the new height, at least 1 so
        // that the frame is not empty.
        m_indicator->setFrame(QRectF(m_indicator->frame().x(), 0, 13, std::max(m_content->frame().height(), 1.0)));
        m_content->addChild(m_indicator);
        if (m_display)
            m_content->addChild(m_display);
    }
    reloadTimelines();
}

// A null display just removes the old one. A new one starts hidden and becomes a child of the
// content if there is one; otherwise setContentBackgroundView() adds it later.
void NNTimelineView::setCurrentTimeDisplayView(const std::shared_ptr<NNDefaultTimelineCurrentTimeDisplayView>& display)
{
    if (m_display)
        m_display->removeFromParent();
    m_display = display;
    if (!m_display)
        return;
    m_display->setHidden(true);
    if (m_content)
        m_content->addChild(m_display);
}

void NNTimelineView::setShowCurrentTimeDisplayView(bool show)
{
    if (show == m_showCurrentTimeDisplayView)
        return;
    m_showCurrentTimeDisplayView = show;
    if (show && m_display) {
        m_display->setHidden(false);
        m_display->setNeedsDisplay();
    }
}

void NNTimelineView::nodeNeedsDisplay(const QRectF& rect)
{
    if (!m_scrollView)
        return;
    const QRectF visible = rect.intersected(contentClipBounds());
    if (visible.isEmpty())
        return;
    m_scrollView->viewport()->update(visible.translated(-m_scroll).toAlignedRect());
}

// ---- Scrolling ----------------------------------------------------------------------------

QRectF NNTimelineView::contentClipBounds() const
{
    // Before the scroll view exists the visible part is empty, so nothing intersects it.
    if (!m_scrollView)
        return QRectF(m_scroll, QSizeF(0, 0));
    return QRectF(m_scroll, QSizeF(m_scrollView->viewport()->size()));
}

// Without content this is QSizeF's default of -1 by -1, which the floors of 0 in applyScroll() and
// syncScrollBars() turn into no scroll range.
QSizeF NNTimelineView::documentSize() const
{
    return m_content ? m_content->frame().size() : QSizeF();
}

void NNTimelineView::scrollContentTo(const QPointF& origin)
{
    applyScroll(origin);
}

// Clamps the origin so that the visible part stays inside the content: with a width of 1000 and
// 400 in view, x 700 becomes 600. Content smaller than the view gets an upper bound of 0, which
// also keeps the bounds of std::clamp in order. An unchanged origin ends here unless force is set,
// which callers need after the content or zoom changed under the same origin.
void NNTimelineView::applyScroll(const QPointF& origin, bool force)
{
    const QRectF clip = contentClipBounds();
    const QSizeF doc = documentSize();
    QPointF p(std::clamp(origin.x(), 0.0, std::max(0.0, doc.width() - clip.width())),
              std::clamp(origin.y(), 0.0, std::max(0.0, doc.height() - clip.height())));
    if (p == m_scroll && !force)
        return;
    // Stored before the scroll bars are set, because setting them calls back into the scrolling.
    m_scroll = p;
    syncScrollBars();
    if (m_scrollView)
        m_scrollView->viewport()->update();
    if (m_topRuler)
        m_topRuler->update();
    if (m_bottomRuler)
        m_bottomRuler->update();
    // Comes last, since the measuring and the track views work from the new origin.
    contentBoundsDidChange();
}

void NNTimelineView::syncScrollBars()
{
    if (!m_scrollView)
        return;
    const QRectF clip = contentClipBounds();
    const QSizeF doc = documentSize();
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    QScrollBar* v = m_scrollView->verticalScrollBar();
    // Rounds up so that the last part of a pixel can be reached: 600.2 gives 601. A negative span
    // gives 0, and the cap keeps the cast within int for very long content.
    const auto limit = [](double span) {
        return static_cast<int>(std::clamp(std::ceil(span), 0.0, double(std::numeric_limits<int>::max() - 1)));
    };
    // The ranges are set before the values, as a QScrollBar clamps a value to its present range.
    h->setRange(0, limit(doc.width() - clip.width()));
    h->setPageStep(std::max(1, int(clip.width())));
    h->setSingleStep(20);
    v->setRange(0, limit(doc.height() - clip.height()));
    v->setPageStep(std::max(1, int(clip.height())));
    v->setSingleStep(20);
    // Setting the value calls back with the rounded position, which changes nothing.
    h->setValue(static_cast<int>(std::lround(m_scroll.x())));
    v->setValue(static_cast<int>(std::lround(m_scroll.y())));
}

void NNTimelineView::scrollRectToVisible(const QRectF& rect)
{
    // Per axis, as little as needed: a target larger than the visible part only has to cover it.
    const auto axis = [](double rs, double re, double cs, double ce) {
        const double span = ce - cs;
        // Already wholly in view, or already covering the view: the axis stays where it is.
        if ((rs >= cs && re <= ce) || (rs <= cs && re >= ce))
            return cs;
        // Larger than the view, so one end is aligned. With 400 in view, a target from 100 to 700
        // seen from 0 scrolls to 100, while seen from 500 it scrolls to 300, where its end meets
        // the view's end.
        if (re - rs > span)
            return rs > cs ? rs : re - span;
        // A target that fits moves to the nearer edge: with 100 to 500 in view, 450 to 600 scrolls
        // to 200.
        return rs < cs ? rs : re - span;
    };
    const QRectF clip = contentClipBounds();
    applyScroll(QPointF(axis(rect.left(), rect.right(), clip.left(), clip.right()),
                        axis(rect.top(), rect.bottom(), clip.top(), clip.bottom())));
}

// Each part is painted in its own coordinates after a move to its place. The viewport lies inside
// the scroll view, so its offset is added to the scroll view's.
void NNTimelineView::paintViewInto(QPainter& painter) const
{
    for (const NNSynchroScrollView* strip : {m_topRuler, m_bottomRuler}) {
        if (!strip)
            continue;
        painter.save();
        painter.translate(strip->pos());
        strip->paintContent(painter, strip->rect());
        painter.restore();
    }
    if (!m_scrollView)
        return;
    painter.save();
    painter.translate(m_scrollView->pos() + m_scrollView->viewport()->pos());
    m_scrollView->paintContent(painter, m_scrollView->viewport()->rect());
    painter.restore();
}

// A one-point rect brings the point just to the edge of the view: x 450 with 0 to 400 in view
// scrolls to 51.
void NNTimelineView::autoscrollToPoint(const QPointF& point)
{
    scrollRectToVisible(QRectF(point, QSizeF(1, 1)));
}

// The measuring and track views come before the backgrounds are told, so these see the content's
// new size.
void NNTimelineView::contentBoundsDidChange()
{
    timelineViewDidScroll();
    for (TimelineNode* view : {m_content.get(), m_topRulerView.get(), m_bottomRulerView.get()})
        if (auto* background = asBackground(view))
            background->scrollViewDidScroll();
}

// The content is first stretched to fill the visible part but not shrunk: 600 by 500 in a view of
// 800 by 300 becomes 800 by 500. The scroll is then forced, because the old origin may lie outside
// the new limits or may now show other tracks.
void NNTimelineView::contentFrameDidChange()
{
    m_needsUpdateContentSize = true;
    if (m_content) {
        const QSizeF clip = contentClipBounds().size();
        const QSizeF doc = m_content->frame().size();
        m_content->setFrameSize(QSizeF(std::max(clip.width(), doc.width()), std::max(clip.height(), doc.height())));
        reloadTimelines();
    }
    applyScroll(m_scroll, true);
}

// The measuring returns at once unless it was asked for, so a plain scroll costs just the track
// view update. It goes first because it may change the start offset and the track heights.
void NNTimelineView::timelineViewDidScroll()
{
    updateSizeOfTrackHolderView();
    updateTrackViews();
}

// ---- Zoom, heights and content size ---------------------------------------------------------

void NNTimelineView::setOneSecondInPoints(double points)
{
    if (points == m_oneSecondInPoints)
        return;
    // Read before the zoom changes, because the conversions below must still use the old scale.
    const QRectF visible = contentClipBounds();
    // The play head keeps its place on screen if it is in view, otherwise the middle of the view
    // does.
    const double anchor = isCurrentTimeIndicatorVisible() ? m_currentTime : convertPointToTime(visible.center().x());
    // With start offset 0, zoom 100 and scroll 300, a play head at 5 s lies 200 from the left
    // edge. At zoom 200 it is at x 1000, so the scroll becomes 800 and the distance is 200 again.
    const double distance = convertTimeToPoint(anchor) - visible.x();
    m_oneSecondInPoints = points;
    for (TimelineNode* view : {m_content.get(), m_topRulerView.get(), m_bottomRulerView.get()}) {
        if (auto* background = asBackground(view)) {
            background->setOneSecondInPoints(points);
            view->setNeedsDisplay();
        }
    }
    for (const auto& overlay : m_overlays) {
        if (auto* background = asBackground(overlay.get())) {
            background->setOneSecondInPoints(points);
            overlay->setNeedsDisplay();
        }
    }
    // The frame is in points, so it has to be centred anew on the same time.
    if (m_indicator) {
        QRectF f = m_indicator->frame();
        f.moveLeft(convertTimeToPoint(m_currentTime) - f.width() / 2);
        m_indicator->setFrame(f);
    }
    // The target is clamped once the reload has measured the content at the new zoom.
    m_scroll = QPointF(std::max(0.0, convertTimeToPoint(anchor) - distance), visible.y());
    m_needsUpdateContentSize = true;
    performReloadTimelines();
    // Forced because m_scroll already holds the target: an origin that needs no clamping would
    // otherwise return early, leaving the scroll bars and track views behind.
    applyScroll(m_scroll, true);
    // Posted last, so that observers find the zoom, content size and scroll position settled.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewOneSecondInPointsDidChangeNotification),
                                             this, {{QStringLiteral("one_second"), points}});
}

double NNTimelineView::trackHeightFromDelegate(qint64 track)
{
    if (m_delegate)
        if (const auto h = m_delegate->heightOfTrackAtIndex(*this, track))
            return *h;
    return kDefaultTrackHeight;
}

void NNTimelineView::updateTrackHeightCache()
{
    // Without a data source the flag stays set, so the heights are read once there is one.
    if (!m_needsUpdateTrackHeights || !m_dataSource)
        return;
    m_trackHeights.clear();
    m_totalTrackHeight = 0;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    m_trackHeights.reserve(std::size_t(std::max<qint64>(0, n)));
    for (qint64 i = 0; i < n; ++i) {
        // The total adds up the rounded single-precision values, not the delegate's doubles, so it
        // agrees with the cached heights.
        const float h = static_cast<float>(trackHeightFromDelegate(i));
        m_trackHeights.push_back(h);
        m_totalTrackHeight += double(h);
    }
    m_needsUpdateTrackHeights = false;
}

void NNTimelineView::updateSizeOfTrackHolderView()
{
    if (!m_needsUpdateContentSize)
        return;
    // Cleared before the work, so a nested call returns above instead of measuring again.
    m_needsUpdateContentSize = false;
    QSizeF size(0, 0);
    double endTime = 0;
    double earliest = std::numeric_limits<double>::max();
    bool anyItems = false;
    const double previousOffset = m_startOffset;
    // Heights are read again on each measuring pass, as the number of tracks or their heights may
    // have changed.
    m_needsUpdateTrackHeights = true;
    updateTrackHeightCache();
    for (std::size_t i = 0; i < m_trackHeights.size(); ++i) {
        size.rheight() += double(m_trackHeights[i]);
        if (m_dataSource && m_dataSource->numberOfItemsInTrackAtIndex(*this, qint64(i)) > 0) {
            anyItems = true;
            // Tracks without items add height but no time. Items from 2 s to 10 s with margins 0
            // and 3 give earliest 2 and end time 13, so with start offset 0 and zoom 100 the width
            // is 1300.
            earliest = std::min(earliest, m_dataSource->trackStartTimeAtIndex(*this, qint64(i)) - m_startMargin);
            endTime = std::max(endTime, m_dataSource->trackEndTimeAtIndex(*this, qint64(i)) + m_endMargin);
        }
    }
    if (!anyItems)
        endTime = m_endMargin;
    if (m_scrollView && m_scrollView->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        size.rheight() += m_scrollView->horizontalScrollBar()->sizeHint().height();
    // While anything starts before 0 the offset follows it, so that items dragged from there
    // neither flicker between two offsets nor vanish at negative x.
    if (earliest == std::numeric_limits<double>::max() || earliest >= 0)
        m_startOffset = m_defaultStartOffset;
    else
        m_startOffset = std::min(m_minStartOffset - m_startMargin, earliest);
    // With no tracks the width is the end margin alone, wherever the start offset lies, or the
    // view's width if that is larger.
    if (m_trackHeights.empty())
        endTime = m_startOffset + m_endMargin;
    const QRectF clip = contentClipBounds();
    size.setWidth(std::max(clip.width(), convertDurationToLengthInPoints(endTime - m_startOffset)));
    size.setHeight(std::max(clip.height(), size.height()));
    if (!(size.width() > 0) || !m_content)
        return;
    // The content begins at x 0 whatever the start offset is; the conversions put that offset's
    // time at x 0.
    m_content->setFrame(QRectF(QPointF(0, 0), size));
    if (auto* background = asBackground(m_content.get()))
        background->setOneSecondInPoints(m_oneSecondInPoints);
    if (m_hud)
        m_hud->setFrame(m_content->bounds());
    if (m_startOffset == previousOffset && endTime == 0) {
        syncScrollBars();
        return;
    }
    for (TimelineNode* view : {m_topRulerView.get(), m_bottomRulerView.get(), m_content.get()}) {
        if (!view)
            continue;
        if (auto* background = asBackground(view)) {
            background->setOneSecondInPoints(m_oneSecondInPoints);
            background->setStartOffsetInPoints(m_startOffset * m_oneSecondInPoints);
        }
        // The rulers take the content's width so that they scroll with it, and keep their own
        // heights. The content's frame was set above.
        if (view != m_content.get())
            view->setFrameSize(QSizeF(size.width(), view->frame().height()));
        view->setNeedsDisplay();
    }
    if (m_topRuler)
        m_topRuler->update();
    if (m_bottomRuler)
        m_bottomRuler->update();
    // The content may have shrunk under the visible part.
    const QRectF now = contentClipBounds();
    // Written directly, because applyScroll() leads back to this method through
    // timelineViewDidScroll().
    m_scroll = QPointF(std::clamp(now.x(), 0.0, std::max(0.0, size.width() - now.width())),
                       std::clamp(now.y(), 0.0, std::max(0.0, size.height() - now.height())));
    syncScrollBars();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewOffsetDidChangeNotification), this,
                                             {{QStringLiteral("startOffset"), m_startOffset},
                                              {QStringLiteral("endOffset"), endTime},
                                              {QStringLiteral("oneSecondInPoint"), m_oneSecondInPoints}});
}

bool NNTimelineView::isCurrentTimeIndicatorVisible() const
{
    return m_indicator && m_indicator->frame().intersects(contentClipBounds());
}

void NNTimelineView::saveTimelineStatus()
{
    m_savedCurrentTime = m_currentTime;
    m_savedScrollPoint = m_scroll;
}

// The scroll comes after the time, so the saved position has the last word. It is clamped to the
// content as it is now, which may be shorter than when it was saved.
void NNTimelineView::restoreTimelineStatus()
{
    setCurrentTime(m_savedCurrentTime);
    applyScroll(m_savedScrollPoint);
}

// ---- Undo ------------------------------------------------------------------------------

void NNTimelineView::setUndoManager(UndoManager* undoManager)
{
    // Stored before the observers are made, since they are registered for m_undoManager.
    m_undoManager = undoManager;
    configNotificationObserversForUndoRedo();
}

// The notifications before an undo or redo set the progress flag; those after it clear the flag
// and reload. The scoped observers are kept in m_undoObservers, as each callback captures this
// view.
void NNTimelineView::configNotificationObserversForUndoRedo()
{
    auto& center = NotificationCenter::defaultCenter();
    const auto observe = [&](const char* name, std::function<void()> fn) {
        m_undoObservers.emplace_back(center.addObserver(QString::fromLatin1(name), m_undoManager,
                                                        [fn = std::move(fn)](const Notification&) { fn(); }));
    };
    observe(kUndoManagerDidUndoChangeNotification, [this] { handleUndoRedo(); });
    observe(kUndoManagerDidRedoChangeNotification, [this] { handleUndoRedo(); });
    observe(kUndoManagerWillUndoChangeNotification, [this] { prepareUndoRedo(); });
    observe(kUndoManagerWillRedoChangeNotification, [this] { prepareUndoRedo(); });
}

void NNTimelineView::handleUndoRedo()
{
    // Cleared before the reload, so that code run by it no longer sees an undo in progress.
    m_undoRedoInProgress = false;
    reloadTimelines();
}

// ---- Keys ------------------------------------------------------------------------------------

Qt::KeyboardModifiers NNTimelineView::currentKeyboardModifiers() const
{
    // Asks the platform for the keys held now, not those of the last event Qt delivered.
    return m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
}

// For the space key play() is tried when togglePlay() returns false. An event that neither takes,
// like other keys, is ignored so that Qt offers it to the parent widget.
void NNTimelineView::keyPressEvent(QKeyEvent* event)
{
    if (m_acceptKeyEvents && event->key() == Qt::Key_Space && m_delegate) {
        if (m_delegate->togglePlay(*this) || m_delegate->play(*this)) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

// ---- Texts and the slider transformer --------------------------------------------------------

QString NNTimelineTimeText(double seconds)
{
    // Rounded to milliseconds before the fields are split, so 9.9996 s reads 00:00:10.000.
    const long long ms = std::llround(std::fabs(seconds) * 1000.0);
    // 3661.5 s is 3661500 ms: 1 hour, 61 % 60 = 1 minute and 1500 ms left, so 01:01:01.500. Hours
    // do not wrap, and 100 of them take three digits.
    const long long hours = ms / 3600000;
    const long long minutes = (ms / 60000) % 60;
    const long long rest = ms % 60000;
    const QString text = QStringLiteral("%1:%2:%3.%4")
                             .arg(hours, 2, 10, QLatin1Char('0'))
                             .arg(minutes, 2, 10, QLatin1Char('0'))
                             .arg(rest / 1000, 2, 10, QLatin1Char('0'))
                             .arg(rest % 1000, 3, 10, QLatin1Char('0'));
    // The sign depends on the rounded value, so -0.0004 s reads 00:00:00.000 without a minus.
    return seconds < 0 && ms > 0 ? QLatin1Char('-') + text : text;
}

double OTTimelineScaleValueTransformer::transformedValue(double v) const
{
    // With 1 outside the scale range the knee would run the slider backwards: one segment then.
    if (!(scaleMinValue < 1 && 1 < scaleMaxValue))
        return sliderMinValue +
               (sliderMaxValue - sliderMinValue) * (v - scaleMinValue) / (scaleMaxValue - scaleMinValue);
    // With scales 0.5 to 5, slider 0 to 1 and the knee at 0.25, scale 0.75 gives 0.125 and scale 3
    // gives 0.625. Both formulas give fractionFrom at scale 1, so the slider does not jump there.
    if (v <= 1)
        return sliderMinValue + (fractionFrom - sliderMinValue) * (v - scaleMinValue) / (1 - scaleMinValue);
    return fractionFrom + (sliderMaxValue - fractionFrom) * (v - 1) / (scaleMaxValue - 1);
}

double OTTimelineScaleValueTransformer::reverseTransformedValue(double s) const
{
    if (!(scaleMinValue < 1 && 1 < scaleMaxValue))
        return scaleMinValue +
               (scaleMaxValue - scaleMinValue) * (s - sliderMinValue) / (sliderMaxValue - sliderMinValue);
    if (s <= fractionFrom)
        return scaleMinValue + (s - sliderMinValue) * (1 - scaleMinValue) / (fractionFrom - sliderMinValue);
    return 1 + (scaleMaxValue - 1) * (s - fractionFrom) / (sliderMaxValue - fractionFrom);
}

} // namespace zn
