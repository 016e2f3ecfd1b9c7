#include "TimeLineEditor/NNTimelineView.h"

#include "Platform/Clock.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "TimeLineEditor/NNScrollView.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

NNTimelineViewBackground* asBackground(TimelineNode* node)
{
    return dynamic_cast<NNTimelineViewBackground*>(node);
}

void bringToFront(TimelineNode* parent, const TimelineNodePtr& node)
{
    if (!parent || !node)
        return;
    if (node->parent() == parent && parent->children().back() == node)
        return;
    parent->addChild(node);
}

constexpr double kDefaultTrackHeight = 32;
constexpr double kIndicatorMargin = 128;
constexpr std::size_t kReuseLimit = 16;
constexpr std::size_t kReuseKeptAfterTrim = 4;
constexpr Clock::Duration kTrimDelay = std::chrono::seconds(3);

} // namespace

NNTimelineView::NNTimelineView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(this);
}

NNTimelineView::~NNTimelineView()
{
    m_undoObservers.clear();
    if (m_content)
        m_content->setHost(nullptr);
}

// ---- Structure ----------------------------------------------------------------------------

void NNTimelineView::buildDefaultViewStructure()
{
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

void NNTimelineView::layoutAreas()
{
    const int w = width();
    const int h = height();
    const int top = static_cast<int>(std::lround(m_topRulerHeight));
    const int bottom = static_cast<int>(std::lround(m_bottomRulerHeight));
    if (m_topRuler) {
        m_topRuler->setGeometry(0, 0, w, top);
        if (m_topRulerView)
            m_topRulerView->setFrameSize(QSizeF(m_topRulerView->frame().width(), m_topRulerHeight));
    }
    if (m_bottomRuler) {
        m_bottomRuler->setGeometry(0, h - bottom, w, bottom);
        if (m_bottomRulerView)
            m_bottomRulerView->setFrameSize(QSizeF(m_bottomRulerView->frame().width(), m_bottomRulerHeight));
    }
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
    if (content && m_content) {
        m_content->setHost(nullptr);
        m_content.reset();
    }
    for (TimelineNode* view : {content.get(), topRuler.get(), bottomRuler.get()})
        if (auto* background = asBackground(view))
            background->setTimelineView(this);
    const QRectF clip = contentClipBounds();
    if (topRuler && m_topRuler) {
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
    if (!m_indicator) {
        m_indicator = std::make_shared<NNDefaultTimelineCurrentTimeIndicatorView>(QRectF(-6, 0, 13, height()));
        m_indicator->setResizing(TimelineNode::HeightFollowsParent);
    }
    if (m_display)
        m_display->setHidden(true);
    if (m_content) {
        m_indicator->setFrame(QRectF(m_indicator->frame().x(), 0, 13, std::max(m_content->frame().height(), 1.0)));
        m_content->addChild(m_indicator);
        if (m_display)
            m_content->addChild(m_display);
    }
    reloadTimelines();
}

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
    if (!m_scrollView)
        return QRectF(m_scroll, QSizeF(0, 0));
    return QRectF(m_scroll, QSizeF(m_scrollView->viewport()->size()));
}

QSizeF NNTimelineView::documentSize() const
{
    return m_content ? m_content->frame().size() : QSizeF();
}

void NNTimelineView::scrollContentTo(const QPointF& origin)
{
    applyScroll(origin);
}

void NNTimelineView::applyScroll(const QPointF& origin, bool force)
{
    const QRectF clip = contentClipBounds();
    const QSizeF doc = documentSize();
    QPointF p(std::clamp(origin.x(), 0.0, std::max(0.0, doc.width() - clip.width())),
              std::clamp(origin.y(), 0.0, std::max(0.0, doc.height() - clip.height())));
    if (p == m_scroll && !force)
        return;
    m_scroll = p;
    syncScrollBars();
    if (m_scrollView)
        m_scrollView->viewport()->update();
    if (m_topRuler)
        m_topRuler->update();
    if (m_bottomRuler)
        m_bottomRuler->update();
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
    const auto limit = [](double span) {
        return static_cast<int>(std::clamp(std::ceil(span), 0.0, double(std::numeric_limits<int>::max() - 1)));
    };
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
        if ((rs >= cs && re <= ce) || (rs <= cs && re >= ce))
            return cs;
        if (re - rs > span)
            return rs > cs ? rs : re - span;
        return rs < cs ? rs : re - span;
    };
    const QRectF clip = contentClipBounds();
    applyScroll(QPointF(axis(rect.left(), rect.right(), clip.left(), clip.right()),
                        axis(rect.top(), rect.bottom(), clip.top(), clip.bottom())));
}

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

void NNTimelineView::autoscrollToPoint(const QPointF& point)
{
    scrollRectToVisible(QRectF(point, QSizeF(1, 1)));
}

void NNTimelineView::contentBoundsDidChange()
{
    timelineViewDidScroll();
    for (TimelineNode* view : {m_content.get(), m_topRulerView.get(), m_bottomRulerView.get()})
        if (auto* background = asBackground(view))
            background->scrollViewDidScroll();
}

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
    const QRectF visible = contentClipBounds();
    const double anchor = isCurrentTimeIndicatorVisible() ? m_currentTime : convertPointToTime(visible.center().x());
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
    if (m_indicator) {
        QRectF f = m_indicator->frame();
        f.moveLeft(convertTimeToPoint(m_currentTime) - f.width() / 2);
        m_indicator->setFrame(f);
    }
    // The target is clamped once the reload has measured the content at the new zoom.
    m_scroll = QPointF(std::max(0.0, convertTimeToPoint(anchor) - distance), visible.y());
    m_needsUpdateContentSize = true;
    performReloadTimelines();
    applyScroll(m_scroll, true);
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
    if (!m_needsUpdateTrackHeights || !m_dataSource)
        return;
    m_trackHeights.clear();
    m_totalTrackHeight = 0;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    m_trackHeights.reserve(std::size_t(std::max<qint64>(0, n)));
    for (qint64 i = 0; i < n; ++i) {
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
    m_needsUpdateContentSize = false;
    QSizeF size(0, 0);
    double endTime = 0;
    double earliest = std::numeric_limits<double>::max();
    bool anyItems = false;
    const double previousOffset = m_startOffset;
    m_needsUpdateTrackHeights = true;
    updateTrackHeightCache();
    for (std::size_t i = 0; i < m_trackHeights.size(); ++i) {
        size.rheight() += double(m_trackHeights[i]);
        if (m_dataSource && m_dataSource->numberOfItemsInTrackAtIndex(*this, qint64(i)) > 0) {
            anyItems = true;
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
    if (m_trackHeights.empty())
        endTime = m_startOffset + m_endMargin;
    const QRectF clip = contentClipBounds();
    size.setWidth(std::max(clip.width(), convertDurationToLengthInPoints(endTime - m_startOffset)));
    size.setHeight(std::max(clip.height(), size.height()));
    if (!(size.width() > 0) || !m_content)
        return;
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

void NNTimelineView::restoreTimelineStatus()
{
    setCurrentTime(m_savedCurrentTime);
    applyScroll(m_savedScrollPoint);
}

// ---- Reload, track views and reuse ----------------------------------------------------------

void NNTimelineView::reloadTimelines()
{
    // One pending reload does it all: a reload asked for again waits for the same turn.
    if (!m_reloadCall.isPending())
        m_reloadCall.schedule(0, [this] { performReloadTimelines(); });
}

void NNTimelineView::performReloadTimelines()
{
    m_needsUpdateTrackHeights = true;
    m_needsUpdateContentSize = true;
    updateSizeOfTrackHolderView();
    updateBackgroundOverlayViews();
    updateTrackViews();
    updateCurrentIndicatorFrameWithoutNotification();
}

NNTimelineView::VisibleTracks NNTimelineView::getTopTrackIndex()
{
    const QRectF clip = contentClipBounds();
    const double minY = clip.top();
    const double maxY = clip.bottom();
    const qint64 n = m_dataSource ? m_dataSource->numberOfTracksInTimelineView(*this) : 0;
    m_needsUpdateTrackHeights = true;
    updateTrackHeightCache();
    VisibleTracks result;
    if (m_trackHeights.empty()) {
        if (minY <= 0)
            result.top = result.bottom = 0;
        return result;
    }
    if (n <= 0 || maxY <= 0)
        return result;
    double bottom = 0;
    for (std::size_t i = 0; i < m_trackHeights.size(); ++i) {
        const double h = double(m_trackHeights[i]);
        bottom += h;
        if (result.top == kNNNotFound && bottom >= minY) {
            result.top = qint64(i);
            result.topOriginY = bottom - h;
        }
        result.bottom = qint64(i);
        if (bottom >= maxY)
            break;
    }
    if (bottom < minY || result.top == kNNNotFound)
        return VisibleTracks{};
    return result;
}

void NNTimelineView::updateTrackViews()
{
    struct Updating {
        NNTimelineView& view;
        explicit Updating(NNTimelineView& v) : view(v) { ++view.m_updatingTrackViews; }
        ~Updating()
        {
            if (--view.m_updatingTrackViews == 0)
                view.capQueues();
        }
    } updating(*this);
    const QRectF clip = contentClipBounds();
    if (!(clip.width() > 0) || !(clip.height() > 0) || !m_content)
        return;
    const VisibleTracks visible = getTopTrackIndex();
    if (visible.top == kNNNotFound || visible.bottom == kNNNotFound)
        return;
    const auto trackNumberOf = [](const TimelineNodePtr& v) {
        const auto* t = dynamic_cast<const NNReusableTimelineTrackView*>(v.get());
        return t ? t->trackNumber() : std::numeric_limits<qint64>::min();
    };
    std::vector<TimelineNodePtr> leaving;
    std::vector<TimelineNodePtr> kept;
    // Which of the visible rows already have their view: asked once per row below.
    std::vector<bool> shown(std::size_t(std::max<qint64>(0, visible.bottom - visible.top + 1)), false);
    for (const auto& v : m_visibleTrackViews) {
        const qint64 n = trackNumberOf(v);
        const bool keep = n >= visible.top && n <= visible.bottom;
        (keep ? kept : leaving).push_back(v);
        if (keep)
            shown[std::size_t(n - visible.top)] = true;
    }
    m_visibleTrackViews = std::move(kept);
    bool structureChanged = false;
    if (!m_trackHeights.empty()) {
        double y = visible.topOriginY;
        const double width = std::ceil(float(m_content->frame().width()));
        for (qint64 i = visible.top; i <= visible.bottom && std::size_t(i) < m_trackHeights.size(); ++i) {
            const double h = double(m_trackHeights[std::size_t(i)]);
            if (!shown[std::size_t(i - visible.top)] && m_dataSource) {
                if (TimelineNodePtr view = m_dataSource->trackAtIndex(*this, i)) {
                    view->setFrame(QRectF(0, y, width, std::ceil(float(h))));
                    view->setResizing(TimelineNode::WidthFollowsParent);
                    if (auto* track = dynamic_cast<NNReusableTimelineTrackView*>(view.get())) {
                        track->setTrackNumber(i);
                        if (const auto source = m_dataSource->trackDataSourceForTrackAtIndex(*this, i))
                            track->setDataSource(*source);
                        else if (auto* own = dynamic_cast<NNTimelineTrackViewDataSource*>(m_dataSource))
                            track->setDataSource(own);
                    }
                    m_content->addChild(view);
                    m_visibleTrackViews.push_back(view);
                    structureChanged = true;
                }
            }
            y += h;
        }
    }
    if (!leaving.empty()) {
        structureChanged = true;
        for (const auto& v : leaving) {
            enqueTimelineItemViewWithIdentifier(v);
            v->removeFromParent();
        }
    }
    const double from = convertPointToTime(clip.left());
    const double to = convertPointToTime(clip.right());
    const bool delegateHeights = m_delegate && m_delegate->heightOfTrackAtIndex(*this, visible.top).has_value();
    if (delegateHeights) {
        std::vector<std::pair<qint64, TimelineNodePtr>> numbered;
        numbered.reserve(m_visibleTrackViews.size());
        for (const auto& v : m_visibleTrackViews)
            numbered.emplace_back(trackNumberOf(v), v);
        std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<TimelineNodePtr> sorted;
        sorted.reserve(numbered.size());
        for (auto& [n, v] : numbered)
            sorted.push_back(std::move(v));
        double y = 0;
        for (qint64 i = 0; i < visible.top; ++i)
            y += trackHeightFromDelegate(i);
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const double h = trackHeightFromDelegate(visible.top + qint64(k));
            const QRectF f = sorted[k]->frame();
            sorted[k]->setFrame(QRectF(f.x(), y, std::round(float(f.width())), std::ceil(float(h))));
            y += h;
            updateTimelineItemsForTrackView(sorted[k].get(), from, to);
        }
    } else {
        for (const auto& v : std::vector<TimelineNodePtr>(m_visibleTrackViews))
            updateTimelineItemsForTrackView(v.get(), from, to);
    }
    if (!m_hud) {
        m_hud = std::make_shared<NNTimelineHUDView>(m_content->bounds());
        m_hud->setResizing(TimelineNode::WidthFollowsParent | TimelineNode::HeightFollowsParent);
    }
    if (structureChanged || m_hud->parent() != m_content.get())
        m_content->addChild(m_hud);
    if (m_indicator && m_indicator->parent()) {
        if (structureChanged)
            m_indicator->parent()->addChild(m_indicator);
        else
            bringToFront(m_indicator->parent(), m_indicator);
    }
    if (structureChanged) {
        trackViewStructureDidChange();
        if (m_delegate)
            m_delegate->timelineViewTrackViewStructureDidChange(*this);
    }
}

void NNTimelineView::updateTimelineItemsForTrackView(TimelineNode* trackView, double from, double to)
{
    auto* track = dynamic_cast<NNReusableTimelineTrackView*>(trackView);
    if (!track)
        return;
    track->updateItemViewsWithStartTime(from, to, *this);
    for (TimelineNode* node : track->allVisibleItemViews()) {
        auto* item = dynamic_cast<NNReusableTimelineItemView*>(node);
        if (!item)
            continue;
        const NNTimelineItemPtr object = item->representingObject();
        if (!object)
            continue;
        const QString key = object->uniqueKey();
        if (key.isEmpty()) {
            qCWarning(lcTimeline) << "No key for item" << track->trackNumber() << item->uniqueIdentifier();
            continue;
        }
        if (m_selection.contains(key) && !item->isSelected())
            item->setSelected(true);
    }
}

void NNTimelineView::removeAllTrackViews()
{
    const auto views = std::move(m_visibleTrackViews);
    m_visibleTrackViews.clear();
    for (const auto& v : views) {
        enqueTimelineItemViewWithIdentifier(v);
        v->removeFromParent();
    }
}

std::vector<TimelineNode*> NNTimelineView::visibleTrackViews() const
{
    std::vector<TimelineNode*> views;
    views.reserve(m_visibleTrackViews.size());
    for (const auto& v : m_visibleTrackViews)
        views.push_back(v.get());
    return views;
}

TimelineNodePtr NNTimelineView::dequeTimelineItemViewWithIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return {};
    const auto it = m_reusable.find(identifier);
    if (it == m_reusable.end() || it->second.empty())
        return {};
    TimelineNodePtr view = std::move(it->second.back());
    it->second.pop_back();
    return view;
}

void NNTimelineView::enqueTimelineItemViewWithIdentifier(const TimelineNodePtr& view)
{
    if (!view)
        return;
    QString identifier;
    if (auto* track = dynamic_cast<NNReusableTimelineTrackView*>(view.get())) {
        track->resetTimelineTrackView(*this);
        identifier = track->reuseIdentifier();
    } else if (auto* item = dynamic_cast<NNReusableTimelineItemView*>(view.get())) {
        item->resetTimelineItemView();
        identifier = item->reuseIdentifier();
    } else {
        return;
    }
    if (identifier.isEmpty())
        return;
    auto& queue = m_reusable[identifier];
    if (m_updatingTrackViews == 0) {
        const auto cap = m_queueCap.find(identifier);
        if (queue.size() >= (cap == m_queueCap.end() ? kReuseLimit : cap->second))
            return;
    }
    view->setFrame(QRectF());
    queue.push_back(view);
    // One timer for a burst of queueing: it fires three seconds after the last view came.
    m_lastEnqueue = appClock().now();
    if (!m_trimCall.isPending())
        scheduleTrim(kTrimDelay);
}

void NNTimelineView::scheduleTrim(Clock::Duration delay)
{
    m_trimCall.schedule(std::chrono::duration<double>(delay).count(), [this] {
        const Clock::Duration since = appClock().now() - m_lastEnqueue;
        if (since < kTrimDelay)
            scheduleTrim(kTrimDelay - since);
        else
            trimQueue();
    });
}

void NNTimelineView::capQueues()
{
    std::map<QString, std::size_t> shown;
    for (const auto& node : m_visibleTrackViews) {
        auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node.get());
        if (!track)
            continue;
        ++shown[track->reuseIdentifier()];
        for (TimelineNode* itemNode : track->allVisibleItemViews())
            if (auto* item = dynamic_cast<NNReusableTimelineItemView*>(itemNode))
                ++shown[item->reuseIdentifier()];
    }
    for (auto& [identifier, queue] : m_reusable) {
        const auto it = shown.find(identifier);
        const std::size_t now = it == shown.end() ? 0 : it->second;
        std::size_t& most = m_mostShown[identifier];
        most = std::max(most, now);
        const std::size_t cap = kReuseLimit + (most - now);
        m_queueCap[identifier] = cap;
        if (queue.size() > cap)
            queue.resize(cap);
    }
}

void NNTimelineView::trimQueue()
{
    m_mostShown.clear();
    m_queueCap.clear();
    for (auto& [identifier, queue] : m_reusable)
        if (queue.size() > kReuseKeptAfterTrim)
            queue.resize(kReuseKeptAfterTrim);
}

std::size_t NNTimelineView::reusableViewCount(const QString& identifier) const
{
    const auto it = m_reusable.find(identifier);
    return it == m_reusable.end() ? 0 : it->second.size();
}

void NNTimelineView::updateBackgroundOverlayViews()
{
    if (!m_content || !m_dataSource)
        return;
    bool changed = false;
    const std::optional<qint64> count = m_dataSource->numberOfBackgroundOverlayViews(*this);
    std::vector<TimelineNodePtr> wanted;
    if (count) {
        for (qint64 i = 0; i < *count; ++i)
            wanted.push_back(m_dataSource->backgroundOverlayViewAtIndex(*this, i));
        if (std::size_t(*count) != m_overlays.size())
            changed = true;
        else
            for (const auto& v : wanted)
                if (std::find(m_overlays.begin(), m_overlays.end(), v) == m_overlays.end())
                    changed = true;
    }
    const std::optional<bool> display = m_dataSource->shouldDisplayBackgroundOverlayViews(*this);
    if (display) {
        if (*display && !changed && !m_overlays.empty())
            return;
        if (!*display && !changed && m_overlays.empty())
            return;
    } else if (!changed) {
        return;
    }
    for (const auto& v : m_overlays)
        v->removeFromParent();
    m_overlays.clear();
    if (display && !*display)
        return;
    for (const auto& v : wanted)
        if (v)
            m_overlays.push_back(v);
    for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it) {
        (*it)->setFrame(m_content->bounds());
        (*it)->setResizing(TimelineNode::WidthFollowsParent | TimelineNode::HeightFollowsParent);
        m_content->addChildBelowAll(*it);
        (*it)->setNeedsDisplay();
    }
}

// ---- Undo ------------------------------------------------------------------------------

void NNTimelineView::setUndoManager(UndoManager* undoManager)
{
    m_undoManager = undoManager;
    configNotificationObserversForUndoRedo();
}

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
    m_undoRedoInProgress = false;
    reloadTimelines();
}

// ---- Hit testing and highlight ---------------------------------------------------------------

TimelineNode* NNTimelineView::trackViewAtPointInContentView(const QPointF& point) const
{
    for (const auto& v : m_visibleTrackViews)
        if (v->frame().contains(point))
            return v.get();
    return nullptr;
}

NNReusableTimelineItemView* NNTimelineView::itemViewAtPointInContentView(const QPointF& point,
                                                                         TimelineNode* trackView) const
{
    if (!trackView)
        return nullptr;
    return dynamic_cast<NNReusableTimelineItemView*>(trackView->hitTest(point));
}

NNReusableTimelineItemView* NNTimelineView::itemViewAtPointInContentView(const QPointF& point) const
{
    return itemViewAtPointInContentView(point, trackViewAtPointInContentView(point));
}

qint64 NNTimelineView::trackIndexAtPoint(const QPointF& point)
{
    m_needsUpdateTrackHeights = true;
    updateTrackHeightCache();
    double top = 0;
    for (std::size_t i = 0; i < m_trackHeights.size(); ++i) {
        const double h = double(m_trackHeights[i]);
        if (top <= point.y() && point.y() < top + h)
            return qint64(i);
        top = std::trunc(top + h);
    }
    return qint64(m_trackHeights.size());
}

void NNTimelineView::highlightTrackAtIndex(qint64 track)
{
    if (!m_content)
        return;
    m_needsUpdateTrackHeights = true;
    updateTrackHeightCache();
    const QRectF b = m_content->bounds();
    if (!m_highlight)
        m_highlight = std::make_shared<NNTrackHighlightView>(b);
    double y = 0;
    double h = 0;
    if (track >= 0 && std::size_t(track) < m_trackHeights.size()) {
        for (qint64 i = 0; i < track; ++i)
            y += double(m_trackHeights[std::size_t(i)]);
        h = double(m_trackHeights[std::size_t(track)]);
    } else {
        y = m_totalTrackHeight;
        h = b.height() - y;
        if (m_delegate)
            if (const auto preferred = m_delegate->preferreHeightOfNewTrackAtIndex(*this, track))
                h = std::min(*preferred, h);
    }
    m_highlight->setFrame(QRectF(b.left(), y, b.width(), h));
    m_content->addChild(m_highlight);
}

void NNTimelineView::removeHighlight()
{
    if (m_highlight)
        m_highlight->removeFromParent();
}

bool NNTimelineView::isVisibleItem(const NNTimelineItem& item) const
{
    return visibleItemViewContainingItemWithUniqueItemKey(item.uniqueKey()) != nullptr;
}

void NNTimelineView::reloadTimelineItemWithUniqueKey(const QString& key)
{
    NNReusableTimelineItemView* view = visibleItemViewContainingItemWithUniqueItemKey(key);
    auto* node = dynamic_cast<TimelineNode*>(view);
    if (!node)
        return;
    const NNTimelineItemPtr item = view->representingObject();
    if (!item)
        return;
    const QRectF f = node->frame();
    node->setFrame(QRectF(convertTimeToPoint(item->startTime()), f.y(),
                          convertDurationToLengthInPoints(item->durationTime()), f.height()));
    node->setNeedsDisplay();
}

// ---- Play head -------------------------------------------------------------------------------

void NNTimelineView::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    if (m_playing)
        updatePlayStatuses(seconds);
}

void NNTimelineView::updatePlayStatuses(double time)
{
    for (NNReusableTimelineItemView* item : allVisibleItemViews()) {
        if (!item->answersStatus())
            continue;
        const double start = item->startTime();
        const bool inside = start <= time && time < start + item->duration();
        const int old = item->status();
        const int next =
            inside ? ((old == 15 || old == 16 || old == 17) ? 16 : 15) : ((old == 15 || old == 16) ? 17 : 0);
        if (next != old)
            item->setStatus(next);
        if (next == 16 && item->answersCurrentTime()) {
            if (item->shouldRedrawForNewCurrentTime(time))
                if (auto* node = dynamic_cast<TimelineNode*>(item))
                    node->setNeedsDisplay();
            item->setCurrentTime(time);
        }
    }
}

QString NNTimelineView::currentTimeFormatStringInSeconds() const
{
    return NNTimelineTimeText(m_currentTime);
}

void NNTimelineView::setPlaying(bool playing)
{
    if (playing != m_playing) {
        m_playing = playing;
        setAcceptMouseEvents(!playing);
        if (playing) {
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewWillStartPlayingNotification),
                                                     this);
        } else {
            for (NNReusableTimelineItemView* item : allVisibleItemViews())
                if (item->answersStatus())
                    item->setStatus(0);
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewDidStopPlayingNotification),
                                                     this);
        }
    }
    if (m_indicator)
        m_indicator->setPlaying(playing);
}

void NNTimelineView::updateCurrentIndicatorFrameWithNotification(bool notify, bool autoScroll, bool fixedPlayhead)
{
    if (m_undoRedoInProgress) {
        qCDebug(lcTimeline, "Undo(Redo) in progress...");
        autoScroll = false;
    }
    const QRectF f = m_indicator ? m_indicator->frame() : QRectF();
    if (convertPointToTime(f.center().x()) == m_currentTime)
        return;
    double x = convertTimeToPoint(m_currentTime);
    if (std::isnan(x)) {
        qCWarning(lcTimeline, "NaN? after convertTimeToPoint currentTime = %f, oneSecond = %f, startOffset = %f",
                  m_currentTime, m_oneSecondInPoints, m_startOffset);
        x = f.x();
        if (std::isnan(x)) {
            qCWarning(lcTimeline, "Still NaN?");
            x = 0;
        }
    }
    if (!autoScroll) {
        moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
    } else if (fixedPlayhead) {
        moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
        scrollToShowCurrentTimeIndicatorWithFixPlayheadPosition();
    } else {
        moveCurrentTimeIndicatorFrameWithPosition(x);
    }
    if (notify)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewCurrentTimeDidChangeNotification),
                                                 this, {{QStringLiteral("current_time"), m_currentTime}});
}

void NNTimelineView::updateCurrentIndicatorFrameWithoutNotification()
{
    if (!m_indicator)
        return;
    if (convertPointToTime(m_indicator->frame().center().x()) != m_currentTime)
        moveCurrentTimeIndicatorFrameWithPosition(convertTimeToPoint(m_currentTime));
}

void NNTimelineView::moveCurrentTimeIndicatorFrameOnlyWithPosition(double x)
{
    if (!m_indicator)
        return;
    m_indicator->setFrameOrigin(QPointF(std::max(-6.0, x - 6), m_indicator->frame().y()));
}

void NNTimelineView::moveCurrentTimeIndicatorFrameWithPosition(double x)
{
    moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
    if (m_playing) {
        delayedScrollToShowCurrentTimeIndicatorWithMargin(kIndicatorMargin);
    } else if (!m_disableAutoScroll) {
        scrollToShowCurrentTimeIndicatorWithMargin(kIndicatorMargin);
        m_enableAutoScrollCall.schedule(0, [this] { enableAutoScrollDisabledTemporarily(); });
    }
}

void NNTimelineView::updateCurrentTimeFromIndicatorIfRequired()
{
    if (!m_indicator)
        return;
    const double t = convertPointToTime(m_indicator->frame().center().x());
    if (t == m_currentTime)
        return;
    setCurrentTime(t);
    if (m_delegate)
        m_delegate->didChangeCurrentTime(*this, t);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewCurrentTimeDidChangeNotification), this,
                                             {{QStringLiteral("current_time"), t}});
}

void NNTimelineView::setCurrentPlaySessionPlayheadPosition()
{
    if (m_indicator)
        m_playSessionPlayheadOffset = m_indicator->frame().x() - contentClipBounds().x();
}

void NNTimelineView::scrollToShowCurrentTimeIndicatorWithFixPlayheadPosition()
{
    if (m_indicator)
        applyScroll(QPointF(m_indicator->frame().x() - m_playSessionPlayheadOffset, contentClipBounds().y()));
}

void NNTimelineView::scrollToShowCurrentTimeIndicatorWithMargin(double margin)
{
    m_marginScrollCalls[margin].schedule(0,
                                         [this, margin] { delayedScrollToShowCurrentTimeIndicatorWithMargin(margin); });
}

void NNTimelineView::delayedScrollToShowCurrentTimeIndicatorWithMargin(double margin)
{
    if (m_indicator)
        scrollRectToVisible(m_indicator->frame().adjusted(-margin, 0, margin, 0));
}

void NNTimelineView::updateCurrentTimeDisplayView(const QPointF& point)
{
    if (!m_display)
        return;
    m_display->setFrameOrigin(point);
    m_display->setCurrentTime(convertPointToTime(point.x()));
    if (!m_showCurrentTimeDisplayView)
        return;
    if (m_content)
        m_content->addChild(m_display);
    m_display->setNeedsDisplay();
    m_display->setHidden(m_playing);
    m_hideDisplayCall.schedule(1.0, [this] { hideCurrentTimeDisplayView(); });
}

void NNTimelineView::hideCurrentTimeDisplayView()
{
    if (m_display)
        m_display->setHidden(true);
}

void NNTimelineView::scrollToShowItem(const NNTimelineItem& item, double horizontalMargin, double verticalMargin)
{
    if (m_disableAutoScroll)
        return;
    m_needsUpdateTrackHeights = true;
    m_needsUpdateContentSize = true;
    updateTrackHeightCache();
    updateSizeOfTrackHolderView();
    const qint64 track = trackIndexContainingItemWithKey(item.uniqueKey());
    scrollToShowTime(item.startTime(), item.durationTime(), track, horizontalMargin, verticalMargin);
    m_enableAutoScrollCall.schedule(0, [this] { enableAutoScrollDisabledTemporarily(); });
}

void NNTimelineView::scrollToShowTime(double time, double, qint64 track, double horizontalMargin, double verticalMargin)
{
    const double x = convertTimeToPoint(time);
    const qint64 n = m_dataSource ? m_dataSource->numberOfTracksInTimelineView(*this) : 0;
    const qint64 k = std::min(track, n);
    double y = 0;
    for (qint64 i = 0; i < k; ++i)
        y += trackHeightFromDelegate(i);
    m_rectToShowItem = QRectF(std::max(0.0, x - horizontalMargin), std::max(0.0, y - verticalMargin), 0, 0);
    m_reserveScrollCall.schedule(0.016, [this] { reserveScrolling(); });
}

void NNTimelineView::reserveScrolling()
{
    applyScroll(m_rectToShowItem.topLeft());
}

void NNTimelineView::scrollToShowTimeWithMargin(double time, double margin)
{
    const QRectF clip = contentClipBounds();
    scrollRectToVisible(QRectF(convertTimeToPoint(time) - margin, clip.y(), 2 * margin, clip.height()));
}

// ---- Keys ------------------------------------------------------------------------------------

Qt::KeyboardModifiers NNTimelineView::currentKeyboardModifiers() const
{
    return m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
}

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
    const long long hours = ms / 3600000;
    const long long minutes = (ms / 60000) % 60;
    const long long rest = ms % 60000;
    const QString text = QStringLiteral("%1:%2:%3.%4")
                             .arg(hours, 2, 10, QLatin1Char('0'))
                             .arg(minutes, 2, 10, QLatin1Char('0'))
                             .arg(rest / 1000, 2, 10, QLatin1Char('0'))
                             .arg(rest % 1000, 3, 10, QLatin1Char('0'));
    return seconds < 0 && ms > 0 ? QLatin1Char('-') + text : text;
}

double OTTimelineScaleValueTransformer::transformedValue(double v) const
{
    // With 1 outside the scale range the knee would run the slider backwards: one segment then.
    if (!(scaleMinValue < 1 && 1 < scaleMaxValue))
        return sliderMinValue +
               (sliderMaxValue - sliderMinValue) * (v - scaleMinValue) / (scaleMaxValue - scaleMinValue);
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
