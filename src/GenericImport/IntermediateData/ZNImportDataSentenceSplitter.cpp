/*
 * Turns import rows whose Script cells hold several sentences into one row per sentence and
 * divides the row's time span among the new rows. The column layout is worked out once, then rows
 * are taken in runs: the sentence places of a run's cells are found together, and splitRow draws
 * them cell by cell in the order they were gathered. Finding and drawing must therefore visit the
 * same rows and cells, and the cells must stay unchanged in between. Sentences cut in a run share
 * blocks of text whose reference counts are settled before the next run starts. Times come last,
 * because the shares are measured on the sentences already placed in the copies.
 */
#include "GenericImport/IntermediateData/ZNImportDataSentenceSplitter.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/IntermediateData/ZNImportTimeReading.h"
#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace zn {

bool ZNImportColumnQueries::containsColumnType(ZNImportColumnType kind) const
{
    return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.kind() == kind; });
}

// Answers positions in columns, ascending. A position k counts the include flag too, so its cell
// is rowDataValues[k - 1]: column 3 is cell 2.
std::vector<qsizetype> ZNImportColumnQueries::columnIndexesOfType(ZNImportColumnType kind) const
{
    std::vector<qsizetype> indexes;
    for (size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].kind() == kind)
            indexes.push_back(qsizetype(k));
    }
    return indexes;
}

std::vector<qsizetype> ZNImportColumnQueries::columnIndexesOfType(ZNImportColumnType kind,
                                                                  const std::optional<QString>& code) const
{
    std::vector<qsizetype> indexes;
    for (size_t k = 0; k < columns.size(); ++k) {
        // This compares optionals: a missing code equals just another missing one, so an empty
        // string does not find the columns without a language.
        if (columns[k].kind() == kind && columns[k].type->languageCode() == code)
            indexes.push_back(qsizetype(k));
    }
    return indexes;
}

// Looks at the columns and not at a row's cells, so a code is listed even when a given row has no
// text in that language.
std::set<QString> ZNImportDataSentenceSplitter::languageCodesOfRow() const
{
    std::set<QString> codes;
    for (const auto& column : columns) {
        if (column.kind() == ZNImportColumnType::Script && column.type->languageCode())
            codes.insert(*column.type->languageCode());
    }
    return codes;
}

QString ZNImportColumnQueries::combinedRowValues(const ZNScriptImportDataRow& row, ZNImportColumnType kind) const
{
    return row.combinedRowDataValuesAtColumnIndex(columnIndexesOfType(kind)).trimmed();
}

QString ZNImportColumnQueries::combinedRowValues(const ZNScriptImportDataRow& row, ZNImportColumnType kind,
                                                 const std::optional<QString>& code) const
{
    return row.combinedRowDataValuesAtColumnIndex(columnIndexesOfType(kind, code)).trimmed();
}

QStringList ZNImportColumnQueries::giveScriptColumnsLanguage(const QString& code)
{
    QStringList codes;
    for (auto& column : columns) {
        if (column.kind() != ZNImportColumnType::Script)
            continue;
        // A column that already has a language keeps it, and an empty code sets nothing, so such a
        // column then adds nothing to the answer.
        if (!column.type->languageCode() && !code.isEmpty())
            column.type->setLanguageCode(code);
        if (column.type->languageCode() && !codes.contains(*column.type->languageCode()))
            codes << *column.type->languageCode();
    }
    codes.sort();
    return codes;
}

QString ZNImportDataSentenceSplitter::dialogueStringFrom(const ZNScriptImportDataRow& row, const QString& code) const
{
    return combinedRowValues(row, ZNImportColumnType::Script, code);
}

// Blanks the cells in place instead of taking them out, so the cells after them stay under their
// columns. Position 0 and positions past the end of a short row are skipped.
void ZNImportDataSentenceSplitter::removeValuesFromRow(ZNScriptImportDataRow& row,
                                                       const std::vector<qsizetype>& columnIndexes)
{
    for (qsizetype k : columnIndexes) {
        if (k >= 1 && k <= row.rowDataValues.size())
            row.rowDataValues[k - 1] = QString();
    }
}

namespace {
// Judges the list by its first entry alone and answers null, with a warning, when that entry is no
// time column. The pointer leads into columns and holds until that list changes.
const ZNScriptImportDataColumn* timeColumnAt(const ZNScriptImportDataColumns& columns,
                                             const std::vector<qsizetype>& indexes)
{
    if (indexes.empty() || indexes.front() == 0 || indexes.front() >= qsizetype(columns.size())) {
        qCWarning(lcGenericImport, "Invalid index!");
        return nullptr;
    }
    const auto& column = columns[size_t(indexes.front())];
    if (column.kind() != ZNImportColumnType::TimecodeIn && column.kind() != ZNImportColumnType::TimecodeOut) {
        qCWarning(lcGenericImport, "Not a timecode!");
        return nullptr;
    }
    return &column;
}
} // namespace

const ZNTimeCodeOption& ZNImportDataSentenceSplitter::countingOption() const
{
    // Made at the first call and kept for the program's life, so the reference handed out stays
    // valid when no option is set.
    static const std::shared_ptr<ZNTimeCodeOption> fallback = ZNTimeCodeOption::defaultTimeCodeOption();
    return timecodeOption ? *timecodeOption : *fallback;
}

// The first listed column decides how the text is read: its converter is passed on, or null when
// it has none. A missing column and an unreadable text give the same answer, so a caller needs one
// test for both.
double ZNImportDataSentenceSplitter::convertTimeString(const QString& text,
                                                       const std::vector<qsizetype>& columnIndexes) const
{
    const auto* column = timeColumnAt(columns, columnIndexes);
    if (!column)
        return kZNInvalidTime;
    const ZNImportTime time =
        znReadImportTime(text, column->timeConverter ? &*column->timeConverter : nullptr, countingOption());
    return time.readable() ? time.seconds : kZNInvalidTime;
}

// Writes with the same converter and option that convertTimeString reads with, so new times follow
// the kind of their column.
QString ZNImportDataSentenceSplitter::timeStringFromTime(double seconds,
                                                         const std::vector<qsizetype>& columnIndexes) const
{
    const auto* column = timeColumnAt(columns, columnIndexes);
    if (!column)
        return {};
    return znImportTimeText(seconds, column->timeConverter ? &*column->timeConverter : nullptr, countingOption());
}

// Shares 70% of the span by text length and 30% equally, so a very short or empty line still gets
// some time. Lines of 10 and 30 characters over 4 s get 0.7 + 0.6 = 1.3 s and 2.1 + 0.6 = 2.7 s,
// which add up to the span again. An empty list gives one duration, the whole span.
std::vector<double> ZNImportDataSentenceSplitter::recommendedDurationsFromLines(const QStringList& lines, double maxDur)
{
    if (lines.isEmpty())
        return {maxDur};
    double total = 0;
    for (const auto& line : lines)
        total += double(line.size());
    const double n = double(lines.size());
    std::vector<double> durations;
    for (const auto& line : lines) {
        // Without any text there is no length to follow: equal shares.
        durations.push_back(total > 0 ? 0.7 * maxDur * double(line.size()) / total + 0.3 * maxDur / n : maxDur / n);
    }
    return durations;
}

// Answers the sum of squared distances from the mean, not divided by the number of lines: lengths
// 10 and 30 give 100 + 100 = 200. adjustTimecode compares lists of equal size, one line per copy,
// so the missing division does not change which is smallest.
double ZNImportDataSentenceSplitter::varianceOfLengthOfSplittedLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return 0;
    double total = 0;
    for (const auto& line : lines)
        total += double(line.size());
    const double mean = total / double(lines.size());
    double spread = 0;
    for (const auto& line : lines)
        spread += (double(line.size()) - mean) * (double(line.size()) - mean);
    return spread;
}

ZNImportDataSentenceSplitter::Layout ZNImportDataSentenceSplitter::layout() const
{
    // The order follows the members of Layout, which are filled by position.
    Layout layout{columnIndexesOfType(ZNImportColumnType::Script),
                  columnIndexesOfType(ZNImportColumnType::LineID),
                  columnIndexesOfType(ZNImportColumnType::TimecodeIn),
                  columnIndexesOfType(ZNImportColumnType::TimecodeOut),
                  {}};
    // Column 0 is the include flag, not a cell.
    layout.cellRoles.assign(columns.empty() ? 0 : columns.size() - 1, kKeepCell);
    // The role is the place in script and not the column, because splitRow collects its sentences
    // in script's order and uses the role as an index there. Columns flag, LineID, TimecodeIn,
    // Script, Script give the roles -2, -1, 0, 1.
    for (size_t c = 0; c < layout.script.size(); ++c) {
        if (layout.script[c] >= 1)
            layout.cellRoles[size_t(layout.script[c] - 1)] = int(c);
    }
    for (qsizetype k : layout.lineIDs) {
        if (k >= 1)
            layout.cellRoles[size_t(k - 1)] = kLineIDCell;
    }
    return layout;
}

// Cuts sentences into blocks of text that they share, each ending in a null as every string's
// text does: a split table makes tens of thousands of them, and one allocation per run of
// cells is what keeps the cutting close to the sentence rules' own cost. While a run is cut, its
// block's count is held high, so that no string let go meanwhile frees it; when the run is done
// the count becomes the number of sentences still holding it. A string changed later detaches
// as any shared string does.
class ZNImportDataSentenceSplitter::SentenceBlocks {
public:
    SentenceBlocks() = default;
    // A copy would settle the same block's count a second time.
    SentenceBlocks(const SentenceBlocks&) = delete;
    SentenceBlocks& operator=(const SentenceBlocks&) = delete;
    ~SentenceBlocks() { finish(); }

    // The characters, nulls included, that the next block should hold.
    void expect(qsizetype characters) { m_expected = characters; }
    // Copies one range of text into the current block and wraps it in a string that points there.
    // The block is opened here on demand, so a run in which nothing is cut allocates none.
    QString cut(const QString& text, ZNSentenceSplitter::Range range)
    {
        // Without a block m_left is 0, so the first cut comes in here. The limit on m_count keeps
        // the strings handed out far below the count held for them.
        if (m_left < range.length + 1 || m_count == kHeld / 2) {
            finish();
            auto [block, at] = QTypedArrayData<char16_t>::allocate(std::max(m_expected, range.length + 1));
            Q_CHECK_PTR(block);
            // The expected size serves one block. If it was too small, a further block is made
            // just large enough for the sentence at hand, or a little more if the allocation
            // rounds up.
            m_expected = 0;
            block->ref_.storeRelaxed(kHeld);
            m_block = block;
            m_at = at;
            m_left = block->constAllocatedCapacity();
        }
        std::copy_n(reinterpret_cast<const char16_t*>(text.constData()) + range.start, range.length, m_at);
        m_at[range.length] = u'\0';
        // Wrapping the block this way does not raise its count: the string takes over one of the
        // references stored in advance, and m_count remembers how many were handed out.
        QString sentence(QString::DataPointer(m_block, m_at, range.length));
        m_at += range.length + 1;
        m_left -= range.length + 1;
        ++m_count;
        return sentence;
    }
    void finish()
    {
        if (!m_block)
            return;
        // Takes back the references nobody received. With 5 sentences cut and 2 of them already
        // gone the count is kHeld - 2, and adding 5 - kHeld leaves the 3 still alive.
        const int adjustment = m_count - kHeld;
        // The call answers the old count, so adding the adjustment gives the new one. Zero means
        // that the last string went while the count was held high, and nobody else is left to free
        // the block.
        if (m_block->ref_.fetchAndAddRelaxed(adjustment) + adjustment == 0)
            QTypedArrayData<char16_t>::deallocate(m_block);
        m_block = nullptr;
        m_left = 0;
        m_count = 0;
    }

private:
    static constexpr int kHeld = 1 << 30;
    QTypedArrayData<char16_t>* m_block = nullptr;
    char16_t* m_at = nullptr;
    qsizetype m_left = 0;
    int m_count = 0;
    qsizetype m_expected = 0;
};

// The rows' Script cells are cut into sentences a run at a time: the sentence rules are set up
// once per run instead of once per cell, and for cells of a few sentences that set-up costs
// about a tenth of the rules themselves.
class ZNImportDataSentenceSplitter::RunPlaces {
public:
    // Keeps a reference to script, so the layout must outlive this object. Pass needed as false
    // when a splitter is given: no places are looked for then, and next answers empty spans.
    RunPlaces(const std::vector<qsizetype>& script, bool needed) : m_script(script), m_needed(needed) { }

    // Finds the places of the included rows from `from` on, up to a few thousand characters;
    // answers where the run ends.
    size_t findFrom(const ZNScriptImportDataRows& rows, size_t from)
    {
        start();
        qsizetype characters = 0;
        size_t end = from;
        // The size is tested before a row is added, so a run may pass the limit by its last row:
        // with rows of 5000 characters it takes two. Excluded rows count nothing, and without
        // needed the run reaches the last row.
        for (; end < rows.size() && (end == from || characters < kRunCharacters); ++end) {
            if (rows[end]->shouldImport)
                characters += add(*rows[end]);
        }
        find();
        return end;
    }
    void findIn(const ZNScriptImportDataRow& row)
    {
        start();
        add(row);
        find();
    }
    // The next cell's places, in the order the cells were added.
    std::span<const ZNSentenceSplitter::Range> next()
    {
        if (!m_needed)
            return {};
        // ends holds, for each cell, one past its last place in the common list. Ends of 2, 2, 5
        // mean two sentences in the first cell, none in the second and three in the third.
        const size_t i = m_next++;
        const auto begin = i == 0 ? 0 : m_places.ends[i - 1];
        return std::span(m_places.ranges).subspan(size_t(begin), size_t(m_places.ends[i] - begin));
    }
    SentenceBlocks& blocks() { return m_blocks; }

private:
    static constexpr qsizetype kRunCharacters = 8192;
    void start()
    {
        // Settles the previous run's block first; its sentences now keep it alive by themselves.
        m_blocks.finish();
        m_texts.clear();
        m_rowEnds.clear();
        m_next = 0;
    }
    // Each cell splitRow will read, in its order.
    qsizetype add(const ZNScriptImportDataRow& row)
    {
        qsizetype characters = 0;
        if (!m_needed)
            return characters;
        for (qsizetype k : m_script) {
            // The same test as in splitRow, which calls next just for cells that pass it. If the
            // two differed, later cells would get their neighbours' places.
            if (k <= row.rowDataValues.size()) {
                m_texts.push_back(row.rowDataValues[k - 1]);
                characters += row.rowDataValues[k - 1].size();
            }
        }
        // Pushed even for a row that added no text, so that the entries stay one per added row.
        m_rowEnds.push_back(m_texts.size());
        return characters;
    }
    void find()
    {
        if (!m_needed)
            return;
        ZNSentenceSplitter::sentenceRangesIn(m_texts, m_places);
        // Room for the sentences of the rows that split, those with two or more in a cell.
        qsizetype characters = 0;
        // text is not reset between rows: it walks through the cells of the whole run while r
        // steps from row to row.
        for (size_t r = 0, text = 0; r < m_rowEnds.size(); ++r) {
            const qsizetype begin = text == 0 ? 0 : m_places.ends[text - 1];
            qsizetype most = 0;
            for (qsizetype from = begin; text < m_rowEnds[r]; ++text) {
                most = std::max(most, m_places.ends[text] - from);
                from = m_places.ends[text];
            }
            // A row with at most one sentence per cell is passed on as it is and cuts nothing. In
            // a row that splits, cells with a single sentence are cut too, so they count here:
            // sentences of 20 characters, one in one cell and three in another, need 4 * 21 = 84.
            if (most > 1) {
                for (qsizetype k = begin; k < m_places.ends[text - 1]; ++k)
                    characters += m_places.ranges[size_t(k)].length + 1;
            }
        }
        m_blocks.expect(characters);
    }

    const std::vector<qsizetype>& m_script;
    const bool m_needed;
    std::vector<QStringView> m_texts;
    std::vector<size_t> m_rowEnds; // one past each row's last text
    ZNSentenceSplitter::TextRanges m_places;
    size_t m_next = 0;
    SentenceBlocks m_blocks;
};

ZNScriptImportDataRows
ZNImportDataSentenceSplitter::sentenceSplittedImportDataRowsFrom(const ZNScriptImportDataRows& rows)
{
    const Layout columnsOfRows = layout();
    RunPlaces places(columnsOfRows.script, !splitter);
    ZNScriptImportDataRows result;
    result.reserve(rows.size());
    for (size_t r = 0; r < rows.size();) {
        const size_t runEnd = places.findFrom(rows, r);
        for (; r < runEnd; ++r) {
            const auto& row = rows[r];
            // findFrom gathered nothing for excluded rows, so they must not reach splitRow, which
            // would draw the next row's places.
            if (!row->shouldImport)
                continue;
            const size_t first = result.size();
            splitRow(row, columnsOfRows, places, result);
            // Numbers follow the place in the result: a row split in three followed by an unsplit
            // one gives 1, 2, 3, 4. An unsplit row is the caller's own object, so its number
            // changes there too.
            for (size_t i = first; i < result.size(); ++i)
                result[i]->rowIndex = i + 1;
        }
    }
    return result;
}

// Splits the row even if it is excluded from the import, and leaves rowIndex unnumbered.
ZNScriptImportDataRows ZNImportDataSentenceSplitter::sentenceSplittedRowsFrom(const ZNScriptImportDataRowPtr& row)
{
    const Layout columnsOfRow = layout();
    RunPlaces places(columnsOfRow.script, !splitter);
    places.findIn(*row);
    ZNScriptImportDataRows result;
    splitRow(row, columnsOfRow, places, result);
    return result;
}

// One cell's sentences: places in the cell by the linguistic rules, each cut when taken (once),
// or a given splitter's list.
class ZNImportDataSentenceSplitter::CellSentences {
public:
    CellSentences() = default;
    CellSentences(const QString& cell, const ZNSentenceSplitFunction& splitter,
                  std::span<const ZNSentenceSplitter::Range> places, SentenceBlocks& blocks)
    {
        if (splitter) {
            // A splitter that answers nothing counts as finding no sentences.
            m_given = splitter(cell).value_or(QStringList());
        } else {
            // A set m_cell marks the sentences as places still to be cut. The cell is pointed to
            // and not copied, so it must outlive this object.
            m_cell = &cell;
            m_ranges = places;
            m_blocks = &blocks;
        }
    }
    qsizetype size() const { return m_cell ? qsizetype(m_ranges.size()) : m_given.size(); }
    QString take(qsizetype i)
    {
        // Cells with fewer sentences than the row's fullest one run out here and leave the
        // remaining copies blank.
        if (i >= size())
            return {};
        // Moved out of the list, so a second take of the same sentence would not give its text
        // again.
        if (!m_cell)
            return std::move(m_given[i]);
        return m_blocks->cut(*m_cell, m_ranges[size_t(i)]);
    }

private:
    const QString* m_cell = nullptr;
    std::span<const ZNSentenceSplitter::Range> m_ranges;
    SentenceBlocks* m_blocks = nullptr;
    QStringList m_given;
};

// The cell with the most sentences sets the number of copies. Cells with 3 and 1 sentences make
// three rows, the second cell's text standing in the first of them; sentences are paired by
// position across the Script columns.
void ZNImportDataSentenceSplitter::splitRow(const ZNScriptImportDataRowPtr& row, const Layout& layout,
                                            RunPlaces& places, ZNScriptImportDataRows& into) const
{
    const QStringList& cells = row->rowDataValues;
    QVarLengthArray<CellSentences, 4> sentences;
    qsizetype n = 0;
    for (qsizetype k : layout.script) {
        if (k <= cells.size())
            sentences.emplace_back(cells[k - 1], splitter, places.next(), places.blocks());
        else
            sentences.emplace_back();
        n = std::max(n, sentences.back().size());
    }
    // The row itself goes on, so a single sentence keeps its cell exactly as it was, blanks around
    // it included.
    if (n <= 1) {
        into.push_back(row);
        return;
    }
    const size_t first = into.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Sized once and filled through one pointer: the list's checks per append cost more
        // than the cells here.
        QStringList copied(cells.size());
        QString* cell = copied.data();
        for (qsizetype j = 0; j < cells.size(); ++j, ++cell) {
            // A row may have more cells than there are columns; the extra ones are copied to each
            // new row.
            const int role = j < qsizetype(layout.cellRoles.size()) ? layout.cellRoles[size_t(j)] : kKeepCell;
            if (role >= 0)
                *cell = sentences[role].take(i);
            // Only the first sentence keeps the line the row names; the others become new lines.
            else if (role != kLineIDCell || i == 0)
                *cell = cells[j];
        }
        into.push_back(std::make_shared<ZNScriptImportDataRow>(*row, std::move(copied)));
    }
    // The span is taken after the last push_back, since a growing vector may move its elements.
    adjustTimecode(*row, std::span(into).subspan(first), layout);
}

void ZNImportDataSentenceSplitter::adjustTimecode(const ZNScriptImportDataRow& source,
                                                  const ZNScriptImportDataRows& copies) const
{
    adjustTimecode(source, copies, layout());
}

// Handles the missing pieces first: with just a start, the first copy keeps it; with just an end,
// the last copy keeps it. The span is divided when both can be read and the start lies before the
// end. The copies must already hold their sentences, because the lengths are read from them.
void ZNImportDataSentenceSplitter::adjustTimecode(const ZNScriptImportDataRow& source,
                                                  std::span<const ZNScriptImportDataRowPtr> copies,
                                                  const Layout& layout) const
{
    const auto& in = layout.in;
    const auto& out = layout.out;
    const size_t n = copies.size();
    auto clearInsAfterFirst = [&] {
        for (size_t i = 1; i < n; ++i)
            removeValuesFromRow(*copies[i], in);
    };
    auto clearOutsBeforeLast = [&] {
        for (size_t i = 0; i + 1 < n; ++i)
            removeValuesFromRow(*copies[i], out);
    };
    if (in.empty() && out.empty())
        return;
    if (out.empty()) {
        clearInsAfterFirst();
        return;
    }
    if (in.empty()) {
        clearOutsBeforeLast();
        return;
    }
    const QString startText = source.combinedRowDataValuesAtColumnIndex(in).trimmed();
    const QString endText = source.combinedRowDataValuesAtColumnIndex(out).trimmed();
    if (startText.isEmpty()) {
        clearOutsBeforeLast();
        return;
    }
    if (endText.isEmpty()) {
        clearInsAfterFirst();
        return;
    }
    const double start = convertTimeString(startText, in);
    const double end = convertTimeString(endText, out);
    // The invalid mark is an ordinary tiny number that would pass as a start near 0, so it has to
    // be tested by name. NaN needs its own test because start >= end is false for it.
    auto unreadable = [](double t) { return isInvalidTime(t) || std::isnan(t); };
    // No share can be worked out, so both times are blanked in each copy instead of repeating the
    // source's times on several lines.
    if (unreadable(start) || unreadable(end) || start >= end) {
        for (const auto& copy : copies) {
            removeValuesFromRow(*copy, in);
            removeValuesFromRow(*copy, out);
        }
        return;
    }
    // Languages without any text on the row tell nothing about the sentences' lengths.
    std::optional<QStringList> picked;
    double pickedSpread = 0;
    // Picks the language whose sentences are most even in length. Codes come in ascending order
    // and the comparison is strict, so the first code wins a tie.
    for (const QString& code : languageCodesOfRow()) {
        QStringList lines;
        for (const auto& copy : copies)
            lines << dialogueStringFrom(*copy, code);
        if (lines.join(QString()).isEmpty())
            continue;
        const double spread = varianceOfLengthOfSplittedLines(lines);
        if (!picked || spread < pickedSpread) {
            picked = lines;
            pickedSpread = spread;
        }
    }
    std::vector<double> durations;
    // Without a pick, as when no Script column has a language, the copies get equal shares.
    if (picked)
        durations = recommendedDurationsFromLines(*picked, end - start);
    else
        durations.assign(n, (end - start) / double(n));
    // t is the start of the current copy. A span from 10 s to 14 s with shares 1.3 and 2.7 gives
    // 10 to 11.3 and 11.3 to 14: each copy starts where the one before it ends.
    double t = start;
    for (size_t i = 0; i < n; ++i) {
        auto& copy = *copies[i];
        // Clears the cells under all the time columns, as the new times go into the first column
        // of each kind alone.
        removeValuesFromRow(copy, in);
        removeValuesFromRow(copy, out);
        // The outer times go back as the source's text and not through seconds, so the first start
        // and the last end keep their spelling. A row too short to have the column gets no time.
        if (in.front() <= copy.rowDataValues.size())
            copy.setValueAtColumn(in.front(), i == 0 ? startText : timeStringFromTime(t, in));
        if (out.front() <= copy.rowDataValues.size())
            copy.setValueAtColumn(out.front(), i + 1 == n ? endText : timeStringFromTime(t + durations[i], out));
        t += durations[i];
    }
}

} // namespace zn
