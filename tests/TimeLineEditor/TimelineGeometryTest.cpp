// Coordinates, zoom, content size, start offset, height cache and the zoom-slider transformer.
#include "TimelineFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {
namespace {

// Collects the user info of notifications called name from sender while the counter lives. The
// callback holds this, so a registered counter must not be copied or moved.
struct PostCounter {
    explicit PostCounter(const char* name, const void* sender)
        : observer(NotificationCenter::defaultCenter().addObserver(
              QString::fromLatin1(name), sender, [this](const Notification& n) { posts.push_back(n.userInfo); }))
    {
    }
    std::vector<QVariantMap> posts;
    // Declared after posts on purpose: members are built in order and destroyed in reverse, so the
    // vector the callback writes to outlives the observer.
    ScopedObserver observer;
};

TEST(TimelineGeometry, FreshViewConvertsAtOneHundredPointsPerSecond)
{
    NNTimelineView view;
    EXPECT_EQ(view.convertPointToTime(0), 0);
    EXPECT_EQ(view.convertTimeToPoint(1), 100);
    EXPECT_EQ(view.convertPointLengthToDuration(250), 2.5);
    EXPECT_EQ(view.convertDurationToLengthInPoints(0.5), 50);
}

TEST(TimelineGeometry, SettingTheSameZoomPostsNothingAndKeepsTheScroll)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    // A scroll position away from zero makes an unwanted re-anchoring visible; at 0 it could pass
    // unnoticed.
    h.view->scrollContentTo(QPointF(700, 0));
    PostCounter zoom(kNNTimelineViewOneSecondInPointsDidChangeNotification, h.view.get());
    h.view->setOneSecondInPoints(100);
    EXPECT_TRUE(zoom.posts.empty());
    EXPECT_EQ(h.view->contentClipBounds().x(), 700);
    // A real change must reach the counter, which proves that the empty list above is not just a
    // counter that was never attached.
    h.view->setOneSecondInPoints(150);
    ASSERT_EQ(zoom.posts.size(), 1u);
    EXPECT_EQ(zoom.posts[0].value("one_second").toDouble(), 150);
}

TEST(TimelineGeometry, ZoomKeepsTheVisiblePlayHeadInPlace)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    h.view->setCurrentTime(5);
    h.view->updateCurrentIndicatorFrameWithNotification(false, false);
    h.view->scrollContentTo(QPointF(200, 0));
    // Guards the premise. With the head out of view the zoom holds the middle time instead, which
    // is the case of the next test.
    ASSERT_TRUE(h.view->isCurrentTimeIndicatorVisible());
    h.view->setOneSecondInPoints(200);
    // Before: the head at 500 with the view at 200, 300 points in. After: head at 1000.
    EXPECT_EQ(h.view->contentClipBounds().x(), 700);
    EXPECT_EQ(h.view->currentTimeIndicatorView()->frame().center().x(), 1000);
}

TEST(TimelineGeometry, ZoomKeepsTheMiddleTimeWhenThePlayHeadIsOutOfView)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    h.view->scrollContentTo(QPointF(3000, 0));
    ASSERT_FALSE(h.view->isCurrentTimeIndicatorVisible());
    const QRectF before = h.view->contentClipBounds();
    // The anchor is a time, not a point. With a visible width w the middle is (3000 + w/2) / 100
    // seconds; at 50 points per second it lies at 1500 + w/4, so the view has to start at 1500 -
    // w/4.
    const double middle = h.view->convertPointToTime(before.center().x());
    h.view->setOneSecondInPoints(50);
    const QRectF after = h.view->contentClipBounds();
    EXPECT_DOUBLE_EQ(h.view->convertPointToTime(after.center().x()), middle);
}

TEST(TimelineGeometry, ZoomOutNearTheStartNeverScrollsBeforeTheContent)
{
    TimelineHarness h;
    h.source.add(0, "a", 0, 100);
    h.reload();
    // Puts the head at x 9000, far from the view at 100, so the zoom anchors on the middle time.
    h.view->setCurrentTime(90);
    h.view->updateCurrentIndicatorFrameWithNotification(false, false);
    h.view->scrollContentTo(QPointF(100, 0));
    // With a visible width w the middle time lands at 20 + w/10, which would put the left edge at
    // 20 - 0.4w. That is negative once w exceeds 50, so the scroll has to be clamped to 0.
    h.view->setOneSecondInPoints(20);
    EXPECT_EQ(h.view->contentClipBounds().x(), 0);
}

TEST(TimelineGeometry, ContentSizeWithoutTracksOrItems)
{
    struct Case {
        const char* name;
        int tracks;
        double zoom;
    };
    // At 1000 points per second the 3 s margin is 3000 points, at 100 only 300, so the cases
    // exercise both sides of the maximum.
    for (const Case& c : {Case{"no tracks", 0, 1000}, Case{"tracks without items", 2, 1000},
                          Case{"short content fills the view", 2, 100}}) {
        SCOPED_TRACE(c.name);
        TimelineHarness h;
        h.source.tracks.resize(std::size_t(c.tracks));
        h.view->setOneSecondInPoints(c.zoom);
        h.reload();
        const double clip = h.view->contentClipBounds().width();
        // The end margin (3 s) is the content, or the visible width when that is larger.
        EXPECT_EQ(h.view->documentSize().width(), std::max(clip, 3 * c.zoom));
        EXPECT_GE(h.view->documentSize().height(), h.view->contentClipBounds().height());
    }
}

TEST(TimelineGeometry, StartOffsetFollowsItemsBeforeZeroAndReturnsAfterwards)
{
    TimelineHarness h;
    auto item = h.source.add(0, "a", -2, 1);
    PostCounter offsets(kNNTimelineViewOffsetDidChangeNotification, h.view.get());
    // Dragged right step by step: the offset follows the earliest start and never flips back
    // to the default while anything is still before zero.
    for (const auto& [start, offset] :
         std::vector<std::pair<double, double>>{{-2, -2}, {-1.5, -1.5}, {-1, -1}, {1, 0}}) {
        SCOPED_TRACE(start);
        item->setStartTime(start);
        h.reload();
        EXPECT_EQ(h.view->startOffset(), offset);
        EXPECT_EQ(h.view->convertPointToTime(0), offset);
    }
    // Must be an assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(offsets.posts.empty());
    EXPECT_EQ(offsets.posts.back().value("startOffset").toDouble(), 0);
    // Item start 1, plus its duration 1, plus the end margin of 3 s.
    EXPECT_EQ(offsets.posts.back().value("endOffset").toDouble(), 1 + 1 + 3);
}

TEST(TimelineGeometry, StartOffsetKeepsTheStartMarginBeforeEarlyItems)
{
    TimelineHarness h;
    h.view->setStartMargin(1);
    // A minimum offset of 0 does not hold back the offset when items start earlier: the margin is
    // still subtracted from the earliest start, -2 - 1 = -3.
    h.view->setMinStartOffset(0);
    h.source.add(0, "a", -2, 1);
    h.reload();
    EXPECT_EQ(h.view->startOffset(), -3);
}

TEST(TimelineGeometry, HeightsAreReadAtSinglePrecision)
{
    TimelineHarness h;
    h.source.tracks.resize(2);
    h.delegate.heights = {20.3, 30};
    h.reload();
    ASSERT_EQ(h.view->trackHeightCache().size(), 2u);
    // 20.3 has no exact float, and the nearest one widens to this value. A height kept at double
    // precision would fail the exact comparison.
    EXPECT_EQ(double(h.view->trackHeightCache()[0]), 20.299999237060547);
    EXPECT_EQ(h.view->totalTrackHeight(), 20.299999237060547 + 30);
}

TEST(TimelineGeometry, TracksWithoutADelegateHeightAreThirtyTwoPointsHigh)
{
    TimelineHarness h;
    h.source.tracks.resize(3);
    h.reload();
    EXPECT_EQ(h.view->totalTrackHeight(), 96);
}

TEST(TimelineGeometry, ScaleTransformerMapsTheKneeAndRoundTrips)
{
    OTTimelineScaleValueTransformer wide;
    wide.scaleMinValue = 0.2;
    wide.scaleMaxValue = 300;
    // The knee: scale 1 sits at a quarter of the slider, leaving 0.2 to 1 the first quarter and 1
    // to 300 the rest.
    EXPECT_DOUBLE_EQ(wide.transformedValue(1), 0.25);
    EXPECT_DOUBLE_EQ(wide.transformedValue(0.2), 0);
    EXPECT_DOUBLE_EQ(wide.transformedValue(300), 1);
    EXPECT_DOUBLE_EQ(wide.reverseTransformedValue(0.25), 1);
    // The scales cover both ends, the knee itself and points on either side of it, so a mismatch
    // between the two directions on one segment shows up.
    for (double scale : {0.2, 0.5, 1.0, 2.0, 150.0, 300.0})
        EXPECT_NEAR(wide.reverseTransformedValue(wide.transformedValue(scale)), scale, 1e-9) << scale;

    // With its defaults the knee (1) lies below the range: one straight segment, increasing.
    OTTimelineScaleValueTransformer defaults;
    EXPECT_DOUBLE_EQ(defaults.transformedValue(20), 0);
    EXPECT_DOUBLE_EQ(defaults.transformedValue(3600), 1);
    EXPECT_LT(defaults.transformedValue(100), defaults.transformedValue(250));
    // Halfway along a single straight segment: (20 + 3600) / 2.
    EXPECT_DOUBLE_EQ(defaults.reverseTransformedValue(0.5), 1810);
    // Round trip in the other order, from slider position to scale and back, hence the tighter
    // tolerance on values between 0 and 1.
    for (double s : {0.0, 0.25, 0.5, 1.0})
        EXPECT_NEAR(defaults.transformedValue(defaults.reverseTransformedValue(s)), s, 1e-12) << s;
}

} // namespace
} // namespace zn::test
