// The widget side: the contextual-menu hook, rulers that scroll the content back, resizing, the
// saved status, and lookups with a track number that no longer names a track.
#include "TimelineFakes.h"

#include "Support/TestUtil.h"
#include "TimeLineEditor/NNScrollView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(TimelineWidget, MenuHookRunsBeforeTheMenuWithTheTimeAndTrackUnderThePointer)
{
    // Stands in for the application's delegate and keeps what each call hands over, so that the
    // test can check both the number of calls and their arguments.
    struct MenuDelegate final : FakeDelegate {
        std::vector<std::pair<double, TimelineNode*>> calls;
        void willShowContextualMenuAt(NNTimelineView&, double time, QPointF, TimelineNode* track) override
        {
            calls.emplace_back(time, track);
        }
    };
    TimelineHarness h;
    MenuDelegate delegate;
    h.view->setDelegate(&delegate);
    h.source.add(0, "a", 1, 30);
    h.source.add(1, "b", 1, 30);
    h.reload();
    // With the content scrolled by 100, the pointer at x 150 lies over content x 250, which the
    // expected 2.5 reads at 100 points to the second. A hook that forgot the scroll offset would
    // report 1.5 instead.
    h.view->scrollContentTo(QPointF(100, 0));
    ASSERT_EQ(h.view->contentClipBounds().x(), 100);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(150, 40),
                            h.view->contentViewport()->mapToGlobal(QPoint(150, 40)));
    QCoreApplication::sendEvent(h.view->contentViewport(), &event);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.calls[0].first, 2.5);
    ASSERT_TRUE(delegate.calls[0].second);
    EXPECT_EQ(dynamic_cast<NNReusableTimelineTrackView*>(delegate.calls[0].second)->trackNumber(), 1);
    EXPECT_TRUE(h.view->contextMenu()->isEmpty()) << "an empty menu is not shown";
}

TEST(TimelineWidget, WheelOverARulerScrollsTheContentAndTheRulersFollow)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    h.view->scrollContentTo(QPointF(1000, 0));
    QWidget* ruler = h.view->topRulerScrollView();
    // An angle delta of -120 is one notch of a common mouse wheel. The event goes to the ruler,
    // yet the content has to move, here by 40 points from 1000 to 1040.
    QWheelEvent wheel(QPointF(10, 5), ruler->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ruler, &wheel);
    EXPECT_EQ(h.view->contentClipBounds().x(), 1040);
    EXPECT_EQ(h.view->contentScrollView()->horizontalScrollBar()->value(), 1040);
    // The scroller moves the content by whole points, and the view keeps doubles.
    h.view->contentScrollView()->horizontalScrollBar()->setValue(2000);
    EXPECT_EQ(h.view->contentClipBounds().x(), 2000);
    // The scroll bar holds whole numbers and stays at 2000. That rounded value must not be written
    // back over the view's 2000.25.
    h.view->scrollContentTo(QPointF(2000.25, 0));
    EXPECT_EQ(h.view->contentClipBounds().x(), 2000.25);
    EXPECT_EQ(h.view->contentScrollView()->horizontalScrollBar()->value(), 2000);
}

TEST(TimelineWidget, GrowingTheViewGrowsTheContentAndShowsMoreTracks)
{
    TimelineHarness h;
    h.source.tracks.resize(30);
    h.reload();
    // Taken before the resize, with 30 tracks in the source so that a taller view has more of them
    // to show.
    const std::size_t before = h.view->visibleTrackViews().size();
    h.view->resize(1600, 900);
    drainEvents();
    EXPECT_GE(h.view->documentSize().width(), h.view->contentClipBounds().width());
    EXPECT_GT(h.view->visibleTrackViews().size(), before);
    EXPECT_EQ(h.view->contentClipBounds().width(), h.view->contentViewport()->width());
}

TEST(TimelineWidget, SavedStatusComesBack)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    h.view->setCurrentTime(12);
    h.view->scrollContentTo(QPointF(900, 0));
    h.view->saveTimelineStatus();
    // Both values move away from the saved ones, so a restore that did nothing would fail the
    // checks below.
    h.view->setCurrentTime(50);
    h.view->scrollContentTo(QPointF(4000, 0));
    h.view->restoreTimelineStatus();
    EXPECT_EQ(h.view->currentTime(), 12);
    EXPECT_EQ(h.view->contentClipBounds().x(), 900);
}

// The content's scrollers look as plain ones do, the style paints one again only when what it
// shows changed, and scrolling one way leaves the other one unpainted.
TEST(TimelineWidget, ScrollersPaintAgainOnlyWhatChanged)
{
    TimelineHarness h;
    h.source.tracks.resize(30);
    h.source.add(0, "a", 0, 100);
    h.reload();
    NNScrollView* area = h.view->contentScrollView();
    auto* across = dynamic_cast<NNScroller*>(area->horizontalScrollBar());
    auto* down = dynamic_cast<NNScroller*>(area->verticalScrollBar());
    ASSERT_NE(across, nullptr);
    ASSERT_NE(down, nullptr);
    ASSERT_GT(down->maximum(), 0) << "both scroll";

    for (NNScroller* bar : {across, down}) {
        // A stock scroll bar with the same range, page step, value and size, so the two grabbed
        // images can be compared pixel for pixel.
        QScrollBar plain(bar->orientation(), bar->parentWidget()); // in the same window, as active
        plain.hide();
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        plain.resize(bar->size());
        EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage()) << "as a plain scroller looks";
        // Read after the grab, which has already painted the current state. The two repaints that
        // follow have to reuse that picture.
        const int made = bar->picturesMade();
        bar->repaint();
        bar->repaint();
        EXPECT_EQ(bar->picturesMade(), made) << "nothing changed";
    }

    // Counts the paint events sent to the watched scroller. Returning false lets them through, so
    // the scroller still paints as usual.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } downPaints;
    // Paints still pending from the comparisons above are delivered before the filter goes in, or
    // they would be counted against the scroll.
    drainEvents();
    down->installEventFilter(&downPaints);
    const int madeAcross = across->picturesMade();
    h.view->scrollContentTo(QPointF(500, 0));
    drainEvents();
    // Whether the drained events painted the new state or this call does, the count may rise by
    // just one.
    across->repaint();
    EXPECT_EQ(across->picturesMade(), madeAcross + 1) << "its slider moved, once";
    EXPECT_EQ(downPaints.paints, 0) << "the other scroller did not change";

    h.view->scrollContentTo(QPointF(500, 40));
    drainEvents();
    // A direct repaint sends a paint event at once. It shows that the filter does count, which
    // gives the zero above its meaning.
    down->repaint();
    EXPECT_GT(downPaints.paints, 0);
}

TEST(TimelineWidget, LookupsWithATrackNumberOfNoTrackAskTheSourceNothing)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 10);
    // The values cover the lowest number there is, the one just below the first track, the one
    // just past track 0, and one well beyond it.
    h.reload();
    // A reused track view forgets its number; a gesture may still hold it.
    for (const qint64 track : {std::numeric_limits<qint64>::min(), qint64(-1), qint64(1), qint64(7)}) {
        EXPECT_TRUE(h.view->collectTimelineItemsFromTime(0, track).empty()) << track;
        EXPECT_FALSE(h.view->collectTimelineItemsBetweenStartTime(0, 5, track)) << track;
    }
}

} // namespace
} // namespace zn::test
