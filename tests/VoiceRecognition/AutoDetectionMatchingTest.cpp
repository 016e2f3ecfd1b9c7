/*
 * Tests the matcher that links script lines to audio blocks by running a plan of text commands,
 * one pass per line. Most tests build a ScriptedMatcher through matcher(), whose scores come from
 * a table or from plain equality, so the links depend only on the plan, the thresholds and the
 * order of the two lists. run() sets a plan, generates the links and hands them to describeLinks()
 * for comparison as text. Other tests call a single pass, the command parser or the asynchronous
 * entry directly, and the last one uses the real similarity.
 */
#include "AutoDetectionTestSupport.h"
#include "Platform/MainQueue.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectorUsingCommand.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein.h"
#include "Support/CaseNames.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace zn::test {
namespace {

// A plan whose similarity is a table: a pair not listed is 0, equal texts are 1.
class ScriptedMatcher : public ZNAutoDetectionConnectorUsingCommand {
public:
    // Keys hold the script text first and the heard text second. For a joined run the key is the
    // joined text, as in "one two" against "one two three".
    std::map<std::pair<QString, QString>, float> table;
    // Mutable because the override that counts is const. The count tells a pass that compared and
    // found nothing from a pass that never compared.
    mutable int calls = 0;
    bool connectCalled = false;

    float similarityBetweenString(const QString& script, const QString& recognized) const override
    {
        ++calls;
        // The table goes before the equality check, so an entry can also lower equal texts: "one
        // two" against itself is listed as 0 to rule out a two-block window.
        const auto it = table.find({script, recognized});
        if (it != table.end())
            return it->second;
        return script == recognized ? 1.0f : 0.0f;
    }
    quint64 doConnectWithProgressReportBlock(const ProgressReport& progress) override
    {
        connectCalled = true;
        return ZNAutoDetectionConnectorUsingCommand::doConnectWithProgressReportBlock(progress);
    }
};

// Block i runs from i to i + 0.8, so block 2 is 2.0 to 2.8 and blocks never overlap. All lines get
// one character, because lines of different characters are not joined unless the matcher is told
// to allow it.
std::shared_ptr<ScriptedMatcher> matcher(const QStringList& scripts, const QStringList& heard)
{
    auto m = std::make_shared<ScriptedMatcher>();
    ZNScriptNodeList nodes;
    for (const QString& s : scripts) {
        auto n = std::make_shared<ZNAutoDetectionScriptNode>();
        n->script = s;
        n->characterName = QStringLiteral("Anna");
        nodes.push_back(n);
    }
    ZNAudioBlockList blocks;
    for (qsizetype i = 0; i < heard.size(); ++i) {
        auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
        b->start = double(i);
        b->end = double(i) + 0.8;
        b->recognizedText = heard[i];
        blocks.push_back(b);
    }
    m->setScriptNodes(nodes);
    m->setAudioBlocks(blocks);
    m->setExtremelyHighSimilarityThreshold(double(0.7f));
    m->setHighSimilarityThreshold(double(0.55f));
    m->setMinNumberOfBlocksCanCombine(2);
    m->setMaxNumberOfBlocksCanCombine(5);
    m->setCommands(QString());
    return m;
}

QStringList run(ScriptedMatcher& m, const QString& commands)
{
    m.setCommands(commands);
    const ZNConnectionList links = m.generateConnections({});
    return describeLinks(m, links);
}

// Punctuation is removed, not replaced by a blank, so "1.5-2" closes up to "152", while the blank
// before "ok" stays. A null text stays null instead of turning into an empty one.
TEST(AutoDetectionMatching, RefinesTrimsAndDropsPunctuation)
{
    EXPECT_EQ(ZNAutoDetectionBaseConnector::refinedStringForProcessing(QStringLiteral("  Yes, sir!  ")),
              QStringLiteral("Yes sir"));
    EXPECT_EQ(ZNAutoDetectionBaseConnector::refinedStringForProcessing(QStringLiteral("\n$1.5-2: ok?;\t")),
              QStringLiteral("152 ok"));
    EXPECT_TRUE(ZNAutoDetectionBaseConnector::refinedStringForProcessing(QString()).isNull());
}

TEST(AutoDetectionMatching, NoBlocksCompletesEmptyWithoutAPlan)
{
    auto m = matcher({QStringLiteral("Hello")}, {});
    m->setCommands(QStringLiteral("1:1 0.5 0"));
    bool done = false;
    // Holds one null link at first, so the check for an empty result passes only if the completion
    // has replaced it.
    ZNConnectionList result{nullptr};
    m->beginGenerateConnectionWithCompletion(
        [&](ZNConnectionList links) {
            EXPECT_TRUE(MainQueue::isMainThread());
            result = std::move(links);
            done = true;
        },
        {});
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(m->connectCalled);
}

// A command reads as name, least similarity, least length; fill adds two limits on the size of a
// gap. The expected links stand in the order in which they are made, so the order of the passes is
// tested too.
struct PassCase {
    const char* what;
    QStringList scripts;
    QStringList heard;
    std::map<std::pair<QString, QString>, float> table;
    QString commands;
    QStringList links;
};
// Test names show what a row is about.
void PrintTo(const PassCase& c, std::ostream* out)
{
    *out << c.what;
}

class AutoDetectionPasses : public ::testing::TestWithParam<PassCase> { };

TEST_P(AutoDetectionPasses, LinkAsThePartsSay)
{
    const PassCase& c = GetParam();
    auto m = matcher(c.scripts, c.heard);
    m->table = c.table;
    EXPECT_EQ(run(*m, c.commands), c.links) << c.what;
}

const QString kLong = QStringLiteral("a much longer line");

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoDetectionPasses,
    ::testing::Values(
        PassCase{"a 5-unit line is too short for a minimum of 16", {"Hello"}, {"Hello"}, {}, "1:1 0.5 16", {}},
        PassCase{"equally similar: the longer line takes the block, the other its next choice",
                 {"short", kLong},
                 {"x", "y"},
                 {{{"short", "x"}, 0.8f}, {{kLong, "x"}, 0.8f}, {{"short", "y"}, 0.6f}},
                 "1:1 0.5 0",
                 {"1:0"}}, // the short line's next choice (block 1) would cross the long line's link
        PassCase{"a second choice that does not cross is taken",
                 {kLong, "short"},
                 {"x", "y"},
                 {{{"short", "x"}, 0.8f}, {{kLong, "x"}, 0.8f}, {{"short", "y"}, 0.6f}},
                 "1:1 0.5 0",
                 {"0:0", "1:1"}},
        PassCase{"a window with text in its middle block only trims to nothing",
                 {"middle"},
                 {"", "middle", ""},
                 {},
                 "1:n 0.5 0",
                 {}},
        PassCase{"a window whose first block is silent is compared as its last two",
                 {"one two"},
                 {"", "one", "two"},
                 {},
                 "1:n 0.5 0",
                 {"0:1-2"}},
        PassCase{"lines of one character join for one block",
                 {"Hi there", "how are you"},
                 {"Hi there how are you"},
                 {},
                 "n:1 0.5 0",
                 {"0-1:0"}},
        PassCase{"a window holding an empty line never joins",
                 {"Hi there", "", "how are you"},
                 {"Hi there how are you"},
                 {},
                 "n:1 0.5 0",
                 {}},
        PassCase{"several lines to several blocks",
                 {"one", "two"},
                 {"one", "two", "three"},
                 {{{"one two", "one two three"}, 0.9f}, {{"one two", "one two"}, 0.0f}},
                 "n:m 0.5 0",
                 {"0-1:0-2"}},
        PassCase{"a 1:n pass over the gap between two links",
                 {"a", "b c", "d"},
                 {"a", "b", "c", "d"},
                 {},
                 "1:1 1.0 0\n1:n 0.5 0",
                 {"0:0", "2:3", "1:1-2"}},
        PassCase{"fill takes gaps of at most the given size",
                 {"a", "b", "c", "d", "e"},
                 {"a", "x", "c", "y", "z", "e"},
                 {{{"b", "x"}, 0.6f}, {{"d", "y"}, 0.6f}},
                 "1:1 1.0 0\nfill 0.5 0 1 1",
                 {"0:0", "2:2", "4:5", "1:1"}}),
    test::PrintedCaseName());

TEST(AutoDetectionMatching, CountsLinesPlaced)
{
    auto m = matcher({"one", "two", "three"}, {"one two three"});
    m->setCommands(QStringLiteral("n:1 0.5 0"));
    // The result counts script lines, not links: one link that covers three lines gives 3.
    EXPECT_EQ(m->doConnectWithProgressReportBlock({}), 3u);
}

TEST(AutoDetectionMatching, RefusesOverlapsAndCrossings)
{
    auto m = matcher({"0", "1", "2", "3", "4", "5"}, {"0", "1", "2", "3", "4", "5", "6"});
    ZNConnectionRef existing =
        ZNAutoDetectionConnection::connectionWithStatus(15, m->audioBlocks()[6], m->scriptNodes()[4]);
    existing->updateIndexOfScriptNode(4);
    existing->updateIndexOfAudioBlock(6);
    const ZNConnectionList links = {existing};
    struct Case {
        quint64 node, nodes, block, blocks;
        bool accepted;
        const char* what;
    };
    const Case cases[] = {
        {5, 1, 3, 1, false, "after in the script, before in the audio"},
        {2, 1, 6, 1, false, "shares the block"},
        {3, 2, 2, 1, false, "shares the line"},
        {3, 1, 2, 1, true, "before in both"},
        {5, 1, 7, 1, true, "after in both"},
        {1, 1, 7, 1, false, "before in the script, after in the audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZNAutoDetectionConntectionCandidate candidate;
        candidate.indexOfScriptNode = c.node;
        candidate.numberOfScriptNodes = c.nodes;
        candidate.indexOfAudioBlock = c.block;
        candidate.numberOfAudioBlocks = c.blocks;
        EXPECT_EQ(m->canCreateConnectionWithCandidate(candidate, links), c.accepted);
    }
}

TEST(AutoDetectionMatching, CombinesOnlyFreeLinesOfOneCharacter)
{
    auto m = matcher({"a", "b", "c"}, {"x"});
    const ZNScriptNodeList& ns = m->scriptNodes();
    // An empty list counts as combinable. ns refers to the matcher's own nodes, so the edits below
    // take effect without setting the list again.
    EXPECT_TRUE(m->canCombineScriptNodes({}));
    EXPECT_TRUE(m->canCombineScriptNodes({ns[0], ns[1]}));
    ns[1]->characterName = QStringLiteral("Ben");
    EXPECT_FALSE(m->canCombineScriptNodes({ns[0], ns[1]}));
    // From here different characters are allowed, so the last refusal can only come from the merge
    // mark on ns[2].
    m->setCanCombineScriptNodesWithOtherCharacters(true);
    EXPECT_TRUE(m->canCombineScriptNodes({ns[0], ns[1]}));
    ns[2]->proposedForAuotmaticMerge = true;
    EXPECT_FALSE(m->canCombineScriptNodes({ns[1], ns[2]}));
}

// A confirmed link is a fixed point: later links neither overlap nor cross it, wherever its
// block and line now stand.
TEST(AutoDetectionMatching, ConfirmedLinksStayFixedAfterEdits)
{
    auto m = matcher({"a", "b1", "b2", "c", "d"}, {"a", "d", "c", "b1 b2"});
    // The user confirmed row 4 ("d") with block 1 from a proposal: no indexes were ever set.
    ZNConnectionRef confirmed =
        ZNAutoDetectionConnection::connectionWithStatus(20, m->audioBlocks()[1], m->scriptNodes()[4]);
    // Then merged rows 1 and 2 into one row, which shifts the confirmed row from 4 to 3.
    ZNScriptNodeList rows = m->scriptNodes();
    // rows is a copy of the list but shares its nodes: the new text reaches the matcher's node at
    // once, while the erase counts only after setScriptNodes().
    rows[1]->script = QStringLiteral("b1 b2");
    rows.erase(rows.begin() + 2);
    m->setScriptNodes(rows);
    const ZNConnectionList links = [&] {
        m->setCommands(QStringLiteral("1:1 0.9 0"));
        return m->generateConnections({});
    }();
    // "a" fits before it; "b1 b2" and "c" (rows 1, 2) come before row 3 in the script but after
    // block 1 in the audio: they would cross it.
    EXPECT_EQ(describeLinks(*m, links), QStringList({"3:1", "0:0"}));
    EXPECT_EQ(confirmed->indexOfFirstScriptNode, 3u);
    EXPECT_EQ(confirmed->indexOfFirstAudioBlock, 1u);
    EXPECT_EQ(m->scriptNodes()[3]->connection.lock(), confirmed); // never linked a second time
}

TEST(AutoDetectionMatching, WithNoGapLargeEnoughAMultiPassRunsOverTheWholeListsButKeepsToTheLinks)
{
    auto m = matcher({"a", "x y", "d"}, {"x", "y", "a", "d"});
    m->setCommands(QStringLiteral("1:1 1.0 0"));
    ZNConnectionList links = m->generateConnections({});
    EXPECT_EQ(describeLinks(*m, links), QStringList({"0:2", "2:3"}));
    // Saved to show that the next pass does compare texts; its result of 0 lines would look the
    // same if it had stopped early.
    const int before = m->calls;
    // The only gap (row 1 against no block) is too small; "x y" matches blocks 0-1 exactly, but
    // that would cross the link of row 0 to block 2.
    EXPECT_EQ(m->doOneToManyMatchWithMinSimilarity(0.5f, 0), 0u);
    EXPECT_GT(m->calls, before);
    EXPECT_EQ(m->connections().size(), 2u);
}

TEST(AutoDetectionMatching, ReadsCommandLinesAndArguments)
{
    auto m = matcher({}, {});
    // Mixes the line ends \r\n, \n and U+2028. Empty lines and lines whose first visible character
    // is # drop out. Each blank or tab separates by itself, so the two blanks after the second
    // "1:1" leave an empty field and push "ex" to index 2.
    m->setCommands(QStringLiteral("# plan\r\n  # 1:1 ex 16\n1:1 ex 16\n\n1:1  ex 16\u2028ONETOONE HIGH 0\tx"));
    const std::vector<QStringList> expected = {
        {"1:1", "ex", "16"}, {"1:1", "", "ex", "16"}, {"ONETOONE", "HIGH", "0", "x"}};
    EXPECT_EQ(m->commandLines(), expected);
    struct Arg {
        const char* text;
        float similarity;
        quint64 length;
    };
    // Each text is read twice, as a similarity and as a length. Names ignore case and leading
    // blanks and give the thresholds set by matcher(), but 0 as a length. Numbers are read as far
    // as they go: "1e-1" is 0.1 as a similarity and 1 as a length, which stops at the e. A
    // negative length becomes 0.
    const Arg args[] = {
        {"ex", 0.7f, 0},    {" EXTREME", 0.7f, 0}, {"hi", 0.55f, 0},     {"High", 0.55f, 0},
        {"0.51", 0.51f, 0}, {"  -5", -5.0f, 0},    {"12abc", 12.0f, 12}, {"", 0.0f, 0},
        {"1e-1", 0.1f, 1},  {"+7", 7.0f, 7},       {".5", 0.5f, 0},
    };
    for (const Arg& a : args) {
        SCOPED_TRACE(a.text);
        EXPECT_FLOAT_EQ(m->similarityFromArgument(QString::fromUtf8(a.text)), a.similarity);
        EXPECT_EQ(ZNAutoDetectionConnectorUsingCommand::unsignedIntegerFromArgument(QString::fromUtf8(a.text)),
                  a.length);
    }
}

TEST(AutoDetectionMatching, CommandsWithTooFewFieldsRunNothing)
{
    auto m = matcher({"a", "b"}, {"a", "b"});
    LogCapture log;
    // The command name counts as a field: 1:n is refused with two fields and fill with four,
    // before any text is compared.
    EXPECT_EQ(m->oneToManyWithArguments({"1:n", "0.6"}), 0u);
    EXPECT_EQ(m->fillTheGapsWithArguments({"fill", "hi", "0", "2"}), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("Too few arguments.")));
    EXPECT_EQ(m->calls, 0);
    // With no links yet the whole lists form one gap of 2 lines and 2 blocks, which just fits the
    // limits, so both lines are placed.
    EXPECT_EQ(m->fillTheGapsWithArguments({"fill", "hi", "0", "2", "2"}), 2u);
}

TEST(AutoDetectionMatching, AMissingOrEmptyCommandFileRunsNoPass)
{
    QTemporaryDir dir;
    auto m = matcher({"a"}, {"a"});
    LogCapture log;
    EXPECT_FALSE(m->loadCommandsFromPath(dir.filePath(QStringLiteral("none.txt"))));
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(m->loadCommandsFromPath(empty.fileName()));
    EXPECT_FALSE(m->loadCommandsFromMainBundle(QStringLiteral("NoSuchPlan.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("couldn't be found in the main bundle")));

    QFile plan(dir.filePath(QStringLiteral("plan.txt")));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    // This file loads because it has content, yet no line of it is a command. The run then makes
    // no link and no progress report, since reports go with command lines.
    plan.write("# only comments\n\n   \n# 1:1 0.5 0\n");
    plan.close();
    ASSERT_TRUE(m->loadCommandsFromURL(QUrl::fromLocalFile(plan.fileName())));
    std::vector<double> reports;
    EXPECT_TRUE(m->generateConnections([&](double f) { reports.push_back(f); }).empty());
    EXPECT_TRUE(reports.empty());
}

TEST(AutoDetectionMatching, ProgressOfEveryLineComesBeforeTheCompletionOnTheMainThread)
{
    auto m = matcher({"a", "b"}, {"a", "b"});
    // Four lines give four reports, 1/4 apart. The unknown command places nothing but still counts
    // as a step. The first pass has linked both lines, so the later ones add none.
    m->setCommands(QStringLiteral("1:1 1.0 0\nunknown 1 2\n1:n 0.5 0\nfill hi 0 1 1"));
    std::vector<double> reports;
    bool done = false;
    std::size_t reportsAtCompletion = 0;
    m->beginGenerateConnectionWithCompletion(
        [&](ZNConnectionList links) {
            EXPECT_TRUE(MainQueue::isMainThread());
            EXPECT_EQ(links.size(), 2u);
            // Taken inside the completion, so a report that came later would show as a count below
            // 4.
            reportsAtCompletion = reports.size();
            done = true;
        },
        [&](double f) {
            EXPECT_TRUE(MainQueue::isMainThread());
            reports.push_back(f);
        });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(reports, std::vector<double>({0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(reportsAtCompletion, 4u);
}

TEST(AutoDetectionMatching, ShippedPlanMatchesWithTheRealSimilarity)
{
    // No plan is set here, so generateConnections() runs the one the matcher finds by itself.
    auto m = std::make_shared<ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein>();
    ZNScriptNodeList nodes;
    for (const char* s : {"Where were you last night?", "At the station, waiting for the train.",
                          "Nobody saw you there.", "Then ask the guard."}) {
        auto n = std::make_shared<ZNAutoDetectionScriptNode>();
        n->script = QString::fromUtf8(s);
        nodes.push_back(n);
    }
    ZNAudioBlockList blocks;
    // Three blocks for the second line: too many for the small-gap fill, so 1:n joins them.
    for (const char* s : {"where were you last night", "at the station", "waiting for", "the train",
                          "nobody saw you there", "then ask the guard"}) {
        auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
        b->start = double(blocks.size());
        b->end = b->start + 0.9;
        b->recognizedText = QString::fromUtf8(s);
        blocks.push_back(b);
    }
    m->setScriptNodes(nodes);
    m->setAudioBlocks(blocks);
    m->setExtremelyHighSimilarityThreshold(double(0.70f));
    m->setHighSimilarityThreshold(double(0.55f));
    m->setMinNumberOfBlocksCanCombine(2);
    m->setMaxNumberOfBlocksCanCombine(5);
    const ZNConnectionList links = m->generateConnections({});
    QStringList got = describeLinks(*m, links);
    // The passes decide the order of the links, and only the set matters here. "1:1-3" joins three
    // blocks into "at the station waiting for the train".
    got.sort();
    EXPECT_EQ(got, QStringList({"0:0", "1:1-3", "2:4", "3:5"}));
}

} // namespace
} // namespace zn::test
