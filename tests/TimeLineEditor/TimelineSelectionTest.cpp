// Selection by keys: change reports, select all, the rubber band, the multiple-selection
// geometry and the item collections; and the default track view's item bookkeeping.
#include "TimelineFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {
namespace {

NNKeySet keys(std::initializer_list<const char*> list)
{
    NNKeySet set;
    for (const char* k : list)
        set.insert(QString::fromLatin1(k));
    return set;
}

QStringList sortedKeys(const NNTimelineItemList& items)
{
    QStringList list;
    for (const auto& i : items)
        list.push_back(i->uniqueKey());
    list.sort();
    return list;
}

// At 100 points per second a covers x 100 to 200 and b 300 to 400 on track 0, c 200 to 300 on
// track 1; the mouse positions in the tests rely on this.
struct SelectionHarness : TimelineHarness {
    // Answered to the view whenever it asks for the modifiers, so the tests with Control set this
    // besides the modifiers of the event.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    int notifications = 0;
    // A member of the derived harness, so it is destroyed before the view it observes, which
    // belongs to the base.
    ScopedObserver observer;
    SelectionHarness()
    {
        source.add(0, "a", 1, 1);
        source.add(0, "b", 3, 1);
        source.add(1, "c", 2, 1);
        reload();
        view->setKeyboardModifiersSource([this] { return held; });
        observer = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kNNTimelineViewSelectionDidChangeNotification), view.get(),
            [this](const Notification&) { ++notifications; }));
    }
};

TEST(TimelineSelection, ChangesAreReportedOnceAndOnlyWhenTheSetDiffers)
{
    SelectionHarness h;
    h.view->addSelectItemsWithUniqueKeys(keys({"a"}));
    EXPECT_TRUE(h.delegate.reportedSelections.empty()) << "selecting by key reports nothing by itself";
    h.view->selectionDidChange();
    h.view->selectionDidChange();
    ASSERT_EQ(h.delegate.reportedSelections.size(), 1u);
    EXPECT_EQ(h.delegate.reportedSelections[0], keys({"a"}));
    EXPECT_EQ(h.notifications, 1);
    h.view->reselectItemsWithUniqueKeys(keys({"a"}));
    h.view->selectionDidChange();
    EXPECT_EQ(h.delegate.reportedSelections.size(), 1u);

    // Empties the selection but leaves {a} as the last reported set, so the next check finds a
    // difference and reports. unselectAll() below also replaces the reported set, and the check
    // after it finds none.
    h.view->unselectAllWithoutCheckChange();
    h.view->selectionDidChange();
    ASSERT_EQ(h.delegate.reportedSelections.size(), 2u);
    EXPECT_TRUE(h.delegate.reportedSelections[1].isEmpty());

    h.view->addSelectItemsWithUniqueKeys(keys({"b"}));
    h.view->selectionDidChange();
    h.view->unselectAll();
    h.view->selectionDidChange();
    EXPECT_EQ(h.delegate.reportedSelections.size(), 3u) << "unselectAll records the empty set as reported";
    EXPECT_FALSE(h.itemView("b")->isSelected());
}

TEST(TimelineSelection, SelectAllAddsWhatTheDelegateAllowsThroughTheEditMenuSlot)
{
    SelectionHarness h;
    h.delegate.refused = keys({"c"});
    // No item has this key; selecting all must add to the selection and not replace it, so the key
    // has to survive.
    h.view->addSelectItemsWithUniqueKeys(keys({"x-offscreen"}));
    // The Edit menu sends selectAll() to the focus widget.
    ASSERT_TRUE(QMetaObject::invokeMethod(h.view.get(), "selectAll"));
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), keys({"a", "b", "x-offscreen"}));
    EXPECT_TRUE(h.itemView("a")->isSelected());
    EXPECT_FALSE(h.itemView("c")->isSelected());
    // Unlike selecting by key, selectAll() reports the change itself, once for the whole set.
    EXPECT_EQ(h.delegate.reportedSelections.size(), 1u);

    SelectionHarness off;
    off.view->setAcceptKeyEvents(false);
    off.view->selectAll();
    EXPECT_TRUE(off.view->selectedItemUniqueIdentifiers().isEmpty());
}

TEST(TimelineSelection, BandTurnsOverTheItemsUnderItAndGivesThemBackWhenLeft)
{
    SelectionHarness h;
    h.view->addSelectItemsWithUniqueKeys(keys({"a"}));
    h.view->selectionDidChange();
    h.held = Qt::ControlModifier;
    // x 50 is empty space to the left of a, so the press itself toggles nothing and only starts
    // the band.
    h.view->mouseDown(at(50, 10, Qt::ControlModifier));
    EXPECT_TRUE(h.view->multipleItemSelectionSessionBegan());
    // The band spans x 50 to 350 and y 10 to 20: it covers a, reaches into b, and stays above
    // track 1 with c, which starts at 32.
    h.view->mouseDragged(at(350, 20));
    // a (selected before) and b are under the band: a turns off, b on.
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), keys({"b"}));
    EXPECT_FALSE(h.itemView("a")->isSelected());
    EXPECT_TRUE(h.itemView("b")->isSelected());
    EXPECT_EQ(h.view->hudView()->selectedArea(), QRectF(50, 10, 300, 10));
    EXPECT_TRUE(h.view->hudView()->needsToDrawSelectedArea());
    // Now 50 to 80, short of both items. Each toggle is counted from the selection at the start of
    // the band, so a comes back and b goes off again.
    h.view->mouseDragged(at(80, 20));
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), keys({"a"}));
    h.view->mouseUp(at(80, 20));
    EXPECT_FALSE(h.view->multipleItemSelectionSessionBegan());
    EXPECT_FALSE(h.view->hudView()->parent());
    EXPECT_EQ(h.view->undoManager(), nullptr);
}

TEST(TimelineSelection, CommandClickTogglesTheItemAndStillStartsABand)
{
    SelectionHarness h;
    h.held = Qt::ControlModifier;
    h.view->addSelectItemsWithUniqueKeys(keys({"a"}));
    h.itemView("a")->setSelected(true);
    // x 150 is on item a, so the press both turns a off and opens a band.
    h.view->mouseDown(at(150, 10, Qt::ControlModifier));
    EXPECT_TRUE(h.view->multipleItemSelectionSessionBegan());
    EXPECT_FALSE(h.view->selectedItemUniqueIdentifiers().contains("a"));
    h.view->mouseUp(at(150, 10));

    h.delegate.refused = keys({"b"});
    // The delegate refuses b, so the press at x 350 leaves the selection empty; the band starts
    // all the same.
    h.view->mouseDown(at(350, 10, Qt::ControlModifier));
    EXPECT_TRUE(h.view->multipleItemSelectionSessionBegan());
    EXPECT_TRUE(h.view->selectedItemUniqueIdentifiers().isEmpty());
    h.view->mouseUp(at(350, 10));

    // Without multiple selection the click falls through to a plain click.
    h.view->setMultipleSelectionEnabled(false);
    h.delegate.refused.clear();
    h.view->mouseDown(at(350, 10, Qt::ControlModifier));
    EXPECT_FALSE(h.view->multipleItemSelectionSessionBegan());
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), keys({"b"}));
    h.view->mouseUp(at(350, 10));
}

TEST(TimelineSelection, MultipleSelectionGeometry)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> items; // start, duration
        // 0.02 divided by the smallest ratio above zero, times the span, and no more than the
        // span. The first case gives 0.02 / 0.1 x 10 = 2; in the third, 5 s of 10 s is a ratio of
        // 0.5 and gives 0.02 / 0.5 x 10 = 0.4.
        double minimumSpan;
        bool keys;
    };
    // Stands where no item has a length: there is no ratio to divide by, and the cap at the span
    // does not apply.
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {
             Case{"ratios 0.1 and 0.3 over 10 s", {{0, 1}, {7, 3}}, 2, true},
             // 0.02 / (1/60) x 60 = 72 s would exceed the span: capped at it.
             Case{"least span capped at the span", {{0, 1}, {30, 30}}, 60, true},
             Case{"zero-length items do not count", {{0, 0}, {5, 5}}, 0.4, true},
             Case{"only zero-length items: nothing to stretch", {{0, 0}, {5, 0}}, inf, true},
             Case{"items all at one instant have no span", {{2, 0}, {2, 0}}, 0, false},
         }) {
        SCOPED_TRACE(c.name);
        TimelineHarness h;
        NNKeySet selected;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const QString key = QStringLiteral("k%1").arg(i);
            h.source.add(0, key, c.items[i].first, c.items[i].second);
            selected.insert(key);
        }
        h.reload();
        h.view->addSelectItemsWithUniqueKeys(selected);
        EXPECT_EQ(!h.view->firstSelectedItemUniqueKey().isEmpty(), c.keys);
        if (!c.keys)
            continue;
        EXPECT_EQ(h.view->firstSelectedItemUniqueKey(), "k0");
        EXPECT_DOUBLE_EQ(h.view->minimumSelectionSpan(), c.minimumSpan);
    }
    TimelineHarness h;
    h.source.add(0, "x", 0, 1);
    h.source.add(1, "y", 7, 3);
    h.reload();
    h.view->addSelectItemsWithUniqueKeys(keys({"x", "y"}));
    // x runs 0 to 1 and y 7 to 10, a span of 10 s: the lengths give 1/10 and 3/10, the starts 0
    // and 7/10.
    EXPECT_EQ(h.view->multipleItemDurationRatios(), (std::vector<double>{0.1, 0.3}));
    EXPECT_EQ(h.view->multipleItemStartRatios(), (std::vector<double>{0, 0.7}));
    EXPECT_EQ(h.view->lastSelectedItemUniqueKey(), "y");
}

TEST(TimelineSelection, CollectionsByKeyTimeAndRange)
{
    TimelineHarness h;
    h.source.add(0, "before", 1, 3); // 1..4, straddles 2
    h.source.add(0, "after", 5, 1);
    h.source.add(1, "other", 2, 1);
    h.source.add(1, "early", 0, 1);
    h.reload();
    EXPECT_EQ(sortedKeys(h.view->collectTimelineItemsWithUniqueKeys(keys({"after", "other", "gone"}))),
              (QStringList{"after", "other"}));
    EXPECT_EQ(sortedKeys(h.view->collectTimelineItemsFromTime(2, 0)), (QStringList{"after", "before"}));
    // Across all tracks only items that start at 2 or later are taken: before, running 1 to 4, is
    // left out here although the single-track call above takes it.
    EXPECT_EQ(sortedKeys(h.view->collectTimelineItemsOfAllTracksFromTime(2)), (QStringList{"after", "other"}));
    // Track 2 does not exist. The answer is no value, which a caller can tell from an empty list.
    EXPECT_FALSE(h.view->collectTimelineItemsBetweenStartTime(0, 10, 2).has_value());
    // Closed range: an item ending exactly at the start is taken.
    EXPECT_EQ(sortedKeys(*h.view->collectTimelineItemsBetweenStartTime(1, 1.5, 1)), (QStringList{"early"}));
    h.delegate.refused = keys({"after"});
    EXPECT_EQ(sortedKeys(h.view->collectTimelineItemsFromTime(2, 0)), (QStringList{"before"}));
    EXPECT_EQ(h.view->trackIndexContainingItemWithKey("other"), 1);
    EXPECT_EQ(h.view->trackIndexContainingItemWithKey("gone"), kNNNotFound);
    EXPECT_EQ(h.view->trackIndexContainingItemWithKey(QString()), kNNNotFound);
}

TEST(TimelineDefaultViews, SameRangeTwiceMakesNoViewAndSetsNoFrame)
{
    TimelineHarness h;
    h.source.add(0, "a", 1, 1);
    h.reload();
    auto* track = dynamic_cast<NNDefaultTimelineTrackView*>(h.view->visibleTrackViews().at(0));
    ASSERT_TRUE(track);
    const int made = h.source.itemViewsMade;
    FakeItemView* view = h.itemView("a");
    const QRectF frame = view->frame();
    // The range is the same both times, so the second call must find its work done: a keeps its
    // very view rather than going through the queue.
    track->updateItemViewsWithStartTime(0, 5, *h.view);
    track->updateItemViewsWithStartTime(0, 5, *h.view);
    EXPECT_EQ(h.source.itemViewsMade, made);
    EXPECT_EQ(h.itemView("a"), view);
    EXPECT_EQ(view->frame(), frame);

    track->resetTimelineTrackView(*h.view);
    EXPECT_TRUE(track->allVisibleItemViews().empty());
    // The least qint64 marks a track view without a track, since 0 would be a real track.
    EXPECT_EQ(track->trackNumber(), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(track->dataSource());
    EXPECT_EQ(h.view->reusableViewCount(QStringLiteral("item")), 1u);
    // Without a data source the track keeps what it has.
    track->updateItemViewsWithStartTime(0, 5, *h.view);
    EXPECT_TRUE(track->allVisibleItemViews().empty());
}

} // namespace
} // namespace zn::test
