/*
 * Pins down how a frame rate held as a float, plus a drop-frame flag, turns into a named option
 * and an exact fraction. A rate is first matched against one fixed list; when nothing matches, a
 * custom option is built whose name is the rate with three decimals. The fraction is worked out
 * from the rate, so a custom option gets one too.
 */
#include "Common/Timecode/ZNFramesPerSecondOption.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

TEST(ZNFramesPerSecondOption, StandardListInMenuOrder)
{
    const QList<ZNFramesPerSecondOption>& options = ZNFramesPerSecondOption::possibleFpsOptions();
    QStringList names;
    for (const ZNFramesPerSecondOption& o : options) {
        names << o.name();
        EXPECT_FALSE(o.isCustom());
    }
    EXPECT_EQ(names, (QStringList{"23.976 fps", "24 fps", "25 fps", "29.97 fps", "29.97 fps DF", "30 fps", "30 fps DF",
                                  "60 fps"}));
    // Compares addresses, not contents: repeated calls must return the same list object.
    EXPECT_EQ(&options, &ZNFramesPerSecondOption::possibleFpsOptions());
}

TEST(ZNFramesPerSecondOption, MapsRatesToStandardOrCustomOptions)
{
    struct Case {
        float rate;
        bool drop;
        const char* name;
        bool custom;
        std::int64_t index;
    };
    // Matching drops everything after the hundredth: 23.97 and 23.976 both give 23.97, and 30.009
    // gives 30.00, while 23.98 matches nothing. The drop flag has to match as well, and index -1
    // marks a custom option.
    const Case cases[] = {
        {29.97f, true, "29.97 fps DF", false, 4}, {29.97f, false, "29.97 fps", false, 3},
        {23.97f, false, "23.976 fps", false, 0}, // agrees to the hundredth, truncated
        {23.98f, false, "23.980 fps", true, -1},  {25.0f, true, "25.000 fps DF", true, -1}, // no drop-frame 25
        {59.94f, false, "59.940 fps", true, -1},  {50.0f, false, "50.000 fps", true, -1},
        {30.009f, true, "30 fps DF", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZNFramesPerSecondOption o = ZNFramesPerSecondOption::fpsOptionWithFrameRate(c.rate, c.drop);
        EXPECT_EQ(o.name(), QString::fromLatin1(c.name));
        EXPECT_EQ(o.isCustom(), c.custom);
        EXPECT_EQ(o.dropFrames(), c.drop);
        EXPECT_EQ(o.standardFPSOptionIndex(), c.index);
    }
}

TEST(ZNFramesPerSecondOption, RationalRates)
{
    struct Case {
        float rate;
        std::uint64_t numerator;
        std::uint64_t denominator;
    };
    // Rates of the 1001 family get denominator 1001; others are the rate times 1000 over 1000, so
    // 12.345 gives 12345/1000. Numerator 0 means that there is no usable rate.
    const Case cases[] = {
        {23.976f, 24000, 1001},
        {23.97f, 24000, 1001},
        {24.0f, 24000, 1000},
        {25.0f, 25000, 1000},
        {29.97f, 30000, 1001},
        {30.0f, 30000, 1000},
        {60.0f, 60000, 1000},
        {59.94f, 60000, 1001}, // as ttconv and AAF readers take 59.94, not 59940/1000
        {47.952f, 48000, 1001},
        {23.98f, 24000, 1001},
        {59.95f, 59950, 1000}, // off the table: single-precision product, not 59949
        {50.0f, 50000, 1000},
        {12.345f, 12345, 1000},
        // No time base, rather than a conversion that is undefined:
        {INFINITY, 0, 1000},
        {std::nanf(""), 0, 1000},
        {1e17f, 0, 1000}, // 1e20 does not fit 64 bits
        {0.0f, 0, 1000},
        {-25.0f, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const ZNFramesPerSecondOption o = ZNFramesPerSecondOption::fpsWithName(QStringLiteral("x"), c.rate);
        EXPECT_EQ(o.rationalNumerator(), c.numerator);
        EXPECT_EQ(o.rationalDenominator(), c.denominator);
    }
}

} // namespace
} // namespace zn
