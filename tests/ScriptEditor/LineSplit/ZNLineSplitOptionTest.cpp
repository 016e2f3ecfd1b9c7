#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"

#include "LineSplitTestSupport.h"

namespace zn::test {
namespace {

// A cue with an English default line and a German secondary line.
class LineSplitOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        german = blankSeparatedLanguage(f, QStringLiteral("de"), false);
        german->setIsSecondary(true);
        filmed = f.line(f.scene(0.0), 10.0, 5.0, english);
        line = filmed->currentlyDefaultSpokenLine();
        other = addSpokenLine(f, filmed, german, 5.0);
    }
    void setWords(ZNSpokenLine* spoken, const QString& text) { layWordsOneSecondEach(f, spoken, text); }

    ScopedMarkdown markdownOff{false};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* german = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
    ZNSpokenLine* other = nullptr;
};

TEST_F(LineSplitOptions, ProposedSplitPointLooksForSentenceEndsFromTheMiddle)
{
    struct Case {
        const char* text;
        quint64 index;
    };
    const Case cases[] = {
        {"one two. three four", 2}, // "." on the 2nd of 4 words: the 3rd word begins the new line
        {"one two three four", 2}, // no punctuation: the middle word
        {"one! two three four five", 1}, // "!" on the 1st of 5 words, found on the way out
        {"one two.", 2}, // "." on the last of 2 words: the option moves no word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setWords(line, QString::fromLatin1(c.text));
        EXPECT_EQ(ZNLineSplitOption(line, false).indexOfFirstWordOfSplittedLine(), c.index);
    }
}

TEST_F(LineSplitOptions, AGivenIndexStandsOnlyInsideTheLine)
{
    setWords(line, QStringLiteral("a b c d e"));
    struct Case {
        quint64 given;
        quint64 expected;
    };
    const Case cases[] = {
        {0, 2}, // every word would move: the proposal instead
        {1, 1},
        {4, 4}, // n - 1: the last word alone moves
        {5, 2}, // n: no word would move
        {std::numeric_limits<quint64>::max(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ZNLineSplitOption(line, c.given, true).indexOfFirstWordOfSplittedLine(), c.expected);
    }
}

TEST_F(LineSplitOptions, ALineWithoutWordsStartsAtZero)
{
    line->removeAllWords();
    EXPECT_EQ(ZNLineSplitOption(line, 3, true).indexOfFirstWordOfSplittedLine(), 0u);
    EXPECT_EQ(ZNLineSplitOption(line, false).indexOfFirstWordOfSplittedLine(), 0u);
}

TEST_F(LineSplitOptions, MasterFollowsTheDefaultLanguageNotTheCreationFlag)
{
    setWords(line, QStringLiteral("a b"));
    setWords(other, QStringLiteral("c d"));
    const ZNLineSplitOption english_(line, 1, true);
    const ZNLineSplitOption german_(other, true);
    EXPECT_TRUE(english_.isMaster());
    EXPECT_FALSE(german_.isMaster());
    EXPECT_FALSE(english_.isSecondaryLanguageLine());
    EXPECT_TRUE(german_.isSecondaryLanguageLine());

    english->setIsDefault(false);
    german->setIsDefault(true);
    EXPECT_FALSE(english_.isMaster());
    EXPECT_TRUE(german_.isMaster());
}

} // namespace
} // namespace zn::test
