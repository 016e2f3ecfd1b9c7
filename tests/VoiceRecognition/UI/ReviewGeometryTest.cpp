#include "VoiceRecognition/UI/ZNAutoDetectionReviewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zn {
namespace {

namespace G = ZNAutoDetectionReviewGeometry;

TEST(ReviewGeometry, RulerTakesTheSmallestUnitAtLeast120PointsWide)
{
    struct Case {
        qint64 scale;
        double unit;
    };
    for (const Case c : {Case{10, 20}, // 10 s would be 100 points
                         Case{130, 1}, Case{1, 120}, // exactly 120 points counts
                         Case{12, 10}, Case{300, 1}, Case{0, 3600}}) { // no scale: the widest unit, not a loop forever
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(G::unitIntervalForTimecodeRuler(c.scale), c.unit);
    }
    EXPECT_EQ(G::rulerLabel(3725), "01:02:05");
    EXPECT_EQ(G::rulerLabel(59.9), "00:00:59");
}

TEST(ReviewGeometry, GripsReachSixPointsInFromEachEdgeAndTheEndWins)
{
    struct Case {
        double x;
        double width;
        G::AdjustMode mode;
    };
    for (const Case c : {Case{94, 100, G::AdjustEnd}, // 6 points from the right edge
                         Case{93.9, 100, G::AdjustNone}, Case{6, 100, G::AdjustStart}, Case{6.1, 100, G::AdjustNone},
                         Case{5, 10, G::AdjustEnd}, // narrower than two grips: the end first
                         Case{4, 10, G::AdjustEnd}, Case{3.9, 10, G::AdjustStart}}) {
        SCOPED_TRACE(testing::Message() << c.x << " in " << c.width);
        EXPECT_EQ(G::adjustModeForPoint(c.x, c.width, 6), c.mode);
    }
}

TEST(ReviewGeometry, AGripDragStaysInsideTheAudio)
{
    struct Case {
        G::AdjustMode mode;
        double movement;
        double start;
        double end;
    };
    // A block 10 … 14 s in 20 s of audio.
    for (const Case c : {Case{G::AdjustEnd, 3, 10, 17}, Case{G::AdjustEnd, 50, 10, 20}, // past the end: stops there
                         Case{G::AdjustEnd, -50, 10, 10.01}, // never at or before the start
                         Case{G::AdjustStart, -50, 0, 14}, // never before 0
                         Case{G::AdjustStart, 50, 13.99, 14}, // never at or after the end
                         Case{G::AdjustNone, 5, 10, 14}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " by " << c.movement);
        const auto [start, end] = G::draggedBlockBounds(c.mode, 10, 14, c.movement, 20);
        EXPECT_NEAR(start, c.start, 1e-9);
        EXPECT_NEAR(end, c.end, 1e-9);
        EXPECT_LT(start, end);
    }
}

TEST(ReviewGeometry, FitScaleNeverGoesBelowOnePointOrOffTheScale)
{
    struct Case {
        double width;
        double duration;
        double fit;
    };
    for (const Case c : {Case{300, 600, 1}, // 0.5 would not be readable
                         Case{600, 60, 10}, Case{300, 0, 10}, // no duration: the default stays, not infinity
                         Case{300, -1, 10}, Case{300, std::numeric_limits<double>::quiet_NaN(), 10}}) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.duration);
        EXPECT_EQ(G::fitScale(c.width, c.duration), c.fit);
    }
    EXPECT_EQ(G::scaleSliderRange(1), std::make_pair(1.0, 300.0));
    EXPECT_EQ(G::scaleSliderRange(0.1), std::make_pair(0.2, 300.0));
    EXPECT_EQ(G::scaleSliderRange(450), std::make_pair(450.0, 450.0));
    EXPECT_EQ(G::zoomedScale(10, 100), 300);
    EXPECT_EQ(G::zoomedScale(10, 0.01), 5);
    EXPECT_DOUBLE_EQ(G::zoomedScale(10, 1.5), 15);
}

TEST(ReviewGeometry, ScrollingBringsABlockInWithAMargin)
{
    // 10 points per second, a 300-point clip at x 0, a 3000-point document.
    EXPECT_EQ(G::blockScrollX(10, 0, 300, 5, 10, 3000), std::nullopt) << "wholly shown already";
    // Reaching past the right edge: the nearer candidate puts its end 100 points inside.
    EXPECT_EQ(G::blockScrollX(10, 0, 300, 29, 2, 3000), 29 * 10 + 20 + 100 - 300.0);
    // Left of the clip: its start 100 points inside the left edge.
    EXPECT_EQ(G::blockScrollX(10, 1000, 300, 50, 2, 3000), 400.0);
    // Too wide to hold: its start less the margin.
    EXPECT_EQ(G::blockScrollX(10, 0, 300, 50, 20, 3000), 400.0);
    // The left candidate stops where the document ends.
    EXPECT_EQ(G::blockScrollX(10, 0, 300, 295, 1, 3000), 2700.0);

    EXPECT_EQ(G::rowScrollY(100, 50, 0, 400), std::nullopt);
    EXPECT_EQ(G::rowScrollY(400, 50, 0, 400), 50.0) << "below: its bottom at the clip's bottom";
    EXPECT_EQ(G::rowScrollY(100, 50, 300, 400), 100.0) << "above: its top at the clip's top";
    EXPECT_EQ(G::rowScrollY(0, 50, 15, 20), 30.0) << "equal distance: the bottom one";
}

TEST(ReviewGeometry, TheSelectedTimeLabelFlipsAtTheRightEdge)
{
    EXPECT_EQ(G::selectedTimeLabelBox(100, QSizeF(60, 14), 1000), QRectF(104, 2, 76, 18));
    EXPECT_EQ(G::selectedTimeLabelBox(950, QSizeF(60, 14), 1000), QRectF(870, 2, 76, 18));
}

} // namespace
} // namespace zn
