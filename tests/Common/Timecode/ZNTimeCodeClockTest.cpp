#include "Common/Timecode/ZNTimeCodeClock.h"
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

// What a clock-time reader (python3-srt, ttconv) makes of a label: its seconds as written, its
// frames at the rate; drop frame by its frame count.
TEST(ZNTimeCodeClock, ALabelIsItsSecondsAndItsFramesAtTheRate)
{
    struct Case {
        float rate;
        bool drop;
        const char* label;
        double clock;
    };
    const Case cases[] = {
        {23.976f, false, "01:40:00:00", 6000.0},
        {23.976f, false, "01:00:00:23", 3600.0 + 23.0 / 23.976},
        {23.976f, false, "00:00:01:00", 1.0},
        {23.976f, false, "00:00:00:23", 23.0 / 23.976},
        {29.97f, false, "01:00:00:00", 3600.0},
        {29.97f, false, "00:01:35:06", 95.0 + 6.0 / 29.97},
        // A drop-frame label keeps to the picture: 01;00;00;00 is frame 107892.
        {29.97f, true, "01;00;00;00", 107892.0 / double(29.97f)},
        {29.97f, true, "00;10;00;00", 17982.0 / double(29.97f)},
        {25.0f, false, "01:40:00:12", 6000.48},
        {24.0f, false, "10:00:00:23", 36000.0 + 23.0 / 24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ZNTimeCodeOption option(c.rate, c.drop);
        const double time = *option.timeCodeStringToTimeInterval(QString::fromLatin1(c.label));
        EXPECT_NEAR(znClockTimeOfTime(option, time), c.clock, 1e-6);
        EXPECT_EQ(option.timeCodeStringFromTimeInterval(znTimeOfClockTime(option, c.clock)),
                  QString::fromLatin1(c.label));
        EXPECT_EQ(znLabelSecondsString(option, time), QString::fromLatin1(c.label).left(8).replace(u';', u':'));
    }
    const ZNTimeCodeOption ntsc(23.976f, false);
    EXPECT_EQ(znLabelSecondsString(ntsc, -1.0), QStringLiteral("-00:00:01"));
    EXPECT_TRUE(std::isnan(znClockTimeOfTime(ntsc, std::nan(""))));
    EXPECT_EQ(znTimeOfClockTime(ntsc, HUGE_VAL), HUGE_VAL);
}

// Written to the millisecond, as SubRip keeps it, every frame of two hours comes back on its label.
TEST(ZNTimeCodeClock, EveryFrameComesBackThroughMilliseconds)
{
    for (const float rate : {23.976f, 29.97f}) {
        SCOPED_TRACE(rate);
        const ZNTimeCodeOption option(rate, false);
        const std::int64_t frames = std::int64_t(std::ceil(rate)) * 7200;
        std::int64_t failures = 0;
        for (std::int64_t frame = 0; frame < frames && failures < 5; ++frame) {
            const double clock = znClockTimeOfTime(option, option.timeFromNumberOfFrames(frame));
            const double written = std::round(clock * 1000.0) / 1000.0;
            const std::int64_t back =
                option.numberOfFramesForTimeGetWithFraction(znTimeOfClockTime(option, written)).frames;
            if (back != frame) {
                ADD_FAILURE() << "frame " << frame << " came back as " << back;
                ++failures;
            }
        }
    }
}

} // namespace
} // namespace zn
