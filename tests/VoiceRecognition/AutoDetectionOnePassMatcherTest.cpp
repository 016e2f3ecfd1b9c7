#include "AutoDetectionTestSupport.h"
#include "Platform/MainQueue.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectionGenerator.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

using Generator = ZNAutoDetectionConnectionGenerator;

std::shared_ptr<Generator> generator(const QStringList& scripts, const QList<std::pair<double, QString>>& heard)
{
    auto g = std::make_shared<Generator>();
    ZNScriptNodeList nodes;
    for (const QString& s : scripts) {
        auto n = std::make_shared<ZNAutoDetectionScriptNode>();
        n->script = s;
        nodes.push_back(n);
    }
    ZNAudioBlockList blocks;
    for (const auto& [start, text] : heard) {
        auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
        b->start = start;
        b->end = start + 1.0;
        b->recognizedText = text;
        blocks.push_back(b);
    }
    g->setScriptNodes(nodes);
    g->setAudioBlocks(blocks);
    return g;
}

TEST(AutoDetectionOnePassMatcher, Scores)
{
    struct Case {
        const char* a;
        const char* b;
        double score;
        const char* why;
    };
    const Case cases[] = {
        {"hello world", "hello world", -5.0, "every word finds itself: -5 each"},
        {"a b", "a b", -1.0, "single letters gain one each, so never pass -1.5"},
        {"hello", "help", -1.0, "three matching units, one substitution, one left out"},
        {"hello world", "hello  world", -5.0, "the doubled space is an empty piece of the other text"},
        {"hello  world", "hello world", -10.0 / 3.0, "an empty piece of this text costs 0"},
        {"Hello\nWORLD", "hello world", -5.0, "line ends are spaces, case is ignored"},
        {"abc", "xyz", 3.0, "nothing in common: three substitutions"},
        {"", "anything", 0.0, "an empty word costs nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(Generator::compareWithString(QString::fromUtf8(c.a), QString::fromUtf8(c.b), 1, 1), c.score);
    }
    EXPECT_EQ(Generator::compareWithWord(QStringLiteral(" Yes "), QStringLiteral("yes"), 1, 1), -3);
}

TEST(AutoDetectionOnePassMatcher, NormalisesToLatinWithoutMarks)
{
    EXPECT_EQ(Generator::refinedStringForCompare(QStringLiteral("Crème BRÛLÉE")), QStringLiteral("creme brulee"));
    EXPECT_EQ(Generator::refinedStringForCompare(QStringLiteral("ＡＢＣ１２")), QStringLiteral("abc12"));
    EXPECT_EQ(Generator::refinedStringForCompare(QStringLiteral("Москва")), QStringLiteral("moskva"));
    EXPECT_EQ(Generator::refinedStringForCompare(QStringLiteral(" x ")), QStringLiteral(" x ")); // not trimmed
    EXPECT_TRUE(Generator::refinedStringForCompare(QString()).isNull());
}

TEST(AutoDetectionOnePassMatcher, NoRowsNoProgressAndNoLinks)
{
    auto g = generator({}, {{0.0, "hello world"}});
    std::vector<double> reports;
    bool done = false;
    g->beginGenerateConnectionWithCompletion(
        [&](ZNConnectionList links) {
            EXPECT_TRUE(links.empty());
            done = true;
        },
        [&](double f) { reports.push_back(f); });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(reports.empty());
}

TEST(AutoDetectionOnePassMatcher, ThreePassesWithTheDefaults)
{
    // Row 0 matches both ways; "a b" never passes -1.5; the empty row is never compared.
    auto g = generator({"hello world", "a b", "", "good night moon"},
                       {{0.0, "hello world"}, {2.0, "a b"}, {4.0, "good night"}, {6.0, "moon"}});
    std::vector<double> reports;
    const ZNConnectionList links = g->generateConnections([&](double f) { reports.push_back(f); });
    // "good night moon" passes against "good night" both ways: "moon" costs 0 against "good".
    EXPECT_EQ(describeLinks(*g, links), QStringList({"0:0", "3:2"}));
    ASSERT_EQ(reports.size(), 12u); // 4 rows x (1 + 2 x one width)
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    EXPECT_DOUBLE_EQ(reports.front(), 1.0 / 12.0);
}

TEST(AutoDetectionOnePassMatcher, RunsOfRowsAndBlocks)
{
    auto g = generator({"good night", "sweet moon", "see you tomorrow morning"},
                       {{0.0, "good night sweet moon"}, {2.0, "see you"}, {3.0, "tomorrow morning"}, {8.0, "the end"}});
    g->setMinNumberOfBlocksCanCombine(2);
    g->setMaxNumberOfBlocksCanCombine(2);
    g->setExtremelyHighSimilarityThreshold(-100); // keep pass one out of it
    const ZNConnectionList links = g->generateConnections({});
    EXPECT_EQ(describeLinks(*g, links), QStringList({"0-1:0", "2:1-2"}));
    EXPECT_TRUE(g->scriptNodes()[1]->proposedForAuotmaticMerge);
    EXPECT_TRUE(g->audioBlocks()[2]->proposedForAuotmaticMerge);
}

TEST(AutoDetectionOnePassMatcher, RunsNeverReachTheLastRowUnlessTheyStartThere)
{
    // With widths 2 to 2 and five rows: the run from row 2 is rows 2-3, those from 3 and 4 one row.
    auto g = generator({"qqqqqqqqqqqq", "wwwwwwwwwwww", "alpha beta", "gamma delta", "epsilon zeta"},
                       {{0.0, "alpha beta gamma delta"}, {1.0, "gamma delta epsilon zeta"}, {2.0, "epsilon zeta"}});
    g->setMinNumberOfBlocksCanCombine(2);
    g->setMaxNumberOfBlocksCanCombine(2);
    g->setExtremelyHighSimilarityThreshold(-100); // keep pass one out of it
    const ZNConnectionList links = g->generateConnections({});
    // Rows 2-3 take block 0; row 3 is then taken, and row 4 alone takes block 1 (its best run
    // reaching past the list would have been rows 4-5).
    EXPECT_EQ(describeLinks(*g, links), QStringList({"2-3:0", "4:1"}));
}

TEST(AutoDetectionOnePassMatcher, KeepsToTheOrderOfEarlierRowsAndToConfirmedLinks)
{
    auto g = generator({"one two", "three four", "five six"},
                       {{0.0, "three four"}, {5.0, "one two"}, {7.0, "three four"}, {9.0, "five six"}});
    // The user linked row 2 to block 3 and confirmed it.
    ZNConnectionRef confirmed =
        ZNAutoDetectionConnection::connectionWithStatus(20, g->audioBlocks()[3], g->scriptNodes()[2]);
    g->setExtremelyHighSimilarityThreshold(-100); // only passes two and three link
    const ZNConnectionList links = g->generateConnections({});
    // Row 1 may not take block 0: it starts before the end of row 0's block (5.0 - 6.0).
    EXPECT_EQ(describeLinks(*g, links), QStringList({"2:3", "0:1", "1:2"}));
    EXPECT_EQ(std::count(links.begin(), links.end(), confirmed), 1);
}

} // namespace
} // namespace zn::test
