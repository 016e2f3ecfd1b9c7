/*
 * Pins down how time strings are written, read and recognised, mostly with tables of cases run in
 * a loop. A ZNTimeStringConverter built for one format turns seconds into text and text back into
 * seconds, while ZNTimeStringDetector takes a sample and names its format. The loops stream the
 * row's values into their assertions, so a failure tells which row broke.
 */
#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

using T = ZNTimeFormatType;

struct WriteCase {
    T format;
    double seconds;
    const char* text;
};

TEST(TimeStringTest, WritesEachKind)
{
    // 3661.5 is one hour, one minute and 1.5 seconds, so each format shows which parts it keeps.
    // Fractions are cut, not rounded: 59.9996 gives 59,999 and does not carry into the minute.
    // Hours run past 24, as 90000 / 3600 is 25. SRT keeps a minus sign, HHMMSS drops it.
    const WriteCase cases[] = {
        {T::HHMMSS, 3661.5, "01:01:01"},      {T::Mixed, 3661.5, "01:01:01"},
        {T::MMSSFF, 3661.5, "01:01:01"},      {T::Ticks, 3661.5, "01:01:01"},
        {T::SRT, 3661.5, "01:01:01,500"},     {T::MMSS, 3661.5, "01:01"},
        {T::HHMM, 3661.5, "01:01"},           {T::SRT, 59.9996, "00:00:59,999"},
        {T::SRT, 5.5, "00:00:05,500"},        {T::HHMMSS, -5, "00:00:05"},
        {T::HHMMSS, 90000, "25:00:00"},       {T::VariableLengthHHMMSS, 3661.5, "010101"},
        {T::SRT, -1.5, "-00:00:01,500"},      {T::SRT, -3600.25, "-01:00:00,250"},
        {T::SRT, 360000.25, "100:00:00,250"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZNTimeStringConverter(c.format).timeToTimeString(c.seconds), QString::fromUtf8(c.text))
            << int(c.format) << " " << c.seconds;
    }
}

struct ReadCase {
    T format;
    const char* text;
    double seconds; // kZNInvalidTime where the reading fails
};

TEST(TimeStringTest, ReadsEachKind)
{
    const double bad = kZNInvalidTime;
    // Digits-only text is split in pairs from the right: 12345 is 1:23:45, or 3600 + 1380 + 45 =
    // 5025. Of seven digits the last six count, and a seconds part of 67 is taken as it stands.
    // MMSS ignores a leading hour, so 1:02:03 reads as 123.
    const ReadCase cases[] = {
        {T::HHMMSS, "01:02:03", 3723},
        {T::HHMMSS, "01;02;03", 3723},
        {T::HHMMSS, " 1 : 2 : 3 ", 3723},
        {T::HHMMSS, "01:02", bad},
        {T::HHMMSS, "01:02:03.5", 3723},
        {T::MMSS, "02:03", 123},
        {T::MMSS, "1:02:03", 123},
        {T::HHMM, "01:02", 3720},
        {T::SRT, "00:01:02,345", 62.345},
        {T::SRT, "00:01:02.345", 62.345},
        {T::SRT, "00:01:02:345", 62.345},
        {T::SRT, "00.01.02,345", 62.345},
        {T::SRT, "-00:00:01,500", -1.5},
        {T::SRT, "-01:00:00,250", -3600.25},
        {T::SRT, "100:00:00,250", 360000.25},
        {T::VariableLengthHHMMSS, "123456", 45296},
        {T::VariableLengthHHMMSS, "12345", 5025},
        {T::VariableLengthHHMMSS, "1234", 754},
        {T::VariableLengthHHMMSS, "5", 5},
        {T::VariableLengthHHMMSS, "1234567", 23 * 3600 + 45 * 60 + 67},
        {T::VariableLengthHHMMSS, "", bad},
        {T::Mixed, "01:02:03", 3723},
        {T::Mixed, "02:03", 123},
        {T::Mixed, "45", bad},
        {T::Timecode, "01:00:00:00", bad},
        {T::MMSSFF, "01:02:03", bad},
        {T::Unknown, "01:02:03", bad},
        {T::Ticks, "", bad},
    };
    for (const auto& c : cases) {
        const double read = ZNTimeStringConverter(c.format).timeFromTimeString(QString::fromUtf8(c.text));
        // A row marked bad asks only whether the result is invalid; the others allow a rounding
        // error of a few last binary digits, since 62.345 has no exact double.
        if (c.seconds == bad)
            EXPECT_TRUE(isInvalidTime(read)) << int(c.format) << " '" << c.text << "' read " << read;
        else
            EXPECT_DOUBLE_EQ(read, c.seconds) << int(c.format) << " '" << c.text << "'";
    }
}

TEST(TimeStringTest, TicksNeedARate)
{
    ZNTimeStringConverter converter(T::Ticks);
    EXPECT_TRUE(isInvalidTime(converter.timeFromTimeString(QStringLiteral("250t"))));
    // The rate may be set after construction and counts from the next call: 250 ticks at 10 a
    // second are 25 seconds.
    converter.setTickRate(10);
    EXPECT_DOUBLE_EQ(converter.timeFromTimeString(QStringLiteral("250t")), 25.0);
}

TEST(TimeStringTest, DigitsOnlyTimesReadBackWhatTheyWrite)
{
    const ZNTimeStringConverter converter(T::VariableLengthHHMMSS);
    // Whole seconds only, because this format writes no fraction and could not give one back. 599
    // and 600 lie on either side of ten minutes, and 86399 is 23:59:59.
    for (double seconds : {0.0, 5.0, 599.0, 600.0, 3723.0, 45296.0, 86399.0}) {
        EXPECT_DOUBLE_EQ(converter.timeFromTimeString(converter.timeToTimeString(seconds)), seconds) << seconds;
    }
}

TEST(TimeStringTest, DetectsTheKindOfASample)
{
    // With four groups the length of the last one decides: two digits make a timecode, three make
    // SRT. Two groups count as MMSS, not HHMM, and bare digits stay Unknown although a converter
    // can read them.
    const std::pair<const char*, T> cases[] = {
        {"01:02:03:04", T::Timecode}, {"00:01:02,345", T::SRT}, {"1:02:03", T::HHMMSS}, {"12:34", T::MMSS},
        {"12345t", T::Ticks},         {"abc", T::Unknown},      {"123456", T::Unknown}, {"01:02:03:45", T::Timecode},
        {"  12:34  ", T::MMSS},       {"00:01:02:345", T::SRT},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(ZNTimeStringDetector::detectFormatFromString(QString::fromUtf8(text)), kind) << text;
}

TEST(TimeStringTest, KindsWithoutAPatternOfTheirOwnDetectAsHHMM)
{
    ZNTimeStringDetector detector;
    detector.setTimeFormatType(T::VariableLengthHHMMSS);
    EXPECT_EQ(detector.timeFormatType(), T::HHMM);
    EXPECT_TRUE(detector.matchesExistInString(QStringLiteral("9:30")));
}

TEST(TimeStringTest, MenuListsHHMMBeforeMMSS)
{
    const auto kinds = selectableTimeFormatTypes();
    // Stops the test on a wrong count, so the indexes below stay in range.
    ASSERT_EQ(kinds.size(), 8u);
    EXPECT_EQ(kinds[2], T::HHMM);
    EXPECT_EQ(kinds[3], T::MMSS);
    EXPECT_EQ(timeFormatTitle(T::MMSSFF), QStringLiteral("mm:ss:ff (no hours)"));
    EXPECT_TRUE(timeFormatTitle(T::Ticks).isEmpty());
}

} // namespace
} // namespace zn
