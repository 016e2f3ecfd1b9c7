/*
 * Holds the selection as a set of unique keys and mirrors it onto the item views that are
 * currently visible. The keys are the authority, since an item scrolled out of sight can be
 * selected without having a view. Most changes update m_selection first, then the views, then the
 * geometry of a multiple selection; telling the delegate and observers is a separate step in
 * selectionDidChange, which compares with the set last reported. The collecting methods ask the
 * data source for a direct answer and fall back to scanning its tracks when it gives none.
 */
#include "TimeLineEditor/NNTimelineView.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Duplicates are recognised by object address, not by key, so two objects with the same key are
// both kept. Null items are dropped and the order of first appearance is preserved.
void appendUnique(NNTimelineItemList& list, QSet<const NNTimelineItem*>& seen, const NNTimelineItemPtr& item)
{
    if (item && !seen.contains(item.get())) {
        seen.insert(item.get());
        list.push_back(item);
    }
}

} // namespace

// Selection is allowed by default: a missing delegate, or one that gives no answer, accepts the
// key.
bool NNTimelineView::delegateAcceptsKey(const QString& key)
{
    if (!m_delegate)
        return true;
    return m_delegate->shouldSelectItemWithUniqueIdentifier(*this, key).value_or(true);
}

// Reports the selection if it differs from the last reported set, where nothing reported yet
// counts as the empty set. Going back to an empty selection is therefore reported too, as long as
// the last report was not empty.
void NNTimelineView::selectionDidChange()
{
    const NNKeySet last = m_prevReported.value_or(NNKeySet{});
    if (m_selection == last)
        return;
    // The copy keeps the delegate and the observers on the same set, even if a callback changes
    // m_selection.
    const NNKeySet reported = m_selection;
    const bool wasEmpty = last.isEmpty();
    // Coming from an empty selection, the new set is stored before the callbacks, so a nested call
    // with the same selection returns at once. In the other case it is stored after them.
    if (wasEmpty)
        m_prevReported = reported;
    if (m_delegate)
        m_delegate->selectionDidChange(*this, reported);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewSelectionDidChangeNotification), this,
                                             {{QStringLiteral("selected_item_uuid"), QStringList(reported.values())}});
    if (!wasEmpty)
        m_prevReported = reported;
}

void NNTimelineView::resetAllPreviousSelections()
{
    // The clicked view has to be fetched before m_clickedItemView is reset below. It is handled by
    // itself because the loop over visible views may not reach it, and its status needs clearing
    // as well.
    if (NNReusableTimelineItemView* clicked = clickedItemView()) {
        clicked->setSelected(false);
        if (clicked->answersStatus())
            clicked->setStatus(0);
    }
    m_selection.clear();
    m_clickedItemView.reset();
    m_selectionAtBandStart.clear();
    m_shiftSessionBegan = false;
    m_selectionSessionBegan = false;
    unselectAllWithoutCheckChange();
}

// Leaves m_prevReported alone, so a later selectionDidChange can still notice that the selection
// went away.
void NNTimelineView::unselectAllWithoutCheckChange()
{
    m_selection.clear();
    for (NNReusableTimelineItemView* view : allVisibleItemViews())
        view->setSelected(false);
}

void NNTimelineView::unselectAll()
{
    unselectAllWithoutCheckChange();
    // Marks the empty set as already reported, so a following selectionDidChange stays silent
    // about this clearing.
    m_prevReported = NNKeySet{};
}

void NNTimelineView::reselectItemsWithUniqueKeys(const NNKeySet& keys)
{
    // Apart from saving work, this protects a caller that passes m_selection itself, which the
    // clearing below would empty before it is read. Neither this method nor
    // addSelectItemsWithUniqueKeys reports the change; that is left to the caller.
    if (keys == m_selection)
        return;
    unselectAllWithoutCheckChange();
    addSelectItemsWithUniqueKeys(keys);
}

void NNTimelineView::addSelectItemsWithUniqueKeys(const NNKeySet& keys)
{
    if (keys.isEmpty())
        return;
    m_selection.unite(keys);
    selectItemViewsWithUniqueIdentifierSet(m_selection);
    updateFirstLastSelectedItemUniqueKeys();
}

// Switches views on but never off, so a caller that replaces the selection must unselect first.
void NNTimelineView::selectItemViewsWithUniqueIdentifierSet(const NNKeySet& keys)
{
    for (NNReusableTimelineItemView* view : allVisibleItemViews()) {
        const NNTimelineItemPtr item = view->representingObject();
        if (item && keys.contains(item->uniqueKey()))
            view->setSelected(true);
    }
}

std::vector<NNReusableTimelineItemView*> NNTimelineView::selectedVisibleItemViewsInRect(const QRectF& rect) const
{
    std::vector<NNReusableTimelineItemView*> hits;
    for (const auto& trackNode : m_visibleTrackViews) {
        const auto* track = dynamic_cast<const NNReusableTimelineTrackView*>(trackNode.get());
        if (!track)
            continue;
        // Item frames are relative to their track, so the rectangle is moved into track
        // coordinates: a top of 130 becomes 30 for a track at y = 100.
        const QRectF local = rect.translated(-trackNode->frame().topLeft());
        for (TimelineNode* node : track->allVisibleItemViews()) {
            auto* item = dynamic_cast<NNReusableTimelineItemView*>(node);
            if (!item || !node->frame().intersects(local))
                continue;
            // The delegate call takes a non-const view, hence the const_cast in this const method.
            // A missing answer counts as acceptance, as in delegateAcceptsKey.
            if (m_delegate && !m_delegate
                                   ->shouldSelectItemWithUniqueIdentifier(const_cast<NNTimelineView&>(*this),
                                                                          item->uniqueIdentifier())
                                   .value_or(true))
                continue;
            hits.push_back(item);
        }
    }
    return hits;
}

// Gathers item views across the visible tracks, passing over nodes of other types. Items scrolled
// out of sight are absent, so the result must not be used to decide what is selected.
std::vector<NNReusableTimelineItemView*> NNTimelineView::allVisibleItemViews() const
{
    std::vector<NNReusableTimelineItemView*> views;
    for (const auto& trackNode : m_visibleTrackViews) {
        const auto* track = dynamic_cast<const NNReusableTimelineTrackView*>(trackNode.get());
        if (!track)
            continue;
        for (TimelineNode* node : track->allVisibleItemViews())
            if (auto* item = dynamic_cast<NNReusableTimelineItemView*>(node))
                views.push_back(item);
    }
    return views;
}

void NNTimelineView::selectAll()
{
    if (!m_acceptKeyEvents || !m_dataSource)
        return;
    const NNKeySet before = m_selection;
    // Keys come from the data source rather than the views, so items out of sight are included.
    // Uniting keeps keys that were already selected, even if the delegate would refuse them now.
    NNKeySet collected;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    for (qint64 i = 0; i < n; ++i)
        for (const auto& item : m_dataSource->allTimelineItemsInTimelineView(*this, i))
            if (item && delegateAcceptsKey(item->uniqueKey()))
                collected.insert(item->uniqueKey());
    m_selection.unite(collected);
    selectItemViewsWithUniqueIdentifierSet(m_selection);
    updateFirstLastSelectedItemUniqueKeys();
    // Views and geometry are brought up to date before the report, so callbacks see a consistent
    // state.
    if (m_selection != before)
        selectionDidChange();
}

// Derives the time range of a multiple selection and the place of its items within it, as
// fractions of the span. One item or none has no such geometry, so everything is cleared.
void NNTimelineView::updateFirstLastSelectedItemUniqueKeys()
{
    const auto clearGeometry = [this] {
        m_durationRatios.clear();
        m_startRatios.clear();
        m_firstSelectedKey.clear();
        m_lastSelectedKey.clear();
    };
    if (m_selection.size() <= 1) {
        clearGeometry();
        m_sortedMultipleItems.clear();
        m_minimumSpan = 0;
        return;
    }
    NNTimelineItemList byStart = collectTimelineItemsWithUniqueKeys(m_selection);
    if (byStart.empty()) {
        clearGeometry();
        return;
    }
    // Sorting is needed because the collected items follow no time order; items with equal starts
    // keep their collected order.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
    // The last item is the one that ends latest, not the one that starts latest. With items 0 to
    // 10 and 2 to 4, the first is both first and last.
    const NNTimelineItemPtr last = *std::max_element(byStart.begin(), byStart.end(), [](const auto& a, const auto& b) {
        return a->startTime() + a->durationTime() < b->startTime() + b->durationTime();
    });
    m_firstSelectedKey = byStart.front()->uniqueKey();
    m_lastSelectedKey = last->uniqueKey();
    m_selectionStart = byStart.front()->startTime();
    m_selectionEnd = last->startTime() + last->durationTime();
    const double span = m_selectionEnd - m_selectionStart;
    // Stops the divisions by span below when all items are points at one time. Written as a
    // negation, the test also catches NaN.
    if (!(span > 0)) {
        clearGeometry();
        return;
    }
    m_startRatios.clear();
    m_durationRatios.clear();
    // For items 10 to 14 and 15 to 20 the span is 10, the start ratios are 0 and 0.5, and the
    // duration ratios 0.4 and 0.5. The minimum span is 0.02 / 0.4 * 10 = 0.5, at which the
    // shortest item lasts 0.2, or 2% of the present span. A shortest item of 0.1 would give 20,
    // which is capped at 10.
    double smallestRatio = std::numeric_limits<double>::infinity();
    for (const auto& item : byStart) {
        m_startRatios.push_back((item->startTime() - m_selectionStart) / span);
        const double ratio = item->durationTime() / span;
        m_durationRatios.push_back(ratio);
        // A zero-length item would make the least span infinite: it cannot be squeezed anyway.
        if (ratio > 0)
            smallestRatio = std::min(smallestRatio, ratio);
    }
    // Capped at the span: a selection whose shortest item is under 2% of it could otherwise
    // jump wider at the first step. Infinite when every item has zero length: no expansion.
    m_minimumSpan = std::isfinite(smallestRatio) ? std::min(0.02 / smallestRatio * span, span)
                                                 : std::numeric_limits<double>::infinity();
    // Moved last because the loop above still reads it. Entry i here matches entry i of both ratio
    // lists, so the three must change together.
    m_sortedMultipleItems = std::move(byStart);
}

// Tries three routes in turn: one request for all keys, a request per key, then a scan of all
// tracks. The order of the result is not defined by time.
NNTimelineItemList NNTimelineView::collectTimelineItemsWithUniqueKeys(const NNKeySet& keys)
{
    NNTimelineItemList result;
    if (!m_dataSource)
        return result;
    const QStringList list(keys.begin(), keys.end());
    if (auto items = m_dataSource->timelineItemsWithKeyInArray(list, *this))
        return *items;
    QSet<const NNTimelineItem*> seen;
    bool byKey = false;
    for (const QString& key : list) {
        const auto item = m_dataSource->timelineItemWithKey(key, *this);
        // If the very first key gets no answer, byKey stays false and the full scan takes over. An
        // answer holding a null item still counts as an answer, and appendUnique skips the null.
        if (!item)
            break;
        byKey = true;
        appendUnique(result, seen, *item);
    }
    if (byKey)
        return result;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    for (qint64 i = 0; i < n; ++i)
        for (const auto& item : m_dataSource->allTimelineItemsInTimelineView(*this, i))
            if (item && keys.contains(item->uniqueKey()))
                appendUnique(result, seen, item);
    return result;
}

// An absent result means the track could not be queried, while an empty list means that nothing
// matched. Both routes end in the same filter for null items, refused keys and duplicates.
std::optional<NNTimelineItemList> NNTimelineView::collectTimelineItemsBetweenStartTime(double start, double end,
                                                                                       qint64 track)
{
    if (!m_dataSource)
        return std::nullopt;
    NNTimelineItemList candidates;
    if (auto items = m_dataSource->timelineItemsBetweenStartTime(start, end, *this, track)) {
        candidates = std::move(*items);
    } else {
        if (track < 0 || track >= m_dataSource->numberOfTracksInTimelineView(*this))
            return std::nullopt;
        for (const auto& item : m_dataSource->allTimelineItemsInTimelineView(*this, track))
            if (item && item->startTime() <= end && item->startTime() + item->durationTime() >= start)
                candidates.push_back(item);
    }
    NNTimelineItemList result;
    QSet<const NNTimelineItem*> seen;
    for (const auto& item : candidates)
        if (item && delegateAcceptsKey(item->uniqueKey()))
            appendUnique(result, seen, item);
    return result;
}

NNTimelineItemList NNTimelineView::collectTimelineItemsFromTime(double time, qint64 track)
{
    // A reused track view forgets its number while a gesture may still hold it.
    if (!m_dataSource || track < 0 || track >= m_dataSource->numberOfTracksInTimelineView(*this))
        return {};
    // Unlike the variant for all tracks, no start test follows, so an item already running at the
    // given time can be included.
    return collectTimelineItemsBetweenStartTime(time, m_dataSource->trackEndTimeAtIndex(*this, track), track)
        .value_or(NNTimelineItemList{});
}

NNTimelineItemList NNTimelineView::collectTimelineItemsOfAllTracksFromTime(double time)
{
    NNTimelineItemList result;
    if (!m_dataSource)
        return result;
    // Shared by all tracks, so an object returned for two of them is listed once.
    QSet<const NNTimelineItem*> seen;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    for (qint64 i = 0; i < n; ++i) {
        const auto items = collectTimelineItemsBetweenStartTime(time, m_dataSource->trackEndTimeAtIndex(*this, i), i);
        if (!items)
            continue;
        // Nulls were already removed by the collecting call. The start test drops items running at
        // the given time: with time 4, an item from 2 to 5 is left out.
        for (const auto& item : *items)
            if (item->startTime() >= time)
                appendUnique(result, seen, item);
    }
    return result;
}

// A null result means that no visible view shows the key; the item may still exist and be
// selected.
NNReusableTimelineItemView* NNTimelineView::visibleItemViewContainingItemWithUniqueItemKey(const QString& key) const
{
    for (NNReusableTimelineItemView* view : allVisibleItemViews()) {
        const NNTimelineItemPtr item = view->representingObject();
        if (item && item->uniqueKey() == key)
            return view;
    }
    return nullptr;
}

qint64 NNTimelineView::trackIndexContainingItemWithKey(const QString& key)
{
    if (key.isEmpty() || !m_dataSource)
        return kNNNotFound;
    // An answer from the data source is used as it stands. Without one, the tracks are scanned in
    // order and the first that holds the key wins, at the cost of visiting items one by one.
    if (const auto index = m_dataSource->trackIndexContainingItemWithKey(*this, key))
        return *index;
    const qint64 n = m_dataSource->numberOfTracksInTimelineView(*this);
    for (qint64 i = 0; i < n; ++i)
        for (const auto& item : m_dataSource->allTimelineItemsInTimelineView(*this, i))
            if (item && item->uniqueKey() == key)
                return i;
    return kNNNotFound;
}

} // namespace zn
