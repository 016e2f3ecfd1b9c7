#pragma once

#include "TimeLineEditor/NNDefaultTimelineViews.h"
#include "TimeLineEditor/NNDefaultTimestampRulerBackgroundView.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "TimeLineEditor/NNTimelineView.h"

#include <QCoreApplication>
#include <QPainter>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zn::test {

// An item whose times are plain fields.
class FakeItem final : public NNTimelineItem {
public:
    FakeItem(QString key, double start, double duration) : m_key(std::move(key)), m_start(start), m_duration(duration)
    {
    }
    double startTime() const override { return m_start; }
    void setStartTime(double seconds) override
    {
        // The old value is captured before it is overwritten. Undoing calls this setter again,
        // which registers the opposite change: going from 2 to 5 registers a return to 2, and
        // undoing that registers a return to 5. The closure holds a plain this, so the item must
        // outlive the undo entries.
        if (undo)
            undo->registerUndo([this, old = m_start] { setStartTime(old); });
        m_start = seconds;
    }
    double durationTime() const override { return m_duration; }
    void setDurationTime(double seconds) override
    {
        // Registered separately from the start time, so a change of both leaves two entries.
        if (undo)
            undo->registerUndo([this, old = m_duration] { setDurationTime(old); });
        m_duration = seconds;
    }
    QString uniqueKey() const override { return m_key; }
    std::optional<double> minShiftLimit() const override { return limit; }
    // What minShiftLimit() answers; empty means the item sets no limit.
    std::optional<double> limit;
    UndoManager* undo = nullptr; // when set, every change is undoable

private:
    QString m_key;
    double m_start;
    double m_duration;
};

// An item view that paints a box and moves or stretches its frame by its status while dragged.
class FakeItemView final : public NNDefaultTimelineItemView {
public:
    // Status 1 moves the left edge, 2 the right edge and 3 the whole box. The movement is added to
    // the current frame, so it must be the distance since the last call. From x 100 and width 40,
    // a movement of 10 gives 110 and 30, 100 and 50, or 110 and 40. Nothing limits the width here.
    // For another status the answer is false, and neither the frame nor the drag count changes.
    std::optional<bool> mouseDraggedTo(QPointF, QSizeF movement, const NNTimelineMouseEvent&, NNTimelineView&) override
    {
        QRectF f = frame();
        switch (status()) {
        case 1:
            f.setLeft(f.left() + movement.width());
            break;
        case 2:
            f.setWidth(f.width() + movement.width());
            break;
        case 3:
            f.translate(movement.width(), 0);
            break;
        default:
            return false;
        }
        setFrame(f);
        ++drags;
        return true;
    }
    void mouseUpAt(QPointF, const NNTimelineMouseEvent&, NNTimelineView&) override { ++mouseUps; }
    // Takes x and width from the item's times at the view's present scale and keeps y and height
    // as laid out. Without an item the frame stays as it is.
    void syncFrameWithSpokenLineInTimelineView(NNTimelineView& view) override
    {
        if (const auto item = representingObject())
            setFrame(QRectF(view.convertTimeToPoint(item->startTime()), frame().y(),
                            view.convertDurationToLengthInPoints(item->durationTime()), frame().height()));
    }
    // Item views agree to both kinds of layout assistance, which leaves the remaining answers to
    // the delegate's assist, snapStart and snapDuration.
    bool canProvideLayoutAssistForDuration() const override { return true; }
    bool canProvideLayoutAssistForOffset() const override { return true; }
    int drags = 0;
    int mouseUps = 0;

protected:
    void paint(QPainter& painter, const QRectF&) override
    {
        // Status 15 and 16 get a fill of their own, so those states can be told apart in a
        // rendered picture.
        const QColor fill = status() >= 15 && status() <= 16 ? QColor(250, 190, 90) : QColor(120, 160, 220);
        painter.fillRect(bounds().adjusted(0, 3, 0, -3), fill);
        painter.setPen(QColor(40, 60, 110));
        // The half-point inset keeps the outline within the filled box.
        painter.drawRect(bounds().adjusted(0.5, 3.5, -0.5, -3.5));
        if (bounds().width() > 30)
            painter.drawText(bounds().adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, uniqueIdentifier());
        drawFocusRingIfRequired(painter);
    }
};

// Adds no behaviour. It gives the source a concrete track view to create and to cast recycled
// nodes back to.
class FakeTrackView final : public NNDefaultTimelineTrackView { };

// Tracks of items held in vectors; it is also every track's item supplier.
class FakeSource : public NNTimelineViewDataSource, public NNTimelineTrackViewDataSource {
public:
    // The outer position is the track index; within a track, items keep the order in which they
    // were added, not their order in time.
    std::vector<std::vector<std::shared_ptr<FakeItem>>> tracks;
    // Counts views created, while trackRequests counts every request for a track view; the
    // difference is how many were served by reuse.
    int trackViewsMade = 0;
    int itemViewsMade = 0;
    int trackRequests = 0;
    std::optional<bool> overlaysShown;
    std::vector<TimelineNodePtr> overlays;
    std::optional<Qt::DropAction> dropAnswer;
    std::vector<qint64> dropTracks;

    // Tracks up to the given index are created as needed, so adding to track 2 of an empty source
    // leaves tracks 0 and 1 empty. The index must not be negative. The returned item is the one
    // the source holds, so a test can change its times directly.
    std::shared_ptr<FakeItem> add(qint64 track, const QString& key, double start, double duration)
    {
        if (tracks.size() <= std::size_t(track))
            tracks.resize(std::size_t(track) + 1);
        auto item = std::make_shared<FakeItem>(key, start, duration);
        tracks[std::size_t(track)].push_back(item);
        return item;
    }
    // Searches all tracks and returns the first match, or null. Keys should therefore be unique
    // over the whole source, not just within a track.
    std::shared_ptr<FakeItem> item(const QString& key) const
    {
        for (const auto& t : tracks)
            for (const auto& i : t)
                if (i->uniqueKey() == key)
                    return i;
        return {};
    }

    qint64 numberOfItemsInTrackAtIndex(NNTimelineView&, qint64 track) override
    {
        // at() throws for a track that does not exist, so a wrong index from the view shows up at
        // once.
        return qint64(tracks.at(std::size_t(track)).size());
    }
    qint64 numberOfTracksInTimelineView(NNTimelineView&) override { return qint64(tracks.size()); }
    TimelineNodePtr trackAtIndex(NNTimelineView& view, qint64) override
    {
        ++trackRequests;
        // A view is created only when none is waiting for reuse. The cast further down relies on
        // the "track" identifier being given to FakeTrackView objects and nothing else.
        TimelineNodePtr node = view.dequeTimelineItemViewWithIdentifier(QStringLiteral("track"));
        if (!node) {
            ++trackViewsMade;
            auto track = std::make_shared<FakeTrackView>();
            track->setReuseIdentifier(QStringLiteral("track"));
            node = track;
        }
        static_cast<FakeTrackView*>(node.get())->setBackgroundColor(QColor(245, 245, 245));
        return node;
    }
    double trackStartTimeAtIndex(NNTimelineView&, qint64 track) override
    {
        // An empty track reports the largest double as its start and 0 as its end, values that
        // drop out when the smallest start and largest end over several tracks are sought.
        double start = std::numeric_limits<double>::max();
        for (const auto& i : tracks.at(std::size_t(track)))
            start = std::min(start, i->startTime());
        return start;
    }
    double trackEndTimeAtIndex(NNTimelineView&, qint64 track) override
    {
        double end = 0;
        for (const auto& i : tracks.at(std::size_t(track)))
            end = std::max(end, i->endTime());
        return end;
    }
    NNTimelineItemList allTimelineItemsInTimelineView(NNTimelineView&, qint64 track) override
    {
        const auto& t = tracks.at(std::size_t(track));
        // Copies the pointers, not the items, so the view works on the same objects as the test.
        return NNTimelineItemList(t.begin(), t.end());
    }
    std::optional<Qt::DropAction> validateDrop(NNTimelineView&, const QMimeData&, qint64 track) override
    {
        // The track is recorded before the preset answer is returned, so proposals that are left
        // unanswered are listed too.
        dropTracks.push_back(track);
        return dropAnswer;
    }
    std::optional<bool> shouldDisplayBackgroundOverlayViews(NNTimelineView&) override { return overlaysShown; }
    std::optional<qint64> numberOfBackgroundOverlayViews(NNTimelineView&) override
    {
        // No answer is given only when a test has set neither overlays nor overlaysShown. With
        // overlaysShown set and no overlays, the answer is a definite 0.
        if (overlays.empty() && !overlaysShown)
            return std::nullopt;
        return qint64(overlays.size());
    }
    TimelineNodePtr backgroundOverlayViewAtIndex(NNTimelineView&, qint64 index) override
    {
        return overlays.at(std::size_t(index));
    }

    QStringList itemIdentifiersInTimelineView(NNTimelineView&, qint64 track, double from, double to) override
    {
        QStringList ids;
        // Unlike the other track queries, an index out of range gives an empty list here instead
        // of throwing.
        if (track < 0 || std::size_t(track) >= tracks.size())
            return ids;
        for (const auto& i : tracks[std::size_t(track)])
            if (i->startTime() <= to && i->endTime() >= from)
                ids.push_back(i->uniqueKey());
        return ids;
    }
    TimelineNodePtr timelineItemViewInTimelineView(NNTimelineView& view, qint64, const QString& identifier) override
    {
        TimelineNodePtr node = view.dequeTimelineItemViewWithIdentifier(QStringLiteral("item"));
        if (!node) {
            ++itemViewsMade;
            node = std::make_shared<FakeItemView>();
        }
        auto* itemView = static_cast<FakeItemView*>(node.get());
        // Set on recycled views as well as new ones, because a recycled view still carries the
        // identifier and item of its last use. The item is looked up by key alone, whatever track
        // was asked for, and is null for an unknown key.
        itemView->setReuseIdentifier(QStringLiteral("item"));
        itemView->setUniqueIdentifier(identifier);
        itemView->setRepresentingObject(item(identifier));
        return node;
    }
};

// Records what the view tells it; every answer is optional and off unless a test sets it.
class FakeDelegate : public NNTimelineViewDelegate {
public:
    std::vector<double> heights; // empty: no height operation
    NNKeySet refused;
    std::vector<NNKeySet> reportedSelections;
    int structureChanges = 0;
    int mouseUps = 0;
    int mouseDowns = 0;
    int toggles = 0;
    bool hasTogglePlay = false;
    std::optional<double> snapStart;
    std::optional<double> snapDuration;
    bool assist = false;
    std::vector<double> currentTimes;
    std::function<void()> onMouseUp;

    std::optional<double> heightOfTrackAtIndex(NNTimelineView&, qint64 track) override
    {
        // Once any height is set, tracks beyond the end of the list get 32: with heights of just
        // 50, track 0 is 50 high and track 1 is 32.
        if (heights.empty())
            return std::nullopt;
        return std::size_t(track) < heights.size() ? heights[std::size_t(track)] : 32.0;
    }
    std::optional<bool> shouldSelectItemWithUniqueIdentifier(NNTimelineView&, const QString& key) override
    {
        // Always a definite answer: yes for any key a test has not put into refused.
        return !refused.contains(key);
    }
    bool togglePlay(NNTimelineView&) override
    {
        // Toggles are counted only when the delegate claims to handle playback; the return value
        // passes that claim on to the view.
        if (hasTogglePlay)
            ++toggles;
        return hasTogglePlay;
    }
    void timelineViewTrackViewStructureDidChange(NNTimelineView&) override { ++structureChanges; }
    void didChangeCurrentTime(NNTimelineView&, double t) override { currentTimes.push_back(t); }
    void selectionDidChange(NNTimelineView&, const NNKeySet& keys) override { reportedSelections.push_back(keys); }
    void mouseDown(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) override { ++mouseDowns; }
    void mouseUp(NNTimelineView&, const NNTimelineMouseEvent&, QPointF) override
    {
        // Counted before the callback runs, so onMouseUp already sees the new number.
        ++mouseUps;
        if (onMouseUp)
            onMouseUp();
    }
    std::optional<bool> shouldAssistLayoutItem(NNTimelineView&, NNReusableTimelineItemView*,
                                               const NNTimelineMouseEvent&) override
    {
        return assist;
    }
    std::optional<double> suggestedOffsetForItem(NNTimelineView&, NNReusableTimelineItemView*, double,
                                                 const NNTimelineMouseEvent&) override
    {
        // The preset value is returned whatever offset the view proposes; unset, there is no
        // suggestion.
        return snapStart;
    }
    std::optional<double> suggestedDurationForItem(NNTimelineView&, NNReusableTimelineItemView*, double,
                                                   const NNTimelineMouseEvent&) override
    {
        return snapDuration;
    }
};

// A mouse event at a point of the content.
inline NNTimelineMouseEvent at(double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return NNTimelineMouseEvent{QPointF(x, y), modifiers};
}

// A timeline built as an owner builds it, over a fake source and delegate, with a ruler on top.
struct TimelineHarness {
    // The view holds the addresses of source and delegate. They are declared before it so that it
    // is destroyed first, and a harness must not be moved once it is built.
    FakeSource source;
    FakeDelegate delegate;
    std::unique_ptr<NNTimelineView> view;
    std::shared_ptr<NNDefaultTimelineBackgroundView> content;
    std::shared_ptr<NNDefaultTimestampRulerBackgroundView> topRuler;
    std::shared_ptr<NNDefaultTimestampRulerBackgroundView> bottomRuler;

    explicit TimelineHarness(QSize size = QSize(1000, 400))
    {
        view = std::make_unique<NNTimelineView>();
        view->resize(size);
        view->setDataSource(&source);
        view->setDelegate(&delegate);
        view->buildDefaultViewStructure();
        view->setTopRulerHeight(22, 16);
        content = std::make_shared<NNDefaultTimelineBackgroundView>();
        topRuler = std::make_shared<NNDefaultTimestampRulerBackgroundView>();
        topRuler->setShowLabel(true);
        bottomRuler = std::make_shared<NNDefaultTimestampRulerBackgroundView>();
        view->setContentBackgroundView(content, topRuler, bottomRuler);
        view->show(); // lays out the scroll area's viewport
        settle();
    }
    // Runs the reloads and scrolls that building asked for, so tests start from a quiet view.
    void settle()
    {
        // Handling events can post new ones, hence several rounds. The reload in between may ask
        // for more work, which the second loop runs off.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        reload();
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Reloads now, as the next turn of the run loop would.
    void reload() { view->performReloadTimelines(); }
    // Null when no visible view shows the key, as for an item scrolled out of sight. Views are
    // recycled, so after a reload or scroll the pointer may belong to another item and should be
    // fetched again.
    FakeItemView* itemView(const QString& key) const
    {
        return dynamic_cast<FakeItemView*>(view->visibleItemViewContainingItemWithUniqueItemKey(key));
    }
};

} // namespace zn::test
