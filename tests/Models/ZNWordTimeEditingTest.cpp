#include "Support/LogCapture.h"
#include "LineTestSupport.h"
#include "Models/ZNWordTimeEditing.h"

namespace zn::test {
namespace {

constexpr double MIN = 0.0016;

enum class Edge { Head, Tail, Body };

struct NudgeCase {
    const char* name;
    double lineStart;
    double lineDuration;
    std::vector<WordSpan> words;
    std::size_t selected;
    Edge edge;
    bool sync;
    double shift;
    std::vector<WordSpan> expected;
    double expectedDuration;
};
void PrintTo(const NudgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NudgeSelectedWord : public ::testing::TestWithParam<NudgeCase> { };

TEST_P(NudgeSelectedWord, MovesThePickedEdge)
{
    const NudgeCase& c = GetParam();
    ProjectFixture f;
    ZNLanguage* english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
    ZNFilmedLine* filmed = f.line(f.scene(0.0), c.lineStart, c.lineDuration, english);
    ZNSpokenLine* line = filmed->currentlyDefaultSpokenLine();
    line->setAnchorStartTime(true);
    QStringList names;
    for (std::size_t i = 0; i < c.words.size(); ++i)
        names << QStringLiteral("w%1").arg(i);
    layWords(f, line, names.join(u' '), c.words);
    ZNWord* w = line->sortedWordList().at(c.selected);
    w->setSelected(true);
    w->setHeadSelected(c.edge == Edge::Head);
    w->setTailSelected(c.edge == Edge::Tail);

    line->shiftSelectedWordTime(c.shift, c.sync);

    expectSpans(line, c.expected, 1e-9);
    EXPECT_NEAR(line->durationTime(), c.expectedDuration, 1e-9);
}

// Words a [1.0, 1.5] and b [1.6, 2.0] of a line from 1.0 s; a 0.1 s gap between them.
const std::vector<WordSpan> kTwoWords{{1.0, 1.5}, {1.6, 2.0}};
// Three words of a line from 10.0 s lasting 2.0 s.
const std::vector<WordSpan> kThreeWords{{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}};

INSTANTIATE_TEST_SUITE_P(
    Table, NudgeSelectedWord,
    ::testing::Values(
        // the gap of 0.1 s is kept: a ends at 1.3
        NudgeCase{"HeadSync", 1.0, 1.0, kTwoWords, 1, Edge::Head, true, -0.2, {{1.0, 1.3}, {1.4, 2.0}}, 1.0},
        // the start stops at a's end; a stays
        NudgeCase{"HeadNoSync", 1.0, 1.0, kTwoWords, 1, Edge::Head, false, -0.2, {{1.0, 1.5}, {1.5, 2.0}}, 1.0},
        // b keeps the shortest length at its end; a ends 0.1 s before it
        NudgeCase{
            "HeadSyncPastTheEnd", 1.0, 1.0, kTwoWords, 1, Edge::Head, true, 0.5, {{1.0, 1.8984}, {1.9984, 2.0}}, 1.0},
        NudgeCase{"TailSync", 1.0, 1.0, kTwoWords, 0, Edge::Tail, true, 0.2, {{1.0, 1.7}, {1.8, 2.0}}, 1.0},
        // the end stops where b starts
        NudgeCase{"TailNoSync", 1.0, 1.0, kTwoWords, 0, Edge::Tail, false, 0.2, {{1.0, 1.6}, {1.6, 2.0}}, 1.0},
        // the next word ends where it ended and keeps the shortest length
        NudgeCase{"BodySyncPastTheNextWord",
                  1.0,
                  1.0,
                  {{1.0, 1.4}, {1.5, 1.7}, {1.8, 2.0}},
                  1,
                  Edge::Body,
                  true,
                  0.5,
                  {{1.0, 1.5984}, {1.6984, 1.8984}, {1.9984, 2.0}},
                  1.0},
        // the body moves freely between the neighbours, which follow
        NudgeCase{"BodySyncInside",
                  1.0,
                  1.0,
                  {{1.0, 1.4}, {1.5, 1.7}, {1.8, 2.0}},
                  1,
                  Edge::Body,
                  true,
                  0.05,
                  {{1.0, 1.45}, {1.55, 1.75}, {1.85, 2.0}},
                  1.0},
        NudgeCase{"BodyNoSync",
                  1.0,
                  1.0,
                  {{1.0, 1.4}, {1.5, 1.7}, {1.8, 2.0}},
                  1,
                  Edge::Body,
                  false,
                  0.5,
                  {{1.0, 1.4}, {1.6, 1.8}, {1.8, 2.0}},
                  1.0},
        // the last word's tail moves the line's end
        NudgeCase{"LastTailLonger",
                  10.0,
                  2.0,
                  kThreeWords,
                  2,
                  Edge::Tail,
                  true,
                  0.5,
                  {{10.0, 10.625}, {10.625, 11.25}, {11.25, 12.5}},
                  2.5},
        NudgeCase{"LastTailAtLeastThreeShortestWords",
                  10.0,
                  2.0,
                  kThreeWords,
                  2,
                  Edge::Tail,
                  true,
                  -2.0,
                  {{10.0, 10.0012}, {10.0012, 10.0024}, {10.0024, 10.0048}},
                  0.0048},
        // the head (or body) of the first word moves the whole line
        NudgeCase{"FirstHeadMovesTheLine",
                  10.0,
                  2.0,
                  kThreeWords,
                  0,
                  Edge::Head,
                  true,
                  -0.3,
                  {{9.7, 10.2}, {10.2, 10.7}, {10.7, 11.7}},
                  2.0},
        NudgeCase{"FirstBodyMovesTheLine",
                  10.0,
                  2.0,
                  kThreeWords,
                  0,
                  Edge::Body,
                  false,
                  0.3,
                  {{10.3, 10.8}, {10.8, 11.3}, {11.3, 12.3}},
                  2.0}),
    [](const ::testing::TestParamInfo<NudgeCase>& testCase) { return std::string(testCase.param.name); });

// A cue whose default line is a (one- or three-word) English line and whose French line has a
// word of 0.2 % of its length, so the cue's minimum is 0.0016 / 0.002 = 0.8 s.
class FirstAndLastWordEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
        french = blankSeparatedLanguage(f, QStringLiteral("fr"), false);
        filmed = f.line(f.scene(0.0), 10.0, 1.0, english);
        line = filmed->currentlyDefaultSpokenLine();
        ZNSpokenLine* fr = addSpokenLine(f, filmed, french, 1.0, false);
        layWords(f, fr, QStringLiteral("a b"), {{10.0, 10.002}, {10.002, 11.0}});
        ASSERT_NEAR(filmed->minimumDuration(), 0.8, 1e-9);
    }

    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNLanguage* french = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* line = nullptr;
};

TEST_F(FirstAndLastWordEdges, OneWordLineStartStopsAtTheEndLessTheMinimum)
{
    layWords(f, line, QStringLiteral("one"), {{10.0, 11.0}});
    line->changeFirstWordDurationWithShiftTime(0.1);
    expectSpans(line, {{10.1, 11.0}}, 1e-9);
    line->changeFirstWordDurationWithShiftTime(0.4);
    expectSpans(line, {{10.2, 11.0}}, 1e-9);
}

TEST_F(FirstAndLastWordEdges, FirstWordHeadKeepsTheOtherWordsInPlace)
{
    line->setDuration(2.0);
    layWords(f, line, QStringLiteral("a b c"), {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}});
    line->changeFirstWordDurationWithShiftTime(0.2);
    expectSpans(line, {{10.2, 10.5}, {10.5, 11.0}, {11.0, 12.0}}, 1e-9);
    // Past the first word's end: it keeps the shortest length.
    line->changeFirstWordDurationWithShiftTime(1.0);
    expectSpans(line, {{10.5 - MIN, 10.5}, {10.5, 11.0}, {11.0, 12.0}}, 1e-9);
}

TEST_F(FirstAndLastWordEdges, LastWordTailStopsAtTheCuesMinimumFromTheFilmedStart)
{
    line->setDuration(2.0);
    layWords(f, line, QStringLiteral("a b c"), {{10.0, 10.2}, {10.2, 10.5}, {10.5, 12.0}});
    line->changeLastWordDurationWithShiftTime(-5.0);
    // The filmed line's start plus its minimum (10.8) is later than c's start plus 1.6 ms.
    expectSpans(line, {{10.0, 10.2}, {10.2, 10.5}, {10.5, 10.8}}, 1e-9);
}

TEST_F(FirstAndLastWordEdges, LastWordTailStopsAtItsShortestLength)
{
    // Without the French line the cue's minimum is small.
    ZNError error;
    ASSERT_TRUE(f.context->deleteObject(filmed->spokenLineInLanguage(french), &error));
    line->setDuration(2.0);
    layWords(f, line, QStringLiteral("a b c"), {{10.0, 10.5}, {10.5, 11.0}, {11.0, 12.0}});
    line->changeLastWordDurationWithShiftTime(-5.0);
    expectSpans(line, {{10.0, 10.5}, {10.5, 11.0}, {11.0, 11.0 + MIN}}, 1e-9);
}

TEST(ZNShiftWordFunctions, DoNothingWithoutTheNeighbourTheyNeed)
{
    ProjectFixture f;
    ZNLanguage* english = blankSeparatedLanguage(f, QStringLiteral("en"), true);
    ZNSpokenLine* line = f.line(f.scene(0.0), 1.0, 1.0, english)->currentlyDefaultSpokenLine();
    layWords(f, line, QStringLiteral("a b"), kTwoWords);
    const auto words = line->sortedWordList();
    ZNShiftWordStartTime(words[0], words, -0.3, true); // no word before
    ZNShiftWordEndTime(words[1], words, 0.3, true); // no word after
    ZNShiftWordBodyTime(words[0], words, 0.3, true); // needs both
    ZNShiftWordEndTime(words[0], {words[1]}, 0.3, true); // not in the list
    ZNShiftWordEndTime(nullptr, words, 0.3, true);
    expectSpans(line, kTwoWords, 1e-12);
}

} // namespace
} // namespace zn::test
