#include "Common/WordTimingUpdateLogic/ZNWordTimingCache.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterUsingNumberOfWords.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterWithContentAware.h"
#include "LineTestSupport.h"
#include "Support/LogCapture.h"
#include "Models/ZNModelNotifications.h"

#include <thread>

namespace zn::test {
namespace {

// One cue from 10.0 s lasting 2.0 s in a language that puts blanks between words.
class LineUnderEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        filmed = f.line(f.scene(0.0), 10.0, 2.0, english);
        line = filmed->currentlyDefaultSpokenLine();
        line->setAnchorStartTime(true);
        line->setAnchorDuration(true);
    }
    void lay(const char* text, const std::vector<WordSpan>& spans)
    {
        layWords(f, line, QString::fromUtf8(text), spans);
    }
    // The standard line: one 10.0-10.5, two 10.5-11.0, three 11.0-12.0.
    void layOneTwoThree() { lay("one two three", {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}}); }

    bool contentAware(const char* text, bool endTimeChange)
    {
        line->setName(QString::fromUtf8(text));
        return ZNWordTimingUpdaterFactory::sharedFactory().updaterWithContentAware().updateWordTimingsOfLine(
            *line, endTimeChange);
    }
    bool byNumberOfWords(const char* text, bool endTimeChange)
    {
        line->setName(QString::fromUtf8(text));
        return ZNWordTimingUpdaterFactory::sharedFactory().updaterUsingNumberOfWords().updateWordTimingsOfLine(
            *line, endTimeChange);
    }

    ScopedMarkdown markdownOff{false};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
};

// --------------------------------------------------------------- content-aware

struct ContentAwareCase {
    const char* name;
    const char* text;
    bool endTimeChange;
    std::vector<WordSpan> spans;
    double duration;
};
void PrintTo(const ContentAwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContentAware : public LineUnderEdit, public ::testing::WithParamInterface<ContentAwareCase> { };

TEST_P(ContentAware, KeepsSurvivingWordsAndFitsNewOnes)
{
    const ContentAwareCase& c = GetParam();
    layOneTwoThree();
    EXPECT_TRUE(contentAware(c.text, c.endTimeChange));
    expectSpans(line, c.spans);
    EXPECT_NEAR(line->durationTime(), c.duration, 1e-4);
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0) << "this updater never moves a line's start";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ContentAware,
    ::testing::Values(
        // four takes two's slot exactly
        ContentAwareCase{
            "ReplaceMiddleEndFixed", "one four three", false, {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}}, 2.0},
        ContentAwareCase{
            "ReplaceMiddleEndFree", "one four three", true, {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}}, 2.0},
        // case and the comma are ignored: every pair is common
        ContentAwareCase{
            "CaseAndPunctuation", "ONE two, three", false, {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}}, 2.0},
        // no gap between one and two: one is shared with big by weight 3 : 3
        ContentAwareCase{"InsertEndFixed",
                         "one big two three",
                         false,
                         {{10.0, 10.25}, {10.25, 10.5}, {10.5, 11.0}, {11.0, 12.0}},
                         2.0},
        // three words before the edit: the fixed pace of 0.0064 s per character
        ContentAwareCase{"InsertEndFree",
                         "one big two three",
                         true,
                         {{10.0, 10.5}, {10.5, 10.5192}, {10.5192, 11.0192}, {11.0192, 12.0192}},
                         2.0192},
        // the leading new word borrows from one by weight 4 : 3
        ContentAwareCase{"PrependEndFixed",
                         "zero one two three",
                         false,
                         {{10.0, 10.2857}, {10.2857, 10.5}, {10.5, 11.0}, {11.0, 12.0}},
                         2.0},
        // a trailing new word shares three's time by weight 5 : 4
        ContentAwareCase{"AppendEndFixed",
                         "one two three four",
                         false,
                         {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.5556}, {11.5556, 12.0}},
                         2.0},
        // the time of the deleted word stays empty
        ContentAwareCase{"DeleteMiddleEndFixed", "one three", false, {{10.0, 10.5}, {11.0, 12.0}}, 2.0},
        ContentAwareCase{"DeleteMiddleEndFree", "one three", true, {{10.0, 10.5}, {11.0, 12.0}}, 2.0},
        // the last surviving word is stretched to the line's end
        ContentAwareCase{"DeleteLastEndFixed", "one two", false, {{10.0, 10.5}, {10.5, 12.0}}, 2.0},
        ContentAwareCase{"DeleteLastEndFree", "one two", true, {{10.0, 10.5}, {10.5, 11.0}}, 1.0},
        // the layout keeps the line's old start
        ContentAwareCase{"DeleteFirstEndFree", "two three", true, {{10.0, 10.5}, {10.5, 11.5}}, 1.5},
        ContentAwareCase{"DeleteFirstEndFixed", "two three", false, {{10.0, 11.0}, {11.0, 12.0}}, 2.0},
        // one changed block shares the whole line by weight 5 : 4
        ContentAwareCase{"ReplaceAll", "alpha beta", false, {{10.0, 11.1111}, {11.1111, 12.0}}, 2.0},
        ContentAwareCase{"ReplaceAllEndFree", "alpha beta", true, {{10.0, 11.1111}, {11.1111, 12.0}}, 2.0}),
    [](const ::testing::TestParamInfo<ContentAwareCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(LineUnderEdit, ContentAwareReusesSurvivingWordObjectsAndDeletesRemovedOnes)
{
    layOneTwoThree();
    const auto before = line->sortedWordList();
    ASSERT_TRUE(contentAware("one four three", false));
    const auto after = line->sortedWordList();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_TRUE(before[1]->isDeleted());
    EXPECT_EQ(after[1]->range(), (ZNTextRange{4, 4}));
}

// Typing back and forth in one word: the words around it keep their stored fractions bit for
// bit and the line its duration, so nothing drifts and no undo step is made for them.
TEST_F(LineUnderEdit, ContentAwareTypingLeavesTheOtherWordsUntouched)
{
    ScopedTimingLogic logic(kZNWordTimingLogicContentAware);
    lay("one two three", {{10.0, 10.4}, {10.4, 11.3}, {11.3, 12.0}});
    const auto words = line->sortedWordList();
    // Fractions as a user's edits leave them, which absolute times do not give back exactly.
    const double fractions[][2] = {{0.0, 0.2}, {0.2, 0.45}, {0.65, 0.35}};
    for (std::size_t i = 0; i < 3; ++i) {
        words[i]->setNormalStart(fractions[i][0]);
        words[i]->setNormalDuration(fractions[i][1]);
    }
    const double stored[][2] = {{words[0]->normalStartValue(), words[0]->normalDurationValue()},
                                {words[2]->normalStartValue(), words[2]->normalDurationValue()}};
    const double duration = line->durationTime();
    for (int i = 0; i < 50; ++i) {
        line->setScriptText(i % 2 ? QStringLiteral("one two three") : QStringLiteral("one twos three"));
        line->updateWordListEndTimeChangeAllowed(i % 3 == 0);
    }
    EXPECT_EQ(words[0]->normalStartValue(), stored[0][0]);
    EXPECT_EQ(words[0]->normalDurationValue(), stored[0][1]);
    EXPECT_EQ(words[2]->normalStartValue(), stored[1][0]);
    EXPECT_EQ(words[2]->normalDurationValue(), stored[1][1]);
    EXPECT_EQ(line->durationTime(), duration);
    EXPECT_FALSE(words[0]->isDeleted());
    EXPECT_FALSE(words[2]->isDeleted());
    EXPECT_EQ(namesOf(line), (QStringList{"one", "two", "three"}));
}

// Words that end both texts alike are paired from the end; a repeated word before them still
// pairs as the diff pairs it (with its last occurrence), not with the first one.
TEST_F(LineUnderEdit, ContentAwareTimesRepeatedWordsAsTheDiffPairsThem)
{
    lay("a b a c", {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.5}, {11.5, 12.0}});
    const auto before = line->sortedWordList();
    ASSERT_TRUE(contentAware("a c", false));
    const auto after = line->sortedWordList();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[2]) << "the first a pairs with the last a of the old text";
    EXPECT_EQ(after[1], before[3]);
    // The removed a and b leave their time to the surviving a at the start of the line.
    expectSpans(line, {{10.0, 11.5}, {11.5, 12.0}}, 1e-9);
}

TEST_F(LineUnderEdit, ContentAwarePacesNewWordsByTheLineWhenItHadFourWords)
{
    // 15 characters over 2.0 s: 0.1333 s per character.
    lay("aaaa bbbb ccc dddd", {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.5}, {11.5, 12.0}});
    ASSERT_TRUE(contentAware("aaaa xyz bbbb ccc dddd", true));
    expectSpans(line, {{10.0, 10.5}, {10.5, 10.9}, {10.9, 11.4}, {11.4, 11.9}, {11.9, 12.4}});
    EXPECT_NEAR(line->durationTime(), 2.4, 1e-9);
}

TEST_F(LineUnderEdit, ContentAwareFallsBackWhenABorrowLeavesAWordTooShort)
{
    // one lasts 2 ms: sharing it with zero by 4 : 3 would leave zero 1.1 ms.
    lay("one two three", {{10.0, 10.002}, {10.002, 11.0}, {11.0, 12.0}});
    LogCapture log;
    ASSERT_TRUE(contentAware("zero one two three", false));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to borrow time from next word")));
    // The updater by number of words re-timed the line by length: zero has 4 of 15 characters
    // of the 2.0 s less four minimum words, plus its minimum.
    const auto words = line->sortedWordList();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_NEAR(words[0]->durationTime(), 0.5332267, 1e-6);
    EXPECT_NEAR(line->durationTime(), 2.0, 1e-12);
}

TEST_F(LineUnderEdit, ALineWithoutWordsAlwaysTakesTheFallback)
{
    line->setName(QStringLiteral("new words here"));
    ASSERT_TRUE(contentAware("new words here", false));
    EXPECT_EQ(line->sortedWordList().size(), 3u);
    EXPECT_NEAR(line->sortedWordList().back()->end(), 12.0, 1e-9);
}

TEST_F(LineUnderEdit, ContentAwareTellsTheOverlaysOnce)
{
    ScopedDocument shown(f);
    layOneTwoThree();
    NotificationRecorder recorder({QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification)});
    ASSERT_TRUE(contentAware("one four three", false));
    drainEvents();
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received.front().sender, shown.document.notificationObject());
}

// Two threads re-time lines of their own contexts through the one shared updater at once; each
// call owns its diff, so both end with the words they asked for.
TEST_F(LineUnderEdit, OneUpdaterServesSeveralThreadsAtOnce)
{
    layOneTwoThree();
    auto childA = f.context->createChildContext();
    auto childB = f.context->createChildContext();
    const auto run = [](ObjectContext* child, const QString& text, QStringList* names) {
        auto* l = child->fetch<ZNSpokenLine>().front();
        auto& updater = ZNWordTimingUpdaterFactory::sharedFactory().updaterWithContentAware();
        for (int i = 0; i < 200; ++i) {
            l->setName(i % 2 ? text : QStringLiteral("one two three"));
            updater.updateWordTimingsOfLine(*l, false);
        }
        *names = namesOf(l);
    };
    QStringList a, b;
    std::thread ta(run, childA.get(), QStringLiteral("one four three"), &a);
    std::thread tb(run, childB.get(), QStringLiteral("alpha one beta gamma two three"), &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, (QStringList{"one ", "four ", "three"}));
    EXPECT_EQ(b, (QStringList{"alpha ", "one ", "beta ", "gamma ", "two ", "three"}));
}

// --------------------------------------------------------------- by number of words

TEST_F(LineUnderEdit, SameNumberOfWordsOfTheSameLengthsKeepsEveryTiming)
{
    lay("aa bb cc dd ee", {{10.0, 10.1}, {10.1, 10.5}, {10.5, 11.2}, {11.2, 11.3}, {11.3, 12.0}});
    ASSERT_TRUE(byNumberOfWords("aa bb xy dd ee", true));
    expectSpans(line, {{10.0, 10.1}, {10.1, 10.5}, {10.5, 11.2}, {11.2, 11.3}, {11.3, 12.0}}, 1e-9);
    EXPECT_EQ(namesOf(line)[2], QStringLiteral("xy"));
}

TEST_F(LineUnderEdit, SameNumberOfWordsWithAnotherLengthRetimesTheWholeLineByLength)
{
    lay("aa bb cc dd ee", {{10.0, 10.1}, {10.1, 10.5}, {10.5, 11.2}, {11.2, 11.3}, {11.3, 12.0}});
    ASSERT_TRUE(byNumberOfWords("aa bb cccccc dd ee", false));
    // 2 + 2 + 6 + 2 + 2 characters share 2.0 s less five minimum words (0.1423 s per character),
    // each plus its minimum: 0.2862 s for two characters, 0.8553 s for six.
    expectSpans(line,
                {{10.0, 10.2861714},
                 {10.2861714, 10.5723429},
                 {10.5723429, 11.4276571},
                 {11.4276571, 11.7138286},
                 {11.7138286, 12.0}},
                1e-6);
}

TEST_F(LineUnderEdit, DeletingAWordDropsTheLastWordObjectAndEndsAtTheThirdWordsEnd)
{
    lay("w1 w2 w3 w4", {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.5}, {11.5, 12.0}});
    const auto before = line->sortedWordList();
    ASSERT_TRUE(byNumberOfWords("w1 w3 w4", true));
    EXPECT_TRUE(before[3]->isDeleted());
    EXPECT_FALSE(before[1]->isDeleted());
    EXPECT_EQ(namesOf(line), (QStringList{"w1", "w3", "w4"}));
    EXPECT_NEAR(line->durationTime(), 1.5, 1e-12);
    // Three words of two characters: an even share by length.
    expectSpans(line, {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.5}}, 1e-9);
}

TEST_F(LineUnderEdit, TypingWordsAtTheEndAppendsRecommendedDurationsAndGrowsTheLine)
{
    // The line is exactly as long as its words, so the new words reach past its end.
    lay("aaa bbb ccc", {{10.0, 11.0}, {11.0, 11.5}, {11.5, 12.0}});
    ASSERT_TRUE(byNumberOfWords("aaa bbb ccc dddd eeeeee", true));
    // 0.005 s per character: 0.02 s and 0.03 s more.
    EXPECT_NEAR(line->durationTime(), 2.05, 1e-9);
    ASSERT_EQ(line->sortedWordList().size(), 5u);
    EXPECT_NEAR(line->sortedWordList().back()->end(), 12.05, 1e-9);
    // Re-timed by length: the longest word is the longest.
    const auto spans = spansOf(line);
    EXPECT_GT(spans[4].end - spans[4].start, spans[0].end - spans[0].start);
}

TEST_F(LineUnderEdit, ABlankTextGivesTheSingleWordStar)
{
    layOneTwoThree();
    ASSERT_TRUE(byNumberOfWords("   ", true));
    EXPECT_EQ(line->sortedWordList().size(), 1u);
    EXPECT_EQ(line->sortedWordList().front()->wordText(), QStringLiteral("*"));
}

TEST_F(LineUnderEdit, ALineLeftWithOneWordIsNotRetimedByLength)
{
    layOneTwoThree();
    ASSERT_TRUE(byNumberOfWords("one", false));
    // one keeps its own time: the fractions are normalised by the spoken line afterwards.
    expectSpans(line, {{10.0, 10.5}}, 1e-9);
}

// --------------------------------------------------------------- timing cache

TEST_F(LineUnderEdit, CachedTimingsFitTheLineAndItsWords)
{
    lay("a b c", {{10.0, 10.4}, {10.4, 11.0}, {11.0, 12.0}});
    const std::vector<ZNWordTimingCache> records{{10.0, 0.5}, {10.5, 0.5}, {11.0, 1.0}};
    ASSERT_TRUE(ZNWordTimingCache::updateWordsInSpokenLine(*line, records));
    EXPECT_DOUBLE_EQ(line->startTime(), 10.0);
    EXPECT_DOUBLE_EQ(line->durationTime(), 2.0);
    const auto words = line->sortedWordList();
    const double expected[][2] = {{0.0, 0.25}, {0.25, 0.25}, {0.5, 0.5}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(words[i]->normalStartValue(), expected[i][0]);
        EXPECT_DOUBLE_EQ(words[i]->normalDurationValue(), expected[i][1]);
    }
}

TEST_F(LineUnderEdit, CachedTimingsRefuseTooShortSpansAndOtherCounts)
{
    layOneTwoThree();
    const auto untouched = spansOf(line);
    struct Case {
        const char* why;
        std::vector<ZNWordTimingCache> records;
        const char* log;
    } cases[] = {
        {"three words over 4 ms", {{10.0, 0.001}, {10.001, 0.001}, {10.002, 0.002}}, "Too short duration!"},
        {"two records for three words", {{10.0, 1.0}, {11.0, 1.0}}, "The numbers of words are not matching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LogCapture log;
        EXPECT_FALSE(ZNWordTimingCache::updateWordsInSpokenLine(*line, c.records));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.log)));
        expectSpans(line, {untouched[0], untouched[1], untouched[2]}, 1e-12);
        EXPECT_DOUBLE_EQ(line->durationTime(), 2.0);
    }
}

} // namespace
} // namespace zn::test
