#include "TimeLineEditor/NNTimelineView.h"

#include "Platform/Clock.h"
#include "TimeLineEditor/TimelineLog.h"

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

void bringToFront(TimelineNode* parent, const TimelineNodePtr& node)
{
    if (!parent || !node)
        return;
    if (node->parent() == parent && parent->children().back() == node)
        return;
    parent->addChild(node);
}

constexpr std::size_t kReuseLimit = 16;
constexpr std::size_t kReuseKeptAfterTrim = 4;
constexpr Clock::Duration kTrimDelay = std::chrono::seconds(3);

} // namespace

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

} // namespace zn
