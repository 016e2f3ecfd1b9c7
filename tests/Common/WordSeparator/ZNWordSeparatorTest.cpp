/*
 * Checks how sentences are cut into words, where each word is located, and what durations follow
 * from the words. Parameterised cases compare the default separator's exact words and ranges,
 * while the separator for text without spaces is held only to rules that do not depend on where
 * its dictionary cuts. Ranges are a location and a length in UTF-16 units of the composed (NFC)
 * sentence, so decomposed input runs through many of the tests. The durations rest on two rates,
 * 0.005 s per unit of a word and 0.0016 s per word, with floors of 0.1 s and 0.03 s for whole
 * sentences.
 */
#include "Common/WordSeparator/ZNDefaultWordSeparator.h"
#include "Common/WordSeparator/ZNNonWhitespaceWordSeparator.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zn;

namespace {

// Pairs a word with its range so that one vector comparison checks both, and a mismatch prints
// both.
struct Located {
    QString word;
    ZNTextRange range;
    friend bool operator==(const Located&, const Located&) = default;
    friend void PrintTo(const Located& l, std::ostream* os)
    {
        *os << l.word.toStdString() << l.range.description().toStdString();
    }
};

std::vector<Located> located(const std::vector<ZNSeparatedWord>& words)
{
    std::vector<Located> out;
    for (const ZNSeparatedWord& w : words)
        out.push_back({w.word(), w.range()});
    return out;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SplitCase {
    const char* name;
    QString sentence;
    std::vector<Located> words;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

// The instantiated suite is called Cases/DefaultSeparator. The plain tests named DefaultSeparator
// further down form a suite of their own and do not use this fixture.
class DefaultSeparator : public ::testing::TestWithParam<SplitCase> { };

TEST_P(DefaultSeparator, SplitsAtWhiteSpaceAndLocatesEachWord)
{
    const SplitCase& c = GetParam();
    const ZNDefaultWordSeparator separator;
    EXPECT_EQ(located(separator.wordListWithSentenceString(c.sentence)), c.words);
    // The minimum counts words without making them: twenty copies lift it above its floor.
    const QString twenty = QStringList(20, c.sentence).join(u' ');
    // Three words make 0.0016 × 60 = 0.096 s and two make 0.064 s, while the blank cases have no
    // words and stay at 0.03 s. The blank put between the copies keeps the last word of one from
    // merging with the first word of the next.
    EXPECT_DOUBLE_EQ(separator.minimumDurationOf(twenty), std::max(0.0016 * 20 * double(c.words.size()), 0.03));
}

// In "Decomposed" the sentence as given has five units before its blank but four once composed, so
// "noir" starts at 5 and not at 6. In "UnicodeSpaces" each separating character takes one unit,
// which puts the letters at even positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultSeparator,
    ::testing::Values(
        // Positions count in the sentence as given, leading blanks included.
        SplitCase{
            "Spaces",
            QStringLiteral("  Hello   big\tworld  "),
            {{QStringLiteral("Hello"), {2, 5}}, {QStringLiteral("big"), {10, 3}}, {QStringLiteral("world"), {14, 5}}}},
        // The second "the" is found after "cat", not at the first one.
        SplitCase{"RepeatedWord",
                  QStringLiteral("the cat the"),
                  {{QStringLiteral("the"), {0, 3}}, {QStringLiteral("cat"), {4, 3}}, {QStringLiteral("the"), {8, 3}}}},
        SplitCase{"PunctuationStays",
                  QStringLiteral("Hello, world!"),
                  {{QStringLiteral("Hello,"), {0, 6}}, {QStringLiteral("world!"), {7, 6}}}},
        SplitCase{"LoneDash",
                  QStringLiteral("wait - what"),
                  {{QStringLiteral("wait"), {0, 4}}, {QStringLiteral("-"), {5, 1}}, {QStringLiteral("what"), {7, 4}}}},
        // A decomposed e-acute: words are composed, positions count in the composed sentence.
        SplitCase{"Decomposed",
                  QStringLiteral("cafe\u0301 noir"),
                  {{QStringLiteral("caf\u00e9"), {0, 4}}, {QStringLiteral("noir"), {5, 4}}}},
        SplitCase{"UnicodeSpaces",
                  QStringLiteral("a\u00a0b\u2028c\u3000d\u0085e"),
                  {{QStringLiteral("a"), {0, 1}},
                   {QStringLiteral("b"), {2, 1}},
                   {QStringLiteral("c"), {4, 1}},
                   {QStringLiteral("d"), {6, 1}},
                   {QStringLiteral("e"), {8, 1}}}},
        SplitCase{"Blank", QStringLiteral(" \t\n "), {}}, SplitCase{"Empty", QString(), {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DefaultSeparator, WordsKeepTheComposedSentence)
{
    const ZNDefaultWordSeparator separator;
    const auto words = separator.wordListWithSentenceString(QStringLiteral("  cafe\u0301"));
    ASSERT_EQ(words.size(), 1u);
    // Composing does not trim: the two leading blanks stay in the stored sentence, so that ranges
    // counted from its start still fit.
    EXPECT_EQ(words[0].sentence(), QStringLiteral("  caf\u00e9"));
    EXPECT_EQ(words[0].comparingString(), QStringLiteral("caf\u00e9"));
}

TEST(DefaultSeparator, Durations)
{
    const ZNDefaultWordSeparator separator;
    // 5 + 3 + 5 units at 0.005 s make 0.065 s, raised to the 0.1 s floor.
    EXPECT_DOUBLE_EQ(separator.recommendedDurationOf(QStringLiteral("  Hello   big\tworld  ")), 0.1);
    // Three words at 0.0016 s make only 0.0048 s, so the floor decides.
    EXPECT_DOUBLE_EQ(separator.minimumDurationOf(QStringLiteral("  Hello   big\tworld  ")), 0.03);
    // 27 units in three words: above the floor.
    EXPECT_DOUBLE_EQ(separator.recommendedDurationOf(QStringLiteral("extraordinary unbelievable xy")), 0.135);

    QString twentyFive;
    for (int k = 0; k < 25; ++k)
        twentyFive += QStringLiteral("w ");
    // 25 × 0.0016 s is 0.04 s, above the floor. The blank after the last "w" adds no word.
    EXPECT_DOUBLE_EQ(separator.minimumDurationOf(twentyFive), 0.04);
    QString eighteen;
    for (int k = 0; k < 18; ++k)
        eighteen += QStringLiteral("w ");
    // 18 × 0.0016 s is 0.0288 s, just under the floor.
    EXPECT_DOUBLE_EQ(separator.minimumDurationOf(eighteen), 0.03);
    EXPECT_DOUBLE_EQ(separator.minimumDurationOf(QStringLiteral("   ")), 0.03);
    EXPECT_DOUBLE_EQ(separator.recommendedDurationOf(QString()), 0.1);
}

TEST(SeparatedWord, RecommendedDurations)
{
    EXPECT_DOUBLE_EQ(ZNSeparatedWord::recommendedDurationForWord(u"a"), 0.005);
    // An empty word gets the time of one word at the minimum rate instead of zero.
    EXPECT_DOUBLE_EQ(ZNSeparatedWord::recommendedDurationForWord(u""), 0.0016);
    EXPECT_DOUBLE_EQ(ZNSeparatedWord(QStringLiteral("Hello"), QString()).recommendedDuration(), 0.025);
    // The enumeration counts words, not punctuation, and the line has no floor.
    EXPECT_DOUBLE_EQ(ZNSeparatedWord::recommendedDurationForScriptLine(QStringLiteral(" Hello, big world! ")), 0.065);
    // Without any word the line gets 0.1 s, although a line with words may fall below that, as the
    // 0.065 s above shows: 5 + 3 + 5 units, with the comma and the exclamation mark left out.
    EXPECT_DOUBLE_EQ(ZNSeparatedWord::recommendedDurationForScriptLine(QStringLiteral(" \t")), 0.1);
    EXPECT_EQ(ZNSeparatedWord::possibleNumberOfWordsIn(QStringLiteral("Hello, big world!")), 3);
    // Six characters without a blank count as three words, so the count does not rest on white
    // space.
    EXPECT_EQ(ZNSeparatedWord::possibleNumberOfWordsIn(QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0")), 3);
    EXPECT_EQ(ZNSeparatedWord::possibleNumberOfWordsIn(QString()), 0);
}

TEST(SeparatedWord, KeepsTextsComposed)
{
    ZNSeparatedWord word;
    // A word made without any text compares as an asterisk, not as an empty string.
    EXPECT_EQ(word.comparingString(), QStringLiteral("*"));
    // The first accent is a combining mark and the second is already composed; the setter must
    // bring both to the same form.
    word.setWord(QStringLiteral("e\u0301t\u00e9"));
    word.setSentence(QStringLiteral("l'e\u0301te\u0301"));
    EXPECT_EQ(word.word(), QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(word.sentence(), QStringLiteral("l'\u00e9t\u00e9"));
    word.setRange({2, 3});
    // The parentheses hold location and length, so 2-3 means three units from position 2. Three
    // units at 0.005 s give the 0.015 s.
    EXPECT_EQ(word.description(), QStringLiteral("Candidate Word \u00e9t\u00e9 (2-3) 0.015000s"));
}

TEST(WordSeparatorBase, LocatesWordsOneAfterAnother)
{
    // The composed word is found in the decomposed sentence, because both sides are composed.
    std::vector<ZNSeparatedWord> words{{QStringLiteral("\u00e9t\u00e9"), QString()},
                                       {QStringLiteral("\u00e9t\u00e9"), QString()}};
    // The words are updated in place. Composed, the sentence has three units, a blank and three
    // more, so the second word is found at 4; in the text as given it would be at 6.
    EXPECT_TRUE(
        ZNWordSeparatorBase::updateRangeWithWordArray(words, QStringLiteral("e\u0301te\u0301 e\u0301te\u0301")));
    EXPECT_EQ(words[0].range(), (ZNTextRange{0, 3}));
    EXPECT_EQ(words[1].range(), (ZNTextRange{4, 3}));

    // A word that is not there stops the walk; it and the words after it keep {0, 0}.
    std::vector<ZNSeparatedWord> missing{
        {QStringLiteral("one"), QString()}, {QStringLiteral("Two"), QString()}, {QStringLiteral("three"), QString()}};
    // The search is case-sensitive: "Two" does not match "two". The word "three" is in the
    // sentence but is no longer looked for, while the range already found for "one" stays.
    EXPECT_FALSE(ZNWordSeparatorBase::updateRangeWithWordArray(missing, QStringLiteral("one two three")));
    EXPECT_EQ(missing[0].range(), (ZNTextRange{0, 3}));
    EXPECT_EQ(missing[1].range(), (ZNTextRange{0, 0}));
    EXPECT_EQ(missing[2].range(), (ZNTextRange{0, 0}));
}

TEST(WordSeparatorBase, PreprocessComposesAndTrims)
{
    // The paragraph separator at the front is trimmed like the blanks and the newline.
    EXPECT_EQ(ZNWordSeparatorBase::preprocessSentence(QStringLiteral("\u2029 cafe\u0301 \n")),
              QStringLiteral("caf\u00e9"));
}

// Texts in languages written without spaces: the word cuts come from a dictionary and may change
// with the ICU version, so these checks hold for any sensible cut.
struct NonWhitespaceCase {
    const char* name;
    QString sentence;
    QString lastWordEndsWith; // punctuation that must stay on the word before it
};

void PrintTo(const NonWhitespaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class NonWhitespaceSeparator : public ::testing::TestWithParam<NonWhitespaceCase> { };

TEST_P(NonWhitespaceSeparator, KeepsEveryCharacterOnceAndPunctuationOnItsWord)
{
    const NonWhitespaceCase& c = GetParam();
    const ZNNonWhitespaceWordSeparator separator;
    const auto words = separator.wordListWithSentenceString(c.sentence);
    // A separator that returned the whole line as one word would pass many of the checks below, so
    // at least two words are asked for. This also makes words.back() valid.
    ASSERT_GE(words.size(), 2u);

    QString joined;
    qsizetype previousEnd = 0;
    for (const ZNSeparatedWord& word : words) {
        SCOPED_TRACE(word.description().toStdString());
        EXPECT_FALSE(OTWordSlicer::allPunctuations(word.word())) << "a word of punctuation alone";
        // Ranges count in the composed sentence, so cutting them out of c.sentence works only
        // while the samples are written in composed form.
        EXPECT_EQ(c.sentence.mid(word.range().location, word.range().length), word.word());
        // Words come in order and do not overlap. A gap is allowed, since blanks between words
        // belong to neither.
        EXPECT_GE(word.range().location, previousEnd);
        EXPECT_EQ(word.word(), word.word().trimmed());
        previousEnd = word.range().end();
        joined += word.word();
    }
    // Words are trimmed, so joining them loses the blanks between them. Taking blanks out of both
    // sides leaves just the characters that must survive, in order.
    QString withoutSpaces = c.sentence;
    withoutSpaces.removeIf([](QChar ch) { return ch.isSpace(); });
    joined.removeIf([](QChar ch) { return ch.isSpace(); });
    EXPECT_EQ(joined, withoutSpaces) << "a character was dropped or repeated";
    EXPECT_TRUE(words.back().word().endsWith(c.lastWordEndsWith)) << words.back().word().toStdString();
}

// The Thai sample has a blank inside and no punctuation at its end, so its expected ending is
// simply its last letters. "MixedLatin" ends in a Latin word after a blank, with its exclamation
// mark attached.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NonWhitespaceSeparator,
    ::testing::Values(
        NonWhitespaceCase{"Japanese", QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002"),
                          QStringLiteral("\u3059\u3002")},
        NonWhitespaceCase{"JapaneseQuotes",
                          QStringLiteral("\u300c\u3053\u3093\u306b\u3061\u306f\u300d\u3068\u8a00\u3063\u305f\uff01"),
                          QStringLiteral("\uff01")},
        NonWhitespaceCase{"Chinese",
                          QStringLiteral("\u6211\u4eec\u4eca\u5929\u53bb\u5317\u4eac\uff0c\u597d\u5417\uff1f"),
                          QStringLiteral("\u5417\uff1f")},
        NonWhitespaceCase{
            "Thai",
            QStringLiteral("\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a "
                           "\u0e27\u0e31\u0e19\u0e19\u0e35\u0e49\u0e2d\u0e32\u0e01\u0e32\u0e28\u0e14\u0e35"),
            QStringLiteral("\u0e14\u0e35")},
        NonWhitespaceCase{"MixedLatin", QStringLiteral("\u3053\u308c\u306fiPhone\u3067\u3059\u3002 OK!"),
                          QStringLiteral("OK!")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Everything between two words belongs to the first, an opening bracket too.
TEST(NonWhitespaceSeparator, NonWordCharactersStayWithTheWordBeforeThem)
{
    const ZNNonWhitespaceWordSeparator separator;
    const auto words =
        separator.wordListWithSentenceString(QStringLiteral("\u5317\u4eac\u3002\u300c\u4e0a\u6d77\u300d\u3002"));
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(words.front().word().endsWith(QStringLiteral("\u3002\u300c"))) << words.front().word().toStdString();
    EXPECT_TRUE(words.back().word().endsWith(QStringLiteral("\u300d\u3002"))) << words.back().word().toStdString();
}

TEST(NonWhitespaceSeparator, ALineWithoutWordsStandsAsOneWord)
{
    const ZNNonWhitespaceWordSeparator separator;
    // The first line has two leading blanks, so its single word starts at 2. The second is made of
    // surrogate pairs, which must stay whole.
    for (const QString& line : {QStringLiteral("  \u2026\uff01 "), QStringLiteral("\U0001F600\U0001F44D")}) {
        const auto words = separator.wordListWithSentenceString(line);
        ASSERT_EQ(words.size(), 1u) << line.toStdString();
        EXPECT_EQ(words[0].word(), line.trimmed());
        EXPECT_EQ(words[0].range().location, line.indexOf(line.trimmed()));
    }
    // White space alone, the ideographic space included, gives no word at all, unlike a line of
    // punctuation.
    EXPECT_TRUE(separator.wordListWithSentenceString(QStringLiteral(" \u3000 ")).empty());
}

TEST(NonWhitespaceSeparator, DecomposedInputIsLocatedInTheComposedSentence)
{
    const ZNNonWhitespaceWordSeparator separator;
    // "ガ" written as カ + combining voiced mark: one unit in NFC.
    const auto words = separator.wordListWithSentenceString(QStringLiteral("\u30ab\u3099\u30e9\u30b9\u3002"));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().range().location, 0);
    EXPECT_TRUE(words.front().word().startsWith(QChar(u'\u30ac')));
    // The input has five units, but the composed sentence has four, and the last word must end
    // there with the full stop on it.
    EXPECT_EQ(words.back().range().end(), 4);
}

} // namespace
