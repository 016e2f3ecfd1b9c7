// The play head, play statuses, automatic scrolling, time texts and the timestamp ruler.
#include "TimelineFakes.h"

#include "Platform/Clock.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(TimelinePlayhead, ItemStatusesFollowTheTimeWhilePlaying)
{
    TimelineHarness h;
    // The item starts at 2 s and lasts 2 s, so it ends at 4 s.
    h.source.add(0, "a", 2, 2);
    h.reload();
    FakeItemView* view = h.itemView("a");
    ASSERT_TRUE(view);
    h.view->setCurrentTime(2.5);
    EXPECT_EQ(view->status(), 0) << "not playing: no statuses";
    h.view->setPlaying(true);
    struct Step {
        double time;
        int status;
    };
    // The start at 2.0 gives 15, a later time inside gives 16, the exact end at 4.0 gives 17 and a
    // time past it gives 0. The return to 3 from outside gives 15 again although it is mid-item,
    // and the next time inside gives 16.
    for (const Step& s : {Step{2.0, 15}, Step{2.1, 16}, Step{4.0, 17}, Step{4.1, 0}, Step{3, 15}, Step{3.5, 16}}) {
        h.view->setCurrentTime(s.time);
        EXPECT_EQ(view->status(), s.status) << s.time;
    }
    h.view->setPlaying(false);
    EXPECT_EQ(view->status(), 0);
}

TEST(TimelinePlayhead, PlayingSwitchesMouseEditingAndTheIndicatorStyle)
{
    TimelineHarness h;
    int started = 0;
    int stopped = 0;
    // Both observers listen to this view alone. They are declared after the harness and the
    // counters, so they are removed before anything they refer to goes away.
    ScopedObserver a(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kNNTimelineViewWillStartPlayingNotification), h.view.get(),
        [&](const Notification&) { ++started; }));
    ScopedObserver b(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kNNTimelineViewDidStopPlayingNotification),
                                                        h.view.get(), [&](const Notification&) { ++stopped; }));
    h.view->setPlaying(true);
    // Already playing: the second call must not announce a start again.
    h.view->setPlaying(true);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(h.view->acceptMouseEvents());
    EXPECT_TRUE(h.view->currentTimeIndicatorView()->isPlaying());
    h.view->setPlaying(false);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(h.view->acceptMouseEvents());
    EXPECT_FALSE(h.view->currentTimeIndicatorView()->isPlaying());
}

TEST(TimelinePlayhead, IndicatorSitsSixPointsLeftOfItsTimeAndNeverBeforeMinusSix)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    int posts = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kNNTimelineViewCurrentTimeDidChangeNotification), h.view.get(),
        [&](const Notification&) { ++posts; }));
    struct Case {
        double time;
        double x;
    };
    // At 100 points per second, 10 s is x 1000, and six less is 994. A time of -1 s would give
    // -106 but is held at -6.
    for (const Case& c : {Case{10, 994}, Case{0, -6}, Case{-1, -6}}) {
        h.view->setCurrentTime(c.time);
        h.view->updateCurrentIndicatorFrameWithNotification(true, false);
        EXPECT_EQ(h.view->currentTimeIndicatorView()->frame().x(), c.x) << c.time;
    }
    // One notification per call, also for the last step, where the indicator stayed at -6.
    EXPECT_EQ(posts, 3);
    // A zoom centres the indicator on the time; its middle then shows it, and nothing is posted.
    h.view->setOneSecondInPoints(50);
    h.view->updateCurrentIndicatorFrameWithNotification(true, false);
    EXPECT_EQ(posts, 3);
}

TEST(TimelinePlayhead, SettingTheTimeAloneDoesNotMoveTheIndicator)
{
    TimelineHarness h;
    h.view->setCurrentTime(5);
    // The time is stored, but the indicator stays where it began until
    // updateCurrentIndicatorFrameWithNotification or a reload places it.
    EXPECT_EQ(h.view->currentTimeIndicatorView()->frame().x(), -6);
}

TEST(TimelinePlayhead, FixedPlayHeadStaysAtItsOffsetWhilePlaying)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 600);
    h.reload();
    h.view->setCurrentTime(20);
    h.view->updateCurrentIndicatorFrameWithNotification(false, false);
    // The indicator is at 1994 for 20 s, so scrolling to 1694 leaves it 300 points from the left
    // edge. The offset is captured next, before playing starts.
    h.view->scrollContentTo(QPointF(1694, 0));
    h.view->setCurrentPlaySessionPlayheadPosition();
    EXPECT_EQ(h.view->playSessionPlayheadOffset(), 300);
    h.view->setPlaying(true);
    for (double t : {20.1, 21.0, 25.5, 60.0}) {
        h.view->setCurrentTime(t);
        // With the last argument set, the content scrolls under the play head. At 60 s the
        // indicator is at 5994, so the left edge has to be at 5694 to keep the 300 points.
        h.view->updateCurrentIndicatorFrameWithNotification(false, true, true);
        EXPECT_DOUBLE_EQ(h.view->currentTimeIndicatorView()->frame().x() - h.view->contentClipBounds().x(), 300) << t;
    }
}

TEST(TimelinePlayhead, PlayingScrollsAtOnceToKeepAMarginOutsidePlaybackOnTheNextTurn)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 600);
    h.reload();
    const double width = h.view->contentClipBounds().width();
    h.view->setPlaying(true);
    h.view->setCurrentTime(30);
    h.view->updateCurrentIndicatorFrameWithNotification(false, true);
    const QRectF head = h.view->currentTimeIndicatorView()->frame();
    // No events are drained before this check, because during playback the scroll has to happen
    // within the call. The margin of 128 points is kept to the right of the indicator.
    EXPECT_DOUBLE_EQ(h.view->contentClipBounds().right(), head.right() + 128);
    h.view->setPlaying(false);

    h.view->setCurrentTime(100);
    h.view->updateCurrentIndicatorFrameWithNotification(false, true);
    // Read before the events are drained, since outside playback the scroll is put off to the next
    // turn. The indicator is at 9994 by then, far outside the view.
    const double before = h.view->contentClipBounds().x();
    drainEvents();
    EXPECT_NE(h.view->contentClipBounds().x(), before);
    EXPECT_TRUE(h.view->contentClipBounds().contains(h.view->currentTimeIndicatorView()->frame().center().x(), 1));
    EXPECT_EQ(h.view->contentClipBounds().width(), width);
}

TEST(TimelinePlayhead, DisabledAutoScrollIgnoresScrollToItemAndReloadsWithoutScrolling)
{
    TimelineHarness h;
    auto far = h.source.add(0, "far", 300, 1);
    h.reload();
    drainEvents();
    h.view->setDisableAutoScrollTemporarilyWhenReloading(true);
    h.view->scrollToShowItem(*far, 100, 32);
    h.view->setCurrentTime(200);
    h.reload();
    drainEvents();
    // Neither the request for the item at 300 s nor the play head at 200 s may move the content.
    // The reload still places the indicator: 200 times 100, less 6, is 19994.
    EXPECT_EQ(h.view->contentClipBounds().x(), 0);
    EXPECT_EQ(h.view->currentTimeIndicatorView()->frame().x(), 19994);
}

TEST(TimelinePlayhead, ScrollToItemRequestsAreCoalescedToTheLast)
{
    // The clock is declared before the harness and so outlives it. Time moves only when the test
    // advances it.
    ManualClock clock;
    ScopedClock scoped(clock);
    TimelineHarness h;
    for (int t = 0; t < 6; ++t)
        h.source.add(t, QStringLiteral("t%1").arg(t), t * 50.0, 50);
    h.reload();
    h.view->scrollToShowItem(*h.source.item("t2"), 100, 32);
    h.view->scrollToShowItem(*h.source.item("t5"), 100, 32);
    // Nothing scrolls until the clock moves. Had the first request won, the content would end up
    // at 9900 for t2.
    EXPECT_EQ(h.view->contentClipBounds().x(), 0);
    clock.advance(std::chrono::milliseconds(17));
    // Track 5 starts 160 points down; the item starts 100 points from the left edge.
    EXPECT_EQ(h.view->rectToShowItem().topLeft(), QPointF(24900, 128));
    EXPECT_EQ(h.view->contentClipBounds().x(), 24900);
}

TEST(TimelinePlayhead, TimeTextsRoundToMillisecondsAndIgnoreTheLocale)
{
    // French writes decimals with a comma, so a text built with the default locale would fail
    // here. The default holds for the whole process, which is why it is set back at the end.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding has to come before the split into fields, so that it carries over: 59.9996 becomes
    // 00:01:00.000 and not 00:00:60.000.
    for (const Case& c : {Case{9.5, "00:00:09.500"}, Case{3600, "01:00:00.000"}, Case{-330.5, "-00:05:30.500"},
                          Case{65.25, "00:01:05.250"}, Case{9.9996, "00:00:10.000"}, Case{59.9996, "00:01:00.000"},
                          Case{3599.9999, "01:00:00.000"}, Case{0, "00:00:00.000"}}) {
        EXPECT_EQ(NNTimelineTimeText(c.seconds), QLatin1String(c.text)) << c.seconds;
    }
    NNDefaultTimelineCurrentTimeDisplayView display;
    // The display cuts the fraction off and does not round: 59.99 stays at 59 s, and -1.5 goes
    // towards zero, to one second with the sign in front.
    for (const Case& c : {Case{-1.5, "-00:00:01"}, Case{59.99, "00:00:59"}, Case{3723.9, "01:02:03"}}) {
        display.setCurrentTime(c.seconds);
        EXPECT_EQ(display.formatStringOfCurrentTime(c.seconds), QLatin1String(c.text)) << c.seconds;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(TimelinePlayhead, DisplayShowsTheTimeUnderThePointerAndHidesASecondLater)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    TimelineHarness h;
    auto display = std::make_shared<NNDefaultTimelineCurrentTimeDisplayView>(QRectF(0, 0, 80, 18));
    h.view->setCurrentTimeDisplayView(display);
    h.view->setShowCurrentTimeDisplayView(true);
    h.view->updateCurrentTimeDisplayView(QPointF(250, 10));
    EXPECT_FALSE(display->isHidden());
    EXPECT_EQ(display->currentTime(), 2.5);
    EXPECT_EQ(display->frame().topLeft(), QPointF(250, 10));
    clock.advance(std::chrono::milliseconds(900));
    // This second movement starts the delay over. The display is 1800 ms old at the next check,
    // but 900 ms after the last movement it is still shown, and at 1100 ms it is hidden.
    h.view->updateCurrentTimeDisplayView(QPointF(300, 10));
    clock.advance(std::chrono::milliseconds(900));
    EXPECT_FALSE(display->isHidden());
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(display->isHidden());
}

TEST(TimestampRuler, IntervalsKeepTicksSixtyPointsApart)
{
    NNDefaultTimestampRulerBackgroundView ruler;
    struct Case {
        double zoom;
        double interval;
    };
    // At 20 points per second a 5 s step is 100 points wide, and at 0.5 a 120 s step is exactly
    // 60. The step does not go below 1 s however far the zoom goes in. At 0.0001 it ends at 144000
    // s, although ticks are then just 14.4 points apart.
    for (const Case& c : {Case{100, 1}, Case{20, 5}, Case{0.5, 120}, Case{3600, 1}, Case{0.0001, 144000}}) {
        ruler.setOneSecondInPoints(c.zoom);
        EXPECT_EQ(ruler.recommendedUnitInterval(), c.interval) << c.zoom;
    }
    // A minimum as small as this is not taken over: it reads back as 60, and the interval at zoom
    // 20 is 5 as before.
    ruler.setMinUnitWidthInPoints(0.5);
    ruler.setOneSecondInPoints(20);
    EXPECT_EQ(ruler.recommendedUnitInterval(), 5);
    EXPECT_EQ(ruler.minUnitWidthInPoints(), 60);
}

TEST(TimestampRuler, TicksAndLabelsAcrossTheDirtySpan)
{
    NNDefaultTimestampRulerBackgroundView ruler(QRectF(0, 0, 1000, 16));
    ruler.setShowLabel(true);
    const auto ticks = ruler.ticksBetween(0, 1000);
    // Both ends of the span count: ticks at 0, 100 and so on up to 1000 make eleven.
    ASSERT_EQ(ticks.size(), 11u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].x, 100.0 * double(i));
        EXPECT_EQ(ticks[i].label, QStringLiteral("00:00:%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    ruler.setStartOffsetInPoints(250);
    const auto shifted = ruler.ticksBetween(0, 100);
    ASSERT_FALSE(shifted.empty());
    // With an offset of 250 points the tick for 2 s stands at 200 - 250 = -50. It is returned
    // although it lies left of the requested span.
    EXPECT_EQ(shifted.front().x, -50);
    EXPECT_EQ(shifted.front().label, "00:00:02");
    EXPECT_EQ(ruler.labelForTime(3725), "01:02:05");
    // The sign stands in front of the whole text, and the fields are those of 90 s.
    EXPECT_EQ(ruler.labelForTime(-90), "-00:01:30");
}

} // namespace
} // namespace zn::test
