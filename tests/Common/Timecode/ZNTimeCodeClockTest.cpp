/*
 * Checks that the clock text of a time repeats the hours, minutes and seconds of its label, even
 * at rates where label and elapsed time drift apart.
 */
#include "Common/Timecode/ZNTimeCodeClock.h"
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(ZNTimeCodeClock, NamesTheSecondsOfTheLabelNotOfTheElapsedTime)
{
    struct Case {
        float rate;
        bool drop;
        const char* label;
    };
    const Case cases[] = {
        {23.976f, false, "01:40:00:00"}, // 6006 s elapsed
        {23.976f, false, "10:00:00:23"}, {29.97f, false, "01:00:00:00"}, {29.97f, true, "01;00;00;00"},
        {29.97f, true, "23;00;00;00"},   {25.0f, false, "01:40:00:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ZNTimeCodeOption option(c.rate, c.drop);
        const double time = *option.timeCodeStringToTimeInterval(QString::fromLatin1(c.label));
        // The first eight characters leave out the frames; the clock text uses colons even for
        // drop frame.
        EXPECT_EQ(znLabelSecondsString(option, time), QString::fromLatin1(c.label).left(8).replace(u';', u':'));
    }
    EXPECT_EQ(znLabelSecondsString(ZNTimeCodeOption(23.976f, false), -1.0), QStringLiteral("-00:00:01"));
}

} // namespace
} // namespace zn
