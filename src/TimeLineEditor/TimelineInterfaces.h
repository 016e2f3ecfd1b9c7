#pragma once

#include "TimeLineEditor/TimelineNode.h"

#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QWidget;

namespace zn {

class NNTimelineView;
class NNTimelineTrackViewDataSource;

inline constexpr qint64 kNNNotFound = std::numeric_limits<qint64>::max();

// A mouse event as the timeline sees it: the point in the content's document coordinates and the
// modifiers the event carried (Ctrl stands for Command, Alt for Option, Meta for Control).
struct NNTimelineMouseEvent {
    QPointF locationInDocument;
    Qt::KeyboardModifiers modifiers;
    int clickCount = 1; // 2 for the press of a double click
};

// A model object shown on the timeline. The view writes times while the user drags.
class NNTimelineItem {
public:
    virtual ~NNTimelineItem() = default;
    virtual double startTime() const = 0;
    virtual void setStartTime(double seconds) = 0;
    virtual double durationTime() const = 0;
    virtual void setDurationTime(double seconds) = 0;
    virtual QString uniqueKey() const = 0;
    // Optional: the earliest time a shift may move the item to; nullopt sets no limit.
    virtual std::optional<double> minShiftLimit() const { return std::nullopt; }
    double endTime() const { return startTime() + durationTime(); }
};

using NNTimelineItemPtr = std::shared_ptr<NNTimelineItem>;
using NNTimelineItemList = std::vector<NNTimelineItemPtr>;
using NNKeySet = QSet<QString>;

// Optional operations answer nullopt (or false for "handled") when not implemented.
class NNTimelineViewDataSource {
public:
    virtual ~NNTimelineViewDataSource() = default;
    virtual qint64 numberOfItemsInTrackAtIndex(NNTimelineView& view, qint64 track) = 0;
    virtual qint64 numberOfTracksInTimelineView(NNTimelineView& view) = 0;
    virtual TimelineNodePtr trackAtIndex(NNTimelineView& view, qint64 track) = 0;
    virtual double trackStartTimeAtIndex(NNTimelineView& view, qint64 track) = 0;
    virtual double trackEndTimeAtIndex(NNTimelineView& view, qint64 track) = 0;
    virtual NNTimelineItemList allTimelineItemsInTimelineView(NNTimelineView& view, qint64 track) = 0;

    virtual std::optional<NNTimelineItemList> timelineItemsWithKeyInArray(const QStringList&, NNTimelineView&)
    {
        return std::nullopt;
    }
    virtual std::optional<NNTimelineItemPtr> timelineItemWithKey(const QString&, NNTimelineView&)
    {
        return std::nullopt;
    }
    virtual std::optional<NNTimelineItemList> timelineItemsBetweenStartTime(double, double, NNTimelineView&, qint64)
    {
        return std::nullopt;
    }
    virtual std::optional<qint64> trackIndexContainingItemWithKey(NNTimelineView&, const QString&)
    {
        return std::nullopt;
    }
    // A drop action other than Qt::IgnoreAction accepts the drop over that track.
    virtual std::optional<Qt::DropAction> validateDrop(NNTimelineView&, const QMimeData&, qint64)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> performDragOperation(NNTimelineView&, const QMimeData&, qint64) { return std::nullopt; }
    virtual std::optional<NNTimelineTrackViewDataSource*> trackDataSourceForTrackAtIndex(NNTimelineView&, qint64)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> shouldDisplayBackgroundOverlayViews(NNTimelineView&) { return std::nullopt; }
    virtual std::optional<qint64> numberOfBackgroundOverlayViews(NNTimelineView&) { return std::nullopt; }
    virtual TimelineNodePtr backgroundOverlayViewAtIndex(NNTimelineView&, qint64) { return {}; }
};

class NNReusableTimelineItemView;
class NNReusableTimelineTrackView;

// Every operation is optional; void hooks that the view must know about answer whether they ran.
class NNTimelineViewDelegate {
public:
    virtual ~NNTimelineViewDelegate() = default;
    virtual std::optional<double> heightOfTrackAtIndex(NNTimelineView&, qint64) { return std::nullopt; }
    virtual std::optional<bool> shouldSelectItemWithUniqueIdentifier(NNTimelineView&, const QString&)
    {
        return std::nullopt;
    }
    virtual std::optional<double> preferreHeightOfNewTrackAtIndex(NNTimelineView&, qint64) { return std::nullopt; }
    virtual bool togglePlay(NNTimelineView&) { return false; }
    virtual bool play(NNTimelineView&) { return false; }
    virtual void timelineViewTrackViewStructureDidChange(NNTimelineView&) { }
    virtual void didChangeCurrentTime(NNTimelineView&, double) { }
    virtual void selectionDidChange(NNTimelineView&, const NNKeySet&) { }
    virtual bool mouseExitedFrom(NNTimelineView&, NNReusableTimelineItemView*, const NNTimelineMouseEvent&)
    {
        return false;
    }
    virtual std::optional<bool> mouseEntered(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
    {
        return std::nullopt;
    }
    virtual void mouseDown(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) { }
    virtual void mouseUp(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) { }
    virtual void mouseDragged(NNTimelineView&, const NNTimelineMouseEvent&, QPointF, QSizeF) { }
    virtual void mouseExited(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) { }
    virtual std::optional<bool> shouldStartResizingTrackAbove(NNTimelineView&, TimelineNode*) { return std::nullopt; }
    virtual std::optional<bool> mouseOverOn(NNTimelineView&, NNReusableTimelineItemView*, const NNTimelineMouseEvent&,
                                            QPointF)
    {
        return std::nullopt;
    }
    virtual void mouseDraggedWithSelectedItems(NNTimelineView&, const NNKeySet&, const NNTimelineMouseEvent&) { }
    virtual std::optional<bool> shouldAssistLayoutItem(NNTimelineView&, NNReusableTimelineItemView*,
                                                       const NNTimelineMouseEvent&)
    {
        return std::nullopt;
    }
    // Snapping answers: nullopt for none.
    virtual std::optional<double> suggestedDurationForItem(NNTimelineView&, NNReusableTimelineItemView*, double,
                                                           const NNTimelineMouseEvent&)
    {
        return std::nullopt;
    }
    virtual std::optional<double> suggestedOffsetForItem(NNTimelineView&, NNReusableTimelineItemView*, double,
                                                         const NNTimelineMouseEvent&)
    {
        return std::nullopt;
    }
    virtual void startShiftingMultipleItemsAfterTime(NNTimelineView&, double, QPointF, TimelineNode*) { }
    virtual void shiftingToTime(NNTimelineView&, double, QPointF, TimelineNode*) { }
    virtual void endShiftingToTime(NNTimelineView&, double, QPointF, TimelineNode*) { }
    virtual void willShowContextualMenuAt(NNTimelineView&, double, QPointF, TimelineNode*) { }
};

// Supplies the item views of one track.
class NNTimelineTrackViewDataSource {
public:
    virtual ~NNTimelineTrackViewDataSource() = default;
    virtual QStringList itemIdentifiersInTimelineView(NNTimelineView& view, qint64 track, double from, double to) = 0;
    virtual TimelineNodePtr timelineItemViewInTimelineView(NNTimelineView& view, qint64 track,
                                                           const QString& identifier) = 0;
};

class NNReusableTimelineTrackView {
public:
    virtual ~NNReusableTimelineTrackView() = default;
    virtual void resetTimelineTrackView(NNTimelineView& view) = 0;
    virtual void updateItemViewsWithStartTime(double start, double end, NNTimelineView& view) = 0;
    virtual std::vector<TimelineNode*> allVisibleItemViews() const = 0;
    virtual QString reuseIdentifier() const = 0;
    virtual void setReuseIdentifier(const QString& identifier) = 0;
    virtual qint64 trackNumber() const = 0;
    virtual void setTrackNumber(qint64 track) = 0;
    virtual NNTimelineTrackViewDataSource* dataSource() const = 0;
    virtual void setDataSource(NNTimelineTrackViewDataSource* dataSource) = 0;
    // Optional shift-session notices; the point forms come first.
    virtual void startShiftItemsSessionAfterTimeAtPoint(QPointF) { }
    virtual void startShiftItemsSessionAfter(double) { }
    virtual void shiftingItemsToTimeAtPoint(QPointF) { }
    virtual void shiftingItemsTo(double) { }
    virtual void endShiftItemsSessionAtTimeAtPoint(QPointF) { }
    virtual void endShiftItemsSessionAt(double) { }
    // Optional: true when the track handled the click.
    virtual std::optional<bool> mouseDownAt(QPointF, double, const NNTimelineMouseEvent&) { return std::nullopt; }
};

class NNReusableTimelineItemView {
public:
    virtual ~NNReusableTimelineItemView() = default;
    virtual void resetTimelineItemView() = 0;
    virtual double startTime() const = 0;
    virtual double duration() const = 0;
    virtual void updateTimeFromTimelineView(NNTimelineView& view) = 0;
    virtual bool shouldRedrawForNewCurrentTime(double time) = 0;
    virtual QString reuseIdentifier() const = 0;
    virtual void setReuseIdentifier(const QString& identifier) = 0;
    virtual QString uniqueIdentifier() const = 0;
    virtual void setUniqueIdentifier(const QString& identifier) = 0;
    virtual NNTimelineItemPtr representingObject() const = 0;
    virtual void setRepresentingObject(const NNTimelineItemPtr& item) = 0;
    virtual bool isSelected() const = 0;
    virtual void setSelected(bool selected) = 0;

    virtual std::optional<double> minimumWidth() const { return std::nullopt; }
    virtual bool answersStatus() const { return false; }
    virtual int status() const { return 0; }
    virtual void setStatus(int) { }
    virtual bool answersCurrentTime() const { return false; }
    virtual void setCurrentTime(double) { }
    virtual void addedToTrackView() { }
    // Points are in the item view's coordinates.
    virtual void mouseMovedAt(QPointF, const NNTimelineMouseEvent&, NNTimelineView&) { }
    virtual void mouseDownAt(QPointF, const NNTimelineMouseEvent&, NNTimelineView&) { }
    virtual void mouseUpAt(QPointF, const NNTimelineMouseEvent&, NNTimelineView&) { }
    // nullopt: not implemented; true when the view moved or resized its frame.
    virtual std::optional<bool> mouseDraggedTo(QPointF, QSizeF, const NNTimelineMouseEvent&, NNTimelineView&)
    {
        return std::nullopt;
    }
    // Layout assistance, asked only of views the delegate assists.
    virtual bool canProvideLayoutAssistForDuration() const { return false; }
    virtual bool canProvideLayoutAssistForOffset() const { return false; }
    virtual void syncFrameWithSpokenLineInTimelineView(NNTimelineView&) { }
    virtual void updateCurrentWordTimeCodeIndicatorView() { }
};

// Content, ruler and overlay background views.
class NNTimelineViewBackground {
public:
    virtual ~NNTimelineViewBackground() = default;
    virtual double startOffsetInPoints() const = 0;
    virtual void setStartOffsetInPoints(double points) = 0;
    virtual double oneSecondInPoints() const = 0;
    virtual void setOneSecondInPoints(double points) = 0;
    virtual void setTimelineView(NNTimelineView*) { }
    // Sent when the content scrolls or is resized.
    virtual void scrollViewDidScroll() { }
    // A press on a ruler strip showing this view: point in this view's coordinates; strip is the
    // widget it happened in (for popups and editors), global the screen position. True: taken.
    virtual bool rulerMousePress(QPointF, Qt::MouseButton, int /*clicks*/, QWidget* /*strip*/, QPoint /*global*/)
    {
        return false;
    }
};

} // namespace zn

Q_DECLARE_METATYPE(zn::NNTimelineItemPtr)
