/*
 * Checks how a row whose Script cells hold several sentences becomes one row per sentence, and how
 * the row's time span is shared among them. Small helpers build the columns, the splitter and the
 * rows; the tests feed rows in singly or as a whole table and compare the cells, marks and row
 * numbers that come out. Cell i of a row belongs to column i + 1, because the splitter's columns
 * begin with an Include column for which a row holds no cell. Sentences may share storage inside
 * the splitter, so several tests edit and drop the resulting rows to show that each string stands
 * alone.
 */
#include "GenericImport/IntermediateData/ZNImportDataSentenceSplitter.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace zn {
namespace {

using K = ZNImportColumnType;

// Makes a time column that reads and writes whole seconds. A column straight from ofType works in
// timecodes with frames, as the last test shows, so tests that want "00:00:10" must come through
// here.
ZNScriptImportDataColumn hhmmss(K kind)
{
    auto column = ZNScriptImportDataColumn::ofType(kind);
    // The format is set on the column's type and again on its converter, which is a separate
    // object, so the two must be kept the same.
    column.type->setTimeFormatType(ZNTimeFormatType::HHMMSS);
    column.timeConverter = ZNTimeStringConverter(ZNTimeFormatType::HHMMSS);
    return column;
}

// Takes the columns as the test's cells are laid out and puts the Include column in front of them.
// A test that passes column numbers to the splitter must therefore count from that extra column.
ZNImportDataSentenceSplitter splitterFor(ZNScriptImportDataColumns columns)
{
    ZNImportDataSentenceSplitter splitter;
    columns.insert(columns.begin(), ZNScriptImportDataColumn::ofType(K::Include));
    splitter.columns = std::move(columns);
    // The option is 25 fps without drop frame. Columns that hold timecodes rather than clock times
    // are read and written by it.
    splitter.timecodeOption = std::make_shared<ZNTimeCodeOption>(25.f, false);
    return splitter;
}

// Builds a row from the visible cells only; whether it is included travels as a flag, not as a
// cell.
ZNScriptImportDataRowPtr row(QStringList cells, bool include = true)
{
    return std::make_shared<ZNScriptImportDataRow>(std::move(cells), 0, include);
}

TEST(SentenceSplitTest, SharesTheSpanByLength)
{
    auto splitter = splitterFor({hhmmss(K::TimecodeIn), hhmmss(K::TimecodeOut),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))});
    // The English cell gives sentences of 4 and 21 characters, 25 together. Seven tenths of the
    // span go by length and three tenths in equal parts, so a very short sentence still gets a
    // usable time.
    const auto rows = splitter.sentenceSplittedRowsFrom(row({"00:00:10", "00:00:20", "Yes. I will come tomorrow."}));
    ASSERT_EQ(rows.size(), 2u);
    // 0.7 × 10 × 4/25 + 0.3 × 10 / 2 = 2.62 s, written with the seconds cut off.
    EXPECT_EQ(rows[0]->rowDataValues, (QStringList{"00:00:10", "00:00:12", "Yes."}));
    // The second row starts at the very text the first one ends with, so cutting off the seconds
    // opens no gap, and the last row keeps the end the table gave.
    EXPECT_EQ(rows[1]->rowDataValues, (QStringList{"00:00:12", "00:00:20", "I will come tomorrow."}));
}

TEST(SentenceSplitTest, TheLanguageWithTheSmallestSpreadSetsTheDurations)
{
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    // English has two sentences and French one, so the row count follows the language with more
    // and the missing French sentence becomes an empty cell.
    const auto rows = splitter.sentenceSplittedRowsFrom(row({"Yes. I will come tomorrow.", "Oui."}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->rowDataValues[1], QString());
    // The lengths are 4 and 0 with mean 2, so the squared distances are 4 + 4 = 8, and for two
    // lines that sum is the result, not its half. Below, lengths 4 and 21 have mean 12.5, giving
    // 72.25 + 72.25 = 144.5. French has the smaller spread here.
    EXPECT_DOUBLE_EQ(ZNImportDataSentenceSplitter::varianceOfLengthOfSplittedLines({"Oui.", ""}), 8.0);
    EXPECT_DOUBLE_EQ(ZNImportDataSentenceSplitter::varianceOfLengthOfSplittedLines({"Yes.", "I will come tomorrow."}),
                     144.5);
    // "Oui." holds all the characters, so it gets 7 + 1.5 = 8.5 of the 10 seconds. The empty line
    // gets only its equal share, 1.5.
    const auto durations = ZNImportDataSentenceSplitter::recommendedDurationsFromLines({"Oui.", ""}, 10);
    EXPECT_DOUBLE_EQ(durations[0], 8.5);
    EXPECT_DOUBLE_EQ(durations[1], 1.5);
    // With no lines the whole span comes back as a single duration, so the result is not empty.
    EXPECT_EQ(ZNImportDataSentenceSplitter::recommendedDurationsFromLines({}, 10), std::vector<double>{10});
}

TEST(SentenceSplitTest, ALanguageEmptyOnTheRowDoesNotDecideTheTimes)
{
    // The empty French cell has spread 0 and would win; it must not, nor give NaN times.
    auto splitter = splitterFor({hhmmss(K::TimecodeIn), hhmmss(K::TimecodeOut),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    const auto rows =
        splitter.sentenceSplittedRowsFrom(row({"00:00:10", "00:00:20", "Yes. I will come tomorrow.", ""}));
    ASSERT_EQ(rows.size(), 2u);
    // This is the same end as in the first test: English alone shares out the span, as if the
    // French column were not there.
    EXPECT_EQ(rows[0]->rowDataValues[1], QStringLiteral("00:00:12"));
    // Two empty lines have a total length of 0, so a share by length would be 0 / 0. The span is
    // split evenly instead.
    EXPECT_EQ(ZNImportDataSentenceSplitter::recommendedDurationsFromLines({"", ""}, 10), (std::vector<double>{5, 5}));
}

TEST(SentenceSplitTest, TimesThatCannotBeSharedAreDroppedOrKeptAtTheEnds)
{
    const auto script = ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"));
    auto both = splitterFor({hhmmss(K::TimecodeIn), hhmmss(K::TimecodeOut), script});
    // The end lies before the start, so there is no span to share. The text still splits, but
    // neither time is passed on to a row, not even to the outer ones.
    auto inverted = both.sentenceSplittedRowsFrom(row({"00:00:20", "00:00:10", "One. Two."}));
    ASSERT_EQ(inverted.size(), 2u);
    for (const auto& r : inverted) {
        EXPECT_EQ(r->rowDataValues[0], QString());
        EXPECT_EQ(r->rowDataValues[1], QString());
    }
    // With a start and no end, the known time stays on the first sentence and the later ones are
    // left blank rather than given a guess.
    auto startOnly = both.sentenceSplittedRowsFrom(row({"00:00:10", "", "One. Two. Three."}));
    ASSERT_EQ(startOnly.size(), 3u);
    EXPECT_EQ(startOnly[0]->rowDataValues[0], QStringLiteral("00:00:10"));
    EXPECT_EQ(startOnly[1]->rowDataValues[0], QString());
    EXPECT_EQ(startOnly[2]->rowDataValues[0], QString());

    // The mirror case: a lone end belongs to the last sentence, so the first row's cell is blank.
    auto outOnly = splitterFor({hhmmss(K::TimecodeOut), script});
    auto ends = outOnly.sentenceSplittedRowsFrom(row({"00:00:10", "One. Two."}));
    EXPECT_EQ(ends[0]->rowDataValues[0], QString());
    EXPECT_EQ(ends[1]->rowDataValues[0], QStringLiteral("00:00:10"));
}

TEST(SentenceSplitTest, RowsThatDoNotSplitStayTheSameObject)
{
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))});
    const auto one = row({"Just one sentence."});
    const auto excluded = row({"One. Two."}, false);
    const auto two = row({"One. Two."});
    // The excluded row is dropped and the last one becomes two, so three rows in give three rows
    // out by a different route: one, then the two halves.
    const auto rows = splitter.sentenceSplittedImportDataRowsFrom({one, excluded, two});
    ASSERT_EQ(rows.size(), 3u);
    // This compares pointers, not contents. A row with a single sentence is handed on as it is, so
    // callers holding it see the same object in the result.
    EXPECT_EQ(rows[0], one);
    EXPECT_NE(rows[1], two);
    // Row numbers count the output from 1, so the excluded row leaves no gap and the second half
    // of the split row is number 3.
    EXPECT_EQ(rows[0]->rowIndex, 1u);
    EXPECT_EQ(rows[2]->rowIndex, 3u);
}

TEST(SentenceSplitTest, OnlyTheFirstSentenceKeepsTheLineID)
{
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::LineID),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))});
    // An ID repeated on three rows would no longer name one line, so the copies after the first
    // get an empty cell.
    const auto rows = splitter.sentenceSplittedRowsFrom(row({"L1", "One. Two. Three."}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->rowDataValues[0], QStringLiteral("L1"));
    EXPECT_EQ(rows[1]->rowDataValues[0], QString());
    EXPECT_EQ(rows[2]->rowDataValues[0], QString());
}

// Every field of the row that must survive a split is set to something other than a plain value
// here, so a field forgotten in the copying shows up. A new field on the row needs a line in both
// halves of this test.
TEST(SentenceSplitTest, CopiesKeepTheRowsOtherCellsAndMarksAndLeaveTheRowAlone)
{
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Character),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::LineID),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    // Four columns besides the include column; the fifth cell has no column.
    const QStringList cells{"ANNA", " One.  Two. ", "L7", "Un. Deux. Trois.", "extra"};
    const auto source = row(cells);
    source->colours = {ZNCellColour::Red, ZNCellColour::Text};
    source->toolTips = {"too short"};
    source->recommendedTypes = {ZNScriptImportDataColumnType(K::Character)};
    source->asFeetFrames = true;
    source->maxFrame = 24;
    // The scene mark is the exception among the marks: the sentence rows must come out without it,
    // while the source keeps its own.
    source->sceneRow = true;

    const auto rows = splitter.sentenceSplittedRowsFrom(source);
    // English gives two sentences and French three, so three rows come out. The character and the
    // cell without a column repeat on each, the ID stays on the first, and the blanks around the
    // English sentences are gone.
    const QList<QStringList> expected{{"ANNA", "One.", "L7", "Un.", "extra"},
                                      {"ANNA", "Two.", "", "Deux.", "extra"},
                                      {"ANNA", "", "", "Trois.", "extra"}};
    ASSERT_EQ(rows.size(), size_t(expected.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->rowDataValues, expected[qsizetype(i)]);
        EXPECT_EQ(rows[i]->colours, source->colours);
        EXPECT_EQ(rows[i]->toolTips, source->toolTips);
        EXPECT_EQ(rows[i]->recommendedTypes, source->recommendedTypes);
        EXPECT_TRUE(rows[i]->asFeetFrames);
        EXPECT_EQ(rows[i]->maxFrame, 24u);
        EXPECT_TRUE(rows[i]->shouldImport);
        EXPECT_FALSE(rows[i]->sceneRow);
    }
    // The split works on copies, so the caller's row still has its untrimmed cells and its scene
    // mark.
    EXPECT_EQ(source->rowDataValues, cells);
    EXPECT_TRUE(source->sceneRow);

    // A row ending before a Script column splits by the columns it has.
    const auto shortRow = splitter.sentenceSplittedRowsFrom(row({"BOB", "Yes. No."}));
    ASSERT_EQ(shortRow.size(), 2u);
    // The copies are as long as the row was, two cells, and are not padded out to the four
    // columns.
    EXPECT_EQ(shortRow[1]->rowDataValues, (QStringList{"BOB", "No."}));
}

// The sentences of a cell are cut into one block that they share: each must read as a string
// of its own, outlive the row, and change without touching the others.
TEST(SentenceSplitTest, SentencesCutFromOneCellAreStringsOfTheirOwn)
{
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    // The emoji takes two UTF-16 units, so an offset counted in characters would cut the French
    // cell in the wrong place. The last sentence of each language ends differently too: one with
    // blanks after it, one without punctuation.
    auto source = row({"  Go now.   Then wait!  Why? ", QString::fromUtf8("Pars. Attends \xF0\x9F\x98\x80. Ah")});
    auto rows = splitter.sentenceSplittedRowsFrom(source);
    // The row is released before anything is read, so a sentence that merely pointed into the
    // row's cells would be left dangling.
    source.reset();
    ASSERT_EQ(rows.size(), 3u);
    const QStringList english{"Go now.", "Then wait!", "Why?"};
    const QStringList french{"Pars.", QString::fromUtf8("Attends \xF0\x9F\x98\x80."), "Ah"};
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& en = rows[i]->rowDataValues[0];
        EXPECT_EQ(en, english[qsizetype(i)]);
        EXPECT_EQ(rows[i]->rowDataValues[1], french[qsizetype(i)]);
        // Ends where it should for readers of the raw text.
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(en.utf16())), english[qsizetype(i)]);
        // Code that takes utf16() without a length reads up to the terminator. A sentence cut from
        // the middle of a block must not run on into the next one.
        EXPECT_EQ(en.utf16()[en.size()], u'\0');
    }
    // Edits of one sentence, in place or growing, leave its neighbours as they were.
    rows[0]->rowDataValues[0].append(QStringLiteral(" And fast, before the tide turns."));
    // Changing a character and chopping the end need no extra room, so these are the edits that
    // could write into the shared block itself: "Then wait!" becomes "When wait".
    rows[1]->rowDataValues[0][0] = u'W';
    rows[1]->rowDataValues[0].chop(1);
    rows[2]->rowDataValues[0].prepend(u'>');
    EXPECT_EQ(rows[0]->rowDataValues[0], "Go now. And fast, before the tide turns.");
    EXPECT_EQ(rows[1]->rowDataValues[0], "When wait");
    EXPECT_EQ(rows[2]->rowDataValues[0], ">Why?");
    // Dropping rows in any order lets the others read on.
    const QString kept = rows[1]->rowDataValues[1];
    // The first row goes, then the last, then the middle one, so the kept copy must hold on to its
    // text with no row left.
    rows.erase(rows.begin());
    rows.pop_back();
    rows.clear();
    EXPECT_EQ(kept, french[1]);
}

// Sentences of many rows are cut into blocks they share: each must still read, change and go
// on its own, in whatever order the rows are dropped.
TEST(SentenceSplitTest, SentencesOfATableStandAloneThoughCutTogether)
{
    // English has three sentences in every source row, so 40 rows become 120. French has one or
    // two, which leaves empty cells among the cut ones.
    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    ZNScriptImportDataRows source;
    QList<QStringList> expected;
    for (int r = 0; r < 40; ++r) {
        const QString en = QStringLiteral("Row %1 goes. It has three. Then stops.").arg(r);
        source.push_back(row({en, r % 3 ? QStringLiteral("Un. Deux.") : QStringLiteral("Seul.")}));
        expected.push_back({QStringLiteral("Row %1 goes.").arg(r), r % 3 ? "Un." : "Seul."});
        expected.push_back({"It has three.", r % 3 ? "Deux." : ""});
        expected.push_back({"Then stops.", ""});
    }
    auto rows = splitter.sentenceSplittedImportDataRowsFrom(source);
    source.clear();
    ASSERT_EQ(rows.size(), size_t(expected.size()));
    // Copies held outside, of sentences whose rows go first.
    QStringList kept, keptWas;
    // These copies are taken before the edits below, so they also show that editing a row's cell
    // does not change a copy of it held elsewhere.
    for (size_t i = 0; i < rows.size(); i += 7) {
        kept << rows[i]->rowDataValues[0];
        keptWas << expected[qsizetype(i)][0];
    }

    // The fixed seed makes a failing order come back on the next run.
    std::mt19937 random(7);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < order.size(); ++k) {
        auto& changed = rows[order[k]]->rowDataValues;
        auto& wanted = expected[qsizetype(order[k])];
        // Each expected row gets the same edit as the real one. One row in four grows at the end,
        // one at the front, one is changed in place when its French cell has text, and one is left
        // alone to reveal damage from its neighbours.
        if (k % 4 == 0) {
            changed[0].append(QStringLiteral(" More"));
            wanted[0].append(QStringLiteral(" More"));
        } else if (k % 4 == 1) {
            changed[0].prepend(u'>');
            wanted[0].prepend(u'>');
        } else if (k % 4 == 2 && !changed[1].isEmpty()) {
            changed[1][0] = u'X';
            wanted[1][0] = u'X';
        }
    }
    for (size_t k = 0; k < order.size(); ++k) {
        // Rows are released in the shuffled order, and after the first and then every tenth
        // release all the survivors are read again, so a block freed too early is caught while
        // others still use it.
        rows[order[k]].reset();
        if (k % 10 != 0)
            continue;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i])
                continue;
            SCOPED_TRACE(i);
            for (const QString& cell : rows[i]->rowDataValues)
                EXPECT_EQ(cell.utf16()[cell.size()], u'\0');
            EXPECT_EQ(rows[i]->rowDataValues, expected[qsizetype(i)]);
        }
    }
    EXPECT_EQ(kept, keptWas);
}

// A table is cut many cells at a time; each cell must come out as it does alone, whatever it
// ends with and wherever the table's runs of cells begin and end.
TEST(SentenceSplitTest, ATableIsCutAsEachOfItsCellsAlone)
{
    // The pieces are sentence ends, line ends, blanks, quotes, abbreviations, numbers and several
    // scripts. Random joins of them reach boundary cases that a list of whole sentences would
    // miss.
    QStringList pieces;
    for (const char16_t* piece : {u"We go",
                                  u"now",
                                  u" ",
                                  u"  ",
                                  u".",
                                  u"?",
                                  u"!",
                                  u"...",
                                  u"\n",
                                  u"\r\n",
                                  u"\r",
                                  u"\u2029",
                                  u"\u2028",
                                  u"\u0085",
                                  u"\t",
                                  u"\u00A0",
                                  u"Mr.",
                                  u"3.5",
                                  u"e.g.",
                                  u"etc",
                                  u"\"",
                                  u"\u201D",
                                  u")",
                                  u"'",
                                  u"a",
                                  u"B",
                                  u"\u3002",
                                  u"\u3053\u3093",
                                  u"\U0001F600",
                                  u"\u0301",
                                  u"\u00AD",
                                  u"\u200D",
                                  u";",
                                  u",",
                                  u"\u00BF",
                                  u"\u00AB",
                                  u"\u00BB",
                                  u"1",
                                  u"Zoe",
                                  u"lower",
                                  u"\u0645\u0631\u062D\u0628\u0627",
                                  u"\u061F"})
        pieces << QString::fromUtf16(piece);
    // Halves of a surrogate pair on their own.
    pieces << QString(QChar(0xD800)) << QString(QChar(0xDC00));
    std::mt19937 random(20261214);
    // A cell has 0 to 13 pieces, so empty cells occur as well. Taking the remainder of the
    // generator's output, instead of using a standard distribution, keeps the cells the same with
    // every standard library.
    auto randomCell = [&] {
        QString cell;
        for (int k = int(random() % 14); k > 0; --k)
            cell += pieces[qsizetype(random() % size_t(pieces.size()))];
        return cell;
    };
    // Hand-picked rows first: one sentence, none, no final punctuation, languages that split
    // differently, blanks only, a row ending before its second Script column, and a cell longer
    // than any run.
    QList<QStringList> table{{"ANNA", "Just one sentence.", "Une seule."},
                             {"ANNA", "", ""},
                             {"BOB", "No full stop at the end", "Pas de point. Vraiment pas"},
                             {"BOB", "One. Two. Three.", "Un. Deux."},
                             {"BOB", " \n\t ", "\u2029"},
                             {"CARL", "Only English. Here."},
                             {"CARL", QString("Again and again. ").repeated(700), "Encore."}};
    for (int r = 0; r < 600; ++r)
        table.push_back({"DORA", randomCell(), randomCell()});

    auto splitter = splitterFor({ZNScriptImportDataColumn::ofType(K::Character),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")),
                                 ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("fr"))});
    ZNScriptImportDataRows rows;
    QList<QStringList> expected;
    for (qsizetype r = 0; r < table.size(); ++r) {
        // One row in eleven is left out, so the included rows are not all next to each other in
        // the input.
        const bool included = r % 11 != 5;
        rows.push_back(row(table[r], included));
        if (!included)
            continue;
        QList<QStringList> sentences;
        qsizetype n = 0;
        for (qsizetype c = 1; c < table[r].size(); ++c) {
            // Each cell is cut alone by the plain sentence splitter, which makes it the reference
            // for the table's result. No value counts as no sentences.
            sentences.push_back(ZNSentenceSplitter::sentencesFrom(table[r][c]).value_or(QStringList()));
            n = std::max(n, sentences.back().size());
        }
        // A row with at most one sentence is expected with its cells exactly as given, blanks and
        // all; only rows that split get trimmed sentences.
        if (n <= 1) {
            expected.push_back(table[r]);
            continue;
        }
        for (qsizetype i = 0; i < n; ++i) {
            QStringList copy{table[r][0]};
            // A language that runs out of sentences fills the remaining rows with empty cells, so
            // all copies of a row have the same width.
            for (const QStringList& cell : sentences)
                copy.push_back(i < cell.size() ? cell[i] : QString());
            expected.push_back(copy);
        }
    }

    const auto split = splitter.sentenceSplittedImportDataRowsFrom(rows);
    ASSERT_EQ(split.size(), size_t(expected.size()));
    for (size_t i = 0; i < split.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(split[i]->rowDataValues, expected[qsizetype(i)]);
        EXPECT_EQ(split[i]->rowIndex, i + 1);
    }
    // One row at a time gives the same.
    for (size_t r = 0, out = 0; r < rows.size(); ++r) {
        if (!rows[r]->shouldImport)
            continue;
        SCOPED_TRACE(r);
        for (const auto& copy : splitter.sentenceSplittedRowsFrom(rows[r]))
            EXPECT_EQ(copy->rowDataValues, expected[qsizetype(out++)]);
    }
}

TEST(SentenceSplitTest, TimeHelpersRefuseColumnsThatHoldNoTime)
{
    auto splitter =
        splitterFor({ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en")), hhmmss(K::TimecodeIn)});
    // The indexes count the Include column: 1 is the Script column, 0 the Include column and 7
    // lies past the end. None of them may be read as a time, though the text itself is a good one.
    EXPECT_TRUE(isInvalidTime(splitter.convertTimeString(QStringLiteral("00:00:10"), {1})));
    EXPECT_TRUE(isInvalidTime(splitter.convertTimeString(QStringLiteral("00:00:10"), {0})));
    EXPECT_TRUE(isInvalidTime(splitter.convertTimeString(QStringLiteral("00:00:10"), {7})));
    EXPECT_EQ(splitter.timeStringFromTime(10, {1}), QString());
    // Index 2 is the time column, which shows that the empty answer above comes from the kind of
    // column and not from the time.
    EXPECT_EQ(splitter.timeStringFromTime(10, {2}), QStringLiteral("00:00:10"));
}

TEST(SentenceSplitTest, TimecodeColumnsUseTheProjectsOption)
{
    auto splitter =
        splitterFor({ZNScriptImportDataColumn::ofType(K::TimecodeIn), ZNScriptImportDataColumn::ofType(K::TimecodeOut),
                     ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))});
    const auto rows = splitter.sentenceSplittedRowsFrom(row({"00:00:10:00", "00:00:20:00", "One. Two."}));
    ASSERT_EQ(rows.size(), 2u);
    // Both sentences have 4 characters, so each gets 3.5 + 1.5 = 5 of the 10 seconds and the cut
    // falls at 15 seconds, written with its frames.
    EXPECT_EQ(rows[0]->rowDataValues[1], QStringLiteral("00:00:15:00"));
    EXPECT_EQ(rows[1]->rowDataValues[0], QStringLiteral("00:00:15:00"));
}

} // namespace
} // namespace zn
