#include "Common/Timecode/ZNTimeCodeOption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zn {
namespace {

// The timecode rules written apart from the code under test: a label counts N frame numbers a
// second (N the nominal rate), drop frame skips numbers 00 and 01 of every minute not divisible
// by ten (at 30 only), and frame n of an NTSC rate starts at n x 1001 / (N x 1000) s exactly.
struct OracleRate {
    const char* name;
    float stored; // as the project keeps it
    std::int64_t nominal;
    bool ntsc;
    bool dropFrame;
};

std::int64_t frameOfLabel(const OracleRate& r, std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f)
{
    std::int64_t frames = ((h * 60 + m) * 60 + s) * r.nominal + f;
    if (r.dropFrame) {
        const std::int64_t minutes = h * 60 + m;
        frames -= 2 * (minutes - minutes / 10);
    }
    return frames;
}

std::string labelOfFrame(const OracleRate& r, std::int64_t n)
{
    if (r.dropFrame) {
        // Put back the numbers dropped before n, then count it as a non-drop label.
        const std::int64_t perTen = 10 * 60 * r.nominal - 18;
        const std::int64_t perMinute = 60 * r.nominal - 2;
        const std::int64_t tens = n / perTen;
        const std::int64_t rest = n % perTen;
        n += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / perMinute) : 0);
    }
    const std::int64_t perHour = 3600 * r.nominal;
    char text[64];
    std::snprintf(text, sizeof text, r.dropFrame ? "%02lld;%02lld;%02lld;%02lld" : "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(n / perHour), static_cast<long long>(n % perHour / (60 * r.nominal)),
                  static_cast<long long>(n % (60 * r.nominal) / r.nominal), static_cast<long long>(n % r.nominal));
    return text;
}

long double secondsOfFrame(const OracleRate& r, std::int64_t n)
{
    return r.ntsc ? (long double)n * 1001.0L / (1000.0L * (long double)r.nominal) : (long double)n / r.nominal;
}

const OracleRate kRates[] = {
    {"59.94", 59.94f, 60, true, false},   {"47.952", 47.952f, 48, true, false},   {"23.98", 23.98f, 24, true, false},
    {"23.976", 23.976f, 24, true, false}, {"23.97", 23.97f, 24, true, false},     {"29.97", 29.97f, 30, true, false},
    {"29.97 DF", 29.97f, 30, true, true}, {"59.9401", 59.9401f, 60, true, false}, {"24", 24.0f, 24, false, false},
    {"25", 25.0f, 25, false, false},      {"25.001", 25.001f, 25, false, false},  {"30", 30.0f, 30, false, false},
    {"48", 48.0f, 48, false, false},      {"50", 50.0f, 50, false, false},        {"60", 60.0f, 60, false, false},
};

// Labels, frames and seconds agree with the oracle from 10:00:00:00 and 23:00:00:00 on: every
// frame of the first minutes (the drop-frame minute and ten-minute turns) and frames spread over
// the next day.
TEST(ExactRateOracle, LabelsFramesAndSecondsAgreeWithTheTimecodeRules)
{
    for (const OracleRate& r : kRates) {
        SCOPED_TRACE(r.name);
        const ZNTimeCodeOption option(r.stored, r.dropFrame);
        for (const std::int64_t startHour : {10, 23}) {
            const std::int64_t start = frameOfLabel(r, startHour, 0, 0, 0);
            for (int k = 0; k < 1200; ++k) {
                const std::int64_t n = start + (k < 800 ? k * 13 : std::int64_t(k) * 7919);
                const std::string label = labelOfFrame(r, n);
                const double seconds = double(secondsOfFrame(r, n));
                // seconds -> label, seconds -> frame, label -> seconds, label -> frame
                ASSERT_EQ(option.timeCodeStringFromTimeInterval(seconds).toStdString(), label)
                    << "frame " << n << " at " << seconds << " s";
                ASSERT_EQ(option.numberOfFramesForTimeGetWithFraction(seconds).frames, n) << label;
                const Expected<double> read = option.timeCodeStringToTimeInterval(QString::fromStdString(label));
                ASSERT_TRUE(read.has_value()) << label;
                ASSERT_NEAR(*read, seconds, 1e-7) << label;
                const Expected<ZNParsedTimeCode> parsed =
                    option.checkValidityOfTimeCodeString(QString::fromStdString(label));
                ASSERT_TRUE(parsed.has_value()) << label;
                ASSERT_EQ(option.numberOfFramesWithComponentsInArray(parsed->components, false), n) << label;
            }
        }
        // One frame lasts what a media time base of the rate says.
        const ZNMediaTime frame = option.minFrameTime();
        EXPECT_NEAR(frame.seconds(), double(secondsOfFrame(r, 1)), 1e-15);
    }
}

} // namespace
} // namespace zn
