/*
 * Checks how a time in seconds, its component fields and its text stay linked, under a frame rate
 * and a drop-frame or feet setting held in a shared option object. Values come in as seconds,
 * media times, parsed text or separate components and are read back as fields, seconds or text.
 * Storing a new time refreshes fields and texts together, whereas changing the option alone leaves
 * the fields as they were. Signal spies are attached after construction, so they count just what
 * the later calls emit.
 */
#include "Common/Timecode/ZNTimeCode.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(ZNTimeCode, ComponentsAndTextOfATime)
{
    auto df = std::make_shared<ZNTimeCodeOption>(29.97f, true);
    // Drop-frame numbering skips 18 labels in ten minutes, so 00;10;00;00 is frame 18000 - 18 =
    // 17982, and 600 s at 30000/1001 frames per second comes to 17982.02 frames. Semicolons mark
    // the drop-frame text.
    const std::unique_ptr<ZNTimeCode> value = ZNTimeCode::timeCodeFromTime(df, 600.0);
    EXPECT_EQ(value->minute(), 10);
    EXPECT_EQ(value->frame(), 0);
    EXPECT_FLOAT_EQ(float(value->fps()), 29.97f);
    EXPECT_EQ(value->timeCodeString(), QStringLiteral("00;10;00;00"));
    EXPECT_EQ(value->description(), QStringLiteral("00;10;00;00"));
}

TEST(ZNTimeCode, ValueWithoutOptionsShowsZero)
{
    ZNTimeCode value;
    value.setTimeInterval(12.0);
    EXPECT_EQ(value.timeCodeString(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(value.timeCodeStringWithFraction(), QStringLiteral("00:00:00:00"));
    // Without an option the text is not judged: even junk succeeds and hands back the 12.0 s
    // already held.
    const Expected<double> updated = value.updateWithTimeCodeString(u"junk");
    ASSERT_TRUE(updated.has_value());
    EXPECT_DOUBLE_EQ(*updated, 12.0);
    EXPECT_DOUBLE_EQ(value.timeInterval(), 12.0);
}

TEST(ZNTimeCode, RateGivenWithoutOptionsLandsInFpsAlone)
{
    // The 30.0 reaches fps() but not the option, which keeps its own rate of 25; one second reads
    // 00:00:01:00 at either rate.
    const std::unique_ptr<ZNTimeCode> value = ZNTimeCode::timeCodeFromTime(1.0, 30.0);
    EXPECT_DOUBLE_EQ(value->fps(), 30.0);
    ASSERT_TRUE(value->timeCodeOption());
    EXPECT_EQ(value->timeCodeOption()->frameRate(), 25.0f);
    EXPECT_EQ(value->timeCodeString(), QStringLiteral("00:00:01:00"));
}

TEST(ZNTimeCode, SharedOptionsShowAtTheNextUpdate)
{
    auto option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    const std::unique_ptr<ZNTimeCode> value = option->timeCodeFromTimeInterval(0.5);
    EXPECT_EQ(value->timeCodeOption(), option);
    // 0.5 s at 25 frames per second is 12.5 frames, which rounds up to 13; at 30 it is exactly 15.
    EXPECT_EQ(value->frame(), 13);
    option->setFrameRate(30.0f);
    EXPECT_EQ(value->frame(), 13); // a cache of the last update
    EXPECT_EQ(value->timeCodeString(), QStringLiteral("00:00:00:15")); // texts are computed on read
    value->update();
    EXPECT_EQ(value->frame(), 15);

    const ZNTimeCodeOption unshared(24.0f, false);
    // An option that no shared_ptr owns can make time codes too: 1.5 s × 24 = 36 frames, which is
    // one second and 12 frames.
    EXPECT_EQ(unshared.timeCodeFromTimeInterval(1.5)->timeCodeString(), QStringLiteral("00:00:01:12"));
}

TEST(ZNTimeCode, UpdateAnnouncesTheTextsButNotTheComponents)
{
    const std::unique_ptr<ZNTimeCode> value =
        ZNTimeCode::timeCodeFromTime(ZNTimeCodeOption::defaultTimeCodeOption(), 0.0);
    QSignalSpy text(value.get(), &ZNTimeCode::timeCodeStringChanged);
    QSignalSpy fraction(value.get(), &ZNTimeCode::timeCodeStringWithFractionChanged);
    QSignalSpy frame(value.get(), &ZNTimeCode::frameChanged);
    value->updateFromTime(2.0);
    EXPECT_EQ(value->second(), 2);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(fraction.count(), 1);
    EXPECT_EQ(frame.count(), 0);
}

TEST(ZNTimeCode, ParsedTextSetsComponentsThroughTheirSetters)
{
    auto option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    const std::unique_ptr<ZNTimeCode> value = ZNTimeCode::timeCodeFromTime(option, 0.0);
    QSignalSpy hour(value.get(), &ZNTimeCode::hourChanged);
    QSignalSpy time(value.get(), &ZNTimeCode::timeIntervalChanged);
    QSignalSpy text(value.get(), &ZNTimeCode::timeCodeStringChanged);
    // The minus sign covers the whole text: 3600 s + 5/25 s = 3600.2 s, negated. The hour stays
    // the magnitude 1 and the sign is kept apart in negative(). The new time must be announced
    // once although several components are set, while the text may be announced more than once on
    // the way.
    const Expected<double> updated = value->updateWithTimeCodeString(u"-01:00:00:05");
    ASSERT_TRUE(updated.has_value());
    EXPECT_DOUBLE_EQ(*updated, -3600.2);
    EXPECT_EQ(value->hour(), 1);
    EXPECT_EQ(value->frame(), 5);
    EXPECT_TRUE(value->negative());
    EXPECT_DOUBLE_EQ(value->timeInterval(), -3600.2);
    EXPECT_EQ(hour.count(), 1);
    EXPECT_EQ(time.count(), 1);
    EXPECT_GE(text.count(), 1);
}

TEST(ZNTimeCode, BadTextLeavesTheValueAsItWas)
{
    auto option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    const std::unique_ptr<ZNTimeCode> value = ZNTimeCode::timeCodeFromTime(option, 7.0);
    QSignalSpy time(value.get(), &ZNTimeCode::timeIntervalChanged);
    // Nothing may be stored before the whole text has passed: the refused minute 61 leaves the
    // time, the seconds field and the signal count untouched.
    const Expected<double> updated = value->updateWithTimeCodeString(u"00:61:00:00");
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().domain, QStringLiteral("InvalidTimeCode"));
    EXPECT_EQ(updated.error().message, QStringLiteral("Minute value out of range (61)"));
    EXPECT_DOUBLE_EQ(value->timeInterval(), 7.0);
    EXPECT_EQ(value->second(), 7);
    EXPECT_EQ(time.count(), 0);

    const auto made = ZNTimeCode::timeCodeFromTimeCodeString(u"1+2", option);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message, QStringLiteral("Not feet+frames but contains '+'"));
}

TEST(ZNTimeCode, FeetTextLeavesHoursMinutesAndSeconds)
{
    auto option = std::make_shared<ZNTimeCodeOption>(24.0f, false);
    const std::unique_ptr<ZNTimeCode> value = ZNTimeCode::timeCodeFromTime(option, 3723.5); // 01:02:03:12
    option->setAsFeetAndFrames(true);
    // 12 feet of 16 frames plus 5 gives 197 frames, so the time becomes 197/24 s, about 8.21 s.
    // Hour, minute and second still hold 01:02:03 from the earlier time, so with feet text they
    // cannot be read as parts of the new one.
    ASSERT_TRUE(value->updateWithTimeCodeString(u"12+05").has_value());
    EXPECT_EQ(value->feet(), 12);
    EXPECT_EQ(value->frame(), 5);
    EXPECT_EQ(value->hour(), 1);
    EXPECT_EQ(value->minute(), 2);
    EXPECT_EQ(value->second(), 3);
    EXPECT_DOUBLE_EQ(value->timeInterval(), 197.0 / 24.0);
    EXPECT_EQ(value->timeCodeString(), QStringLiteral("12+05"));
}

TEST(ZNTimeCode, ComponentsGivenDirectlyDecideTheTime)
{
    auto option = std::make_shared<ZNTimeCodeOption>(29.97f, true);
    ZNTimeCode value;
    value.setTimeCodeOption(option);
    // The first two labels of minute one are dropped, so label 00;01;00;02 is frame 60 × 30 + 2 -
    // 2 = 1800.
    value.updateTimeIntervalFromHours(0, 1, 0, 2, false);
    EXPECT_DOUBLE_EQ(value.timeInterval(), 60.06); // 1800 frames of 1001/30000 s
    EXPECT_EQ(value.timeCodeString(), QStringLiteral("00;01;00;02"));
}

TEST(ZNTimeCode, MediaTimes)
{
    auto option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    // 3003/1000 = 3.003 s is 75.075 frames at 25 per second, shown as 75 frames, or three whole
    // seconds.
    EXPECT_EQ(ZNTimeCode::timeCodeFromCMTime(option, {3003, 1000})->timeCodeString(), QStringLiteral("00:00:03:00"));
    EXPECT_EQ(option->timeCodeStringFromCMTime({600, 600}), QStringLiteral("00:00:01:00"));
    // An invalid media time (no timescale) reads as zero rather than garbage.
    EXPECT_EQ(option->timeCodeStringFromCMTime({5, 0}), QStringLiteral("00:00:00:00"));
}

} // namespace
} // namespace zn
