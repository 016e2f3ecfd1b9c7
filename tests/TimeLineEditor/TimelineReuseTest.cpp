// Visible tracks, item placement, reuse queues, coalesced reloads, overlays, undo and hit testing.
#include "TimelineFakes.h"

#include "Platform/Clock.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Support/TestUtil.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zn::test {
namespace {

// The dynamic_cast result is used unchecked, so each visible track view must be an
// NNReusableTimelineTrackView. A set makes the comparisons independent of the order of the views.
std::set<qint64> visibleTrackNumbers(const NNTimelineView& view)
{
    std::set<qint64> numbers;
    for (TimelineNode* node : view.visibleTrackViews())
        numbers.insert(dynamic_cast<NNReusableTimelineTrackView*>(node)->trackNumber());
    return numbers;
}

// Resizes the harness so that the visible part of the content is exactly the given height.
void setClipHeight(TimelineHarness& h, int clipHeight)
{
    const double now = h.view->contentClipBounds().height();
    // Only the difference is added to the widget's height, so the space taken by anything around
    // the content need not be known: with 150 points showing and 190 wanted, the view grows by 40.
    h.view->resize(h.view->width(), h.view->height() + clipHeight - int(now));
    QCoreApplication::processEvents();
    h.reload();
    // A failed ASSERT leaves only this helper; the calling test runs on with the wrong height.
    ASSERT_EQ(h.view->contentClipBounds().height(), clipHeight);
}

TEST(TimelineReuse, TrackIndexAtPointWalksWholePointTops)
{
    TimelineHarness h;
    h.source.tracks.resize(2);
    h.delegate.heights = {20.5, 30};
    struct Case {
        double y;
        qint64 track;
    };
    // The running top is truncated: the second track starts at 20, so it ends at 50.
    for (const Case& c :
         {Case{0, 0}, Case{20.2, 0}, Case{20.6, 1}, Case{49.9, 1}, Case{50, 2}, Case{400, 2}, Case{-1, 2}}) {
        // The point 20.2 lies in both tracks, 0 to 20.5 and 20 to 50, and the earlier one wins. A
        // point in no track gives the track count, here 2, whether it is below the last track or
        // above the first one.
        EXPECT_EQ(h.view->trackIndexAtPoint(QPointF(123, c.y)), c.track) << c.y;
    }
}

TEST(TimelineReuse, QueueKeepsSixteenAndIsTrimmedToFourAfterThreeSeconds)
{
    // The queue's age is measured on this clock, so the test needs no waiting. It is declared
    // before the view and the scope that installs it, and so outlives both.
    ManualClock clock;
    ScopedClock scoped(clock);
    NNTimelineView view;
    for (int i = 0; i < 20; ++i) {
        auto item = std::make_shared<FakeItemView>();
        item->setReuseIdentifier(QStringLiteral("item"));
        view.enqueTimelineItemViewWithIdentifier(item);
    }
    EXPECT_EQ(view.reusableViewCount(QStringLiteral("item")), 16u);
    clock.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(view.reusableViewCount(QStringLiteral("item")), 16u);
    // 2900 + 200 = 3100 ms puts the idle time just past three seconds, while the check before it
    // was just short of them.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(view.reusableViewCount(QStringLiteral("item")), 4u);
    // An identifier that was never queued and a null one both give a null view, so a caller must
    // be ready to make one itself.
    EXPECT_FALSE(view.dequeTimelineItemViewWithIdentifier(QStringLiteral("never")));
    EXPECT_FALSE(view.dequeTimelineItemViewWithIdentifier(QString()));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(view.dequeTimelineItemViewWithIdentifier(QStringLiteral("item")));
    EXPECT_FALSE(view.dequeTimelineItemViewWithIdentifier(QStringLiteral("item")));
}

TEST(TimelineReuse, QueuedItemViewsComeBackReset)
{
    NNTimelineView view;
    auto item = std::make_shared<FakeItemView>();
    auto model = std::make_shared<FakeItem>("a", 0, 1);
    item->setReuseIdentifier(QStringLiteral("item"));
    item->setRepresentingObject(model);
    item->setSelected(true);
    item->setStatus(3);
    // The test keeps its own shared pointer, so it can look at the view after it has gone into the
    // queue: object, selection and status must be cleared on the way in, not when it is taken out.
    view.enqueTimelineItemViewWithIdentifier(item);
    EXPECT_FALSE(item->representingObject());
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->status(), 0);
    // Without a reuse identifier a view is reset but not kept.
    auto anonymous = std::make_shared<FakeItemView>();
    view.enqueTimelineItemViewWithIdentifier(anonymous);
    EXPECT_EQ(view.reusableViewCount(QString()), 0u);
}

TEST(TimelineReuse, OnlyVisibleTracksGetViewsAtTheirPlace)
{
    TimelineHarness h;
    setClipHeight(h, 190);
    h.source.tracks.resize(12);
    h.delegate.heights.assign(12, 40);
    h.reload();
    EXPECT_EQ(visibleTrackNumbers(*h.view), (std::set<qint64>{0, 1, 2, 3, 4}));
    // A track counts from the first point of its bottom edge: 125 to 315 shows 3 to 7.
    h.view->scrollContentTo(QPointF(0, 125));
    EXPECT_EQ(visibleTrackNumbers(*h.view), (std::set<qint64>{3, 4, 5, 6, 7}));
    for (TimelineNode* node : h.view->visibleTrackViews()) {
        const qint64 n = dynamic_cast<NNReusableTimelineTrackView*>(node)->trackNumber();
        EXPECT_EQ(node->frame().y(), 40.0 * double(n)) << n;
        EXPECT_EQ(node->frame().height(), 40);
        EXPECT_EQ(node->parent(), h.view->contentBackgroundView());
    }
    const int made = h.source.trackViewsMade;
    h.view->scrollContentTo(QPointF(0, 0));
    EXPECT_EQ(visibleTrackNumbers(*h.view), (std::set<qint64>{0, 1, 2, 3, 4}));
    // 0, 1 and 2 came back from the queue, 5, 6 and 7 went into it; nothing leaked into the content.
    EXPECT_EQ(h.view->reusableViewCount(QStringLiteral("track")), 3u);
    EXPECT_EQ(h.source.trackViewsMade, made);
    const auto& children = h.view->contentBackgroundView()->children();
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [](const auto& c) { return dynamic_cast<FakeTrackView*>(c.get()) != nullptr; }),
              5);
    h.view->scrollContentTo(QPointF(0, 125));
    EXPECT_EQ(h.source.trackViewsMade, made) << "tracks coming back are taken from the queue";
}

TEST(TimelineReuse, NothingIsPlacedWhenOnlySpaceBelowTheLastTrackShows)
{
    TimelineHarness h;
    setClipHeight(h, 200);
    h.source.tracks.resize(12);
    h.delegate.heights.assign(12, 40);
    h.reload();
    h.view->scrollContentTo(QPointF(0, 280));
    // 12 x 40 = 480 points less the 200 showing leaves 280 as the furthest scroll, so this
    // confirms that the view is at the very end.
    ASSERT_EQ(h.view->contentClipBounds().y(), 280);
    const auto before = visibleTrackNumbers(*h.view);
    h.source.tracks.resize(6); // 240 points of tracks, the view still shows 280 to 480
    const auto visible = h.view->getTopTrackIndex();
    EXPECT_EQ(visible.top, kNNNotFound);
    EXPECT_EQ(visible.bottom, kNNNotFound);
    // Without a reload the scroll position stays. With neither index found the update must leave
    // the placed views alone rather than use kNNNotFound as a track number.
    h.view->updateTrackViews();
    EXPECT_EQ(visibleTrackNumbers(*h.view), before);
}

TEST(TimelineReuse, ItemViewsCoverTheVisibleRangeAndAreReusedWhileScrolling)
{
    TimelineHarness h;
    for (int i = 0; i < 200; ++i)
        h.source.add(0, QStringLiteral("i%1").arg(i), i * 2.0, 1.5);
    h.reload();
    const QRectF clip = h.view->contentClipBounds();
    const auto shown = h.view->allVisibleItemViews().size();
    // 150 points per 2 s step: the items overlapping the visible seconds, nothing beyond.
    const double from = h.view->convertPointToTime(clip.left());
    const double to = h.view->convertPointToTime(clip.right());
    std::size_t expected = 0;
    for (int i = 0; i < 200; ++i)
        expected += (i * 2.0 <= to && i * 2.0 + 1.5 >= from) ? 1 : 0;
    EXPECT_EQ(shown, expected);
    const int made = h.source.itemViewsMade;
    for (int step = 1; step <= 35; ++step)
        h.view->scrollContentTo(QPointF(step * 100.0, 0));
    // The number of items in view varies a little with the scroll position, so a couple of extra
    // views are allowed; without reuse, 3500 points of scrolling would bring in some 17 new ones.
    EXPECT_LE(h.source.itemViewsMade - made, 2) << "scrolling reuses the views that leave";
    auto* a = h.itemView(QStringLiteral("i20"));
    ASSERT_TRUE(a);
    // At 100 points per second, 40 s starts at 4000 and 1.5 s is 150 wide. The last scroll, to
    // 3500, has to bring that point into the clip for the view to exist.
    EXPECT_EQ(a->frame(), QRectF(4000, 0, 150, 32));
}

// A crowded stretch shows more views than a queue of 16 could hand back after a sparse one:
// scrolling back and forth between them makes views only the first time, and a view left idle
// keeps few spare ones as before.
TEST(TimelineReuse, ScrollingBetweenACrowdedAndASparseStretchMakesViewsOnce)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    TimelineHarness h;
    const double crowdedEnd = h.view->convertPointToTime(h.view->contentClipBounds().width());
    // The last item ends at 39/40 + 1/50 = 0.995 of the screen, so all 40 are visible at once.
    for (int i = 0; i < 40; ++i) // 40 items side by side over the first screen
        h.source.add(0, QStringLiteral("c%1").arg(i), crowdedEnd * i / 40.0, crowdedEnd / 50.0);
    for (int i = 0; i < 3; ++i) // then three screens further on, a screen with 3
        h.source.add(0, QStringLiteral("s%1").arg(i), 4 * crowdedEnd + i * crowdedEnd / 3.0, crowdedEnd / 50.0);
    // Gives the content enough length to scroll the sparse stretch to the left edge.
    h.source.add(0, QStringLiteral("end"), 8 * crowdedEnd, 1.0);
    h.reload();
    const double sparse = h.view->convertTimeToPoint(4 * crowdedEnd);
    ASSERT_EQ(h.view->allVisibleItemViews().size(), 40u);
    // One trip there and back fills the queue before the count is taken; only the rounds after it
    // must make no views.
    h.view->scrollContentTo(QPointF(sparse, 0));
    h.view->scrollContentTo(QPointF(0, 0));
    const int made = h.source.itemViewsMade;
    for (int round = 0; round < 3; ++round) {
        h.view->scrollContentTo(QPointF(sparse, 0));
        EXPECT_EQ(h.view->allVisibleItemViews().size(), 3u);
        // The 37 views that leave may all wait here on top of the usual 16, at most 53.
        EXPECT_LE(h.view->reusableViewCount(QStringLiteral("item")), 40u - 3u + 16u);
        h.view->scrollContentTo(QPointF(0, 0));
        EXPECT_EQ(h.view->allVisibleItemViews().size(), 40u);
    }
    EXPECT_EQ(h.source.itemViewsMade, made);
    h.view->scrollContentTo(QPointF(sparse, 0));
    clock.advance(std::chrono::milliseconds(3100));
    EXPECT_EQ(h.view->reusableViewCount(QStringLiteral("item")), 4u);
}

TEST(TimelineReuse, DefaultTrackLayoutRoundsWidthsAndHeights)
{
    TimelineHarness h;
    h.source.add(0, "tiny", 0.5, 0.004);
    h.source.add(0, "eighth", 1, 0.125);
    h.delegate.heights = {23.2};
    h.reload();
    // 0.4 points rounds to 0 and is raised to the least width; 12.5 rounds away from zero.
    EXPECT_EQ(h.itemView("tiny")->frame().width(), 2);
    EXPECT_EQ(h.itemView("eighth")->frame().width(), 13);
    // Heights are rounded up, not to the nearest: 23.2 gives 24.
    EXPECT_EQ(h.itemView("eighth")->frame().height(), 24);
}

TEST(TimelineReuse, ItemSelectedBeforeItsViewExistsIsShownSelected)
{
    TimelineHarness h;
    h.source.add(0, "near", 1, 1);
    h.source.add(0, "far", 500, 1);
    h.reload();
    h.view->addSelectItemsWithUniqueKeys({QStringLiteral("far")});
    // The selection is held by key, so it can name an item with no view; at 500 s the item lies
    // far beyond the first screen. The new view must take its state from those keys.
    ASSERT_FALSE(h.itemView("far"));
    h.view->scrollContentTo(QPointF(h.view->convertTimeToPoint(499), 0));
    ASSERT_TRUE(h.itemView("far"));
    EXPECT_TRUE(h.itemView("far")->isSelected());
}

// Counts the reloads that are carried out, not the requests for them, and passes each one on to
// the base class so the view behaves as usual.
class CountingTimeline final : public NNTimelineView {
public:
    void performReloadTimelines() override
    {
        ++reloads;
        NNTimelineView::performReloadTimelines();
    }
    int reloads = 0;
};

TEST(TimelineReuse, TenReloadsInOneTurnGiveOne)
{
    CountingTimeline view;
    for (int i = 0; i < 10; ++i)
        view.reloadTimelines();
    EXPECT_EQ(view.reloads, 0);
    drainEvents();
    EXPECT_EQ(view.reloads, 1);
}

TEST(TimelineReuse, UndoMarksTheViewBusyThenReloadsOnce)
{
    CountingTimeline view;
    UndoManager undo;
    view.setUndoManager(&undo);
    bool busyDuringUndo = false;
    // The flag is up only while undo() runs, so it is read from inside the undo action.
    undo.registerUndo([&] { busyDuringUndo = view.isUndoRedoProgress(); });
    // Lets any reload still pending finish first, so that the count below belongs to the undo
    // alone.
    drainEvents();
    view.reloads = 0;
    undo.undo();
    EXPECT_TRUE(busyDuringUndo);
    EXPECT_FALSE(view.isUndoRedoProgress());
    drainEvents();
    EXPECT_EQ(view.reloads, 1);
}

TEST(TimelineReuse, PlayHeadDoesNotScrollWhileAnUndoRuns)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    h.view->prepareUndoRedo();
    h.view->setCurrentTime(50);
    h.view->updateCurrentIndicatorFrameWithNotification(false, true);
    // 50 s is at 5000 and the indicator's frame starts 6 points to its left. The play head moves
    // even though the content stays where it is.
    EXPECT_EQ(h.view->currentTimeIndicatorView()->frame().x(), 4994);
    EXPECT_EQ(h.view->contentClipBounds().x(), 0);
    // Ends the busy state that prepareUndoRedo() began; from here the same call with the same
    // arguments scrolls again.
    h.view->handleUndoRedo();
    h.view->setCurrentTime(60);
    h.view->updateCurrentIndicatorFrameWithNotification(false, true);
    drainEvents();
    EXPECT_GT(h.view->contentClipBounds().right(), h.view->convertTimeToPoint(60));
}

TEST(TimelineReuse, OverlaysFollowTheDataSourcesAnswer)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 10);
    auto first = std::make_shared<NNDefaultTimelineBackgroundView>();
    auto second = std::make_shared<NNDefaultTimelineBackgroundView>();
    h.source.overlays = {first, second};
    h.source.overlaysShown = false;
    h.reload();
    EXPECT_TRUE(h.view->backgroundOverlayViews().empty());
    EXPECT_FALSE(first->parent());
    h.source.overlaysShown = true;
    h.reload();
    ASSERT_EQ(h.view->backgroundOverlayViews().size(), 2u);
    const auto& children = h.view->contentBackgroundView()->children();
    // Below the track views, the first one lowest.
    EXPECT_EQ(children[0], first);
    EXPECT_EQ(children[1], second);
    h.source.overlaysShown = false;
    h.reload();
    EXPECT_FALSE(first->parent());
    EXPECT_FALSE(second->parent());
}

TEST(TimelineReuse, HighlightBelowTheLastTrackUsesThePreferredHeight)
{
    struct Preferring final : FakeDelegate {
        std::optional<double> preferreHeightOfNewTrackAtIndex(NNTimelineView&, qint64) override { return 50; }
    };
    TimelineHarness h;
    Preferring delegate;
    h.view->setDelegate(&delegate);
    h.source.tracks.resize(2);
    h.reload();
    h.view->highlightTrackAtIndex(1);
    EXPECT_EQ(h.view->highlightView()->frame(), QRectF(0, 32, h.view->documentSize().width(), 32));
    // Index 2 equals the track count and means the place below the last track: 2 x 32 = 64 for the
    // top, with the delegate's 50 as height.
    h.view->highlightTrackAtIndex(2);
    EXPECT_EQ(h.view->highlightView()->frame().y(), 64);
    EXPECT_EQ(h.view->highlightView()->frame().height(), 50);
    h.view->removeHighlight();
    EXPECT_FALSE(h.view->highlightView()->parent());
}

TEST(TimelineReuse, HitTestingFindsTracksAndItemsButNotThePlayHead)
{
    TimelineHarness h;
    h.source.add(0, "a", 1, 2);
    h.source.add(1, "b", 1, 2);
    h.reload();
    // 1.5 s puts the play head at x 150, right over the point tested below, so a hit that stopped
    // at it would miss both track and item.
    h.view->setCurrentTime(1.5);
    h.view->updateCurrentIndicatorFrameWithNotification(false, false);
    TimelineNode* track = h.view->trackViewAtPointInContentView(QPointF(150, 40));
    ASSERT_TRUE(track);
    EXPECT_EQ(dynamic_cast<NNReusableTimelineTrackView*>(track)->trackNumber(), 1);
    NNReusableTimelineItemView* item = h.view->itemViewAtPointInContentView(QPointF(150, 40));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->uniqueIdentifier(), "b");
    EXPECT_FALSE(h.view->itemViewAtPointInContentView(QPointF(50, 40)));
    EXPECT_TRUE(h.view->isVisibleItem(*h.source.item("a")));
}

} // namespace
} // namespace zn::test
