/*
 * Checks the words of a spoken line: their times, text ranges, punctuation, comparison text,
 * selection, dictionaries and behaviour on loading. A word stores its start and duration as
 * fractions of its line and works out seconds on demand. The fixture builds an English language
 * and a cue that starts at 10 s and lasts 4 s, then takes the cue's default spoken line, to which
 * the helper adds words; most expected times follow from those two numbers.
 */
#include "Support/LogCapture.h"
#include "LineTestSupport.h"

namespace zn::test {
namespace {

class Words : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        filmed = f.line(f.scene(0.0), 10.0, 4.0, english);
        line = filmed->currentlyDefaultSpokenLine();
    }
    // Joins the word to the line first and then sets its fractions of that line, where 1.0 is the
    // full length.
    ZNWord* word(double normalStart, double normalDuration)
    {
        auto* w = f.context->insert<ZNWord>();
        line->addWord(w);
        w->setNormalStart(normalStart);
        w->setNormalDuration(normalDuration);
        return w;
    }

    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
};

TEST_F(Words, TimesAreFractionsOfTheLine)
{
    ZNWord* w = word(0.25, 0.5);
    // The line's start plus the fraction of its length: 10 + 0.25 * 4 = 11. The offset below
    // leaves out the line's start and is 1.
    EXPECT_DOUBLE_EQ(w->startTime(), 11.0);
    EXPECT_DOUBLE_EQ(w->durationTime(), 2.0);
    EXPECT_DOUBLE_EQ(w->startOffset(), 1.0);
    // Moving the cue moves the word without touching it.
    filmed->setStart(20.0);
    EXPECT_DOUBLE_EQ(w->startTime(), 21.0);
    EXPECT_DOUBLE_EQ(w->normalStartValue(), 0.25);

    filmed->setStart(10.0);
    // Converts back into a fraction: (11.5 - 10) / 4 = 0.375. Setting the end to 13 then keeps
    // this start and stores (13 - 11.5) / 4 = 0.375 as the duration.
    w->setStartTime(11.5);
    EXPECT_DOUBLE_EQ(w->normalStartValue(), 0.375);
    w->setEnd(13.0);
    EXPECT_DOUBLE_EQ(w->normalDurationValue(), 0.375);
}

TEST_F(Words, ALineWithoutDurationGetsFallbackFractions)
{
    ZNWord* w = word(0.25, 0.5);
    // With no length to divide by, seconds cannot become fractions. A duration then falls back to
    // the rest of the line, 1 - 0.25 = 0.75, and a start to 0, whatever was asked for; the case is
    // logged.
    line->setDuration(0.0);
    LogCapture log;
    w->setDurationTime(1.0);
    EXPECT_DOUBLE_EQ(w->normalDurationValue(), 0.75) << "the word runs to the line's end";
    w->setStartTime(3.0);
    EXPECT_DOUBLE_EQ(w->normalStartValue(), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("Duration is less or equal to 0")));
}

TEST_F(Words, ExtendedRangeReachesTheNextWord)
{
    line->setName(QStringLiteral("Hello, world"));
    ZNWord* first = word(0.0, 0.5);
    first->setName(QStringLiteral("Hello,"));
    // The range is a location and a length, and it leaves out the comma. The extended range runs
    // on to the next word's location, 7, and so takes in the comma and the blank; the last word
    // keeps its own range.
    first->setRange({0, 5});
    ZNWord* last = word(0.5, 0.5);
    last->setName(QStringLiteral("world"));
    last->setRange({7, 5});
    EXPECT_EQ(first->extendedRange(), (ZNTextRange{0, 7}));
    EXPECT_EQ(first->extendedText(), QStringLiteral("Hello, "));
    EXPECT_EQ(last->extendedRange(), (ZNTextRange{7, 5}));
    EXPECT_EQ(last->extendedText(), QStringLiteral("world"));
    // A range past the text has no text of its own.
    last->setRange({9, 5});
    EXPECT_EQ(last->extendedText(), QStringLiteral("*"));
}

TEST_F(Words, EndsWithPunctuationOnlyAtSentenceMarks)
{
    ZNWord* w = word(0.0, 1.0);
    // Blanks after the mark are ignored, and the ideographic full stop counts like a plain one. A
    // comma does not end a sentence.
    const struct {
        const char* text;
        bool ends;
    } cases[] = {{"why?", true}, {"yes!", true}, {"end.", true}, {"\u3002", true}, {"done \u3002 ", true},
                 {"*", false},   {"so,", false}, {"", false},    {"  ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        w->setName(QString::fromUtf8(c.text));
        EXPECT_EQ(w->endsWithPunctuation(), c.ends);
    }
}

TEST_F(Words, ComparesWithoutTheLanguagesTrailingDelimiter)
{
    ZNWord* w = word(0.0, 1.0);
    english->setDelimiter(QStringLiteral("·"));
    w->setName(QStringLiteral("word·"));
    EXPECT_EQ(w->comparingString(), QStringLiteral("word"));
    // A word that is nothing but the delimiter compares as an empty text.
    w->setName(QStringLiteral("·"));
    EXPECT_EQ(w->comparingString(), QString());
    // Only the presence of the setting counts.
    english->setUseDelimeterBetweenWords(false);
    w->setName(QStringLiteral("word·"));
    EXPECT_EQ(w->comparingString(), QStringLiteral("word"));
    // Unset is not the same as false: only now does the delimiter stay in the compared text.
    english->setUseDelimeterBetweenWords(std::nullopt);
    EXPECT_EQ(w->comparingString(), QStringLiteral("word·"));
}

TEST_F(Words, SelectionEdgesDecideTheEditingTime)
{
    ZNWord* first = word(0.0, 0.5);
    ZNWord* last = word(0.5, 0.5);
    first->setRange({0, 1});
    last->setRange({2, 1});
    // A selected tail edits the word's end, 10 + 1.0 * 4 = 14. Once the head is selected as well,
    // the start counts, 10 + 0.5 * 4 = 12, and the two edges do not add up to a selected body.
    last->setTailSelected(true);
    EXPECT_DOUBLE_EQ(last->editingTime(), 14.0);
    EXPECT_TRUE(last->isEditingDuration());
    last->setHeadSelected(true);
    EXPECT_DOUBLE_EQ(last->editingTime(), 12.0);
    EXPECT_FALSE(last->isBodySelected());
    last->setBodySelected(false);
    EXPECT_TRUE(last->isHeadSelected()) << "NO changes nothing";
    last->setBodySelected(true);
    EXPECT_TRUE(last->isBodySelected());
    first->setTailSelected(true);
    EXPECT_FALSE(first->isEditingDuration()) << "only the last word's tail edits the duration";
}

TEST_F(Words, DictionariesCarryRangeTextAndTimes)
{
    ZNWord* w = word(0.25, 0.5);
    w->setName(QStringLiteral("two"));
    w->setRange({4, 3});
    EXPECT_EQ(asJson(w->intermediateDataInDictionary()), parseGolden(R"({
        "length": 3, "location": 4, "text": "two",
        "normalizedStart": 0.25, "normalizedDuration": 0.5, "start": 11.0, "duration": 2.0})"));
    // The copy holds fractions and no seconds, because seconds depend on the line the word is in.
    EXPECT_EQ(asJson(w->dictionaryRepresentationForCopy()), parseGolden(R"({
        "length": 3, "location": 4, "name": "two", "normalStart": 0.25, "normalDuration": 0.5})"));

    ZNWord* copy = word(0.0, 0.0);
    // The helper has stored 0.0 in both fractions, so the empty value below shows that a missing
    // key clears a field and does not leave it as it was.
    copy->fillAttributesFromDictionaryRepresentation({{QStringLiteral("name"), QStringLiteral("x")}});
    EXPECT_EQ(copy->name(), QStringLiteral("x"));
    EXPECT_FALSE(copy->normalStart().has_value()) << "a missing key stores nothing";
    EXPECT_FALSE(copy->location().has_value());
    // A word without a name writes an empty text.
    EXPECT_EQ(copy->intermediateDataInDictionary().value(QStringLiteral("text")).toString(), QStringLiteral("x"));
    copy->setName(std::nullopt);
    EXPECT_EQ(copy->intermediateDataInDictionary().value(QStringLiteral("text")).toString(), QString());
}

TEST_F(Words, InvalidFractionsAreLoggedOnLoadAndKept)
{
    // 0.9 + 0.2 = 1.1 reaches past the line's end. Loading reports the word by its name but does
    // not correct the numbers.
    ZNWord* w = word(0.9, 0.2);
    w->setName(QStringLiteral("late"));
    LogCapture log;
    auto opened = f.reopened();
    ASSERT_TRUE(opened);
    const auto copies = opened->fetch<ZNWord>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid timing of word late")));
    EXPECT_DOUBLE_EQ(copies.front()->normalStartValue(), 0.9);
    EXPECT_DOUBLE_EQ(copies.front()->normalDurationValue(), 0.2);
    EXPECT_FALSE(copies.front()->isSelected());
}

} // namespace
} // namespace zn::test
