/*
 * Checks the detectors that find timecodes, feet and frames, and clock times inside a longer text.
 * A detector is given its pattern by a time format or directly, or is taken ready-made from a
 * shared instance; it then answers whether a text holds a match, or lists the matches with their
 * text, position and order. The cases fix which digit counts pass, what a failed pattern leaves
 * behind and that the shared instances are made once.
 */
#include "GenericImport/Detector/ZNScriptDataDetector.h"
#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <gtest/gtest.h>

#include <thread>

namespace zn {
namespace {

// The flag says whether a match is found anywhere in the text, not whether the whole text is one.
struct DetectCase {
    const char* text;
    bool matches;
};

TEST(StringDetectorTest, TimecodeDetectorFindsTimecodesAnywhere)
{
    const DetectCase cases[] = {
        {"01:00:00:00", true},
        {"-01:00:00:00", true},
        {"10;00;00;12", true},
        {"10:00:00;12", true},
        {"1:00:00:00", false},
        {"", false},
        // Frames up to 59 at 50, 59.94 and 60 fps; beyond, a timecode out of range at any rate.
        {"10:00:01:30", true},
        {"10:05:00:59", true},
        {"10:00:02:99", true},
        // Three digits are milliseconds, and twenty no frame of any rate.
        {"00:01:02:345", false},
        {"10:00:02:99999999999999999999", false},
    };
    const auto& detector = ZNTimecodeStringDetector::sharedDetector();
    for (const auto& c : cases)
        EXPECT_EQ(detector.matchesExistInString(QString::fromUtf8(c.text)), c.matches) << c.text;

    // The sign belongs to the match. Were it left out, a negative timecode would be taken for a
    // positive one.
    const auto minus = detector.matchesFromString(QStringLiteral("-01:00:00:00"));
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_EQ(minus[0].matchingString, QStringLiteral("-01:00:00:00"));

    const auto inside = detector.matchesFromString(QStringLiteral("TC 01:00:00:00 start"));
    ASSERT_EQ(inside.size(), 1u);
    // "TC " takes places 0 to 2, so the match starts at 3, and its 11 characters leave out the
    // blank after it.
    EXPECT_EQ(inside[0].location, 3);
    EXPECT_EQ(inside[0].length, 11);
    EXPECT_TRUE(detector.matchesFromString(QString()).empty());
}

TEST(StringDetectorTest, FeetAndFramesDetectorTakesFramesUpToSixteen)
{
    const DetectCase cases[] = {
        {"123+05", true}, {"12+16", true}, {"0+7", true}, {"12+17", true}, {"12-05", false},
    };
    const auto& detector = ZNFeetAndFramesTimecodeStringDetector::sharedDetector();
    for (const auto& c : cases)
        EXPECT_EQ(detector.matchesExistInString(QString::fromUtf8(c.text)), c.matches) << c.text;
    // The single-digit alternative is what lets 12+17 through.
    EXPECT_EQ(detector.matchesFromString(QStringLiteral("12+17")).at(0).matchingString, QStringLiteral("12+1"));
}

TEST(StringDetectorTest, MatchesComeInTextOrderWithTheirIndex)
{
    ZNTimeStringDetector detector;
    // The detector has to be given its format before it is asked for matches.
    detector.setTimeFormatType(ZNTimeFormatType::MMSS);
    const auto matches = detector.matchesFromString(QStringLiteral("12:34 and 56:07"));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].index, 0u);
    EXPECT_EQ(matches[0].matchingString, QStringLiteral("12:34"));
    EXPECT_EQ(matches[1].index, 1u);
    // "12:34" and " and " take five characters each, so the second time starts at 10. Positions
    // refer to the whole text, not to the end of the previous match.
    EXPECT_EQ(matches[1].location, 10);
}

TEST(StringDetectorTest, ABadPatternLeavesADetectorThatMatchesNothing)
{
    ZNBaseRegExStringDetector detector;
    ASSERT_TRUE(detector.prepareRegExWithString(QStringLiteral("a+")));
    QString error;
    // The failed call also discards the working pattern set just before it. That is why "aaa",
    // which "a+" would match, finds nothing below.
    EXPECT_FALSE(detector.prepareRegExWithString(QStringLiteral("(unclosed"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(detector.hasRegex());
    EXPECT_FALSE(detector.matchesExistInString(QStringLiteral("aaa")));
    EXPECT_TRUE(detector.matchesFromString(QStringLiteral("aaa")).empty());
}

TEST(StringDetectorTest, WhiteSpaceClassIsUnicode)
{
    ZNTimeStringDetector detector;
    detector.setTimeFormatType(ZNTimeFormatType::HHMMSS);
    // A no-break space between the fields, as word processors write.
    EXPECT_TRUE(detector.matchesExistInString(QStringLiteral("01\u00A0:02:03")));
}

TEST(StringDetectorTest, SharedDetectorsAreMadeOnceAcrossThreads)
{
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector keeps its size, so no lock is
    // needed. The addresses are read after all the threads have been joined.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ZNTimeStringDetector::sharedDetectors(); });
    for (auto& t : threads)
        t.join();
    for (const void* p : seen)
        EXPECT_EQ(p, seen[0]);
}

} // namespace
} // namespace zn
