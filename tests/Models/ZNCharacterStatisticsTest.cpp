#include "Models/ZNCharacterStatistics.h"
#include "Models/ZNCharacterUnitLineInfo.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A line as grouping sees it: who speaks it, where, how long it is and whether it is done.
struct Line {
    char character;
    int scene;
    qint64 letters;
    bool done;
};

// A reuse queue that, like the character editor's owners, holds the records of its last
// grouping and hands them back to the next one.
class HoldingQueue : public ZNCharacterUnitLineInfoReuseQueue {
public:
    void enqueAllUnitLineInfo() override { m_pool.put(held); }
    ZNCharacterUnitLineInfoPtr dequeUnitLineInfo() override { return m_pool.take(); }

    ZNCharacterUnitLineInfoList group(const std::vector<Line>& lines, char character)
    {
        held = ZNCharacterUnitLineInfo::unitLineInfoOf<Line>(
            lines, *this, [character](const Line& l) { return l.character == character; },
            [](const Line* previous, const Line& l) {
                return previous && previous->character == l.character && previous->scene == l.scene;
            },
            [](const Line& l) {
                return ZNCharacterUnitLineInfo::LineFigures{l.letters, l.done};
            });
        return held;
    }

    ZNCharacterUnitLineInfoList held;

private:
    ZNCharacterUnitLineInfoPool m_pool;
};

QStringList descriptions(const ZNCharacterUnitLineInfoList& records)
{
    QStringList out;
    for (const auto& r : records)
        out << r->description();
    return out;
}

struct GroupingCase {
    const char* name;
    std::vector<Line> lines;
    QStringList units; // descriptions of A's units: own unit lines: done/letters (total/done lines)
};

class UnitLineGrouping : public ::testing::TestWithParam<GroupingCase> { };

TEST_P(UnitLineGrouping, CountsUnitLinesPerRunOfLinesOfOneCharacterInOneScene)
{
    HoldingQueue queue;
    EXPECT_EQ(descriptions(queue.group(GetParam().lines, 'A')), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnitLineGrouping,
    ::testing::Values(
        // A's first two lines are one unit of 60 letters, all done: 2 unit lines, both done.
        // B's line ends it; A's last line is a unit of 40 letters, not done.
        GroupingCase{"one_scene_interrupted",
                     {{'A', 1, 30, true}, {'A', 1, 30, true}, {'B', 1, 10, false}, {'A', 1, 40, false}},
                     {"2: 60/60 (2/2 lines)", "1: 0/40 (3/2 lines)"}},
        GroupingCase{"consecutive_lines_in_two_scenes",
                     {{'A', 1, 30, false}, {'A', 2, 30, false}},
                     {"1: 0/30 (1/0 lines)", "1: 0/30 (2/0 lines)"}},
        GroupingCase{"forty_nine_letters_one_unit_line", {{'A', 1, 49, false}}, {"1: 0/49 (1/0 lines)"}},
        GroupingCase{"fifty_letters_still_one", {{'A', 1, 50, true}}, {"1: 50/50 (1/1 lines)"}},
        GroupingCase{"fifty_one_letters_make_two", {{'A', 1, 51, false}}, {"2: 0/51 (2/0 lines)"}},
        // Partly done: only completed unit lines count (99 done letters are 1 unit line).
        GroupingCase{"partly_done_rounds_down",
                     {{'A', 1, 60, true}, {'A', 1, 39, true}, {'A', 1, 21, false}},
                     {"3: 99/120 (3/1 lines)"}},
        // Done to the last letter counts every begun unit line, however the letters round.
        GroupingCase{
            "all_done_counts_begun_unit_lines", {{'A', 1, 51, true}, {'A', 1, 50, true}}, {"3: 101/101 (3/3 lines)"}},
        GroupingCase{"empty_lines_make_an_empty_unit", {{'A', 1, 0, false}, {'A', 1, 0, true}}, {"0: 0/0 (0/0 lines)"}},
        GroupingCase{"other_characters_only", {{'B', 1, 80, true}, {'C', 2, 20, false}}, {}},
        GroupingCase{"no_lines", {}, {}},
        // A line of another character in between makes the next line start a unit even when
        // the unit before was already closed.
        GroupingCase{"leading_and_trailing_others",
                     {{'B', 1, 5, false}, {'A', 1, 100, true}, {'A', 1, 1, false}, {'B', 1, 5, false}},
                     {"3: 100/101 (3/2 lines)"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ZNCharacterUnitLineInfo, FirstLineIsAskedWithoutPreviousAndEveryLineBecomesThePrevious)
{
    const std::vector<Line> lines{{'A', 1, 10, false}, {'B', 1, 10, false}, {'A', 1, 10, false}};
    std::vector<std::pair<const Line*, const Line*>> asked;
    HoldingQueue queue;
    ZNCharacterUnitLineInfo::unitLineInfoOf<Line>(
        lines, queue, [](const Line& l) { return l.character == 'A'; },
        [&asked](const Line* previous, const Line& l) {
            asked.emplace_back(previous, &l);
            return true; // even a "continues" answer cannot join lines a rejected line split
        },
        [](const Line& l) {
            return ZNCharacterUnitLineInfo::LineFigures{l.letters, l.done};
        });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, nullptr);
    EXPECT_EQ(asked[0].second, &lines[0]);
    EXPECT_EQ(asked[1].first, &lines[1]); // the rejected B line
    EXPECT_EQ(asked[1].second, &lines[2]);
}

TEST(ZNCharacterUnitLineInfo, RecyclesTheOwnersRecordsResetBeforeUse)
{
    HoldingQueue queue;
    const auto first = queue.group({{'A', 1, 90, true}, {'B', 1, 1, false}, {'A', 1, 20, false}}, 'A');
    ASSERT_EQ(first.size(), 2u);
    const auto second = queue.group({{'A', 1, 10, false}, {'B', 1, 1, false}, {'A', 1, 200, true}}, 'A');
    ASSERT_EQ(second.size(), 2u);
    // The same two records again, with nothing left of the first grouping's counts.
    EXPECT_TRUE((second[0] == first[0] && second[1] == first[1]) || (second[0] == first[1] && second[1] == first[0]));
    EXPECT_EQ(descriptions(second), (QStringList{"1: 0/10 (1/0 lines)", "4: 200/200 (5/4 lines)"}));

    // A third record is made when the pool runs dry.
    const auto third = queue.group(
        {{'A', 1, 1, false}, {'B', 1, 1, false}, {'A', 1, 1, false}, {'C', 1, 1, false}, {'A', 1, 1, false}}, 'A');
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(descriptions(third), (QStringList{"1: 0/1 (1/0 lines)", "1: 0/1 (2/0 lines)", "1: 0/1 (3/0 lines)"}));
}

TEST(ZNCharacterUnitLineInfo, ResetClearsEveryCount)
{
    ZNCharacterUnitLineInfo info;
    info.setNumberOfLetters(120);
    info.setNumberOfDoneLetters(60);
    info.setTotalNumberOfLines(9);
    info.setTotalNumberOfDoneLines(4);
    EXPECT_EQ(info.description(), QStringLiteral("3: 60/120 (9/4 lines)"));
    info.reset();
    EXPECT_EQ(info.description(), QStringLiteral("0: 0/0 (0/0 lines)"));
}

// --- the figures of a character's lines

TEST(ZNCharacterStatistics, CharacterWithoutLinesShowsNoProgress)
{
    const ZNCharacterStatistics s({});
    EXPECT_EQ(s.numberOfScriptLines(), 0u);
    EXPECT_EQ(s.doneScriptLineProgress(), -1.0);
    EXPECT_EQ(s.doneScriptLineProgressInformation(), QStringLiteral("-/- (0.0%)"));
    EXPECT_EQ(s.doneWordProgressInformation(), QStringLiteral("-/- (0.0%)"));
    EXPECT_EQ(s.letterModeUnitLineProgressInformation(), QStringLiteral("-/- (0.0%)"));
    EXPECT_EQ(s.groupedUnitLineProgressInformation({}), QStringLiteral("-/- (0.0%)"));
    EXPECT_EQ(s.letterModeUnitLines(), 0.0);
    EXPECT_EQ(s.letterModeRemainingUnitLines(), 0.0);
    EXPECT_EQ(ZNCharacterStatistics::groupedUnitLines({}), 0.0);
}

struct LetterModeCase {
    const char* name;
    std::vector<ZNCharacterLineFigures> lines;
    double unitLines;
    double done;
    double remaining;
    const char* text;
};

class LetterModeUnitLines : public ::testing::TestWithParam<LetterModeCase> { };

TEST_P(LetterModeUnitLines, RoundsBegunAndCompletedUnitLines)
{
    const LetterModeCase& c = GetParam();
    const ZNCharacterStatistics s(c.lines);
    EXPECT_EQ(s.letterModeUnitLines(), c.unitLines);
    EXPECT_EQ(s.letterModeDoneUnitLines(), c.done);
    EXPECT_EQ(s.letterModeRemainingUnitLines(), c.remaining);
    EXPECT_EQ(s.letterModeUnitLineProgressInformation(), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Letters, LetterModeUnitLines,
    ::testing::Values(LetterModeCase{"half_done", {{60, 0, true}, {60, 0, false}}, 3, 1, 2, "1/3 (50.00%)"},
                      // All done: 2 completed unit lines and 1 remaining, while the text shows 3/3.
                      LetterModeCase{"all_done", {{70, 0, true}, {50, 0, true}}, 3, 2, 1, "3/3 (100.00%)"},
                      LetterModeCase{"nothing_done", {{1, 0, false}}, 1, 0, 1, "0/1 (0.00%)"},
                      LetterModeCase{
                          "one_letter_short_of_all", {{99, 0, true}, {1, 0, false}}, 2, 1, 1, "1/2 (99.00%)"},
                      LetterModeCase{"exact_fifties", {{100, 0, true}, {50, 0, false}}, 3, 2, 1, "2/3 (66.67%)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ZNCharacterStatistics, CountsLinesWordsAndLettersByDoneState)
{
    const ZNCharacterStatistics s({{30, 3, true}, {40, 5, false}, {5, 0, false}});
    EXPECT_EQ(s.numberOfScriptLines(), 3u);
    EXPECT_EQ(s.numberOfDoneScriptLines(), 1u);
    EXPECT_EQ(s.numberOfRemainingScriptLines(), 2u);
    EXPECT_EQ(s.doneScriptLineProgressInformation(), QStringLiteral("1/3 (33.3%)"));
    EXPECT_DOUBLE_EQ(s.doneScriptLineProgress(), 1.0 / 3.0);
    EXPECT_EQ(s.numberOfWords(), 8u);
    EXPECT_EQ(s.numberOfRemainingWords(), 5u);
    EXPECT_EQ(s.doneWordProgressInformation(), QStringLiteral("3/8 (37.5%)"));
    EXPECT_EQ(s.numberOfLetters(), 75u);
    EXPECT_EQ(s.numberOfDoneLetters(), 30u);
    EXPECT_DOUBLE_EQ(s.numberOfUnitLinesWithoutRounding(), 1.5);
    EXPECT_DOUBLE_EQ(s.numberOfDoneUnitLinesWithoutRounding(), 0.6);
    // Line by line: 40 letters are 1 unit line and 5 letters another.
    EXPECT_EQ(s.groupedRemainingUnitLines(), 2.0);

    // Letters without a single word: no word progress to show.
    EXPECT_EQ(ZNCharacterStatistics({{12, 0, true}}).doneWordProgressInformation(), QStringLiteral("-/- (0.0%)"));
    EXPECT_EQ(ZNCharacterStatistics({{12, 2, true}}).doneScriptLineProgressInformation(),
              QStringLiteral("1/1 (100.0%)"));
}

TEST(ZNCharacterStatistics, GroupedProgressComesFromTheLastUnitsTotals)
{
    HoldingQueue queue;
    const auto records =
        queue.group({{'A', 1, 30, true}, {'A', 1, 30, true}, {'B', 1, 10, false}, {'A', 1, 40, false}}, 'A');
    const ZNCharacterStatistics a({{30, 0, true}, {30, 0, true}, {40, 0, false}});
    EXPECT_EQ(ZNCharacterStatistics::groupedUnitLines(records), 3.0);
    EXPECT_EQ(ZNCharacterStatistics::groupedDoneUnitLines(records), 2.0);
    EXPECT_EQ(a.groupedRemainingUnitLines(), 1.0);
    EXPECT_EQ(a.groupedUnitLineProgressInformation(records), QStringLiteral("2/3 (66.67%)"));

    // Records of empty lines only: nothing to divide by.
    const auto empty = queue.group({{'A', 1, 0, false}}, 'A');
    EXPECT_EQ(ZNCharacterStatistics({{0, 0, false}, {3, 0, false}}).groupedUnitLineProgressInformation(empty),
              QStringLiteral("-/- (0.0%)"));
}

} // namespace
} // namespace zn::test
