/*
 * Checks how text is cut into word tokens that each carry the bare word and the wider original
 * stretch around it. The parameterised cases feed hand-made enumerations into the joining and
 * dropping step, while later tests run whole strings through the real enumeration. In both,
 * results are compared by text and by range, with ranges counted in UTF-16 units.
 */
#include "Common/WordSeparator/OTWordSlicer.h"

#include <gtest/gtest.h>

using namespace zn;

namespace {

// A comparable and printable copy of a slice result; the defaulted equality covers all four
// fields, so a wrong range fails even when the text is right.
struct Token {
    QString text;
    ZNTextRange range;
    QString originalText;
    ZNTextRange originalRange;
    friend bool operator==(const Token&, const Token&) = default;
    friend void PrintTo(const Token& t, std::ostream* os)
    {
        *os << t.originalText.toStdString() << " (" << t.text.toStdString() << ") "
            << t.range.description().toStdString() << " in " << t.originalRange.description().toStdString();
    }
};

// Copies the fields in the order in which the expected tokens are written.
std::vector<Token> tokens(const std::vector<OTWordSliceResult>& results)
{
    std::vector<Token> out;
    for (const OTWordSliceResult& r : results)
        out.push_back({r.text, r.range, r.originalText, r.originalRange});
    return out;
}

// The joining and dropping rules over enumerations made by hand, so that every rule is reached
// whatever the real enumeration yields for a language.
struct SliceCase {
    const char* name;
    QString s;
    // Each entry is the range of the word followed by its enclosing range, which may also hold
    // trailing characters.
    std::vector<ZNEnumeratedWord> enumeration;
    // The two switches are independent: one drops blank tokens, the other joins punctuation to the
    // word before it.
    bool drop;
    bool connect;
    std::vector<Token> expected;
};

// Keeps failure messages to the case name instead of a dump of the whole structure.
void PrintTo(const SliceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicerRules : public ::testing::TestWithParam<SliceCase> { };

TEST_P(SlicerRules, JoinAndDrop)
{
    const SliceCase& c = GetParam();
    OTWordSlicer slicer;
    slicer.setShouldDropNonVisibleWords(c.drop);
    slicer.setShouldConnectPunctuationsIfPossible(c.connect);
    EXPECT_EQ(tokens(slicer.sliceEnumeratedWords(c.s, c.enumeration)), c.expected);
}

// These characters take one UTF-16 unit each, so positions in the cases below can be counted by
// eye.
const QString kCat = QStringLiteral("\u732b");
const QString kDog = QStringLiteral("\u72ac");
const QString kStop = QStringLiteral("\u3002");
const QString kOpen = QStringLiteral("\u300c");

// In the first case the stop starts at 1, exactly where the original range {0, 1} of the word
// ends, so that range grows to {0, 2} while the word's own range stays {0, 1}. With a dropped
// blank between them the stop starts at 2 and the word still ends at 1, so the stop becomes a
// token of its own.
INSTANTIATE_TEST_SUITE_P(Cases, SlicerRules,
                         ::testing::Values(
                             // A full stop right after a word joins it; the token's own text and range stay.
                             SliceCase{"PunctuationJoins",
                                       kCat + kStop + kDog,
                                       {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}, {{2, 1}, {2, 1}}},
                                       true,
                                       true,
                                       {{kCat, {0, 1}, kCat + kStop, {0, 2}}, {kDog, {2, 1}, kDog, {2, 1}}}},
                             // Two marks in a row both join.
                             SliceCase{"RunOfPunctuation",
                                       kCat + kStop + QStringLiteral("!"),
                                       {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}, {{2, 1}, {2, 1}}},
                                       true,
                                       true,
                                       {{kCat, {0, 1}, kCat + kStop + QStringLiteral("!"), {0, 3}}}},
                             // Nothing before it to join: a mark at the very start stands alone.
                             SliceCase{"PunctuationFirst",
                                       kOpen + kCat,
                                       {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}},
                                       true,
                                       true,
                                       {{kOpen, {0, 1}, kOpen, {0, 1}}, {kCat, {1, 1}, kCat, {1, 1}}}},
                             // After a dropped blank the mark no longer starts where the last token ended.
                             SliceCase{"PunctuationAfterDroppedBlank",
                                       kCat + QStringLiteral(" ") + kStop,
                                       {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}, {{2, 1}, {2, 1}}},
                                       true,
                                       true,
                                       {{kCat, {0, 1}, kCat, {0, 1}}, {kStop, {2, 1}, kStop, {2, 1}}}},
                             SliceCase{"FlagsOff",
                                       kCat + QStringLiteral(" ") + kStop,
                                       {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}, {{2, 1}, {2, 1}}},
                                       false,
                                       false,
                                       {{kCat, {0, 1}, kCat, {0, 1}},
                                        {QStringLiteral(" "), {1, 1}, QStringLiteral(" "), {1, 1}},
                                        {kStop, {2, 1}, kStop, {2, 1}}}},
                             // Enclosing ranges that already hold the trailing characters.
                             SliceCase{"EnclosingRanges",
                                       kCat + kStop + QStringLiteral(" ") + kDog,
                                       {{{0, 1}, {0, 3}}, {{3, 1}, {3, 1}}},
                                       true,
                                       true,
                                       {{kCat, {0, 1}, kCat + kStop + QStringLiteral(" "), {0, 3}},
                                        {kDog, {3, 1}, kDog, {3, 1}}}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OTWordSlicer, EnumerationCoversTheTextFromItsFirstWord)
{
    OTWordSlicer slicer;
    const QString text = QStringLiteral("\u00ab Hello, big world! \u00bb");
    const auto results = slicer.sliceWordFromString(text);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(results[0].originalText, QStringLiteral("\u00ab Hello, ")); // what precedes the first word too
    // "Hello" starts at 2 in the text and its original stretch at 0, so the relative start is 2 -
    // 0.
    EXPECT_EQ(results[0].relativeEffectiveRange(), (ZNTextRange{2, 5}));
    EXPECT_EQ(results[1].originalText, QStringLiteral("big "));
    EXPECT_EQ(results[2].originalText, QStringLiteral("world! \u00bb"));
    // The last stretch reaches the end of the text, so the closing mark is not lost.
    EXPECT_EQ(results[2].originalRange.end(), text.size());
    // The double blank is correct: the original text "big " brings its own trailing blank, and the
    // separator adds another.
    EXPECT_EQ(results[1].description(), QStringLiteral("big  (big) {0, 3}"));
}

TEST(OTWordSlicer, RangesArePositionsInTheComposedText)
{
    OTWordSlicer slicer;
    // The input has nine units, because each accent follows its letter as a separate unit.
    // Composed it has seven, so "ici" starts at 4 and not at 6. Anyone applying these ranges must
    // use the composed string.
    const auto results = slicer.sliceWordFromString(QStringLiteral("e\u0301te\u0301 ici"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].text, QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(results[1].range, (ZNTextRange{4, 3}));
}

TEST(OTWordSliceResult, RelativeRangeNotFoundWhenTheWordStartsBefore)
{
    // The word starts at 0 and its original range at 1. The difference would be negative, so the
    // not-found position is returned with length 0.
    const OTWordSliceResult result{QStringLiteral("a"), {0, 1}, QStringLiteral("b"), {1, 1}};
    EXPECT_EQ(result.relativeEffectiveRange(), (ZNTextRange{ZNTextRange::notFound, 0}));
}

TEST(OTWordSlicer, AllPunctuations)
{
    // Empty text counts as all punctuation, so a caller that needs at least one mark must check
    // for emptiness itself.
    EXPECT_TRUE(OTWordSlicer::allPunctuations(u""));
    EXPECT_TRUE(OTWordSlicer::allPunctuations(u"\u3002\u300d!"));
    // This character is a surrogate pair and must be classified as one code point, since neither
    // half is punctuation by itself.
    EXPECT_TRUE(OTWordSlicer::allPunctuations(u"\U000110BB")); // outside the BMP (Kaithi abbreviation sign, Po)
    EXPECT_FALSE(OTWordSlicer::allPunctuations(u"!a!"));
    // A blank is not punctuation; tokens of that kind are governed by the dropping switch instead.
    EXPECT_FALSE(OTWordSlicer::allPunctuations(u" "));
}

} // namespace
