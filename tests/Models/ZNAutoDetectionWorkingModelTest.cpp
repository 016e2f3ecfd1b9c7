/*
 * Checks the working types that match audio blocks to script lines: slicing a block's audio,
 * indexing and merging links, ranking candidates, finding the unlinked gaps and joining texts per
 * language. Small builders make numbered blocks and nodes, and link() ties ranges of them together
 * with the indexes filled in, so a case can state its expected positions directly. Edge cases sit
 * in one table of closures run in a loop; the later tests follow shared state through several
 * steps, chiefly the back references from blocks and nodes to their link.
 */
#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Models/ZNAutoDetectionConnection.h"
#include "Models/ZNAutoDetectionConntectionCandidate.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"
#include "Models/ZNAutoDetectionScriptNode.h"
#include "Models/ZNAutoDetectionSubRangePair.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace zn::test {
namespace {

// Mono 16-bit samples at 16 kHz whose sample i holds i (mod 2^15): a slice shows where it starts.
QByteArray numberedSamples(qint64 seconds)
{
    // Two bytes per sample, so the buffer may start uninitialised: the loop writes it to the end.
    // Values repeat only after 32768 samples, so the 32000 samples of a two-second buffer are all
    // different.
    QByteArray bytes(seconds * 16000 * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < seconds * 16000; ++i)
        qToLittleEndian<qint16>(qint16(i & 0x7fff), bytes.data() + 2 * i);
    return bytes;
}

// Sampling rate and bit depth must agree with numberedSamples, as the tests work out byte counts
// from 16 kHz and 2 bytes per sample. With the default argument the block has null audio, not
// merely empty audio.
ZNAudioBlockRef block(double start, double end, const QByteArray& audio = {})
{
    auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
    b->start = start;
    b->end = end;
    b->samplingRate = 16000;
    b->bitDepth = 16;
    b->fullData = audio;
    return b;
}

ZNScriptNodeRef node(const QString& script)
{
    auto n = std::make_shared<ZNAutoDetectionScriptNode>();
    n->script = script;
    return n;
}

// Block i runs from i to i + 0.5 seconds, so neighbours never touch; block 3 is 3.0-3.5.
ZNAudioBlockList blocks(int count)
{
    ZNAudioBlockList list;
    for (int i = 0; i < count; ++i)
        list.push_back(block(i, i + 0.5));
    return list;
}

ZNScriptNodeList nodes(int count)
{
    ZNScriptNodeList list;
    for (int i = 0; i < count; ++i)
        list.push_back(node(QStringLiteral("line %1").arg(i)));
    return list;
}

// A link over nodes [firstNode, lastNode] and blocks [firstBlock, lastBlock] of the lists, with
// the indexes a matcher sets.
ZNConnectionRef link(const ZNScriptNodeList& ns, const ZNAudioBlockList& bs, int firstNode, int lastNode,
                     int firstBlock, int lastBlock)
{
    // The first node and first block of the ranges become the link's own pair, so both lists must
    // hold those indexes.
    ZNConnectionRef c = ZNAutoDetectionConnection::connectionWithStatus(ZNAutoDetectionConnection::kStatusTentative,
                                                                        bs[firstBlock], ns[firstNode]);
    c->updateIndexOfScriptNode(quint64(firstNode));
    c->updateIndexOfAudioBlock(quint64(firstBlock));
    // The range is inclusive, hence the + 1 on the end iterator. A single node leaves mergeNodes
    // empty, and a single block leaves mergeBlocks empty, so such a link relies on its own pair
    // alone.
    if (lastNode > firstNode)
        c->mergeNodes.assign(ns.begin() + firstNode, ns.begin() + lastNode + 1);
    if (lastBlock > firstBlock)
        c->mergeBlocks.assign(bs.begin() + firstBlock, bs.begin() + lastBlock + 1);
    return c;
}

// Reads two bytes without checking, so the slice must hold at least one sample. The value equals
// the sample's position in numberedSamples while that is below 32768.
qint16 firstSample(const QByteArray& slice)
{
    return qFromLittleEndian<qint16>(slice.constData());
}

// The text names the case in a failure message; the closure holds its checks.
struct EdgeCase {
    const char* what;
    std::function<void()> check;
};

TEST(AutoDetectionWorkingModel, EdgeCases)
{
    // 32000 samples, or 64000 bytes. The closures capture it by reference, which is sound because
    // they run before the test returns.
    const QByteArray twoSeconds = numberedSamples(2);
    const EdgeCase cases[] = {
        {"a 1.0-2.0 s block is cut from 0.9 s: 2 x (32000 - 14400) bytes",
         [&] {
             // The start is moved 0.1 s earlier, the end is not: 0.9 x 16000 = 14400 and 2.0 x
             // 16000 = 32000, which leaves 17600 samples or 35200 bytes.
             const QByteArray slice = block(1.0, 2.0, twoSeconds)->data();
             EXPECT_EQ(slice.size(), 35200);
             EXPECT_EQ(firstSample(slice), 14400);
         }},
        {"the padding stops at the first sample",
         [&] {
             // 0.05 s less the 0.1 s of padding would be negative, so the padded start is held at
             // 0. The unpadded start stays 0.05 x 16000 = 800, and the slice ends at sample 8000.
             const ZNAudioBlockRef b = block(0.05, 0.5, twoSeconds);
             EXPECT_EQ(b->startIntervalWithPadding(), 0);
             EXPECT_EQ(b->startInterval(), 800);
             EXPECT_EQ(b->data().size(), 2 * 8000);
         }},
        {"a block running past the audio keeps only what is inside it",
         [&] {
             // The padded start is 1.4 x 16000 = 22400. The end would be sample 48000 but is cut
             // to the 32000 there are.
             const QByteArray slice = block(1.5, 3.0, twoSeconds)->data();
             EXPECT_EQ(slice.size(), 2 * (32000 - 22400));
             EXPECT_EQ(firstSample(slice), 22400);
         }},
        {"a block wholly after the audio has an empty slice",
         [&] {
             // Empty but not null: the block has audio, only none in its range. A null slice is
             // kept for a block without audio, as the next case shows.
             const QByteArray slice = block(5.0, 6.0, twoSeconds)->data();
             EXPECT_FALSE(slice.isNull());
             EXPECT_TRUE(slice.isEmpty());
         }},
        {"no audio, no slice", [&] { EXPECT_TRUE(block(1.0, 2.0)->data().isNull()); }},
        {"a line without script reads as a star",
         [&] {
             // A null string and an empty one must give the same text.
             EXPECT_EQ(node(QString())->stringRepresentation(), QStringLiteral("* (Empty)"));
             EXPECT_EQ(node(QStringLiteral(""))->stringRepresentation(), QStringLiteral("* (Empty)"));
             EXPECT_EQ(node(QStringLiteral("Hi"))->stringRepresentation(), QStringLiteral("Hi"));
         }},
        {"a new link takes any first index, later only smaller ones",
         [&] {
             // The index starts at a "not set" value, which 5 replaces; 9 is then refused and 3
             // accepted. Updating the script index leaves the audio index unset.
             ZNConnectionRef c = ZNAutoDetectionConnection::connectionWithStatus(15, block(0, 1), node("a"));
             c->updateIndexOfScriptNode(5);
             c->updateIndexOfScriptNode(9);
             EXPECT_EQ(c->indexOfFirstScriptNode, 5u);
             c->updateIndexOfScriptNode(3);
             EXPECT_EQ(c->indexOfFirstScriptNode, 3u);
             EXPECT_EQ(c->indexOfFirstAudioBlock, ZNAutoDetectionConnection::kIndexNotSet);
         }},
        {"three merge blocks from 7 end at 9; one merge block is first and last",
         [&] {
             // The last index is derived from the first index and the number of merge blocks: 7 +
             // 3 - 1 = 9.
             const ZNAudioBlockList bs = blocks(10);
             const ZNScriptNodeList ns = nodes(1);
             EXPECT_EQ(link(ns, bs, 0, 0, 7, 9)->indexOfLastAudioBlock(), 9u);
             // link() leaves mergeBlocks empty for a single block, so the list of one is put in by
             // hand: 4 + 1 - 1 = 4.
             ZNConnectionRef one = link(ns, bs, 0, 0, 4, 4);
             one->mergeBlocks = {bs[4]};
             EXPECT_EQ(one->indexOfFirstAudioBlock, 4u);
             EXPECT_EQ(one->indexOfLastAudioBlock(), 4u);
         }},
        {"merged duration runs from the first merge block's start to the last one's end",
         [&] {
             // The half second between the blocks counts: 4.0 - 1.0 = 3.0. With no merge blocks
             // the duration falls back to the link's own block, 2.0 - 1.0.
             ZNConnectionRef c = ZNAutoDetectionConnection::connectionWithStatus(15, block(1.0, 2.0), node("a"));
             c->mergeBlocks = {c->audioBlock, block(2.5, 4.0)};
             EXPECT_DOUBLE_EQ(c->mergedDuration(), 3.0);
             c->mergeBlocks.clear();
             EXPECT_DOUBLE_EQ(c->mergedDuration(), 1.0);
         }},
        {"candidates: weighted similarity, then similarity, then the earlier script node",
         [&] {
             // A negative result sorts the left candidate first. The products 0.5 x 4 and 1 x 2
             // are exact in float, so the weighted values truly tie and the plain similarity
             // decides for b.
             ZNAutoDetectionConntectionCandidate a;
             a.similarity = 0.5f;
             a.lengthWeight = 4.0f; // weighted 2
             a.indexOfScriptNode = 3;
             ZNAutoDetectionConntectionCandidate b;
             b.similarity = 1.0f;
             b.lengthWeight = 2.0f; // weighted 2, more similar
             b.indexOfScriptNode = 7;
             EXPECT_GT(a.compare(b), 0);
             EXPECT_LT(b.compare(a), 0);
             // A copy of b that differs only in its script node, so that the index is the last
             // thing left to decide.
             ZNAutoDetectionConntectionCandidate c = b;
             c.indexOfScriptNode = 2;
             EXPECT_LT(c.compare(b), 0);
             EXPECT_EQ(b.compare(b), 0);
         }},
        {"gaps between links covering 2-3/1 and 6/5-6 of 10 lines and 9 blocks",
         [&] {
             const ZNScriptNodeList ns = nodes(10);
             const ZNAudioBlockList bs = blocks(9);
             // The later link is given first, yet the gaps must still come out in ascending order.
             const ZNConnectionList links = {link(ns, bs, 6, 6, 5, 6), link(ns, bs, 2, 3, 1, 1)};
             const auto pairs = ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(ns, bs, links);
             ASSERT_TRUE(pairs);
             const std::vector<ZNAutoDetectionSubRangePair> expected = {
                 {{0, 2}, {0, 1}}, {{4, 2}, {2, 3}}, {{7, 3}, {7, 2}}};
             EXPECT_EQ(*pairs, expected);
         }},
        {"a link from line 0 leaves no gap before it",
         [&] {
             const ZNScriptNodeList ns = nodes(4);
             const ZNAudioBlockList bs = blocks(4);
             const auto pairs =
                 ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(ns, bs, {link(ns, bs, 0, 0, 1, 1)});
             ASSERT_TRUE(pairs);
             const std::vector<ZNAutoDetectionSubRangePair> expected = {{{1, 3}, {2, 2}}};
             EXPECT_EQ(*pairs, expected);
         }},
        {"a link whose members left the lists makes no gap (its last index + 1 would wrap to 0)",
         [&] {
             const ZNScriptNodeList ns = nodes(3);
             const ZNAudioBlockList bs = blocks(3);
             // This link was never given indexes, and its block and node are in neither list. It
             // must not split the range, so the whole of both lists comes back as one pair.
             ZNConnectionRef stray = ZNAutoDetectionConnection::connectionWithStatus(20, block(9, 10), node("gone"));
             const auto pairs = ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(ns, bs, {stray});
             ASSERT_TRUE(pairs);
             const std::vector<ZNAutoDetectionSubRangePair> expected = {{{0, 3}, {0, 3}}};
             EXPECT_EQ(*pairs, expected);
         }},
        {"no lines: no pairs",
         [&] { EXPECT_FALSE(ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes({}, blocks(2), {})); }},
        {"positions follow the lists after an edit",
         [&] {
             ZNScriptNodeList ns = nodes(5);
             const ZNAudioBlockList bs = blocks(5);
             ZNConnectionRef c = link(ns, bs, 3, 4, 2, 2);
             ns.erase(ns.begin() + 1); // a merge of two rows above the link
             c->updateIndexesIn(ns, bs);
             EXPECT_EQ(c->indexOfFirstScriptNode, 2u);
             EXPECT_EQ(c->indexOfLastScriptNode(), 3u);
             EXPECT_EQ(c->indexOfFirstAudioBlock, 2u);
         }},
    };
    // A failed ASSERT inside a closure returns from that closure only, so the remaining cases
    // still run.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(AutoDetectionWorkingModel, ResetFreesOnlyWhatTheLinkHolds)
{
    // These locals keep the block and node alive after reset() drops the link's own references, so
    // their state can still be read.
    ZNAudioBlockRef b = block(0, 1);
    ZNScriptNodeRef n = node("a");
    ZNConnectionRef first = ZNAutoDetectionConnection::connectionWithStatus(15, b, n);
    // Creating the link also sets the back references, which are weak: they do not keep a link
    // alive, so the test must hold both links itself.
    EXPECT_EQ(b->connection.lock(), first);
    EXPECT_EQ(n->connection.lock(), first);
    // The node was linked again elsewhere; resetting the first link must not free it.
    ZNConnectionRef second = ZNAutoDetectionConnection::connectionWithStatus(20, block(2, 3), n);
    // The block still points to the first link and is freed. The node now points to the second, so
    // reset() has to compare before clearing it.
    first->reset();
    EXPECT_TRUE(b->connection.expired());
    EXPECT_EQ(n->connection.lock(), second);
    EXPECT_FALSE(first->audioBlock);
    EXPECT_FALSE(first->scriptNode);
}

TEST(AutoDetectionWorkingModel, MergesLanguagesIntoTheFirstNode)
{
    // The joint depends on the language: English gets a blank, Japanese none. Empty texts are
    // skipped, so "fr" gains no leading blank and an empty "de" note creates no entry.
    ZNScriptNodeRef a = node("one");
    a->multiLanguageScript = {{"en", "Hello"}, {"ja", "こんにちは"}, {"fr", ""}};
    a->multiLanguageOnScreenNote = {{"en", "sign"}};
    ZNScriptNodeRef b = node("two");
    b->multiLanguageScript = {{"en", "there"}, {"ja", "世界"}, {"fr", "toi"}};
    b->multiLanguageOnScreenNote = {{"en", "door"}, {"de", ""}};
    ZNAutoDetectionScriptNode::mergeMultiLanguageNodeToTheFirst({a, b});
    const std::map<QString, QString> scripts = {{"en", "Hello there"}, {"ja", "こんにちは世界"}, {"fr", "toi"}};
    EXPECT_EQ(a->multiLanguageScript, scripts);
    const std::map<QString, QString> notes = {{"en", "sign door"}}; // "de" had no text
    EXPECT_EQ(a->multiLanguageOnScreenNote, notes);
    // Only the per-language maps are merged; the plain script of the first node is unchanged.
    EXPECT_EQ(a->script, QStringLiteral("one"));
    EXPECT_EQ(b->multiLanguageScript.at("en"), QStringLiteral("there")); // the others stay
}

TEST(AutoDetectionWorkingModel, MergedTextsPerLanguage)
{
    // Only the first node has French and only the second has a note, so the merged results must
    // carry no stray blank for the missing part.
    ZNScriptNodeRef a = node("Hello");
    a->multiLanguageScript = {{"en", "Hello"}, {"fr", "Bonjour"}};
    ZNScriptNodeRef b = node("there");
    b->multiLanguageScript = {{"en", "there"}};
    b->onScreenNote = QStringLiteral("sign");
    ZNConnectionRef many = ZNAutoDetectionConnection::connectionWithStatus(15, block(0, 1), a);
    many->mergeNodes = {a, b};
    EXPECT_EQ(many->mergedScript(), QStringLiteral("Hello there"));
    EXPECT_EQ(many->mergedOnScreenNote(), QStringLiteral("sign"));
    EXPECT_EQ(many->mergedScriptInLanguageWithCode(QStringLiteral("en")), QStringLiteral("Hello there"));
    EXPECT_EQ(many->mergedScriptInLanguageWithCode(QStringLiteral("fr")), QStringLiteral("Bonjour"));
    // A language no line has must not repeat another language's words.
    EXPECT_EQ(many->mergedScriptInLanguageWithCode(QStringLiteral("de")), QString());
    // Without a language code the result is the same as mergedScript().
    EXPECT_EQ(many->mergedScriptInLanguageWithCode(std::nullopt), QStringLiteral("Hello there"));
    const std::set<QString> codes = {"en", "fr"};
    EXPECT_EQ(many->containingLanguageCodes(), codes);

    // This link has no merge nodes, so it answers with its node's script even for "fr", which the
    // node does not have.
    ZNConnectionRef one = ZNAutoDetectionConnection::connectionWithStatus(15, block(0, 1), b);
    EXPECT_EQ(one->mergedScriptInLanguageWithCode(QStringLiteral("en")), QStringLiteral("there"));
    EXPECT_EQ(one->mergedScriptInLanguageWithCode(QStringLiteral("fr")), QStringLiteral("there"));
}

TEST(AutoDetectionWorkingModel, ImportNodeSelectsALanguage)
{
    // Selecting a language copies its script and note into the row's current fields. German has no
    // note, so the English one must be cleared rather than left over, and selecting no language
    // clears the script too.
    ZNAutoDetectionImportScriptNode row;
    row.addScript(QStringLiteral("Hello"), QStringLiteral("en"));
    row.addScript(QStringLiteral("Hallo"), QStringLiteral("de"));
    row.addScript(QStringLiteral("Hi"), QStringLiteral("en")); // replaces
    row.addOnScreenNote(QStringLiteral("sign"), QStringLiteral("en"));
    row.addScript(QStringLiteral("ignored"), std::nullopt);
    EXPECT_EQ(row.selectScriptInLanguageWithCode(QStringLiteral("en")), QStringLiteral("Hi"));
    EXPECT_EQ(row.onScreenNote, QStringLiteral("sign"));
    EXPECT_EQ(row.selectScriptInLanguageWithCode(QStringLiteral("de")), QStringLiteral("Hallo"));
    EXPECT_FALSE(row.onScreenNote);
    EXPECT_FALSE(row.selectScriptInLanguageWithCode(std::nullopt));
    EXPECT_FALSE(row.script);
    EXPECT_FALSE(row.scriptInLanguageWithCode(QStringLiteral("it")));
}

} // namespace
} // namespace zn::test
