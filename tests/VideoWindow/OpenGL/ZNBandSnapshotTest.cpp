/*
 * Builds band lines and snapshots by hand, with no project behind them, and checks the pieces the
 * band is made of: the block index with its time queries, the archive form of a line, the time
 * block that sorts its lines, and the styling of a filmed line's words. line() makes a line of
 * one-second words, snapshotOf() files such lines under the block of their start, and spans()
 * turns a query's result into pairs to compare. Query results are plain pointers into the
 * snapshot's lines, so the snapshot has to stay alive while they are read.
 */
#include "VideoWindow/OpenGL/ZNOverlayTextLine.h"
#include "VideoWindow/OpenGL/ZNOverlayTimeBlock.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

using LineSpec = std::pair<double, double>;

// A line from start to end with one word per second of it (the last may be shorter).
std::shared_ptr<ZNOverlayOptimisedLine> line(double start, double end, bool done = false)
{
    auto l = std::make_shared<ZNOverlayOptimisedLine>();
    l->startTime = start;
    l->endTime = end;
    l->done = done;
    std::vector<ZNOverlayOptimisedWord> words;
    for (double t = start; t < end; t += 1.0)
        words.push_back({t, std::min(t + 1.0, end), ZNStyledText(QString::number(t)), nullptr, nullptr});
    // The words go in without a pointer to their line; setWords makes each one point back at l,
    // which the textFrom test checks.
    l->setWords(std::move(words));
    return l;
}

// Within a block the lines keep the order they are given in, as nothing here sorts them. The tests
// list lines of one block by rising start.
ZNSyncTimingSnapshot snapshotOf(const std::vector<std::shared_ptr<ZNOverlayOptimisedLine>>& lines)
{
    ZNSyncTimingSnapshot s;
    for (const auto& l : lines)
        s.blocks[ZNSyncTimingSnapshot::blockKeyForTime(l->startTime)].push_back(l);
    return s;
}

std::vector<std::pair<double, double>> spans(const std::vector<const ZNOverlayOptimisedLine*>& lines)
{
    std::vector<std::pair<double, double>> out;
    for (const auto* l : lines)
        out.emplace_back(l->startTime, l->endTime);
    return out;
}

TEST(ZNSyncTimingSnapshot, BlockKeysTruncateTowardZero)
{
    // The key is the time cut to a multiple of ten toward zero: 25.3 gives 20, and -12.5 gives -10
    // where rounding down would give -20. Block 0 therefore takes everything between -10 and 10,
    // twice the span of the others.
    const std::pair<double, qint64> cases[] = {{0, 0},     {9.999, 0}, {19.9, 10}, {20.0, 20},
                                               {25.3, 20}, {-3, 0},    {-9.99, 0}, {-12.5, -10}};
    for (const auto& [t, key] : cases)
        EXPECT_EQ(ZNSyncTimingSnapshot::blockKeyForTime(t), key) << t;
}

TEST(ZNSyncTimingSnapshot, LinesQueryLooksOneBlockBack)
{
    // Window 25..35 reads blocks 10, 20 and 30.
    const auto s = snapshotOf({line(5, 27), line(12, 27), line(26, 30), line(35, 40), line(36, 40), line(14, 20)});
    EXPECT_EQ(spans(ZNSyncTimingSnapshot::optimisedLinesFrom(s, 25, 35)),
              (std::vector<std::pair<double, double>>{{12, 27}, {26, 30}, {35, 40}}))
        << "5-27 starts two blocks back; 14-20 ended; 35 is inside; 36 is after";
}

TEST(ZNSyncTimingSnapshot, WordsQueryLooksSixBlocksBackAndHidesDoneLines)
{
    // The window starts in block 20, so six blocks back reaches -40. 5-27 in block 0 is found here
    // though the lines query misses it, while the line from -40 to -30 adds nothing because its
    // words ended long before 25. Blocks are read in rising order, which puts the words of 5-27
    // ahead of the done line's.
    const auto s = snapshotOf({line(5, 27), line(24, 26, true), line(-40, -30)});
    std::vector<double> starts;
    for (const auto* w : ZNSyncTimingSnapshot::optimisedWordsFrom(s, 25, 35, false))
        starts.push_back(w->startTime);
    // Words 24-25 and 25-26 of 5-27 touch 25 (inclusive ends); then the done line's.
    EXPECT_EQ(starts, (std::vector<double>{24, 25, 26, 24, 25}));
    starts.clear();
    for (const auto* w : ZNSyncTimingSnapshot::optimisedWordsFrom(s, 25, 35, true))
        starts.push_back(w->startTime);
    EXPECT_EQ(starts, (std::vector<double>{24, 25, 26})) << "hidden: the done line's words only";
    EXPECT_EQ(ZNSyncTimingSnapshot::optimisedLinesFrom(s, 25, 35).size(), 1u) << "the lines query keeps done lines";
    EXPECT_EQ(ZNSyncTimingSnapshot::optimisedLinesFrom(s, 25, 26).back()->isDone(), true);
}

TEST(ZNSyncTimingSnapshot, PreviewFallsBackToTheLastLineEndedBefore)
{
    // For 60 the lines query looks back no further than block 50 and finds nothing, so the preview
    // searches backwards, past the empty block 40 to block 10. Both lines there have ended, and
    // the later one is taken.
    auto s = snapshotOf({line(1, 3), line(4, 6), line(12, 14), line(13, 15)});
    s.blocks[40]; // a registered empty block counts for nothing
    EXPECT_EQ(spans(ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(s, 60, 65)),
              (std::vector<std::pair<double, double>>{{13, 15}}))
        << "the latest block's last line that ended";

    // Block 10's only line still runs at 60 but starts too far back for the lines query: the
    // preview walks on down to block 0.
    const auto t = snapshotOf({line(1, 3), line(12, 70)});
    EXPECT_EQ(spans(ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(t, 60, 65)),
              (std::vector<std::pair<double, double>>{{1, 3}}));
}

TEST(ZNSyncTimingSnapshot, PreviewIsEmptyWhenEveryLineEndsLater)
{
    const auto s = snapshotOf({line(30, 40)});
    EXPECT_TRUE(ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(s, 5, 8).empty());
    EXPECT_EQ(ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(s, 35, 36).size(), 1u)
        << "a running line is the answer";
}

TEST(ZNOverlayOptimisedLine, TextFromTouchesTheWindowAndStopsEarly)
{
    const auto l = line(10, 14); // words 10, 11, 12, 13
    auto starts = [](const std::vector<const ZNOverlayOptimisedWord*>& words) {
        std::vector<double> out;
        for (const auto* w : words)
            out.push_back(w->startTime);
        return out;
    };
    // A word counts when it starts no later than the window's end and ends no earlier than its
    // start. For 11 to 12 that takes in 10-11 and 12-13, which touch the window at one point. For
    // 12.0 to 11.5 only 11-12 passes: 10-11 ends too soon and 12-13 starts too late.
    EXPECT_EQ(starts(l->textFrom(11, 12)), (std::vector<double>{10, 11, 12})) << "both ends inclusive";
    EXPECT_EQ(starts(l->textFrom(12.0, 11.5)), (std::vector<double>{11})) << "from > to: words spanning the gap";
    EXPECT_EQ(l->words()[2].line, l.get());
}

TEST(ZNOverlayOptimisedLine, ArchiveRoundTrip)
{
    auto original = line(3.25, 5.5, true);
    original->bandColour = QColor(10, 20, 30);
    original->lineText = QStringLiteral("Hi *there*");
    original->visibleText = ZNStyledText(QStringLiteral("Hi there"));
    // 0.1 has no exact binary form, so after a trip through a float it comes back as double(0.1f),
    // not as 0.1. Times such as 3.25 and 5.5 are exact and can be compared directly.
    original->altitude = 0.1; // single precision in the archive
    original->height = 0.15;
    original->characterName = QStringLiteral("BOB");
    auto decoded = ZNOverlayOptimisedLine::decode(original->encode());
    EXPECT_EQ(decoded->startTime, 3.25);
    EXPECT_EQ(decoded->endTime, 5.5);
    EXPECT_EQ(decoded->bandColour, original->bandColour);
    EXPECT_EQ(decoded->lineText, original->lineText);
    EXPECT_EQ(decoded->visibleText, original->visibleText);
    EXPECT_EQ(decoded->altitude, double(0.1f));
    EXPECT_EQ(decoded->height, double(0.15f));
    EXPECT_FALSE(decoded->isDone()) << "not archived";
    EXPECT_TRUE(decoded->characterName.isEmpty());
    // 3.25 to 5.5 makes the words 3.25-4.25, 4.25-5.25 and a short 5.25-5.5. Each has to point at
    // the decoded line, not at the one it was encoded from.
    ASSERT_EQ(decoded->words().size(), 3u);
    for (const auto& w : decoded->words()) {
        EXPECT_EQ(w.line, decoded.get());
        EXPECT_EQ(w.textItemForDrawing, nullptr);
        EXPECT_TRUE(w.attributedString.has_value());
    }

    QVariantMap bare = original->encode();
    bare.remove(QStringLiteral("_words"));
    EXPECT_TRUE(ZNOverlayOptimisedLine::decode(bare)->words().empty());
    ZNOverlayOptimisedWord noText;
    EXPECT_FALSE(ZNOverlayOptimisedWord::decode(noText.encode()).attributedString.has_value());

    ZNOverlayOptimisedWaveform wave{12.5, -1.0, QByteArray("\x01\x02", 2)};
    const auto back = ZNOverlayOptimisedWaveform::decode(wave.encode());
    EXPECT_EQ(back.duration, 12.5);
    EXPECT_EQ(back.startOffset, -1.0);
    EXPECT_EQ(back.waveformData, wave.waveformData);
    EXPECT_FALSE(ZNOverlayOptimisedWaveform::decode({}).waveformData.has_value());
}

TEST(ZNOverlayTimeBlock, KeepsItsCacheAndMovesLinesBetweenBlocks)
{
    // Declared ahead of the blocks, so the lines outlive the blocks that hold plain pointers to
    // them.
    ZNOverlayTextLine a, b;
    a.startTime = 12;
    b.startTime = 11;
    ZNOverlayTimeBlock ten, twenty;
    ten.addOverlayTextLineObject(&a);
    ten.addOverlayTextLineObject(&b);
    EXPECT_EQ(ten.sortedTextLine(), (std::vector<ZNOverlayTextLine*>{&b, &a}));
    ten.addOverlayTextLineObject(&a);
    EXPECT_TRUE(ten.hasSortedCache()) << "adding a line already there keeps the cache";
    // A line belongs to one block at a time: adding it to the second takes it out of the first and
    // drops the first one's sorted list, which would otherwise still name it.
    twenty.addOverlayTextLineObject(&a);
    EXPECT_FALSE(ten.hasSortedCache());
    EXPECT_EQ(a.timeBlock, &twenty);
    EXPECT_EQ(ten.sortedTextLine(), (std::vector<ZNOverlayTextLine*>{&b}));
    EXPECT_EQ(ten.sortedOverlayTextLinesFrom(11, 11).size(), 1u) << "inclusive";
    // b starts at 11, between the two bounds, yet a reversed range gives nothing here, unlike
    // textFrom of a line.
    EXPECT_TRUE(ten.sortedOverlayTextLinesFrom(12, 10).empty());
    ten.removeOverlayTextLineObject(&b);
    EXPECT_TRUE(ten.textLine().empty());
    EXPECT_EQ(b.timeBlock, nullptr);
}

TEST(ZNOverlayTextLine, StylesWordsWithTheBandFontAndDelimiter)
{
    ZNFilmedLineRecord r;
    r.objectID = ObjectId{QStringLiteral("s"), QStringLiteral("ZNFilmedLine"), 7};
    ZNTextAttributes bold;
    bold.font = ZNTextFont{QString(), 12, true, false};
    r.words = {{ZNStyledText(QStringLiteral("Big"), bold), 1, 2}, {ZNStyledText(QStringLiteral("deal")), 2, 3}};
    r.useDelimiter = true;
    r.delimiter = QStringLiteral(" ");

    ZNOverlayTextLine l;
    ZNBandTextAttributes attributes{ZNTextFont{QStringLiteral("DejaVu Serif"), 160, false, false}, QColor(Qt::yellow)};
    EXPECT_TRUE(l.configWithFilmedLine(r, attributes));
    ASSERT_EQ(l.words().size(), 2u);
    EXPECT_EQ(l.words()[0].attributedString.string(), QStringLiteral("Big "));
    EXPECT_EQ(l.words()[1].attributedString.string(), QStringLiteral("deal")) << "no delimiter after the last word";
    // The band's font replaces the word's family and size, so 12 points become 160, while the
    // word's bold stays. The delimiter at index 3 is styled apart from the word.
    const ZNTextAttributes first = l.words()[0].attributedString.attributesAt(0);
    EXPECT_EQ(first.font->family, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(first.font->pointSize, 160);
    EXPECT_TRUE(first.font->bold) << "bold kept";
    EXPECT_EQ(first.foregroundColour, QColor(Qt::yellow));
    EXPECT_TRUE(l.words()[0].attributedString.attributesAt(3).font->family.isEmpty()) << "delimiter in the system font";

    EXPECT_FALSE(l.configWithFilmedLine(r, attributes)) << "same texts again";

    l.updateAttributes(attributes);
    EXPECT_FALSE(l.words()[0].attributedString.attributesAt(0).font->bold) << "restyling drops bold";

    ZNOverlayTextLine plain;
    r.useDelimiter = false;
    plain.configWithFilmedLine(r, {});
    EXPECT_EQ(plain.words()[0].attributedString.string(), QStringLiteral("Big"));
    EXPECT_EQ(plain.words()[0].attributedString.attributesAt(0).font->pointSize, 32) << "no font: 32 points";
    EXPECT_EQ(plain.words()[1].attributedString.attributesAt(0).foregroundColour, QColor(Qt::white));

    // Equality goes by objectID; the differing script text does not count.
    ZNOverlayTextLine other;
    other.objectID = l.objectID;
    other.scriptText = QStringLiteral("different");
    EXPECT_TRUE(other == l) << "records of one filmed line are equal";
}

} // namespace
} // namespace zn
