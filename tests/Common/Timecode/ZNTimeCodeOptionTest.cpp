/*
 * Drives a timecode option through its conversions in both directions: seconds to frame numbers,
 * frame numbers to labels or feet, and those back to frames and seconds. The tables pair a rate
 * with an input and its expected result, and one helper builds the option for a rate. Rounding
 * matters throughout: plain timecode goes to the nearest frame, while feet and fractional text
 * show the frame the time lies in. The last tests change an option through its setters and check
 * that the values derived from the rate and flags follow.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zn {
namespace {

// The three constructor arguments of an option, kept together so that a table row can name a rate
// by one constant.
struct Rate {
    float frameRate;
    bool dropFrames;
    bool feet;
};

constexpr Rate k25{25.0f, false, false};
constexpr Rate k2997{29.97f, false, false};
constexpr Rate k2997DF{29.97f, true, false};
constexpr Rate k5994DF{59.94f, true, false};
constexpr Rate k23976{23.976f, false, false};
// Close enough to 25 to be treated as 25, so it counts 25 frame numbers a second. A plain round-up
// would give 26, as it does for 25.5 below.
constexpr Rate k25001{25.001f, false, false};
constexpr Rate k255{25.5f, false, false};
constexpr Rate k24Feet{24.0f, false, true};
constexpr Rate k25Feet{25.0f, false, true};

ZNTimeCodeOption makeOption(const Rate& r)
{
    return ZNTimeCodeOption(r.frameRate, r.dropFrames, r.feet);
}

// The text as written into a caller's byte buffer, which long exports use instead of a QString.
std::string writtenText(const ZNTimeCodeOption& option, double time)
{
    // The text is built from the returned length, so nothing here relies on a terminating zero.
    // The buffer has the capacity that the class itself publishes, and the huge times further down
    // also go through it.
    char buffer[ZNTimeCodeOption::kTimeCodeTextCapacity];
    return std::string(buffer, option.writeTimeCodeFromTimeInterval(buffer, time));
}

struct TimeTextCase {
    Rate rate;
    double time;
    const char* text;
    const char* why;
};

TEST(ZNTimeCodeOption, FormatsTimesAsText)
{
    // The drop-frame rows can be traced by hand. 60 s at 29.97 is 1798.2 frames, so frame 1798,
    // which is 59 s and 28 frames at 30 numbers a second. An hour at 59.94 is about 215784 frames,
    // 108 fewer than the 215892 of a label hour, and 108 frames before 01;00;00;00 is 00;59;58;12.
    const TimeTextCase cases[] = {
        {k25, 3600.5, "01:00:00:13", "12.5 frames rounds half away from zero"},
        {k25, -0.04, "-00:00:00:01", "a whole frame before zero keeps its sign"},
        {k25, -0.01, "00:00:00:00", "less than half a frame before zero rounds to an unsigned zero"},
        {k25, 0.0199, "00:00:00:01", "within 0.0025 frame below the half-frame mark rounds up"},
        {k25, 0.0195, "00:00:00:00", "further below the mark rounds down"},
        {k25, 3600.0, "01:00:00:00", "default options"},
        {k25, 360000.0, "100:00:00:00", "hours grow past 99 and never wrap at 24"},
        {k25, 86400.0 + 1.0, "24:00:01:00", "no wrap at 24 hours"},
        {k2997DF, 60.0, "00;00;59;28", "drop frame: separators are all semicolons"},
        {k2997DF, 3600.0, "01;00;00;00", "107892.00003 frames"},
        {k2997DF, 600.0, "00;10;00;00", "every tenth minute keeps frames 00 and 01"},
        {k2997, 3600.0, "00:59:56:12", "29.97 without drop frame drifts behind real time"},
        {k5994DF, 60.0, "00;00;59;56", "59.94 drops two frame numbers per minute, not four"},
        {k5994DF, 3600.0, "00;59;58;12", "two per minute leaves the hour short"},
        {k23976, 1.001, "00:00:01:00", "23.976 counts 24 frame numbers a second"},
        {k255, 25.0 / 25.5, "00:00:00:25", "25.5 counts 26 frame numbers a second"},
        {k255, 26.0 / 25.5, "00:00:01:00", "the 27th frame opens the next second"},
        {k25001, 25.0 / 25.0, "00:00:01:00", "25.001 is 25 frames a second, 25 numbers each"},
        {k24Feet, 1.0, "1+08", "16 frames to the foot"},
        {k24Feet, 10.0, "15+00", "240 frames"},
        {k24Feet, 0.0415, "0+00", "feet and frames truncate where timecode rounds"},
        {k25Feet, -0.01, "-0+00", "truncated, so the sign of a tiny negative time stays"},
        // The time "0+07" reads as is 6.9999999999999991 frames once multiplied back; counts
        // within 1e-6 of a whole frame snap to it instead of truncating to the frame before.
        {k24Feet, 7 * (1.0 / 24.0), "0+07", "a hair short of frame 7 still shows frame 7"},
        {{23.976f, false, true}, 25 * (1.0 / double(23.976f)), "1+09", "24.999999999999996 frames"},
        {k24Feet, (7 - 2e-6) / 24.0, "0+06", "further off than 1e-6 frame still truncates"},
        {k25Feet, -1e-9, "-0+00", "snapped to frame 0, yet still before it: the sign stays"},
        {k25Feet, -0.0, "0+00", "negative zero is no time before zero"},
        {k24Feet, -7 * (1.0 / 24.0), "-0+07", "snapping keeps the sign of negative frames"},
    };
    for (const TimeTextCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(makeOption(c.rate).timeCodeStringFromTimeInterval(c.time).toStdString(), c.text);
        // The byte writer has to give the same characters as the QString version, so both run on
        // every row.
        EXPECT_EQ(writtenText(makeOption(c.rate), c.time), c.text);
    }
}

struct FrameTextCase {
    Rate rate;
    std::int64_t frame;
    const char* text;
};

TEST(ZNTimeCodeOption, FormatsFrameCountsAndCountsThemBack)
{
    // Minute 0 holds 1800 frames and each of the next nine holds 1798, as two numbers are skipped.
    // Ten minutes are therefore 1800 + 9 x 1798 = 17982 frames and an hour is 6 x 17982 = 107892.
    // A negative count is split by its magnitude, with the sign kept apart.
    const FrameTextCase cases[] = {
        {k2997DF, 1799, "00;00;59;29"}, // last frame of minute 0
        {k2997DF, 1800, "00;01;00;02"}, // ;00 and ;01 do not exist in minute 1
        {k2997DF, 17981, "00;09;59;29"}, // last frame before the tenth minute
        {k2997DF, 17982, "00;10;00;00"}, // the tenth minute keeps ;00
        {k2997DF, 107892, "01;00;00;00"}, // one drop-frame hour
        {k2997DF, -1800, "-00;01;00;02"}, {k5994DF, 3598, "00;00;59;58"}, // 60 frame numbers a second
        {k5994DF, 3600, "00;01;00;02"},   {k25, 90000, "01:00:00:00"},    {k23976, 24, "00:00:01:00"},
    };
    for (const FrameTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ZNTimeCodeOption option = makeOption(c.rate);
        EXPECT_EQ(option.timeCodeStringFromNumberOfFrame(c.frame), QString::fromLatin1(c.text));
        const ZNTimeCodeComponents parts = option.convertNumberOfFrameToGetTimecode(c.frame);
        // Counting back takes the sign as its own argument, since hours, minutes, seconds and
        // frames hold magnitudes. Passing the parts on unchanged must restore the count exactly.
        EXPECT_EQ(
            option.numberOfFramesFromHours(parts.hours, parts.minutes, parts.seconds, parts.frames, parts.negative),
            c.frame);
    }
}

TEST(ZNTimeCodeOption, ExtremeCountsStayDefined)
{
    const ZNTimeCodeOption option = makeOption(k25);
    // The smallest 64-bit integer has no positive counterpart in its type, so its magnitude 2^63
    // is written as an unsigned constant here. An hour at 25 fps is 90000 frames.
    const ZNTimeCodeComponents c = option.convertNumberOfFrameToGetTimecode(std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(c.negative);
    EXPECT_EQ(c.hours, std::int64_t(9223372036854775808ULL / 90000));
}

// NaN matches NaN; otherwise within 10 microseconds (a frame at 25 fps is 40 ms).
bool sameTime(double a, double b)
{
    // The plain comparison is needed for infinities, because infinity minus infinity is NaN and
    // would fail the tolerance test. The tolerance covers times near 1e10 s, where neighbouring
    // doubles are about 2e-6 s apart.
    return (std::isnan(a) && std::isnan(b)) || a == b || std::abs(a - b) < 1e-5;
}

// What a time nobody can show looks like: NaN reads as 0 s; past 9.2e18 frames (or whole
// seconds for the real-time text), infinity included, the texts stop there with their sign;
// frame steps leave a time alone where a double cannot tell its neighbouring frames apart.
TEST(ZNTimeCodeOption, NonFiniteAndHugeTimes)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double time;
        const char* timecode; // at 25 fps
        const char* withFraction; // at 25 fps
        const char* feet; // at 25 fps
        const char* realtime;
        double next; // at 25 fps
        double previous;
        const char* why;
    };
    // The capped texts follow from 9.2e18. As frames at 25 fps that is 3.68e17 s, or
    // 102222222222222 hours with 800 s left, shown as 13:20; as feet it is 9.2e18 / 16 =
    // 575000000000000000. As whole seconds it is 2555555555555555 hours with 2000 s left, shown as
    // 33:20.
    const Case cases[] = {
        {nan, "00:00:00:00", "00:00:00:00.00", "0+00", "00:00:00", nan, nan, "NaN: no time, shown as zero"},
        {kInf, "102222222222222:13:20:00", "102222222222222:13:20:00.00", "575000000000000000+00",
         "2555555555555555:33:20", kInf, kInf, "9.2e18 frames and seconds"},
        {-kInf, "-102222222222222:13:20:00", "-102222222222222:13:20:00.00", "-575000000000000000+00",
         "-2555555555555555:33:20", -kInf, -kInf, "the same before zero"},
        {1e300, "102222222222222:13:20:00", "102222222222222:13:20:00.00", "575000000000000000+00",
         "2555555555555555:33:20", 1e300, 1e300, "huge but finite: as infinity"},
        {1e15, "277777777777:46:40:00", "277777777777:46:40:00.00", "1562500000000000+00", "277777777777:46:40", 1e15,
         1e15, "2.5e16 frames: a double has no room for one frame more"},
        {1e10, "2777777:46:40:00", "2777777:46:40:00.00", "15625000000+00", "2777777:46:40", 1e10 + 0.04, 1e10 - 0.04,
         "far, yet still stepped frame by frame"},
    };
    const ZNTimeCodeOption option = makeOption(k25);
    const ZNTimeCodeOption feet = makeOption(k25Feet);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(option.timeCodeStringFromTimeInterval(c.time).toStdString(), c.timecode);
        EXPECT_EQ(option.timeCodeStringWithFractionFromTimeInterval(c.time).toStdString(), c.withFraction);
        EXPECT_EQ(feet.timeCodeStringFromTimeInterval(c.time).toStdString(), c.feet);
        EXPECT_EQ(writtenText(option, c.time), c.timecode);
        EXPECT_EQ(writtenText(feet, c.time), c.feet);
        EXPECT_EQ(ZNTimeCodeOption::realtimeStringFromTimeInterval(c.time).toStdString(), c.realtime);
        // The value is streamed on failure because EXPECT_TRUE on its own would report nothing but
        // false.
        EXPECT_TRUE(sameTime(option.timeForNextFrameOfTime(c.time), c.next)) << option.timeForNextFrameOfTime(c.time);
        EXPECT_TRUE(sameTime(option.timeForPreviousFrameOfTime(c.time), c.previous))
            << option.timeForPreviousFrameOfTime(c.time);
    }
}

TEST(ZNTimeCodeOption, FeetTextNeverUsedForFrameCounts)
{
    // In feet, 24 frames would read 1+08. Text made from a frame count stays a timecode label even
    // when the option asks for feet.
    EXPECT_EQ(makeOption(k24Feet).timeCodeStringFromNumberOfFrame(24), QStringLiteral("00:00:01:00"));
}

TEST(ZNTimeCodeOption, CountsComponentsAtNonIntegerRates)
{
    const ZNTimeCodeOption option = makeOption(k23976);
    // The label second holds 24 frame numbers although the rate is below 24, which is why it lasts
    // slightly longer than a real second.
    EXPECT_EQ(option.numberOfFramesFromHours(0, 0, 1, 0, false), 24);
    // 24 frames of 23.976 (not 24000/1001) last 1.001001 s.
    EXPECT_NEAR(option.timeWithHours(0, 0, 1, 0, false), 1.001, 2e-6);
    EXPECT_NEAR(option.timeWithHours(0, 0, 1, 0, true), -1.001, 2e-6);

    const ZNTimeCodeOption df = makeOption(k2997DF);
    // In a dropping minute, frames 0 and 1 of second 0 fall back into the minute before.
    EXPECT_EQ(df.numberOfFramesFromHours(0, 1, 0, 0, false), 1798);
    // Both counts are the plain label count less the two numbers skipped in minute 1: 60 x 30 + 2
    // - 2 = 1800, and 61 x 30 - 2 = 1828.
    EXPECT_EQ(df.numberOfFramesFromHours(0, 1, 0, 2, false), 1800);
    EXPECT_EQ(df.numberOfFramesFromHours(0, 1, 1, 0, false), 1828);
}

TEST(ZNTimeCodeOption, FractionalCountsKeepTheirRest)
{
    const ZNTimeCodeOption df = makeOption(k2997DF);
    // The skipped numbers are added back to the magnitude: 1800.25 becomes 1802.25, which is one
    // minute of 1800 and 2.25 frames. The quarter frame passes through untouched, and the reverse
    // call below restores it with its sign.
    const ZNTimeCodeComponentsWithFraction c = df.convertNumberOfFrameToGetTimecodeWithFraction(-1800.25);
    EXPECT_TRUE(c.negative);
    EXPECT_EQ(c.minutes, 1);
    EXPECT_EQ(c.seconds, 0);
    EXPECT_DOUBLE_EQ(c.frames, 2.25);
    EXPECT_DOUBLE_EQ(df.numberOfFramesWithFractionFromHours(0, 1, 0, 2.25, true), -1800.25);

    const ZNTimeCodeOption o25 = makeOption(k25);
    const ZNTimeCodeComponentsOfTime t = o25.convertTimeToGetTimecode(1.012); // 25.3025 frames
    EXPECT_EQ(t.frames, 0);
    EXPECT_EQ(t.seconds, 1);
    // 1.012 s is 25.3 frames; the further 0.0025 is the small lift given before rounding, the same
    // one that lets 0.0199 s show frame 1.
    EXPECT_NEAR(t.fraction, 0.3025, 1e-9);
    const ZNTimeCodeComponentsOfTime u = o25.convertTimeToGetTimecode(1.028); // 25.7025 rounds to 26
    EXPECT_EQ(u.frames, 1);
    // The fraction is measured from the rounded frame, not from the one the time lies in, so it
    // can be negative: 25.7025 - 26 = -0.2975.
    EXPECT_NEAR(u.fraction, -0.2975, 1e-9);
}

TEST(ZNTimeCodeOption, FractionalTextShowsTheFrameTheTimeLiesIn)
{
    // 1.028 s is 25.7 frames. Plain timecode would round this to 00:00:01:01, but here the frame
    // is cut down to 25 and the rest shown as .70, so that the two parts add up to the time.
    // Before zero the same magnitude is shown behind a minus sign.
    EXPECT_EQ(makeOption(k25).timeCodeStringWithFractionFromTimeInterval(1.028), QStringLiteral("00:00:01:00.70"));
    EXPECT_EQ(makeOption(k25).timeCodeStringWithFractionFromTimeInterval(-1.028), QStringLiteral("-00:00:01:00.70"));
    // Frame 17982 starts at 599.9994 s; 600 s is 0.018 frame into it.
    EXPECT_EQ(makeOption(k2997DF).timeCodeStringWithFractionFromTimeInterval(599.9994),
              QStringLiteral("00;10;00;00.00"));
    EXPECT_EQ(makeOption(k2997DF).timeCodeStringWithFractionFromTimeInterval(600.0), QStringLiteral("00;10;00;00.02"));
    // The fraction also follows the feet form: 24.5 frames are one foot of 16 and 8.50 frames.
    EXPECT_EQ(makeOption(k24Feet).timeCodeStringWithFractionFromTimeInterval(1.0 + 0.5 / 24.0),
              QStringLiteral("1+08.50"));
}

TEST(ZNTimeCodeOption, FeetAndFrames)
{
    const ZNTimeCodeOption option = makeOption(k24Feet);
    // A foot is 16 frames, so 12 x 16 + 5 = 197; the sign is applied to the finished count.
    EXPECT_EQ(option.numberOfFramesWithFeet(12, 5, false), 197);
    EXPECT_EQ(option.numberOfFramesWithFeet(12, 5, true), -197);
    EXPECT_DOUBLE_EQ(option.timeWithFeet(1, 8, false), 1.0);
    // Feet and frames travel in the last two slots of the four-part array, where timecode keeps
    // seconds and frames.
    EXPECT_DOUBLE_EQ(option.timeWithComponentsInArray({9, 9, 1, 8}, false), 1.0); // hours and minutes ignored
    // The magnitude 33.5 is two feet, 32 frames, with 1.5 left. The whole frames and the frames
    // with their fraction are reported side by side, both without sign.
    const ZNFeetAndFrames f = option.convertNumberOfFrameToGetFeet(-33.5);
    EXPECT_TRUE(f.negative);
    EXPECT_EQ(f.feet, 2);
    EXPECT_EQ(f.frames, 1);
    EXPECT_DOUBLE_EQ(f.framesWithFraction, 1.5);
}

TEST(ZNTimeCodeOption, StepsToNeighbouringFrames)
{
    const ZNTimeCodeOption option = makeOption(k25);
    // A step first settles on the nearest frame and then moves by one. From 10.4 frames, back
    // gives 9 rather than 10; from 10.6 frames, which settles on 11, forward gives 12.
    const double onFrame = 10 * 0.04;
    EXPECT_NEAR(option.timeForPreviousFrameOfTime(onFrame), 9 * 0.04, 1e-12);
    EXPECT_NEAR(option.timeForPreviousFrameOfTime(onFrame + 0.4 * 0.04), 9 * 0.04, 1e-12);
    EXPECT_NEAR(option.timeForNextFrameOfTime(onFrame), 11 * 0.04, 1e-12);
    EXPECT_NEAR(option.timeForNextFrameOfTime(onFrame + 0.6 * 0.04), 12 * 0.04, 1e-12);
}

TEST(ZNTimeCodeOption, RealTimeTextIgnoresFramesAndNeverWraps)
{
    // Real-time text cuts off the part of a second instead of rounding it: 3725.9 s is 1 h, 2 min
    // and 5 s. The sign comes from the time itself, so -0.5 s still reads as a negative zero.
    EXPECT_EQ(ZNTimeCodeOption::realtimeStringFromTimeInterval(-3725.9), QStringLiteral("-01:02:05"));
    EXPECT_EQ(ZNTimeCodeOption::realtimeStringFromTimeInterval(59.999), QStringLiteral("00:00:59"));
    EXPECT_EQ(ZNTimeCodeOption::realtimeStringFromTimeInterval(360000.0), QStringLiteral("100:00:00"));
    EXPECT_EQ(ZNTimeCodeOption::realtimeStringFromTimeInterval(-0.5), QStringLiteral("-00:00:00"));
}

TEST(ZNTimeCodeOption, MidiRateCode)
{
    struct Case {
        Rate rate;
        std::int64_t code;
        bool drop;
    };
    // The rate is rounded to a whole number, and anything other than 24, 25 or 30 falls back to
    // 25. 59.94 rounds to 60, so it is sent as 25 and its drop flag is not reported. At exactly 30
    // the option's own flag decides.
    const Case cases[] = {
        {k23976, 24, false},
        {{24.0f, false, false}, 24, false},
        {k25, 25, false},
        {k2997, 30, true}, // 29.97 is always sent as the drop-frame rate
        {k2997DF, 30, true},
        {{30.0f, false, false}, 30, false},
        {{30.0f, true, false}, 30, true},
        {{29.5f, false, false}, 30, true}, // rounds half away from zero
        {{28.0f, false, false}, 25, false},
        {k5994DF, 25, false},
        {{12.0f, false, false}, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate.frameRate << (c.rate.dropFrames ? " DF" : ""));
        const ZNTimeCodeOption option = makeOption(c.rate);
        EXPECT_EQ(option.frameRateForMIDIMsg(), c.code);
        EXPECT_EQ(option.dropFrameForMIDIMsg(), c.drop);
    }
}

TEST(ZNTimeCodeOption, MinFrameTime)
{
    struct Case {
        float rate;
        ZNMediaTime time;
    };
    // One frame is given as a count of ticks and the ticks per second. Rates of the 1001 family
    // last 1001 ticks; others last 1000 ticks on a scale of rate x 1000, as 12.5 gives 1000/12500.
    // 25.001 takes the scale of 25.
    const Case cases[] = {
        {23.976f, {1001, 24000}}, {23.9763f, {1001, 24000}}, // within 0.0005
        {24.0f, {1000, 24000}},   {25.0f, {1000, 25000}},    {29.97f, {1001, 30000}},
        {30.0f, {1000, 30000}},   {50.0f, {1000, 50000}},    {59.94f, {1001, 60000}},
        {60.0f, {1000, 60000}},   {12.5f, {1000, 12500}},    {25.1f, {1000, 25100}},
        {25.001f, {1000, 25000}}, {59.9401f, {1001, 60000}}, {23.98f, {1001, 24000}}, // a rate of the table
        {47.952f, {1001, 48000}}, {48.0f, {1000, 48000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(ZNTimeCodeOption(c.rate, false).minFrameTime(), c.time);
    }
}

TEST(ZNTimeCodeOption, RejectsUnusableRates)
{
    for (const float bad : {0.0f, -24.0f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(bad);
        ZNTimeCodeOption option;
        // A valid 30 is set first, so the 25 read back shows that a bad rate resets to the default
        // instead of leaving the previous rate in place.
        option.setFrameRate(30.0f);
        option.setFrameRate(bad);
        EXPECT_EQ(option.frameRate(), 25.0f);
        EXPECT_EQ(option.timeCodeStringFromTimeInterval(1.0), QStringLiteral("00:00:01:00"));
    }
}

TEST(ZNTimeCodeOption, DerivedValuesFollowTheFlags)
{
    // The setters below work on a copy, not on the object that the default accessor points to.
    ZNTimeCodeOption option = *ZNTimeCodeOption::defaultTimeCodeOption();
    EXPECT_EQ(option.frameRate(), 25.0f);
    EXPECT_DOUBLE_EQ(option.pullingRatio(), 1.0);
    option.setPullDown(true);
    EXPECT_DOUBLE_EQ(option.pullingRatio(), 0.999);
    option.setPullUp(true);
    // With both flags set the ratio is exactly 1. Multiplying 0.999 by 1.001 would give 0.999999
    // and fail this comparison.
    EXPECT_DOUBLE_EQ(option.pullingRatio(), 1.0);
    option.setPullDown(false);
    EXPECT_DOUBLE_EQ(option.pullingRatio(), 1.001);

    option.setFrameRate(29.97f);
    option.setDropFrames(true);
    // These are label frames divided by 30 numbers a second: 17982 / 30 = 599.4, 107892 / 30 =
    // 3596.4 and, for a minute with skipped numbers, 1798 / 30 = 59.9333.
    EXPECT_DOUBLE_EQ(option.shortTenMinutesInSeconds(), 599.4);
    EXPECT_DOUBLE_EQ(option.oneHourInSeconds(), 3596.4);
    EXPECT_NEAR(option.shortOneMinutesInSeconds(), 59.9333333, 1e-6);
    EXPECT_EQ(option.validTimeCodeFormatInfo(), QStringLiteral("hh:mm:ss;ff (00;00;00;00)"));
    option.setDropFrames(false);
    EXPECT_DOUBLE_EQ(option.oneHourInSeconds(), 3600.0);
    EXPECT_EQ(option.validTimeCodeFormatInfo(), QStringLiteral("hh:mm:ss:ff (00:00:00:00)"));
    option.setAsFeetAndFrames(true);
    EXPECT_EQ(option.validTimeCodeFormatInfo(), QStringLiteral("feet+frames (123+12)"));

    // Equality of rates has a tolerance: a difference of 0.0004 still counts as the same rate,
    // 0.001 does not.
    EXPECT_TRUE(option.isEqualFramerate(29.9704f));
    EXPECT_FALSE(option.isEqualFramerate(29.971f));
}

} // namespace
} // namespace zn
