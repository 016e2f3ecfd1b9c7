/*
 * Turns mouse, pinch, context-menu and drop input on the timeline into selection changes, item
 * moves and stretches, and moves of the current-time indicator. A mouse-down tries the group
 * sessions in a fixed order and falls back to a plain click; the flags and cached items it leaves
 * behind decide what each drag step does, and the mouse-up clears them. Drags and mouse-ups do
 * nothing unless a mouse-down has set m_gestureRunning. Hovering prepares the next mouse-down,
 * because it decides whether the selection may be stretched from its first or last item.
 */
#include "TimeLineEditor/NNTimelineView.h"

#include "Platform/ObjectGraph/UndoManager.h"

#include <QMenu>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Item views and nodes are separate types here, so the cast is made at run time. It gives null for
// a null view and for a view that is not a node, and callers must allow for both.
TimelineNode* nodeOf(NNReusableTimelineItemView* view)
{
    return dynamic_cast<TimelineNode*>(view);
}

// Gives the caller shared ownership, so a remembered view stays alive between events. The node
// must already be owned by a shared pointer.
TimelineNodePtr sharedNodeOf(NNReusableTimelineItemView* view)
{
    TimelineNode* node = nodeOf(view);
    return node ? node->shared_from_this() : TimelineNodePtr{};
}

// Without a node the point comes back unchanged, still in document coordinates.
QPointF toNode(TimelineNode* node, const QPointF& documentPoint)
{
    return node ? node->mapFromRoot(documentPoint) : documentPoint;
}

// True for Control with none of the listed modifiers. Control+Shift fails here, which leaves that
// combination free for the shift-items-after session. On macOS, Qt by default reports the Command
// key as ControlModifier.
bool commandAlone(Qt::KeyboardModifiers m)
{
    constexpr Qt::KeyboardModifiers others =
        Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    return (m & Qt::ControlModifier) && !(m & others);
}

void shiftItems(const NNTimelineItemList& items, double offset)
{
    // The offset may be infinite: earliestStart gives infinity for an empty list, and a time minus
    // that is minus infinity. Such an offset, or NaN, must not reach a start time.
    if (!std::isfinite(offset))
        return;
    for (const auto& item : items)
        item->setStartTime(item->startTime() + offset);
}

// Infinity for an empty list, so callers must pass the difference through a finite check, as
// shiftItems does.
double earliestStart(const NNTimelineItemList& items)
{
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& item : items)
        earliest = std::min(earliest, item->startTime());
    return earliest;
}

} // namespace

NNReusableTimelineItemView* NNTimelineView::clickedItemView() const
{
    return dynamic_cast<NNReusableTimelineItemView*>(m_clickedItemView.get());
}

void NNTimelineView::setCursorShape(Qt::CursorShape shape)
{
    m_cursor = shape;
    if (QWidget* viewport = contentViewport())
        viewport->setCursor(shape);
}

void NNTimelineView::setAcceptMouseEvents(bool on)
{
    // Stored before the gesture is ended, so endRunningGesture has to switch acceptance back on
    // for its closing mouse-up and then restore the value set here.
    m_acceptMouseEvents = on;
    // A gesture cut off here would never see its mouse-up: its group and session would stay.
    if (!on)
        endRunningGesture();
}

// Shared ending of the steps that move or stretch items. The content size is marked stale and the
// track holder resized before the track views are updated, and scrolling to the pointer comes
// last.
void NNTimelineView::refreshAfterStep(const QPointF& point)
{
    m_needsUpdateContentSize = true;
    updateSizeOfTrackHolderView();
    updateTrackViews();
    autoscrollToPoint(point);
}

// ---- Decisions ---------------------------------------------------------------------------

bool NNTimelineView::shouldStartMultipleSelectionSession(const NNTimelineMouseEvent&)
{
    return m_multipleSelectionEnabled && commandAlone(currentKeyboardModifiers());
}

bool NNTimelineView::shouldStartMultipleItemsExansionByFirstItemSession(const NNTimelineMouseEvent&)
{
    // m_canExpandByFirst is set while hovering, in mouseMoved, so the press relies on where the
    // pointer last rested and makes no edge test of its own.
    return multipleItemsSelected() && m_canExpandByFirst;
}

bool NNTimelineView::shouldStartMultipleItemsExansionByLastItemSession(const NNTimelineMouseEvent&)
{
    return multipleItemsSelected() && m_canExpandByLast;
}

bool NNTimelineView::shouldStartMultipleItemShiftSession(const NNTimelineMouseEvent&)
{
    // Alt is kept out because it selects the immediate shift, which mouseDown tries later.
    return multipleItemsSelected() && !(currentKeyboardModifiers() & Qt::AltModifier);
}

bool NNTimelineView::shouldStartShiftItemsAfterSession(const NNTimelineMouseEvent&)
{
    const Qt::KeyboardModifiers m = currentKeyboardModifiers();
    // Alt and Meta are not excluded: startShiftItemsAfterSession reads them to widen the set of
    // items or to make them jump.
    return m_clickedTrackView && (m & Qt::ControlModifier) && (m & Qt::ShiftModifier);
}

bool NNTimelineView::shouldStartImmediatedShiftSelectedItemsSession(const NNTimelineMouseEvent&)
{
    return selectedItemExists() && (currentKeyboardModifiers() & Qt::AltModifier);
}

// Besides returning the limit, this sorts m_cachedShiftingItems by start time.
// performMultipleItemShiftSessionAt relies on that order when it takes the front item as the
// earliest. With no items, or no limit on the first one, the result is the lowest double, which
// holds nothing back.
double NNTimelineView::shiftMinLimitTimeFromCachedSelection()
{
    std::stable_sort(m_cachedShiftingItems.begin(), m_cachedShiftingItems.end(),
                     [](const auto& a, const auto& b) { return a->startTime() < b->startTime(); });
    if (m_cachedShiftingItems.empty())
        return std::numeric_limits<double>::lowest();
    return m_cachedShiftingItems.front()->minShiftLimit().value_or(std::numeric_limits<double>::lowest());
}

// ---- Session starts ------------------------------------------------------------------------

bool NNTimelineView::startMultipleSelectionSession(NNReusableTimelineItemView* view, const QPointF& point)
{
    m_selectionSessionBegan = true;
    m_selectionAtBandStart = m_selection;
    if (m_content) {
        // The HUD is built once and reused; endGestureState takes it out of the content again, so
        // each session adds it anew.
        if (!m_hud) {
            m_hud = std::make_shared<NNTimelineHUDView>(m_content->bounds());
            m_hud->setResizing(TimelineNode::WidthFollowsParent | TimelineNode::HeightFollowsParent);
        }
        m_hud->setSelectedArea(QRectF(point, QSizeF(0, 0)));
        m_hud->setNeedsToDrawSelectedArea(true);
        m_hud->setFrame(m_content->bounds());
        m_content->addChild(m_hud);
        if (m_indicator && m_indicator->parent() == m_content.get())
            m_content->addChild(m_indicator);
    }
    m_lastClickedPoint = m_initialClickedPoint;
    if (view) {
        const QString id = view->uniqueIdentifier();
        // The pressed item is toggled. The delegate is asked only when an item is to be added, so
        // removing one always works.
        if (view->isSelected()) {
            view->setSelected(false);
            m_selection.remove(id);
            if (view->answersStatus())
                view->setStatus(0);
        } else if (delegateAcceptsKey(id)) {
            view->setSelected(true);
            m_selection.insert(id);
        }
    }
    // Taken again after the toggle, because the band steps compare against the selection with the
    // pressed item already turned over.
    m_selectionAtBandStart = m_selection;
    updateFirstLastSelectedItemUniqueKeys();
    return true;
}

// Needs m_startRatios to match m_sortedMultipleItems one to one, as the drag step indexes both
// together. Returning false lets mouseDown go on to the next kind of session.
bool NNTimelineView::startExpansionSession(bool byFirst, const NNTimelineMouseEvent& event)
{
    const bool wanted = byFirst ? shouldStartMultipleItemsExansionByFirstItemSession(event)
                                : shouldStartMultipleItemsExansionByLastItemSession(event);
    const double span = m_selectionEnd - m_selectionStart;
    // Nothing to stretch: a zero span, or only zero-length items.
    const bool possible = wanted && span > 0 && std::isfinite(m_minimumSpan) && !m_startRatios.empty() &&
                          m_startRatios.size() == m_sortedMultipleItems.size();
    if (possible)
        m_minimumSpan = std::min(m_minimumSpan, span);
    (byFirst ? m_expandingByFirst : m_expandingByLast) = possible;
    return possible;
}

// Only a press on a selected item drags the group. Elsewhere this returns false, and mouseDown can
// still try the shift-after session or end as a plain click.
bool NNTimelineView::startMultipleItemShiftSession(NNReusableTimelineItemView* view)
{
    if (!view || !m_selection.contains(view->uniqueIdentifier()))
        return false;
    m_shiftSessionBegan = true;
    m_cachedShiftingItems = collectTimelineItemsWithUniqueKeys(m_selection);
    m_shiftMinLimit = shiftMinLimitTimeFromCachedSelection();
    return true;
}

bool NNTimelineView::startShiftItemsAfterSession(const QPointF& point, const NNTimelineMouseEvent& event)
{
    const auto* track = dynamic_cast<const NNReusableTimelineTrackView*>(m_clickedTrackView.get());
    const double t = convertPointToTime(point.x());
    // With Alt the items from time t onward are collected on all tracks, otherwise only on the
    // clicked track. If the clicked node is not a track view, the list is empty and the session is
    // refused.
    if (event.modifiers & Qt::AltModifier)
        m_cachedShiftingItems = collectTimelineItemsOfAllTracksFromTime(t);
    else
        m_cachedShiftingItems = track ? collectTimelineItemsFromTime(t, track->trackNumber()) : NNTimelineItemList{};
    m_shiftMinLimit = shiftMinLimitTimeFromCachedSelection();
    if (m_cachedShiftingItems.empty())
        return false;
    m_shiftSessionBegan = true;
    // Meta makes the items jump at the press, so that the earliest one starts at the clicked time.
    // With items at 8 and 10 and a click at 5 the offset is -3, and they land at 5 and 7 with
    // their spacing kept.
    if (event.modifiers & Qt::MetaModifier) {
        shiftItems(m_cachedShiftingItems, t - earliestStart(m_cachedShiftingItems));
        refreshAfterStep(point);
    }
    return true;
}

// The whole move happens at the press. m_shiftSessionBegan stays false, so later drags do not run
// the group shift step.
bool NNTimelineView::startImmediatedShiftSelectedItemsSession(const QPointF& point)
{
    const double t = convertPointToTime(point.x());
    m_cachedShiftingItems = collectTimelineItemsWithUniqueKeys(m_selection);
    m_shiftMinLimit = shiftMinLimitTimeFromCachedSelection();
    shiftItems(m_cachedShiftingItems, t - earliestStart(m_cachedShiftingItems));
    refreshAfterStep(point);
    return true;
}

// ---- Mouse-down --------------------------------------------------------------------------

NNReusableTimelineItemView* NNTimelineView::handleMouseClickAt(const QPointF& point, NNReusableTimelineItemView* view)
{
    if (!view || !delegateAcceptsKey(view->uniqueIdentifier()))
        return nullptr;
    if (selectedItemExists())
        resetAllPreviousSelections();
    TimelineNode* node = nodeOf(view);
    const double x = toNode(node, point).x();
    const double w = node ? node->frame().width() : 0;
    int status = 3;
    Qt::CursorShape cursor = Qt::ClosedHandCursor;
    // The right edge is tested first and wins where both zones overlap. With a zone of 10, an item
    // 100 wide gives status 2 from 90 to 100, 1 from 0 to 10 and 3 between; an item 8 wide gives 2
    // throughout. mouseMoved tests in the same order, so hover and press agree.
    if (x >= w - m_selectableAreaWidth && x <= w) {
        status = 2;
        cursor = Qt::SizeHorCursor;
    } else if (x >= 0 && x <= m_selectableAreaWidth) {
        status = 1;
        cursor = Qt::SizeHorCursor;
    }
    if (view->answersStatus())
        view->setStatus(status);
    setCursorShape(cursor);
    view->setSelected(true);
    m_selection.insert(view->uniqueIdentifier());
    return view;
}

void NNTimelineView::mouseDown(const NNTimelineMouseEvent& event)
{
    if (!m_acceptMouseEvents)
        return;
    // A gesture whose mouse-up never came must not lend its group or items to this one.
    if (m_gestureRunning)
        endRunningGesture();
    m_shiftingAfterTime = false;
    const QPointF p = event.locationInDocument;
    // Without an answer from the delegate, m_resizingTrack keeps its value. While it is set, the
    // plain click below neither selects items nor moves the time indicator.
    if (m_delegate)
        if (const auto resizing = m_delegate->shouldStartResizingTrackAbove(*this, trackViewAtPointInContentView(p)))
            m_resizingTrack = *resizing;
    if (!m_resizingTrack)
        updateCurrentTimeDisplayView(p);
    m_initialClickedPoint = m_lastClickedPoint = p;
    // Snap memory belongs to one gesture; a value left from the last one would make the first
    // unsnapped step pull the item from the wrong place.
    m_snappedStartTime.reset();
    m_snappedDuration.reset();
    TimelineNode* track = trackViewAtPointInContentView(p);
    m_clickedTrackView = track ? track->shared_from_this() : nullptr;
    NNReusableTimelineItemView* v = itemViewAtPointInContentView(p, track);
    m_selecting = true;
    m_gestureRunning = true;

    // Opened before the sessions start: the immediate shifts write at the mouse-down, and they
    // belong to the gesture's step. Left empty by a plain click, it makes no step.
    if (m_undoManager)
        m_undoManager->beginUndoGrouping();
    // The order below settles which session wins when several apply. Each test is joined with its
    // start, so a session that is wanted but cannot start falls through to the next. Control+Shift
    // on a selected item of several drags the selection, while on an unselected one it shifts the
    // items after the pointer.
    bool started = false;
    if (shouldStartMultipleSelectionSession(event) && startMultipleSelectionSession(v, p)) {
        started = true;
        selectionDidChange();
    } else if ((shouldStartMultipleItemsExansionByFirstItemSession(event) && startExpansionSession(true, event)) ||
               (shouldStartMultipleItemsExansionByLastItemSession(event) && startExpansionSession(false, event)) ||
               (shouldStartMultipleItemShiftSession(event) && startMultipleItemShiftSession(v))) {
        started = true;
        selectionDidChange();
    } else if (shouldStartShiftItemsAfterSession(event) && startShiftItemsAfterSession(p, event)) {
        started = true;
        selectionDidChange();
        m_shiftingAfterTime = true;
        if (auto* t = dynamic_cast<NNReusableTimelineTrackView*>(m_clickedTrackView.get())) {
            t->startShiftItemsSessionAfterTimeAtPoint(m_initialClickedPoint);
            t->startShiftItemsSessionAfter(convertPointToTime(m_initialClickedPoint.x()));
        }
        if (m_delegate)
            m_delegate->startShiftingMultipleItemsAfterTime(*this, convertPointToTime(p.x()), p,
                                                            m_clickedTrackView.get());
    } else if (shouldStartImmediatedShiftSelectedItemsSession(event) && startImmediatedShiftSelectedItemsSession(p)) {
        started = true;
        selectionDidChange();
    }
    if (started) {
        if (m_delegate)
            m_delegate->mouseDown(*this, event, p);
        // Marks the undo group as still open: the first drag will not open another, and the
        // mouse-up will close this one.
        m_dragEditing = true;
        return;
    }
    // No session started, so the group is closed at once. If the press turns into an item drag,
    // mouseDragged opens a new one.
    if (m_undoManager)
        m_undoManager->endUndoGrouping();
    if (!m_resizingTrack) {
        // When deselection is not allowed, a single selected item survives a click on empty track.
        // A click on an accepted item still replaces it, inside handleMouseClickAt.
        if (m_deselectionAllowed || multipleItemsSelected())
            resetAllPreviousSelections();
        NNReusableTimelineItemView* clicked = handleMouseClickAt(p, v);
        m_clickedItemView = sharedNodeOf(clicked);
        if (!clicked) {
            moveCurrentTimeIndicatorFrameWithPosition(p.x());
            updateCurrentTimeFromIndicatorIfRequired();
            setCursorShape(Qt::CrossCursor);
        }
        // Tests v and not clicked: a view whose key was refused still receives the press.
        if (v)
            v->mouseDownAt(toNode(nodeOf(v), p), event, *this);
        selectionDidChange();
    }
    bool handled = false;
    if (auto* t = dynamic_cast<NNReusableTimelineTrackView*>(m_clickedTrackView.get()))
        handled = t->mouseDownAt(m_clickedTrackView->mapFromRoot(p), convertPointToTime(p.x()), event).value_or(false);
    // The delegate hears of a plain press only if the track view did not claim it.
    if (!handled && m_delegate)
        m_delegate->mouseDown(*this, event, p);
}

// ---- Drag steps --------------------------------------------------------------------------

bool NNTimelineView::performMultipleSelectionSessionAt(const QPointF& point)
{
    unselectAllWithoutCheckChange();
    const QRectF band(
        QPointF(std::min(m_initialClickedPoint.x(), point.x()), std::min(m_initialClickedPoint.y(), point.y())),
        QSizeF(std::fabs(point.x() - m_initialClickedPoint.x()), std::fabs(point.y() - m_initialClickedPoint.y())));
    NNKeySet hit;
    for (NNReusableTimelineItemView* view : selectedVisibleItemViewsInRect(band))
        if (const NNTimelineItemPtr item = view->representingObject())
            hit.insert(item->uniqueKey());
    const NNKeySet& before = m_selectionAtBandStart;
    // Items under the band turn over the state they had when the band started.
    m_selection = (hit | before) - (hit & before);
    // Symmetric difference: with A and B selected before and B and C under the band, the union is
    // A, B, C, the overlap is B, and the result is A and C.
    selectItemViewsWithUniqueIdentifierSet(m_selection);
    // The band is in document coordinates and has to be mapped to those of the HUD.
    if (m_hud)
        m_hud->setSelectedArea(m_hud->mapRectFromRoot(band));
    m_lastClickedPoint = m_initialClickedPoint;
    autoscrollToPoint(point);
    updateFirstLastSelectedItemUniqueKeys();
    if (m_selection != before)
        selectionDidChange();
    return true;
}

bool NNTimelineView::performMultipleItemShiftSessionAt(const QPointF& point, const QSizeF& movement)
{
    double offset = convertPointLengthToDuration(movement.width());
    if (!m_cachedShiftingItems.empty()) {
        const double first = m_cachedShiftingItems.front()->startTime();
        // The limit applies to the earliest item, and the whole group takes the shortened offset
        // so its spacing holds. With a limit of 2, a first start of 3 and an offset of -4, the
        // offset becomes -1 and the first item stops at 2.
        if (m_shiftMinLimit > first + offset)
            offset = m_shiftMinLimit - first;
    }
    shiftItems(m_cachedShiftingItems, offset);
    refreshAfterStep(point);
    setCursorShape(Qt::ClosedHandCursor);
    if (m_shiftingAfterTime && m_clickedTrackView) {
        const double t = convertPointToTime(point.x());
        if (auto* track = dynamic_cast<NNReusableTimelineTrackView*>(m_clickedTrackView.get())) {
            track->shiftingItemsToTimeAtPoint(point);
            track->shiftingItemsTo(t);
        }
        if (m_delegate)
            m_delegate->shiftingToTime(*this, t, point, m_clickedTrackView.get());
    }
    return true;
}

// Ratios place each item within the span, so the group scales as one. Dragging the first edge by 2
// on a selection from 10 to 20 gives span 8 and start 12; an item with start ratio 0.5 and
// duration ratio 0.2 then starts at 16 and lasts 1.6.
bool NNTimelineView::performMultipleItemsExpansionSessionAt(const QSizeF& movement)
{
    const double s = m_selectionStart;
    const double e = m_selectionEnd;
    if (!(e - s > 0) || m_startRatios.size() != m_sortedMultipleItems.size())
        return false;
    const double c = convertPointLengthToDuration(movement.width());
    double span = 0;
    double start = s;
    if (m_expandingByFirst) {
        // The end stays fixed and the start is derived from the limited span, so at the minimum
        // the start edge stops instead of passing the end.
        span = std::max(e - (s + c), m_minimumSpan);
        start = e - span;
    } else {
        span = std::max(e + c - s, m_minimumSpan);
    }
    if (!std::isfinite(span) || !std::isfinite(start))
        return false;
    for (std::size_t i = 0; i < m_sortedMultipleItems.size(); ++i) {
        const double itemStart = m_startRatios[i] * span + start;
        const double itemDuration = m_durationRatios[i] * span;
        if (!std::isfinite(itemStart) || !std::isfinite(itemDuration))
            continue;
        m_sortedMultipleItems[i]->setStartTime(itemStart);
        m_sortedMultipleItems[i]->setDurationTime(itemDuration);
    }
    // Movement is counted from the previous event, so the new bounds must be stored for the next
    // step to build on. The ratios stay as they are.
    m_selectionStart = start;
    m_selectionEnd = start + span;
    refreshAfterStep(m_lastClickedPoint);
    return true;
}

bool NNTimelineView::performSingleItemDragSessionAt(const QPointF& point, const QSizeF& movement,
                                                    const NNTimelineMouseEvent& event)
{
    NNReusableTimelineItemView* view = clickedItemView();
    TimelineNode* node = nodeOf(view);
    if (!view || !node)
        return false;
    // The view applies the drag itself first. If it declines, false is returned and mouseDragged
    // goes on to move the time indicator.
    if (!view->mouseDraggedTo(toNode(node, point), movement, event, *this).value_or(false))
        return false;
    if (m_delegate && m_delegate->shouldAssistLayoutItem(*this, view, event).value_or(false)) {
        const double t = convertPointToTime(point.x() + movement.width());
        std::optional<double> duration;
        if (view->canProvideLayoutAssistForDuration()) {
            const double left = convertPointToTime(node->mapRectToRoot(node->bounds()).left());
            // The proposed duration runs from the item's left edge to t: with the edge at 4 and t
            // at 6.5 the delegate is offered 2.5.
            duration = m_delegate->suggestedDurationForItem(*this, view, t - left, event);
        }
        bool wrote = false;
        const NNTimelineItemPtr item = view->representingObject();
        if (view->canProvideLayoutAssistForOffset()) {
            if (const auto start = m_delegate->suggestedOffsetForItem(*this, view, t, event)) {
                // Only the first snapped value is kept; it stays until a step without a suggestion
                // releases it.
                if (!m_snappedStartTime)
                    m_snappedStartTime = *start;
                if (item)
                    item->setStartTime(*start);
                wrote = true;
            }
        }
        if (duration) {
            if (!m_snappedDuration)
                m_snappedDuration = *duration;
            if (item)
                item->setDurationTime(*duration);
            wrote = true;
        }
        if (wrote) {
            view->syncFrameWithSpokenLineInTimelineView(*this);
            view->updateCurrentWordTimeCodeIndicatorView();
        } else {
            // Released: the edge comes back from the snapped place to the pointer.
            const QPointF local = toNode(node, point);
            // The replayed movement is the distance from the snapped place to the pointer: snapped
            // at x 200 with the pointer at 212, the view is dragged by 12.
            if (m_snappedStartTime)
                view->mouseDraggedTo(local, QSizeF(point.x() - convertTimeToPoint(*m_snappedStartTime), 0), event,
                                     *this);
            // For a duration the snapped place is the item's end, its start time plus the snapped
            // length.
            if (m_snappedDuration)
                view->mouseDraggedTo(local,
                                     QSizeF(point.x() - convertTimeToPoint(view->startTime() + *m_snappedDuration), 0),
                                     event, *this);
            m_snappedStartTime.reset();
            m_snappedDuration.reset();
        }
    }
    const NNTimelineItemPtr item = view->representingObject();
    const QVariantMap info{{QStringLiteral("changing_item"), QVariant::fromValue(item)}};
    // The two notifications bracket updateTimeFromTimelineView, so observers can act before and
    // after that change. Without an item neither is posted, though the view is still updated.
    if (item)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewWillChangeItemDataNotification),
                                                 this, info);
    view->updateTimeFromTimelineView(*this);
    if (item)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewDidChangeItemDataNotification),
                                                 this, info);
    refreshAfterStep(point);
    return true;
}

void NNTimelineView::performCurrentTimeIndicatorMoveSessionAt(const QPointF& point)
{
    moveCurrentTimeIndicatorFrameWithPosition(point.x());
    updateCurrentTimeFromIndicatorIfRequired();
    setCursorShape(Qt::CrossCursor);
    autoscrollToPoint(point);
}

void NNTimelineView::mouseDragged(const NNTimelineMouseEvent& event)
{
    if (!m_acceptMouseEvents || !m_gestureRunning)
        return;
    // The group for a single item opens at the first drag, not at the press, so a mere click
    // leaves none open. Sessions arrive with m_dragEditing already set.
    if (!m_dragEditing && clickedItemView()) {
        m_dragEditing = true;
        if (m_undoManager)
            m_undoManager->beginUndoGrouping();
    }
    const QPointF p = event.locationInDocument;
    updateCurrentTimeDisplayView(p);
    // Movement is measured from the previous event. m_lastClickedPoint must move on before the
    // steps run, as the expansion step also scrolls to it.
    const QSizeF movement(p.x() - m_lastClickedPoint.x(), p.y() - m_lastClickedPoint.y());
    m_lastClickedPoint = p;
    if (m_delegate)
        m_delegate->mouseDragged(*this, event, p, movement);
    // At most one step handles the event. One that returns false passes it on, and if none takes
    // it the drag moves the time indicator, unless a track is being resized.
    bool handled = false;
    if (m_selectionSessionBegan)
        handled = performMultipleSelectionSessionAt(p);
    if (!handled && (m_expandingByFirst || m_expandingByLast))
        handled = performMultipleItemsExpansionSessionAt(movement);
    if (!handled && m_shiftSessionBegan)
        handled = performMultipleItemShiftSessionAt(p, movement);
    if (!handled && clickedItemView())
        handled = performSingleItemDragSessionAt(p, movement, event);
    if (handled) {
        if (m_delegate)
            m_delegate->mouseDraggedWithSelectedItems(*this, m_selection, event);
        return;
    }
    if (m_resizingTrack)
        return;
    performCurrentTimeIndicatorMoveSessionAt(p);
    if (m_delegate)
        m_delegate->mouseDraggedWithSelectedItems(*this, NNKeySet{}, event);
}

// ---- Mouse-up and the end of a gesture -----------------------------------------------------

void NNTimelineView::mouseUp(const NNTimelineMouseEvent& event)
{
    if (!m_acceptMouseEvents || !m_gestureRunning)
        return;
    const QPointF p = event.locationInDocument;
    updateCurrentTimeDisplayView(p);
    if (!m_maintainLastSelection)
        resetAllPreviousSelections();
    if (NNReusableTimelineItemView* clicked = clickedItemView()) {
        if (clicked->answersStatus()) {
            if (clicked->status() == 3)
                setCursorShape(Qt::OpenHandCursor);
            clicked->setStatus(0);
        }
        clicked->mouseUpAt(toNode(nodeOf(clicked), p), event, *this);
    }
    if (multipleItemsSelected())
        if (NNReusableTimelineItemView* under = itemViewAtPointInContentView(p))
            under->mouseUpAt(toNode(nodeOf(under), p), event, *this);
    // Must run before endGestureState, which clears m_shiftingAfterTime; otherwise the track and
    // the delegate would not hear that the shift ended.
    if (m_shiftingAfterTime && m_clickedTrackView) {
        const double t = convertPointToTime(p.x());
        if (auto* track = dynamic_cast<NNReusableTimelineTrackView*>(m_clickedTrackView.get())) {
            track->endShiftItemsSessionAtTimeAtPoint(p);
            track->endShiftItemsSessionAt(t);
        }
        if (m_delegate)
            m_delegate->endShiftingToTime(*this, t, p, m_clickedTrackView.get());
    }
    endGestureState();
    if (m_delegate)
        m_delegate->mouseUp(*this, event, p);
    // Closed after the views and the delegate have had their mouse-up, so edits they make there
    // fall into the same undo step as the drag.
    if (m_dragEditing) {
        m_dragEditing = false;
        if (m_undoManager)
            m_undoManager->endUndoGrouping();
    }
    m_selecting = false;
    m_gestureRunning = false;
}

void NNTimelineView::endGestureState()
{
    if (m_hud)
        m_hud->setNeedsToDrawSelectedArea(false);
    m_selectionSessionBegan = false;
    m_shiftSessionBegan = false;
    m_shiftingAfterTime = false;
    m_expandingByFirst = false;
    m_expandingByLast = false;
    m_cachedShiftingItems.clear();
    // The lowest double means no limit, so the next session does not inherit this one.
    m_shiftMinLimit = std::numeric_limits<double>::lowest();
    updateFirstLastSelectedItemUniqueKeys();
    if (m_hud)
        m_hud->removeFromParent();
    update();
}

void NNTimelineView::endRunningGesture()
{
    if (!m_gestureRunning && !m_dragEditing)
        return;
    // Ends as a mouse-up at the last place the pointer was seen.
    const bool accept = m_acceptMouseEvents;
    // Both flags are forced on because mouseUp returns early without them. That call clears
    // m_gestureRunning itself; acceptance is put back afterwards.
    m_acceptMouseEvents = true;
    m_gestureRunning = true;
    mouseUp(NNTimelineMouseEvent{m_lastClickedPoint, Qt::NoModifier});
    m_acceptMouseEvents = accept;
}

// ---- Hover, enter and leave ----------------------------------------------------------------

void NNTimelineView::mouseEntered()
{
    if (!m_resizingTrack)
        setCursorShape(Qt::CrossCursor);
    m_mouseInside = true;
}

void NNTimelineView::mouseExited()
{
    if (!m_resizingTrack)
        setCursorShape(Qt::ArrowCursor);
    hideCurrentTimeDisplayView();
    m_mouseInside = false;
}

void NNTimelineView::mouseMoved(const NNTimelineMouseEvent& event)
{
    if (!m_mouseInside)
        return;
    const QPointF p = event.locationInDocument;
    updateCurrentTimeDisplayView(p);
    bool handled = m_delegate ? m_delegate->mouseEntered(*this, event, p).value_or(false) : false;
    // Holds the old view alive while the member is replaced, since it may still need its exit
    // handling below.
    const TimelineNodePtr previous = m_lastMouseOverItemView;
    NNReusableTimelineItemView* view = itemViewAtPointInContentView(p);
    m_lastMouseOverItemView = sharedNodeOf(view);
    if (view && m_delegate)
        handled = m_delegate->mouseOverOn(*this, view, event, p).value_or(false) || handled;
    if (previous && previous != m_lastMouseOverItemView) {
        auto* left = dynamic_cast<NNReusableTimelineItemView*>(previous.get());
        bool exitHandled = false;
        if (m_delegate) {
            m_delegate->mouseExited(*this, event, p);
            exitHandled = m_delegate->mouseExitedFrom(*this, left, event);
        }
        if (!exitHandled && left && left->answersStatus())
            left->setStatus(0);
    }
    // The delegate has taken over the look, so statuses and cursor stay untouched. Off any item
    // the expansion flags still have to go, or the next press could stretch the selection from
    // empty track.
    if (handled) {
        if (!view)
            m_canExpandByFirst = m_canExpandByLast = false;
        return;
    }
    const bool inMultiple = view && multipleItemsSelected() && m_selection.contains(view->uniqueIdentifier());
    const auto multipleStatus = [this](const QString& id) {
        // In a multiple selection 11 marks the first item, 12 the last and 13 those between. The
        // last is tested first and wins if both keys are equal.
        return id == m_lastSelectedKey ? 12 : id == m_firstSelectedKey ? 11 : 13;
    };
    for (NNReusableTimelineItemView* item : allVisibleItemViews()) {
        if (!item->answersStatus())
            continue;
        const QString id = item->uniqueIdentifier();
        // Over a member of a multiple selection, the visible selected items show their group
        // status and the others are reset to 0. Anywhere else, only the selected ones are reset.
        if (inMultiple)
            item->setStatus(m_selection.contains(id) ? multipleStatus(id) : 0);
        else if (m_selection.contains(id))
            item->setStatus(0);
    }
    if (view && !delegateAcceptsKey(view->uniqueIdentifier())) {
        m_lastMouseOverItemView.reset();
        view = nullptr;
    }
    // Cleared on each move that gets this far and set again only on the outer edges of the
    // selection, so the press sees the latest hover result.
    m_canExpandByFirst = m_canExpandByLast = false;
    if (!view) {
        setCursorShape(Qt::CrossCursor);
        return;
    }
    TimelineNode* node = nodeOf(view);
    const QPointF local = toNode(node, p);
    const double w = node ? node->frame().width() : 0;
    const NNTimelineItemPtr item = view->representingObject();
    const QString key = item ? item->uniqueKey() : QString();
    int status = 6;
    Qt::CursorShape cursor = Qt::OpenHandCursor;
    if (local.x() >= w - m_selectableAreaWidth && local.x() <= w) {
        if (!key.isEmpty() && key == m_lastSelectedKey) {
            m_canExpandByLast = true;
            status = 9;
            cursor = Qt::SizeHorCursor;
        } else {
            status = 5;
            // Inside a multiple selection an inner edge cannot be resized, so it shows the hand;
            // only the outer edges of the first and last item offer the resize cursor.
            cursor = inMultiple ? Qt::OpenHandCursor : Qt::SizeHorCursor;
        }
    } else if (local.x() >= 0 && local.x() <= m_selectableAreaWidth) {
        if (!key.isEmpty() && key == m_firstSelectedKey) {
            m_canExpandByFirst = true;
            status = 7;
            cursor = Qt::SizeHorCursor;
        } else {
            status = 4;
            cursor = inMultiple ? Qt::OpenHandCursor : Qt::SizeHorCursor;
        }
    } else if (inMultiple) {
        status = multipleStatus(view->uniqueIdentifier());
    }
    if (view->answersStatus())
        view->setStatus(status);
    setCursorShape(cursor);
    view->mouseMovedAt(local, event, *this);
}

// ---- Pinch, menu and drops -------------------------------------------------------------------

void NNTimelineView::magnify(double magnification)
{
    // The change is relative: 100 points per second with a magnification of 0.2 gives 120, and a
    // maximum of 110 brings that to 110. The maximum is applied last and wins if the limits cross.
    double zoom = m_oneSecondInPoints * (1 + magnification);
    if (m_minimumOneSecondInPoints)
        zoom = std::max(zoom, double(float(*m_minimumOneSecondInPoints)));
    if (m_maximumOneSecondInPoints)
        zoom = std::min(zoom, double(float(*m_maximumOneSecondInPoints)));
    // A magnification of -1 or less gives zero or a negative zoom when no minimum is set; such a
    // value is dropped and the old zoom stays.
    if (zoom > 0 && std::isfinite(zoom))
        setOneSecondInPoints(zoom);
}

void NNTimelineView::contextMenuAt(const NNTimelineMouseEvent& event, const QPoint& globalPosition)
{
    const QPointF p = event.locationInDocument;
    // The delegate is called before the menu is checked, so entries it adds here still count. An
    // empty menu is not shown.
    if (m_delegate)
        m_delegate->willShowContextualMenuAt(*this, convertPointToTime(p.x()), p, trackViewAtPointInContentView(p));
    if (!m_menu->isEmpty())
        m_menu->exec(globalPosition);
}

Qt::DropAction NNTimelineView::draggingUpdated(const QMimeData& mime, const QPointF& location)
{
    const qint64 track = trackIndexAtPoint(location);
    // No data source, no answer and IgnoreAction all end the same way: the highlight goes and the
    // drop is refused.
    const auto action = m_dataSource ? m_dataSource->validateDrop(*this, mime, track) : std::nullopt;
    if (action && *action != Qt::IgnoreAction) {
        highlightTrackAtIndex(track);
        return *action;
    }
    removeHighlight();
    return Qt::IgnoreAction;
}

bool NNTimelineView::performDragOperation(const QMimeData& mime, const QPointF& location)
{
    const qint64 track = trackIndexAtPoint(location);
    const bool taken = m_dataSource ? m_dataSource->performDragOperation(*this, mime, track).value_or(false) : false;
    // The highlight is removed whether or not the drop was taken.
    removeHighlight();
    return taken;
}

} // namespace zn
