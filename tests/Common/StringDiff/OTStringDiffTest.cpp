/*
 * Checks a diff that fills a longest-common-subsequence table for two sequences and traces it back
 * into pairs: common, removed from the left or added on the right. Sequences are mostly written
 * one letter per element and results compared as text such as "=A -X +Y =C"; further tests read
 * the table's cells, the reported progress and the helpers that pick runs out of a result.
 * Sequences and pairs point at elements owned by the Items objects, so those must live as long as
 * the pairs are read. One test shares a single diff object between threads.
 */
#include "Common/StringDiff/OTStringDiff.h"
#include "Common/StringDiff/OTStringDiffProgressReporter.h"

#include "DiffTestSupport.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>
#include <thread>

using namespace zn;
using zn::test::Items;
using zn::test::pairsText;

namespace {

// Runs the diff and gives its pairs as text. A refused diff gives "<failed>", which no list of
// pairs can produce, since each entry starts with =, -, + or ?.
QString diffText(const OTStringDiff& diff, const Items& left, const Items& right)
{
    const auto pairs = diff.diffBetween(left.sequence(), right.sequence());
    return pairs ? pairsText(*pairs) : QStringLiteral("<failed>");
}

// Both sides as strings, each letter one element, and the expected pairs in the notation of
// pairsText.
struct DiffCase {
    const char* left;
    const char* right;
    const char* expected;
};
// gtest finds this through the namespace of DiffCase, so the two have to stay in the same one.
void PrintTo(const DiffCase& c, std::ostream* os)
{
    *os << c.left << " -> " << c.right;
}

class PlainDiff : public ::testing::TestWithParam<DiffCase> { };

// Several longest common subsequences may exist, and the expected text pins down which one is
// chosen and in which order changes appear.
TEST_P(PlainDiff, FollowsTheTieRule)
{
    const DiffCase& c = GetParam();
    OTStringDiff diff;
    EXPECT_EQ(diffText(diff, Items::letters(c.left), Items::letters(c.right)), QString::fromUtf8(c.expected));
}

// The trace-back runs from the end and on a tie steps over a right element first, so additions
// land behind removals in the finished list. For "AB" against "BA" either letter could be the
// common one: the last A on the right is stepped over first, then B matches, then the left A
// remains, which reads -A =B +A.
INSTANTIATE_TEST_SUITE_P(Cases, PlainDiff,
                         ::testing::Values(DiffCase{"AXC", "AYC", "=A -X +Y =C"}, // removed before added
                                           DiffCase{"AB", "BA", "-A =B +A"},
                                           DiffCase{"A", "AA", "+A =A"}, // the common A is the last one on the right
                                           DiffCase{"AA", "A", "-A =A"}, DiffCase{"ABA", "A", "-A -B =A"},
                                           DiffCase{"ABCD", "AXYD", "=A -B -C +X +Y =D"}, DiffCase{"", "XY", "+X +Y"},
                                           DiffCase{"XY", "", "-X -Y"}, DiffCase{"", "", ""},
                                           DiffCase{"ABC", "ABC", "=A =B =C"},
                                           DiffCase{"ABC", "XYZ", "-A -B -C +X +Y +Z"}),
                         test::PrintedCaseName());

TEST(OTStringDiff, PairsCarryTheElementsAndTheirPositions)
{
    const Items left = Items::letters("AB");
    const Items right = Items::letters("BA");
    OTStringDiff diff;
    const auto pairs = diff.diffBetween(left.sequence(), right.sequence());
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 3u);
    // -A (left 0), =B (left 1, right 0), +A (right 1)
    EXPECT_EQ((*pairs)[0].left, &left[0]);
    // An index is checked only for a side the pair has: a removed pair has no right element, an
    // added one no left element.
    EXPECT_EQ((*pairs)[0].leftIndex, 0u);
    // Addresses are compared, not texts: a pair refers to the caller's own element, which matters
    // when equal strings occur more than once.
    EXPECT_EQ((*pairs)[1].left, &left[1]);
    EXPECT_EQ((*pairs)[1].right, &right[0]);
    EXPECT_EQ((*pairs)[1].leftIndex, 1u);
    EXPECT_EQ((*pairs)[1].rightIndex, 0u);
    EXPECT_EQ((*pairs)[2].right, &right[1]);
    EXPECT_EQ((*pairs)[2].rightIndex, 1u);
    // A description is a sign, a space and the string, with a blank as the sign of a common pair;
    // a pair with neither side gives an empty string.
    EXPECT_EQ((*pairs)[0].description(), QStringLiteral("- A"));
    EXPECT_EQ((*pairs)[1].description(), QStringLiteral("  B"));
    EXPECT_EQ((*pairs)[2].description(), QStringLiteral("+ A"));
    EXPECT_EQ(OTStringDiffCommonPair{}.description(), QString());
}

TEST(OTStringDiff, ComparesCodeUnitByCodeUnit)
{
    // The first strings look alike but differ in code units: one has a single U+00E9, the other an
    // e followed by the combining accent U+0301. The second strings differ only in case.
    const Items left(QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("Word")});
    const Items right(QStringList{QStringLiteral("cafe\u0301"), QStringLiteral("word")});
    OTStringDiff diff;
    EXPECT_FALSE(diff.matchBetween(left[0], right[0])); // composed and decomposed differ here
    EXPECT_FALSE(diff.matchBetween(left[1], right[1]));
    EXPECT_TRUE(diff.matchBetween(left[1], left[1]));
}

// Every element of both sides exactly once, each side in order, and as many common pairs as the
// longest common subsequence has (found here by plain recursion).
TEST(OTStringDiff, ResultCoversBothSidesInOrderWithALongestCommonSubsequence)
{
    // The fixed seed gives the same 300 rounds on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    const auto randomLetters = [&random] {
        QString s;
        // The upper bound is excluded, so a string has 0 to 8 letters and empty sides occur too.
        const int n = random.bounded(0, 9);
        // Only A, B and C are used, which makes repeated letters and ties frequent.
        for (int k = 0; k < n; ++k)
            s += QChar(u'A' + random.bounded(0, 3));
        return s;
    };
    // Without a table the recursion grows exponentially with the lengths; it is fast enough only
    // because the strings stay this short. It is a std::function so that the lambda can call
    // itself by name.
    const std::function<int(QStringView, QStringView)> lcs = [&](QStringView a, QStringView b) -> int {
        if (a.isEmpty() || b.isEmpty())
            return 0;
        // When the first letters match, taking them never costs length; otherwise one of the two
        // must be left out, and the better choice counts.
        if (a.front() == b.front())
            return 1 + lcs(a.sliced(1), b.sliced(1));
        return std::max(lcs(a.sliced(1), b), lcs(a, b.sliced(1)));
    };
    OTStringDiff diff;
    for (int round = 0; round < 300; ++round) {
        const QString a = randomLetters();
        const QString b = randomLetters();
        SCOPED_TRACE((a + QStringLiteral(" -> ") + b).toStdString());
        const Items left = Items::letters(a);
        const Items right = Items::letters(b);
        const auto pairs = diff.diffBetween(left.sequence(), right.sequence());
        ASSERT_TRUE(pairs);
        // The index each side has to show next. Requiring equality at each pair rules out gaps,
        // repeats and changes of order.
        std::size_t nextLeft = 0;
        std::size_t nextRight = 0;
        int common = 0;
        for (const OTStringDiffCommonPair& p : *pairs) {
            if (p.left) {
                ASSERT_EQ(p.leftIndex, nextLeft);
                ASSERT_EQ(p.left, &left[nextLeft]);
                ++nextLeft;
            }
            if (p.right) {
                ASSERT_EQ(p.rightIndex, nextRight);
                ASSERT_EQ(p.right, &right[nextRight]);
                ++nextRight;
            }
            if (p.isCommon()) {
                EXPECT_EQ(p.left->comparingString(), p.right->comparingString());
                ++common;
            }
        }
        // Reaching the size shows that nothing is missing at the end, which the checks inside the
        // loop cannot see.
        EXPECT_EQ(nextLeft, left.size());
        EXPECT_EQ(nextRight, right.size());
        // Only the number of common pairs is compared, because different subsequences can share
        // the greatest length.
        EXPECT_EQ(common, lcs(a, b));
    }
}

TEST(OTStringDiff, TableShowsWhereEachCellCameFrom)
{
    const Items left = Items::letters("AB");
    const Items right = Items::letters("BA");
    OTStringDiff diff;
    // The table has one row and one column more than the sequences have elements, for the empty
    // beginnings; two letters on each side give 3 x 3.
    const auto table = diff.populateLCSTable(left.sequence(), right.sequence());
    ASSERT_TRUE(table);
    // The sign before each count shows the step back: a backslash for the diagonal, "<" for one
    // column to the left. The border cells print a backslash as well.
    EXPECT_EQ(table->LCSTableString(), QStringLiteral("(3, 3)\n"
                                                      "\\0000\\0000\\0000\n"
                                                      "\\0000<0000\\0001\n"
                                                      "\\0000\\0001<0001\n"));
    // The column comes first and counts right elements; the row counts left elements. Cell (2, 2)
    // is a tie between two counts of 1, settled towards the left column, hence the true in third
    // place; a match has both flags false.
    EXPECT_EQ(table->cellWithColumn(2, 2), (OTLCSTableCell{1, false, true}));
    EXPECT_EQ(table->cellWithColumn(2, 1), (OTLCSTableCell{1, false, false}));
    EXPECT_EQ(table->cellWithColumn(1, 1), (OTLCSTableCell{0, false, true}));
    // Valid indices are 0 to 2 in both directions, and 3 gives no cell instead of reading outside
    // the table.
    EXPECT_FALSE(table->cellWithColumn(3, 0));
    EXPECT_FALSE(table->cellWithColumn(0, 3));
    // Tracing back this table by hand gives the same pairs that diffBetween returns for these
    // letters.
    EXPECT_EQ(pairsText(diff.buildLCSPairs(*table, left.sequence(), right.sequence())), QStringLiteral("-A =B +A"));
}

TEST(OTStringDiff, TableCountsAgreeWithTheDiagnosticPicture)
{
    // "ABCBDAB" against "BDCABA": the classic pair whose common subsequence has length 4; the
    // count of the last cell is that length, and a removed-row cell shows up as "^".
    const Items left = Items::letters("ABCBDAB");
    const Items right = Items::letters("BDCABA");
    OTStringDiff diff;
    const auto table = diff.populateLCSTable(left.sequence(), right.sequence());
    ASSERT_TRUE(table);
    // Column 6 and row 7 are the last ones, since the right side has 6 letters and the left side
    // 7.
    EXPECT_EQ(table->cellWithColumn(6, 7)->matchCount, 4u);
    const QStringList rows = table->LCSTableString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for the size and eight rows, the first of them being the border.
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], QStringLiteral("(7, 8)"));
    EXPECT_TRUE(rows[8].endsWith(QStringLiteral("0004"))) << rows[8].toStdString();
    EXPECT_TRUE(table->LCSTableString().contains(QLatin1Char('^')));
}

TEST(OTLCSTable, RefusesATableThatCannotBeHeld)
{
    // In the first two cases the product of the sides no longer fits in size_t, so a plain
    // multiplication would wrap round to a wrong size. The third product fits in 64 bits and has
    // to be refused for its size alone.
    EXPECT_FALSE(OTLCSTable::prepare(std::numeric_limits<std::size_t>::max(), 3));
    EXPECT_FALSE(OTLCSTable::prepare(std::numeric_limits<std::size_t>::max() / 2, 3));
    EXPECT_FALSE(OTLCSTable::prepare(std::size_t(1) << 17, std::size_t(1) << 16)); // 2^33 cells
    EXPECT_TRUE(OTLCSTable::prepare(1, 1));
}

// Keeps each reported value in order. The diff gets a plain pointer to it, so it is declared
// before the diff and outlives it.
struct RecordingReporter final : OTStringDiffProgressReporter {
    void updateStringDiffProgress(double progress) override { values.push_back(progress); }
    std::vector<double> values;
};

TEST(OTStringDiff, RefusesSequencesWhoseTableWouldBeTooLarge)
{
    const zn::test::Item item(QStringLiteral("x"));
    // All entries point at one item, so long sequences cost only their pointers. With the border
    // the table would need (2^17 + 1) x (2^15 + 2) cells, just over 2^32.
    const std::vector<const OTComparingString*> left(std::size_t(1) << 17, &item);
    const std::vector<const OTComparingString*> right((std::size_t(1) << 15) + 1, &item);
    RecordingReporter reporter;
    OTStringDiff diff;
    diff.setProgressReporter(&reporter);
    EXPECT_FALSE(diff.diffBetween(left, right));
    EXPECT_EQ(reporter.values, (std::vector<double>{0.0, 1.0})); // the caller's progress still completes
}

TEST(OTStringDiff, ReportsProgressEveryTwentyRowsOfTheLeftSide)
{
    // 100 equal elements on both sides: the fill reports at rows 20 to 100 (the last 0.706), the
    // trace-back at left positions 80, 60, 40, 20 and 0.
    QStringList texts;
    for (int k = 0; k < 100; ++k)
        texts << QString::number(k);
    const Items left(texts);
    const Items right(texts);
    RecordingReporter reporter;
    OTStringDiff diff;
    diff.setProgressReporter(&reporter);
    ASSERT_TRUE(diff.diffBetween(left.sequence(), right.sequence()));
    // The fill covers 0.1 to 0.7, so row 20 gives 0.1 + 0.6 x 21 / 100 = 0.226 and row 100 gives
    // 0.706. The trace-back goes on from 0.7 over a range of 0.2: position 80 gives 0.7 + 0.2 x 21
    // / 100 = 0.742. The last two values close the run.
    const std::vector<double> expected = {0.0,   0.226, 0.346, 0.466, 0.586, 0.706, 0.706,
                                          0.742, 0.782, 0.822, 0.862, 0.902, 0.95,  1.0};
    // The sizes must agree before the loop may index both lists; the values are then compared with
    // a small tolerance because they come from rounded arithmetic.
    ASSERT_EQ(reporter.values.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(reporter.values[k], expected[k], 1e-9) << "report " << k;
}

TEST(OTStringDiff, ProgressNeverStepsBack)
{
    // The lengths lie around the reporting step of 20, where a report at a row and one at the end
    // of a phase come closest together.
    for (const int n : {1, 19, 20, 21, 40, 57}) {
        SCOPED_TRACE(n);
        QStringList a;
        QStringList b;
        for (int k = 0; k < n; ++k) {
            // The remainders by 3 and by 4 agree only in places, so the diff has common pairs as
            // well as changes.
            a << QString::number(k % 3);
            b << QString::number(k % 4);
        }
        const Items left(a);
        const Items right(b);
        RecordingReporter reporter;
        OTStringDiff diff;
        diff.setProgressReporter(&reporter);
        ASSERT_TRUE(diff.diffBetween(left.sequence(), right.sequence()));
        ASSERT_GE(reporter.values.size(), 3u);
        EXPECT_EQ(reporter.values.front(), 0.0);
        EXPECT_EQ(reporter.values.back(), 1.0);
        // Equal neighbours are allowed, as with the two reports of 0.706 above; only a smaller
        // value after a larger one fails.
        EXPECT_TRUE(std::is_sorted(reporter.values.begin(), reporter.values.end()));
    }
}

TEST(OTStringDiff, ProgressOfOneElementStaysWithinTheRange)
{
    // The trace-back's report at the first left element would be 0.7 + 0.2 × 2 / 1 = 1.1.
    const Items left = Items::letters("A");
    const Items right = Items::letters("A");
    RecordingReporter reporter;
    OTStringDiff diff;
    diff.setProgressReporter(&reporter);
    ASSERT_TRUE(diff.diffBetween(left.sequence(), right.sequence()));
    // One row is too few for a report from the fill, so 0.7 follows 0.0 directly. The computed 1.1
    // is held at 0.95, which is why that value appears twice before 1.0.
    EXPECT_EQ(reporter.values, (std::vector<double>{0.0, 0.7, 0.95, 0.95, 1.0}));
}

TEST(OTStringDiff, ProgressForScalesTheNextIndex)
{
    // The index is raised by one before scaling: 0.1 + 0.6 x 101 / 100 = 0.706, slightly past the
    // upper bound of 0.7. In the same way index 0 of 4 already gives a quarter.
    EXPECT_DOUBLE_EQ(OTStringDiff::progressFor(100, 100, 0.1, 0.7), 0.706);
    EXPECT_DOUBLE_EQ(OTStringDiff::progressFor(0, 4, 0.0, 1.0), 0.25);
}

// One diff object used by several threads at once: every call has its own table, so each
// thread gets the result it would get alone.
TEST(OTStringDiff, ServesSeveralThreadsAtOnce)
{
    constexpr int kThreads = 8;
    // Items can only be moved. When the vector grows, the elements keep their addresses, so the
    // pointers inside each sequence stay valid.
    std::vector<Items> lefts;
    std::vector<Items> rights;
    std::vector<QString> expected;
    OTStringDiff diff;
    QRandomGenerator random(11);
    for (int t = 0; t < kThreads; ++t) {
        QString a;
        QString b;
        for (int k = 0; k < 150; ++k) {
            a += QChar(u'A' + random.bounded(0, 5));
            b += QChar(u'A' + random.bounded(0, 5));
        }
        lefts.push_back(Items::letters(a));
        rights.push_back(Items::letters(b));
    }
    // The expected texts are computed one after another before any thread starts.
    for (int t = 0; t < kThreads; ++t)
        expected.push_back(diffText(diff, lefts[t], rights[t]));

    // The vector has its full size from the start and each thread writes only its own slot, so no
    // lock is needed.
    std::vector<QString> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are already running;
        // the other variables are shared by reference.
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                const QString text = diffText(diff, lefts[t], rights[t]);
                // Keeps the first text and after that only texts that differ, so a single wrong
                // result among the 20 repeats is not overwritten by a later correct one.
                if (repeat == 0 || text != expected[t])
                    results[t] = text;
            }
        });
    }
    // All threads must have ended before the results are read and before the local data they refer
    // to goes away.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], expected[t]) << "thread " << t;
}

TEST(OTStringDiffCommonPair, RunsAndFilters)
{
    const Items left = Items::letters("ABCD");
    const Items right = Items::letters("AXYD");
    OTStringDiff diff;
    const auto pairs = diff.diffBetween(left.sequence(), right.sequence()); // =A -B -C +X +Y =D
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 6u);

    // Collects common pairs from the given index up to the first change: =A stands alone because
    // -B follows.
    EXPECT_EQ(pairsText(*OTStringDiffCommonPair::commonPairsOf(*pairs, 0)), QStringLiteral("=A"));
    EXPECT_EQ(OTStringDiffCommonPair::commonPairsOf(*pairs, 1)->size(), 0u); // a removed pair starts there
    EXPECT_EQ(pairsText(*OTStringDiffCommonPair::commonPairsOf(*pairs, 5)), QStringLiteral("=D"));
    // An index equal to the size is refused with no list at all, unlike index 1 above, which is
    // valid and gives an empty list.
    EXPECT_FALSE(OTStringDiffCommonPair::commonPairsOf(*pairs, 6));

    // A run of differences mixes removed and added pairs and ends only at the next common pair.
    EXPECT_EQ(pairsText(*OTStringDiffCommonPair::differentPairsOf(*pairs, 1)), QStringLiteral("-B -C +X +Y"));
    // Starting inside a run gives the rest of it; the pairs before the index are not fetched.
    EXPECT_EQ(pairsText(*OTStringDiffCommonPair::differentPairsOf(*pairs, 3)), QStringLiteral("+X +Y"));
    EXPECT_EQ(OTStringDiffCommonPair::differentPairsOf(*pairs, 0)->size(), 0u);
    EXPECT_FALSE(OTStringDiffCommonPair::differentPairsOf(*pairs, 6));

    // These filters go through the whole list, whatever lies between the matches, and keep its
    // order.
    const auto removed = OTStringDiffCommonPair::removedDiffPairsIn(*pairs);
    const auto added = OTStringDiffCommonPair::addedDiffPairsIn(*pairs);
    EXPECT_EQ(pairsText(removed), QStringLiteral("-B -C"));
    EXPECT_EQ(pairsText(added), QStringLiteral("+X +Y"));
    EXPECT_TRUE(OTStringDiffCommonPair::diffPairsOnlyContainsRemoved(removed));
    EXPECT_FALSE(OTStringDiffCommonPair::diffPairsOnlyContainsRemoved(*pairs));
    EXPECT_TRUE(OTStringDiffCommonPair::diffPairsOnlyContainsAdded(added));
    EXPECT_FALSE(OTStringDiffCommonPair::diffPairsOnlyContainsAdded(removed));
    // An empty list contains nothing of another kind, so both questions are answered with true; a
    // caller that needs at least one pair has to check the size as well.
    EXPECT_TRUE(OTStringDiffCommonPair::diffPairsOnlyContainsRemoved({}));
    EXPECT_TRUE(OTStringDiffCommonPair::diffPairsOnlyContainsAdded({}));
}

} // namespace
