/*
 * Checks the reading of typed timecode and feet+frames text: first into four components and a
 * sign, then on to a time in seconds. A parameterised test holds one row per input with either the
 * expected components or the exact error message. The parser has two entry points, one that
 * enforces the frame limit of the rate and one that does not, and each row says which it uses. The
 * later tests cover the conversion to seconds and the helper that reads bare digits in pairs.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

// Chooses the parser entry point. Without the limit, a frame number equal to or above the rate is
// accepted, but a number too large to count is still refused.
enum class Limit { With, Without };

struct ParseCase {
    float frameRate;
    bool dropFrames;
    bool feet;
    Limit limit;
    const char* text;
    // Hours, minutes, seconds and frames in that order; feet use the third slot and their frames
    // the fourth.
    ZNTimeCodeComponentArray components; // when error is null
    bool negative;
    const char* error; // the exact message, or null for success
};

constexpr bool kNeg = true;

// GoogleTest prints a failing parameter through this operator. Rate, flags and limit are included
// because the same text occurs in several rows: 00:00:00:25 is refused with the limit and accepted
// without it.
std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << '"' << c.text << "\" at " << c.frameRate << (c.dropFrames ? " DF" : "") << (c.feet ? " feet" : "")
              << (c.limit == Limit::With ? "" : " without frame limit");
}

class ZNTimeCodeParsing : public testing::TestWithParam<ParseCase> { };

TEST_P(ZNTimeCodeParsing, ReadsComponentsOrNamesTheRuleThatFailed)
{
    const ParseCase& c = GetParam();
    const ZNTimeCodeOption option(c.frameRate, c.dropFrames, c.feet);
    // Some inputs hold characters outside ASCII, a no-break space and a digit of another script,
    // so the bytes must be decoded as UTF-8.
    const QString text = QString::fromUtf8(c.text);
    const Expected<ZNParsedTimeCode> parsed = c.limit == Limit::With
                                                  ? option.checkValidityOfTimeCodeString(text)
                                                  : option.convertTimeCodeStringWithoutFrameLimitCheck(text);
    if (c.error) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().domain, QStringLiteral("InvalidTimeCode"));
        // Messages are compared in full, including the offending value in brackets, so a change of
        // wording in the parser needs the same change in the table.
        EXPECT_EQ(parsed.error().message, QString::fromUtf8(c.error));
        // A failed parse holds no components, so the checks below must not be reached.
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message.toStdString();
    EXPECT_EQ(parsed->components, c.components);
    EXPECT_EQ(parsed->negative, c.negative);
}

INSTANTIATE_TEST_SUITE_P(
    Timecode, ZNTimeCodeParsing,
    testing::Values(
        // Separated pieces are read from the right, digits alone in pairs from the left.
        ParseCase{25, false, false, Limit::With, "02:03", {0, 0, 2, 3}, false, nullptr},
        ParseCase{25, false, false, Limit::With, "0203", {2, 3, 0, 0}, false, nullptr},
        ParseCase{25, false, false, Limit::With, "123", {12, 30, 0, 0}, false, nullptr},
        ParseCase{25, false, false, Limit::Without, "1234567890", {12, 34, 56, 78}, false, nullptr}, // past 8 ignored
        ParseCase{25, false, false, Limit::With, "", {0, 0, 0, 0}, false, nullptr},
        ParseCase{25, false, false, Limit::With, " \t\n", {0, 0, 0, 0}, false, nullptr},
        ParseCase{25, false, false, Limit::With, " -01:00:00:00 \n", {1, 0, 0, 0}, kNeg, nullptr},
        ParseCase{25, false, false, Limit::With, "-", {0, 0, 0, 0}, kNeg, nullptr},
        // No ":" or ";": the dots count as characters of the pairs 01 .0 2. 03.
        ParseCase{25, false, false, Limit::With, "01.02.03.04", {1, 0, 2, 3}, false, nullptr},
        ParseCase{25, false, false, Limit::With, "1:2.3", {0, 1, 2, 3}, false, nullptr}, // "." splits too
        ParseCase{25, false, false, Limit::With, "::5", {0, 0, 0, 5}, false, nullptr}, // empty pieces are 0
        ParseCase{25, false, false, Limit::With, "25:00:00:00", {25, 0, 0, 0}, false, nullptr}, // hours unlimited
        ParseCase{25, false, false, Limit::With, "00:00:00:24", {0, 0, 0, 24}, false, nullptr},
        ParseCase{25, false, false, Limit::With, "00:00:00:25", {}, false, "Frame value out of range (25/25.000000)"},
        ParseCase{25, false, false, Limit::Without, "00:00:00:25", {0, 0, 0, 25}, false, nullptr},
        ParseCase{29.97f, false, false, Limit::With, "00:00:00:29", {0, 0, 0, 29}, false, nullptr},
        ParseCase{
            29.97f, false, false, Limit::With, "00:00:00:30", {}, false, "Frame value out of range (30/29.969999)"},
        ParseCase{25, false, false, Limit::With, "00:60:00:00", {}, false, "Minute value out of range (60)"},
        ParseCase{25, false, false, Limit::With, "00:00:60:00", {}, false, "Second value out of range (60)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "1:2:3:4:5",
                  {},
                  false,
                  "Too many components for time code format (1:2:3:4:5->5)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "-1:2:3:4:5",
                  {},
                  false,
                  "Too many components for time code format (1:2:3:4:5->5)"},
        ParseCase{
            25, false, false, Limit::Without, "1:2:3:4:5", {}, false, "Too many components for time code format (5)"},
        ParseCase{
            25, false, false, Limit::With, "12-00", {}, false, "Invalid time code string. '-' must be at the first"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "--01:00:00:00",
                  {},
                  false,
                  "Invalid time code string. '-' must be at the first"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "-01:-02:00:00",
                  {},
                  false,
                  "Invalid time code string. '-' must be at the first"},
        ParseCase{25, false, false, Limit::With, "1+2", {}, false, "Not feet+frames but contains '+'"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  " 01:00 x ",
                  {},
                  false,
                  "Only characters allowed are 0-9;:.+- in TimeCode (01:00 x)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "01:00:00:00\u00a0x",
                  {},
                  false,
                  "Only characters allowed are 0-9;:.+- in TimeCode (01:00:00:00\u00a0x)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "\u0661:00",
                  {},
                  false, // other scripts' digits are not digits here
                  "Only characters allowed are 0-9;:.+- in TimeCode (\u0661:00)"},
        // Hours whose frame count would not fit in 64 bits.
        ParseCase{
            25, false, false, Limit::With, "102481911520607:00:00:00", {102481911520607, 0, 0, 0}, false, nullptr},
        ParseCase{25,
                  false,
                  false,
                  Limit::With,
                  "102481911520608:00:00:00",
                  {},
                  false,
                  "Hour value out of range (102481911520608)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::Without,
                  "99999999999999999999999:00:00:00",
                  {},
                  false,
                  "Hour value out of range (9223372036854775807)"},
        ParseCase{25,
                  false,
                  false,
                  Limit::Without,
                  "00:00:00:99999999999999999999",
                  {},
                  false,
                  "Frame value out of range (9223372036854775807/25.000000)"},
        // Drop frame: the labels ;00 and ;01 of a dropping minute move to ;02.
        ParseCase{29.97f, true, false, Limit::With, "00;01;00;00", {0, 1, 0, 2}, false, nullptr},
        ParseCase{29.97f, true, false, Limit::With, "00;01;00;01", {0, 1, 0, 2}, false, nullptr},
        ParseCase{29.97f, true, false, Limit::With, "00;10;00;00", {0, 10, 0, 0}, false, nullptr},
        ParseCase{29.97f, true, false, Limit::With, "00;01;01;00", {0, 1, 1, 0}, false, nullptr},
        ParseCase{59.94f, true, false, Limit::With, "00:21:00:01", {0, 21, 0, 2}, false, nullptr},
        // Feet and frames.
        ParseCase{24, false, true, Limit::With, "12+05", {0, 0, 12, 5}, false, nullptr},
        ParseCase{24, false, true, Limit::With, "12:05", {0, 0, 12, 5}, false, nullptr},
        ParseCase{24, false, true, Limit::With, "5", {0, 0, 0, 5}, false, nullptr},
        ParseCase{24, false, true, Limit::With, "-3+15", {0, 0, 3, 15}, kNeg, nullptr},
        ParseCase{24, false, true, Limit::With, "1+16", {}, false, "Too many frames for feet+frames format (16)"},
        ParseCase{24, false, true, Limit::With, "1+2+3", {}, false, "Too many components for feet+frames format (3)"},
        ParseCase{24,
                  false,
                  true,
                  Limit::With,
                  "99999999999999999999+0",
                  {},
                  false,
                  "Feet value out of range (9223372036854775807)"}),
    test::PrintedCaseName());

// An input text and the time in seconds that its frame count lasts at the given rate.
struct TimeCase {
    float frameRate;
    bool dropFrames;
    bool feet;
    const char* text;
    double seconds;
};

TEST(ZNTimeCodeParsing, TextToTimeCountsTheFrames)
{
    // Each expected time is a frame count divided by the rate. At 25.3 fps a second has 26 frame
    // numbers, so the hour is 26 x 3600 = 93600 frames. The float is widened for the division,
    // since 25.3 written as a double would shift the result by about 1e-4 s, far beyond the
    // tolerance.
    const TimeCase cases[] = {
        // 29.97 and 23.976 are 30000/1001 and 24000/1001 exactly: frames x 1.001 / 30 (or 24).
        {29.97f, true, false, "00;01;00;00", 60.06}, // 1800 frames
        {29.97f, true, false, "00;10;00;00", 599.9994}, // 17982
        {29.97f, true, false, "01;00;00;00", 3599.9964}, // 107892
        {29.97f, true, false, "10;00;00;00", 35999.964}, // 1078920
        {23.976f, false, false, "00:00:01:00", 1.001}, // 24
        {23.976f, false, false, "10:00:00:00", 36036.0}, // 864000
        {23.97f, false, false, "10:00:00:00", 36036.0}, // a rate read to the hundredth is the same
        {59.94f, true, false, "01;00;00;00", 215892.0 * 1001.0 / 60000.0}, // 60000/1001 exactly
        {25.3f, false, false, "01:00:00:00", 93600.0 / double(25.3f)}, // off the table: its own value
        {24, false, true, "12+05", 197.0 / 24.0},
        {24, false, true, "12:05", 197.0 / 24.0},
        {25, false, false, "-01:00:00:00", -3600.0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ZNTimeCodeOption option(c.frameRate, c.dropFrames, c.feet);
        const Expected<double> time = option.timeCodeStringToTimeInterval(QString::fromLatin1(c.text));
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(time.has_value());
        EXPECT_NEAR(*time, c.seconds, 1e-9);
    }
    const ZNTimeCodeOption o25(25.0f, false);
    // The same label goes through both entry points: refused here, while without the limit frame
    // 25 simply counts as the 25th frame after zero, one second at 25 fps.
    EXPECT_FALSE(o25.timeCodeStringToTimeInterval(u"00:00:00:25").has_value());
    const Expected<double> unlimited = o25.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(u"00:00:00:25");
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_DOUBLE_EQ(*unlimited, 1.0);
}

TEST(ZNTimeCodeParsing, DigitsInPairs)
{
    // Pairs are filled from the left, and a last digit on its own is the tens digit of its pair: 3
    // gives 30, and 1234567 ends in 70. Slots with no digits stay 0.
    EXPECT_EQ(ZNTimeCodeOption::componentWithNumberOnlyString(u"1234"), (ZNTimeCodeComponentArray{12, 34, 0, 0}));
    EXPECT_EQ(ZNTimeCodeOption::componentWithNumberOnlyString(u"3"), (ZNTimeCodeComponentArray{30, 0, 0, 0}));
    EXPECT_EQ(ZNTimeCodeOption::componentWithNumberOnlyString(u""), (ZNTimeCodeComponentArray{0, 0, 0, 0}));
    EXPECT_EQ(ZNTimeCodeOption::componentWithNumberOnlyString(u"1234567"), (ZNTimeCodeComponentArray{12, 34, 56, 70}));
}

} // namespace
} // namespace zn
