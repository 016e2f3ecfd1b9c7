/*
 * Places time as horizontal distance: one zoom in points per second, one start offset and one
 * scroll origin position the content and both rulers, which keeps them in step. The owner builds
 * the widgets first, then sets ruler heights and background views. Changes of scroll, zoom or
 * visible size lead to a measuring pass, which does its work only when flagged, and to an update
 * of the track views. A separate converter at the end maps zooms to slider positions.
 */
#pragma once

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "TimeLineEditor/NNDefaultTimelineViews.h"
#include "TimeLineEditor/TimelineInterfaces.h"

#include <QWidget>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace zn {

class UndoManager;
class NNScrollView;
class NNSynchroScrollView;

// Posted by setOneSecondInPoints() with the view as sender and the new zoom under "one_second",
// after the reload and the scroll.
inline constexpr const char* kNNTimelineViewOneSecondInPointsDidChangeNotification =
    "NNTimelineViewOneSecondInPointsDidChangeNotification";
// Posted at the end of a measuring pass with "startOffset" and "endOffset" in seconds and the zoom
// under "oneSecondInPoint". It can come without any change of offset, so an observer should
// compare the values if that matters.
inline constexpr const char* kNNTimelineViewOffsetDidChangeNotification = "NNTimelineViewOffsetDidChangeNotification";
inline constexpr const char* kNNTimelineViewCurrentTimeDidChangeNotification =
    "NNTimelineViewCurrentTimeDidChangeNotification";
inline constexpr const char* kNNTimelineViewWillStartPlayingNotification = "NNTimelineViewWillStartPlayingNotification";
inline constexpr const char* kNNTimelineViewDidStopPlayingNotification = "NNTimelineViewDidStopPlayingNotification";
inline constexpr const char* kNNTimelineViewSelectionDidChangeNotification =
    "NNTimelineViewSelectionDidChangeNotification";
inline constexpr const char* kNNTimelineViewWillChangeItemDataNotification =
    "NNTimelineViewWillChangeItemDataNotification";
inline constexpr const char* kNNTimelineViewDidChangeItemDataNotification =
    "NNTimelineViewDidChangeItemDataNotification";

// A multi-track timeline: time runs left to right in seconds, tracks stack top to bottom. It
// holds no data: a data source and a delegate describe tracks and items, and the view shows
// nodes for the visible tracks and items only, reusing them as the user scrolls and zooms. Two
// ruler strips follow the content's horizontal scrolling. Main thread only.
class NNTimelineView : public QWidget, private TimelineNode::Host {
    Q_OBJECT
public:
    // Makes just the context menu and the focus policy; the rulers and the content area are null
    // until buildDefaultViewStructure().
    explicit NNTimelineView(QWidget* parent = nullptr);
    ~NNTimelineView() override;

    // Structure, in the order an owner calls them.
    void buildDefaultViewStructure();
    // Both values are heights: the first of the top ruler, the second of the bottom one. The
    // content area takes the remaining height at once.
    void setTopRulerHeight(double top, double bottom);
    // Null views are skipped; only the given ones are replaced.
    void setContentBackgroundView(const TimelineNodePtr& content, const TimelineNodePtr& topRuler,
                                  const TimelineNodePtr& bottomRuler);
    // The display is shared with the caller. Null takes the present one out of the content.
    void setCurrentTimeDisplayView(const std::shared_ptr<NNDefaultTimelineCurrentTimeDisplayView>& display);
    bool showCurrentTimeDisplayView() const { return m_showCurrentTimeDisplayView; }
    void setShowCurrentTimeDisplayView(bool show);

    // This and the node getters after it return plain pointers to nodes held by shared pointers
    // here, null as long as there is none. A pointer kept by the caller does not keep its node
    // alive once the view lets go of it.
    TimelineNode* contentBackgroundView() const { return m_content.get(); }
    TimelineNode* topRulerBackgroundView() const { return m_topRulerView.get(); }
    TimelineNode* bottomRulerBackgroundView() const { return m_bottomRulerView.get(); }
    NNDefaultTimelineCurrentTimeIndicatorView* currentTimeIndicatorView() const { return m_indicator.get(); }
    NNDefaultTimelineCurrentTimeDisplayView* currentTimeDisplayView() const { return m_display.get(); }
    NNTimelineHUDView* hudView() const { return m_hud.get(); }
    NNTrackHighlightView* highlightView() const { return m_highlight.get(); }
    // Null until buildDefaultViewStructure() has run.
    NNScrollView* contentScrollView() const { return m_scrollView; }
    QWidget* contentViewport() const;
    QWidget* topRulerScrollView() const;
    QWidget* bottomRulerScrollView() const;

    // Collaborators, held weakly.
    NNTimelineViewDataSource* dataSource() const { return m_dataSource; }
    // Stores the pointer and nothing else. The new source's heights and times come in with the
    // next measuring pass, so call setNeedsUpdateContentSize() and then reload.
    void setDataSource(NNTimelineViewDataSource* dataSource) { m_dataSource = dataSource; }
    NNTimelineViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(NNTimelineViewDelegate* delegate) { m_delegate = delegate; }
    UndoManager* undoManager() const { return m_undoManager; }
    void setUndoManager(UndoManager* undoManager);
    // For an owner that reports undo itself: without observers made here, it has to call
    // prepareUndoRedo() before and handleUndoRedo() after an undo or redo, or the progress flag
    // and the reload do not happen.
    void setUndoManagerWithoutNotificationObservers(UndoManager* undoManager) { m_undoManager = undoManager; }
    // Called by setUndoManager() once the manager is stored. A subclass that replaces it takes
    // over setting the progress flag and reloading.
    virtual void configNotificationObserversForUndoRedo();
    // Must be paired with handleUndoRedo(), which clears the flag again; until then
    // isUndoRedoProgress() stays true.
    void prepareUndoRedo() { m_undoRedoInProgress = true; }
    void handleUndoRedo();
    bool isUndoRedoProgress() const { return m_undoRedoInProgress; }

    // Coordinates: x in the content background view, t in seconds.
    double convertPointToTime(double x) const { return x / m_oneSecondInPoints + m_startOffset; }
    // The inverse of convertPointToTime(). With start offset -2 and zoom 100, 3 s lies at x 500,
    // and x 500 gives 3 s again; time 0 is then at x 200, not at the left edge.
    double convertTimeToPoint(double t) const { return (t - m_startOffset) * m_oneSecondInPoints; }
    // Lengths and durations leave the start offset out: 250 points at zoom 100 are 2.5 s wherever
    // they lie. Use the two conversions above for positions.
    double convertPointLengthToDuration(double length) const { return length / m_oneSecondInPoints; }
    double convertDurationToLengthInPoints(double duration) const { return duration * m_oneSecondInPoints; }

    // Zoom and geometry.
    double oneSecondInPoints() const { return m_oneSecondInPoints; }
    // Keeps the play head in its place on screen if it is visible, else the middle of the view,
    // and reloads. points must be above 0, since the conversions divide by it. An unchanged value
    // does nothing.
    void setOneSecondInPoints(double points);
    std::optional<double> minimumOneSecondInPoints() const { return m_minimumOneSecondInPoints; }
    // These limits are for whoever chooses a zoom: setOneSecondInPoints() takes its argument as
    // given and does not look at them.
    void setMinimumOneSecondInPoints(std::optional<double> points) { m_minimumOneSecondInPoints = points; }
    std::optional<double> maximumOneSecondInPoints() const { return m_maximumOneSecondInPoints; }
    void setMaximumOneSecondInPoints(std::optional<double> points) { m_maximumOneSecondInPoints = points; }
    double startOffset() const { return m_startOffset; }
    // Lasts until the next measuring pass, which works the offset out anew. For a lasting offset
    // set the default or minimum start offset instead.
    void setStartOffset(double seconds) { m_startOffset = seconds; }
    double startMargin() const { return m_startMargin; }
    // Free time before the earliest item. It matters when the item's start less the margin falls
    // below 0: an item at 0.5 s with margin 1 gives -0.5, and with a minimum start offset of 0 the
    // content then starts at -1.
    void setStartMargin(double seconds) { m_startMargin = seconds; }
    double endMargin() const { return m_endMargin; }
    // Free time after the last item's end: items ending at 10 s with margin 3 give content up to
    // 13 s. Without items the margin is itself the end time.
    void setEndMargin(double seconds) { m_endMargin = seconds; }
    double minStartOffset() const { return m_minStartOffset; }
    // The start offset used, less the start margin, once something begins before 0. With -4 and
    // margin 0.5, an item at -1 s gives offset -4.5, and so does one at -2 s, so dragging between
    // them does not move the content. An item at -10 s lies further out and gives -10.5.
    void setMinStartOffset(double seconds) { m_minStartOffset = seconds; }
    double defaultStartOffset() const { return m_defaultStartOffset; }
    // The start offset as long as no item, its margin included, reaches before 0.
    void setDefaultStartOffset(double seconds) { m_defaultStartOffset = seconds; }
    double selectableAreaWidth() const { return m_selectableAreaWidth; }
    void setSelectableAreaWidth(double points) { m_selectableAreaWidth = points; }

    // Does nothing unless the heights are flagged as out of date and a data source is set.
    void updateTrackHeightCache();
    // Does nothing unless flagged by setNeedsUpdateContentSize() or one of the view's own changes.
    // A pass also reads the track heights again, clamps the scroll origin and resizes the rulers
    // to the content.
    void updateSizeOfTrackHolderView();
    // Runs on each applied scroll. An override has to call this version or do its work, or the
    // content is not measured and the track views stay as they were.
    virtual void timelineViewDidScroll();
    // True even if just an edge of the indicator's frame reaches into the visible part, and false
    // before the widgets are built.
    bool isCurrentTimeIndicatorVisible() const;
    void saveTimelineStatus();
    // Sets the time first and the scroll position second. Without an earlier save this goes to
    // time 0 and the content's top-left corner.
    void restoreTimelineStatus();
    // The cached heights, as read (single precision).
    const std::vector<float>& trackHeightCache() const { return m_trackHeights; }
    // The sum of the cached heights. The content itself can be taller, as it fills the visible
    // part and makes room for a scroll bar that is always on.
    double totalTrackHeight() const { return m_totalTrackHeight; }
    // Sets a flag and measures nothing; the next applied scroll or measuring pass picks it up.
    void setNeedsUpdateContentSize() { m_needsUpdateContentSize = true; }

    // The visible part of the content, in document coordinates.
    QRectF contentClipBounds() const;
    // An invalid size of -1 by -1 while there is no content, so check it before using it as a
    // length.
    QSizeF documentSize() const;
    // Moves the visible origin (clamped to the content), as the scrollers would.
    void scrollContentTo(const QPointF& origin);
    // Scrolls as little as needed to show rect.
    void scrollRectToVisible(const QRectF& rect);
    // Paints the rulers and the visible content as the widget shows them (the scrollers left
    // out), in the view's coordinates.
    void paintViewInto(QPainter& painter) const;
    // During a drag: scrolls towards a point outside the visible part.
    void autoscrollToPoint(const QPointF& point);

    // Reload and track views.
    void reloadTimelines();
    // setOneSecondInPoints() calls this directly and right afterwards clamps the scroll to the
    // content's size. An override therefore has to have measured the content by the time it
    // returns.
    virtual void performReloadTimelines();
    void reloadTimelineItemWithUniqueKey(const QString& key);
    void updateTrackViews();
    // Both indices start as kNNNotFound, so a value left untouched means that no track was found.
    struct VisibleTracks {
        qint64 top = kNNNotFound;
        qint64 bottom = kNNNotFound;
        double topOriginY = 0;
    };
    VisibleTracks getTopTrackIndex();
    void updateTimelineItemsForTrackView(TimelineNode* trackView, double from, double to);
    // An empty hook for subclasses; an override need not call this version.
    virtual void trackViewStructureDidChange() { }
    void removeAllTrackViews();
    std::vector<TimelineNode*> visibleTrackViews() const;
    TimelineNodePtr dequeTimelineItemViewWithIdentifier(const QString& identifier);
    void enqueTimelineItemViewWithIdentifier(const TimelineNodePtr& view);
    void trimQueue();
    std::size_t reusableViewCount(const QString& identifier) const;
    void updateBackgroundOverlayViews();
    // Overlays that are timeline backgrounds are given each new zoom by setOneSecondInPoints() and
    // repainted.
    const std::vector<TimelineNodePtr>& backgroundOverlayViews() const { return m_overlays; }

    // Hit testing, in content background view coordinates.
    TimelineNode* trackViewAtPointInContentView(const QPointF& point) const;
    NNReusableTimelineItemView* itemViewAtPointInContentView(const QPointF& point, TimelineNode* trackView) const;
    NNReusableTimelineItemView* itemViewAtPointInContentView(const QPointF& point) const;
    qint64 trackIndexAtPoint(const QPointF& point);
    void highlightTrackAtIndex(qint64 track);
    void removeHighlight();
    bool isVisibleItem(const NNTimelineItem& item) const;

    // Play head.
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    QString currentTimeFormatStringInSeconds() const;
    bool isPlaying() const { return m_playing; }
    void setPlaying(bool playing);
    void updateCurrentIndicatorFrameWithNotification(bool notify, bool autoScroll, bool fixedPlayhead = false);
    void updateCurrentIndicatorFrameWithoutNotification();
    void moveCurrentTimeIndicatorFrameOnlyWithPosition(double x);
    void moveCurrentTimeIndicatorFrameWithPosition(double x);
    void updateCurrentTimeFromIndicatorIfRequired();
    void setCurrentPlaySessionPlayheadPosition();
    double playSessionPlayheadOffset() const { return m_playSessionPlayheadOffset; }
    void scrollToShowCurrentTimeIndicatorWithFixPlayheadPosition();
    void scrollToShowCurrentTimeIndicatorWithMargin(double margin);
    void delayedScrollToShowCurrentTimeIndicatorWithMargin(double margin);
    void updateCurrentTimeDisplayView(const QPointF& point);
    void hideCurrentTimeDisplayView();
    void scrollToShowItem(const NNTimelineItem& item, double horizontalMargin, double verticalMargin);
    void scrollToShowTime(double time, double duration, qint64 track, double horizontalMargin, double verticalMargin);
    void reserveScrolling();
    QRectF rectToShowItem() const { return m_rectToShowItem; }
    void scrollToShowTimeWithMargin(double time, double margin);
    bool disableAutoScrollTemporarilyWhenReloading() const { return m_disableAutoScroll; }
    void setDisableAutoScrollTemporarilyWhenReloading(bool disable) { m_disableAutoScroll = disable; }
    // Clears the same flag that setDisableAutoScrollTemporarilyWhenReloading() sets.
    void enableAutoScrollDisabledTemporarily() { m_disableAutoScroll = false; }

    // Selection, by item keys.
    const NNKeySet& selectedItemUniqueIdentifiers() const { return m_selection; }
    void selectionDidChange();
    void resetAllPreviousSelections();
    void unselectAllWithoutCheckChange();
    void unselectAll();
    void reselectItemsWithUniqueKeys(const NNKeySet& keys);
    void addSelectItemsWithUniqueKeys(const NNKeySet& keys);
    void selectItemViewsWithUniqueIdentifierSet(const NNKeySet& keys);
    std::vector<NNReusableTimelineItemView*> selectedVisibleItemViewsInRect(const QRectF& rect) const;
    // Tells whether a clicked track view is held at the moment, whatever m_selection contains;
    // selectedItemExists() looks at the item keys instead.
    bool selectedTrackExists() const { return m_clickedTrackView != nullptr; }
    bool selectedItemExists() const { return !m_selection.isEmpty(); }
    // One selected item does not count: it takes at least two keys.
    bool multipleItemsSelected() const { return m_selection.size() > 1; }
    std::vector<NNReusableTimelineItemView*> allVisibleItemViews() const;
    void updateFirstLastSelectedItemUniqueKeys();
    NNTimelineItemList collectTimelineItemsWithUniqueKeys(const NNKeySet& keys);
    std::optional<NNTimelineItemList> collectTimelineItemsBetweenStartTime(double start, double end, qint64 track);
    NNTimelineItemList collectTimelineItemsFromTime(double time, qint64 track);
    NNTimelineItemList collectTimelineItemsOfAllTracksFromTime(double time);
    NNReusableTimelineItemView* visibleItemViewContainingItemWithUniqueItemKey(const QString& key) const;
    qint64 trackIndexContainingItemWithKey(const QString& key);
    QString firstSelectedItemUniqueKey() const { return m_firstSelectedKey; }
    QString lastSelectedItemUniqueKey() const { return m_lastSelectedKey; }
    const NNTimelineItemList& sortedMultipleItems() const { return m_sortedMultipleItems; }
    const std::vector<double>& multipleItemStartRatios() const { return m_startRatios; }
    const std::vector<double>& multipleItemDurationRatios() const { return m_durationRatios; }
    double selectionStartTime() const { return m_selectionStart; }
    double selectionEndTime() const { return m_selectionEnd; }
    double minimumSelectionSpan() const { return m_minimumSpan; }

    // Flags of selection and mouse handling.
    bool multipleSelectionEnabled() const { return m_multipleSelectionEnabled; }
    void setMultipleSelectionEnabled(bool on) { m_multipleSelectionEnabled = on; }
    bool maintainLastSelection() const { return m_maintainLastSelection; }
    void setMaintainLastSelection(bool on) { m_maintainLastSelection = on; }
    bool isDeselectionAllowed() const { return m_deselectionAllowed; }
    void setDeselectionAllowed(bool on) { m_deselectionAllowed = on; }
    bool acceptMouseEvents() const { return m_acceptMouseEvents; }
    // Switching mouse events off ends a running gesture.
    void setAcceptMouseEvents(bool on);
    bool acceptKeyEvents() const { return m_acceptKeyEvents; }
    // While off, the space key is ignored too and passes to the parent widget.
    void setAcceptKeyEvents(bool on) { m_acceptKeyEvents = on; }
    bool isSelecting() const { return m_selecting; }
    bool dragEditing() const { return m_dragEditing; }
    bool resizingTrack() const { return m_resizingTrack; }
    void setResizingTrack(bool on) { m_resizingTrack = on; }
    NNReusableTimelineItemView* clickedItemView() const;
    TimelineNode* clickedTrackView() const { return m_clickedTrackView.get(); }
    bool canMultipleItemExpansionByFirstItemSessionBegin() const { return m_canExpandByFirst; }
    bool canMultipleItemExpansionByLastItemSessionBegin() const { return m_canExpandByLast; }
    bool multipleItemSelectionSessionBegan() const { return m_selectionSessionBegan; }
    bool multipleItemShiftingSessionBegan() const { return m_shiftSessionBegan; }
    bool shiftingMultipleItemsAfterTime() const { return m_shiftingAfterTime; }
    bool multipleItemExpansionByFirstItemSessionBegan() const { return m_expandingByFirst; }
    bool multipleItemExpansionByLastItemSessionBegan() const { return m_expandingByLast; }
    double shiftMinLimit() const { return m_shiftMinLimit; }
    const NNTimelineItemList& cachedShiftingItems() const { return m_cachedShiftingItems; }
    Qt::CursorShape currentCursorShape() const { return m_cursor; }
    // The menu the contextual-menu hook prepares; the view shows it when it has actions.
    QMenu* contextMenu() const { return m_menu; }

    // Gestures, with points in document coordinates (the widget's events land here).
    void mouseDown(const NNTimelineMouseEvent& event);
    void mouseDragged(const NNTimelineMouseEvent& event);
    void mouseUp(const NNTimelineMouseEvent& event);
    void mouseMoved(const NNTimelineMouseEvent& event);
    void mouseEntered();
    void mouseExited();
    void magnify(double magnification);
    void contextMenuAt(const NNTimelineMouseEvent& event, const QPoint& globalPosition);
    // Ends a running gesture as its mouse-up would, without the mouse-up's own hooks.
    void endRunningGesture();

    // Session decisions and steps; subclasses may replace one.
    virtual bool shouldStartMultipleSelectionSession(const NNTimelineMouseEvent& event);
    virtual bool shouldStartMultipleItemsExansionByFirstItemSession(const NNTimelineMouseEvent& event);
    virtual bool shouldStartMultipleItemsExansionByLastItemSession(const NNTimelineMouseEvent& event);
    virtual bool shouldStartMultipleItemShiftSession(const NNTimelineMouseEvent& event);
    virtual bool shouldStartShiftItemsAfterSession(const NNTimelineMouseEvent& event);
    virtual bool shouldStartImmediatedShiftSelectedItemsSession(const NNTimelineMouseEvent& event);
    double shiftMinLimitTimeFromCachedSelection();

    // The keyboard's present modifiers; tests may replace where they come from.
    Qt::KeyboardModifiers currentKeyboardModifiers() const;
    // An empty function brings back the platform's own keyboard state.
    void setKeyboardModifiersSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }

    // Drop target, with the location in document coordinates.
    Qt::DropAction draggingUpdated(const QMimeData& data, const QPointF& location);
    bool performDragOperation(const QMimeData& data, const QPointF& location);

public slots:
    // Edit > Select All while the view has focus.
    void selectAll();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Gives the scroll area and the ruler strips access to the private scrolling and resizing
    // functions, and to the private Host base that other code cannot convert this view to.
    friend class NNScrollView;
    friend class NNSynchroScrollView;
    // The content node's repaint requests arrive here, with rect in document coordinates; parts
    // outside the view are dropped.
    void nodeNeedsDisplay(const QRectF& rect) override;
    // Has to run after each change of the widget's size or of a ruler height.
    void layoutAreas();
    void contentBoundsDidChange();
    void contentFrameDidChange();
    // The common way to move m_scroll: besides clamping, it brings the scroll bars, rulers and
    // track views along. force runs all of this even if the clamped origin is the present one.
    void applyScroll(const QPointF& origin, bool force = false);
    // Copies m_scroll and the content's size into the scroll bars, not the other way round.
    void syncScrollBars();
    double trackHeightFromDelegate(qint64 track);
    void updatePlayStatuses(double time);
    void scheduleTrim(Clock::Duration delay);
    void endGestureState();
    void setCursorShape(Qt::CursorShape shape);
    NNReusableTimelineItemView* handleMouseClickAt(const QPointF& point, NNReusableTimelineItemView* view);
    bool delegateAcceptsKey(const QString& key);
    void refreshAfterStep(const QPointF& point);
    // Sessions.
    bool startMultipleSelectionSession(NNReusableTimelineItemView* view, const QPointF& point);
    bool performMultipleSelectionSessionAt(const QPointF& point);
    bool startMultipleItemShiftSession(NNReusableTimelineItemView* view);
    bool startShiftItemsAfterSession(const QPointF& point, const NNTimelineMouseEvent& event);
    bool startImmediatedShiftSelectedItemsSession(const QPointF& point);
    bool startExpansionSession(bool byFirst, const NNTimelineMouseEvent& event);
    bool performMultipleItemShiftSessionAt(const QPointF& point, const QSizeF& movement);
    bool performMultipleItemsExpansionSessionAt(const QSizeF& movement);
    bool performSingleItemDragSessionAt(const QPointF& point, const QSizeF& movement,
                                        const NNTimelineMouseEvent& event);
    void performCurrentTimeIndicatorMoveSessionAt(const QPointF& point);

    // Views.
    NNScrollView* m_scrollView = nullptr;
    // Made by buildDefaultViewStructure() as child widgets, so Qt deletes both strips with the
    // view.
    NNSynchroScrollView* m_topRuler = nullptr;
    NNSynchroScrollView* m_bottomRuler = nullptr;
    // Shared with the caller. This view is its host from setContentBackgroundView() until it is
    // replaced or the view is destroyed.
    TimelineNodePtr m_content;
    // The two ruler nodes are as wide as the content after a measuring pass and as high as the
    // ruler heights below.
    TimelineNodePtr m_topRulerView;
    TimelineNodePtr m_bottomRulerView;
    // Made with the first call of setContentBackgroundView() and then kept; each new content gets
    // it as a child.
    std::shared_ptr<NNDefaultTimelineCurrentTimeIndicatorView> m_indicator;
    std::shared_ptr<NNDefaultTimelineCurrentTimeDisplayView> m_display;
    // Covers the whole content: each measuring pass that sets the content's frame gives it the
    // same bounds.
    std::shared_ptr<NNTimelineHUDView> m_hud;
    std::shared_ptr<NNTrackHighlightView> m_highlight;
    QMenu* m_menu = nullptr;
    // In points and possibly fractional; the strip widgets round it to whole pixels while the
    // nodes keep the fraction.
    double m_topRulerHeight = 16;
    double m_bottomRulerHeight = 16;
    // The scroll bars hold a rounded copy, so 100.4 here is 100 there, and reading the position
    // back from them would lose the fraction.
    QPointF m_scroll; // the clip view's bounds origin, in doubles

    // Plain pointers that the view neither owns nor clears, so whoever destroys one of the three
    // must set it to null here first.
    NNTimelineViewDataSource* m_dataSource = nullptr;
    NNTimelineViewDelegate* m_delegate = nullptr;
    UndoManager* m_undoManager = nullptr;
    // The callbacks hold a pointer to this view, so the destructor empties the list before
    // anything else.
    std::vector<ScopedObserver> m_undoObservers;
    bool m_undoRedoInProgress = false;

    // Geometry.
    double m_oneSecondInPoints = 100;
    std::optional<double> m_minimumOneSecondInPoints;
    std::optional<double> m_maximumOneSecondInPoints;
    // The time in seconds at the content's left edge, x 0. Measuring derives it from the default
    // and minimum offsets and the earliest item.
    double m_startOffset = 0;
    double m_defaultStartOffset = 0;
    double m_minStartOffset = 0;
    double m_startMargin = 0;
    double m_endMargin = 3;
    double m_selectableAreaWidth = 6;
    bool m_showCurrentTimeDisplayView = false;
    // Indexed by track, top to bottom, so a track's y is the sum of the entries before it.
    std::vector<float> m_trackHeights;
    double m_totalTrackHeight = 0;
    // Set at the start of each measuring pass and cleared once the heights are read.
    bool m_needsUpdateTrackHeights = true;
    // Starts true so that the first pass measures without being asked.
    bool m_needsUpdateContentSize = true;
    // Written by saveTimelineStatus() together with the scroll point; a second save replaces the
    // first, so saves do not nest.
    double m_savedCurrentTime = 0;
    QPointF m_savedScrollPoint;

    // Track views and reuse.
    std::vector<TimelineNodePtr> m_visibleTrackViews;
    std::map<QString, std::vector<TimelineNodePtr>> m_reusable;
    std::vector<TimelineNodePtr> m_overlays;
    DelayedCall m_reloadCall;
    DelayedCall m_trimCall;
    Clock::TimePoint m_lastEnqueue{};
    // While the track views are updated the queues take every view given back: a view one track
    // lets go of is what the next track needs. Then each queue keeps up to 16 views more than the
    // most of its kind shown at once since the last trim has over those shown now, so that
    // scrolling back to a fuller stretch makes none.
    int m_updatingTrackViews = 0;
    std::map<QString, std::size_t> m_mostShown;
    std::map<QString, std::size_t> m_queueCap;
    void capQueues();

    // Play head.
    double m_currentTime = 0;
    bool m_playing = false;
    double m_playSessionPlayheadOffset = 0;
    bool m_disableAutoScroll = false;
    QRectF m_rectToShowItem;
    DelayedCall m_reserveScrollCall;
    DelayedCall m_enableAutoScrollCall;
    DelayedCall m_hideDisplayCall;
    std::map<double, DelayedCall> m_marginScrollCalls;

    // Selection.
    NNKeySet m_selection;
    std::optional<NNKeySet> m_prevReported;
    NNKeySet m_selectionAtBandStart;
    QString m_firstSelectedKey;
    QString m_lastSelectedKey;
    NNTimelineItemList m_sortedMultipleItems;
    std::vector<double> m_startRatios;
    std::vector<double> m_durationRatios;
    double m_selectionStart = 0;
    double m_selectionEnd = 0;
    double m_minimumSpan = 0;
    bool m_multipleSelectionEnabled = true;
    bool m_maintainLastSelection = true;
    bool m_deselectionAllowed = true;

    // Gestures.
    bool m_acceptMouseEvents = true;
    bool m_acceptKeyEvents = true;
    bool m_selecting = false;
    bool m_dragEditing = false;
    bool m_resizingTrack = false;
    bool m_mouseInside = false;
    bool m_gestureRunning = false; // from a handled mouse-down to its end
    QPointF m_initialClickedPoint;
    QPointF m_lastClickedPoint;
    TimelineNodePtr m_clickedTrackView;
    TimelineNodePtr m_clickedItemView;
    TimelineNodePtr m_lastMouseOverItemView;
    std::optional<double> m_snappedStartTime;
    std::optional<double> m_snappedDuration;
    bool m_selectionSessionBegan = false;
    bool m_shiftSessionBegan = false;
    bool m_shiftingAfterTime = false;
    bool m_expandingByFirst = false;
    bool m_expandingByLast = false;
    bool m_canExpandByFirst = false;
    bool m_canExpandByLast = false;
    NNTimelineItemList m_cachedShiftingItems;
    // lowest() is the most negative double and so sets no limit; min() would be the smallest
    // positive one.
    double m_shiftMinLimit = std::numeric_limits<double>::lowest();
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    // Empty by default, which means the platform's keyboard is asked.
    std::function<Qt::KeyboardModifiers()> m_modifiers;
};

// Converts a zoom to a zoom-slider position and back: two straight segments meeting at scale 1
// (slider fractionFrom), or one segment when 1 lies outside the scale range.
class OTTimelineScaleValueTransformer {
public:
    // Does not clamp: a scale outside the range gives a position outside the slider's range.
    double transformedValue(double scale) const;
    double reverseTransformedValue(double position) const;

    // The slider's ends must differ from each other and, when the knee is in use, from
    // fractionFrom, since the conversions divide by these distances.
    double sliderMinValue = 0;
    double sliderMaxValue = 1;
    // The slider position of scale 1. It counts only if 1 lies strictly between the two scale
    // limits, so with the defaults below it has no effect.
    double fractionFrom = 0.25;
    // The defaults leave 1 outside the range, so the slider runs in one straight line: 20 is at 0,
    // 1810 at 0.5 and 3600 at 1. The two limits must differ, as the conversion divides by their
    // distance.
    double scaleMinValue = 20;
    double scaleMaxValue = 3600;
};

// "[-]HH:MM:SS.mmm" of a time, rounded to milliseconds first.
QString NNTimelineTimeText(double seconds);

} // namespace zn
