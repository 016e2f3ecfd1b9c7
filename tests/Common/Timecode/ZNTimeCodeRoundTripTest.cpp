/*
 * Runs through each frame of two label hours at several rates and checks that no conversion loses
 * or shifts one. The timecode test goes from frame to text and back, and separately from frame to
 * time and on to text. The feet test joins these into one chain, from frame to time to text to
 * frame. Loops stop early after a few failures, so one broken rule does not flood the log.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

struct RoundTripRate {
    float frameRate;
    bool dropFrames;
    // Counted in label hours: 23.976 fps uses 24 numbers a second, and 29.97 drop frame has 107892
    // frames an hour. The loop includes this last frame, which is labelled 02:00:00:00.
    std::int64_t framesInTwoHours;
};

class ZNTimeCodeRoundTrip : public testing::TestWithParam<RoundTripRate> { };

// Every frame of two hours: frame -> text -> frame is the identity, the time of a frame formats
// as that frame's text, and drop frame never shows ;00 or ;01 in second 0 of a dropping minute.
TEST_P(ZNTimeCodeRoundTrip, EveryFrameOfTwoHours)
{
    const RoundTripRate& rate = GetParam();
    const ZNTimeCodeOption option(rate.frameRate, rate.dropFrames);
    std::int64_t failures = 0;
    for (std::int64_t frame = 0; frame <= rate.framesInTwoHours && failures < 5; ++frame) {
        const ZNTimeCodeComponents parts = option.convertNumberOfFrameToGetTimecode(frame);
        // Checked on the components because the text comparison could miss the cause: the parser
        // moves a skipped label to ;02 instead of refusing it.
        if (rate.dropFrames && parts.minutes % 10 != 0 && parts.seconds == 0 && parts.frames < 2) {
            ADD_FAILURE() << "frame " << frame << " shows a dropped label";
            ++failures;
        }
        const QString text = option.timeCodeStringFromNumberOfFrame(frame);
        const Expected<ZNParsedTimeCode> parsed = option.checkValidityOfTimeCodeString(text);
        if (!parsed) {
            ADD_FAILURE() << "frame " << frame << ": " << text.toStdString()
                          << " rejected: " << parsed.error().message.toStdString();
            ++failures;
            // Without parsed components there is nothing to count back from.
            continue;
        }
        const std::int64_t back = option.numberOfFramesWithComponentsInArray(parsed->components, parsed->negative);
        if (back != frame) {
            ADD_FAILURE() << "frame " << frame << " -> " << text.toStdString() << " -> " << back;
            ++failures;
        }
        const double time = option.timeFromNumberOfFrames(frame);
        // The time of a frame is a rounded double that may fall just short of the frame, so both
        // the number and the text must come back to the same frame.
        if (option.numberOfFramesForTimeGetWithFraction(time).frames != frame ||
            option.timeCodeStringFromTimeInterval(time) != text) {
            ADD_FAILURE() << "time of frame " << frame << " formats as "
                          << option.timeCodeStringFromTimeInterval(time).toStdString() << ", not "
                          << text.toStdString();
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(StandardRates, ZNTimeCodeRoundTrip,
                         testing::Values(RoundTripRate{23.976f, false, 24 * 7200},
                                         RoundTripRate{24.0f, false, 24 * 7200}, RoundTripRate{25.0f, false, 25 * 7200},
                                         RoundTripRate{29.97f, false, 30 * 7200},
                                         RoundTripRate{29.97f, true, 107892 * 2},
                                         RoundTripRate{30.0f, false, 30 * 7200}, RoundTripRate{30.0f, true, 107892 * 2},
                                         RoundTripRate{60.0f, false, 60 * 7200},
                                         RoundTripRate{59.94f, true, 215892 * 2}),
                         [](const testing::TestParamInfo<RoundTripRate>& testCase) {
                             // GoogleTest allows letters, digits and underscores in these names
                             // and needs each to be unique. 23.976 becomes fps23_976, and DF
                             // separates the two rows that share 29.97.
                             return QStringLiteral("fps%1%2")
                                 .arg(QString::number(double(testCase.param.frameRate)).replace(u'.', u'_'),
                                      testCase.param.dropFrames ? QStringLiteral("DF") : QString())
                                 .toStdString();
                         });

// Feet and frames truncate; the time of each frame must still show that frame, and typed text
// must read back to it.
TEST(ZNTimeCodeRoundTripFeet, EveryFrameOfTwoHours)
{
    for (const float rate : {24.0f, 25.0f, 23.976f}) {
        SCOPED_TRACE(rate);
        const ZNTimeCodeOption option(rate, false, true);
        // 23.976 is rounded up to 24 numbers a second, which makes 172800 frames.
        const std::int64_t last = std::int64_t(std::ceil(rate)) * 7200;
        std::int64_t failures = 0;
        for (std::int64_t frame = 0; frame <= last && failures < 5; ++frame) {
            const QString text = option.timeCodeStringFromTimeInterval(option.timeFromNumberOfFrames(frame));
            const Expected<ZNParsedTimeCode> parsed = option.checkValidityOfTimeCodeString(text);
            // A refused text gives -1, which equals no frame of the loop and is therefore reported
            // as a failure.
            const std::int64_t back =
                parsed ? option.numberOfFramesWithComponentsInArray(parsed->components, parsed->negative) : -1;
            if (back != frame) {
                ADD_FAILURE() << "frame " << frame << " -> " << text.toStdString() << " -> " << back;
                ++failures;
            }
        }
    }
}

} // namespace
} // namespace zn
