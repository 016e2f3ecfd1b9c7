/*
 * Builds a table's CSV text in a single growing buffer and notes, as each cell is added, where it
 * starts and what is known of it. Cells go in through appendCell, and endRow closes the row;
 * rowCount() counts closed rows, so during building it is the index of the open one. Reading a
 * cell slices its field out of the text by the recorded offsets and undoes the quoting.
 */
#include "GenericImport/Readers/ZNFlatTable.h"

#include "GenericImport/Readers/ZNCSVFieldEncoder.h"

#include <algorithm>

namespace zn {

namespace {

bool blank(QStringView text)
{
    for (const QChar ch : text)
        if (!ch.isSpace())
            return false;
    return true;
}

// True when the timecode widening leaves the cell as it is; short cells only (a timecode is
// short), longer ones are looked at when written.
bool fourFieldTimecode(QStringView text)
{
    if (text.isEmpty())
        return true;
    if (text.size() > 24)
        return false;
    int colons = 0;
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u':')
            ++colons;
        else if (unit == u'.' || unit == u',' || unit == u';')
            return false;
    }
    return colons == 3;
}

// A field of the CSV text (in quotes or not) as its cell's text.
QString cellTextOfField(QByteArrayView field, bool quoted)
{
    if (!quoted)
        return QString::fromUtf8(field);
    QString text = QString::fromUtf8(field.sliced(1, field.size() - 2));
    text.replace(QLatin1String("\"\""), QLatin1String("\""));
    return text;
}

} // namespace

ZNFlatTable::ZNFlatTable(const ZNTable& rows) : ZNFlatTable(rows, 0)
{
}

ZNFlatTable::ZNFlatTable(const ZNTable& rows, qsizetype columns)
{
    // A first pass measures the table so that the second can fill reserved storage; rows longer
    // than columns count at their own length.
    qsizetype cells = 0, units = 0, longest = 0;
    for (const QStringList& row : rows) {
        cells += std::max(row.size(), columns);
        for (const QString& text : row) {
            units += text.size();
            longest = std::max(longest, text.size());
        }
    }
    reserve(qsizetype(rows.size()), cells, textBytesFor(qsizetype(rows.size()), cells, units, longest));
    for (const QStringList& row : rows) {
        for (const QString& text : row)
            appendCell(text);
        // A count of zero or less adds nothing, so rows already long enough, and every row when
        // columns is 0, stay as they are.
        appendEmptyCells(columns - row.size());
        endRow();
    }
}

ZNFlatTable::ZNFlatTable(std::initializer_list<QStringList> rows)
{
    for (const QStringList& row : rows)
        appendRow(row);
}

// An estimate; room() still grows the buffer when it falls short. 10 rows with 20 cells in all, 80
// units, the longest cell 8, give 80 + 10 + 20 + 10 + 26 + 2 = 148 bytes.
qsizetype ZNFlatTable::textBytesFor(qsizetype rows, qsizetype cells, qsizetype units, qsizetype longestCell)
{
    // A byte a unit, as most are, an eighth more for letters past ASCII and quotes, the commas
    // and line ends, and the most the longest cell may take.
    return units + units / 8 + cells + rows + ZNCSVFieldEncoder::fieldRoom(longestCell) + 2;
}

void ZNFlatTable::reserve(qsizetype rows, qsizetype cells, qsizetype textBytes)
{
    m_rowStart.reserve(size_t(rows + 1));
    m_rowFirstCell.reserve(size_t(rows + 1));
    m_rowBlank.reserve(size_t(rows));
    m_cellStart.reserve(size_t(cells));
    m_cellFacts.reserve(size_t(cells));
    if (m_text.size() < textBytes)
        m_text.resize(textBytes);
}

char* ZNFlatTable::room(qsizetype bytes)
{
    // At least doubling keeps repeated growth cheap. The resize may move the buffer, so pointers
    // from an earlier call are no longer valid.
    if (m_text.size() - m_size < bytes)
        m_text.resize(std::max(m_size + bytes, 2 * m_text.size() + 4096));
    return m_text.data() + m_size;
}

void ZNFlatTable::appendCell(QStringView text)
{
    // The last entry of m_rowFirstCell is where the open row's cells begin, so when the two are
    // equal the row has no cell yet.
    const bool first = qsizetype(m_cellStart.size()) == m_rowFirstCell.back();
    char* out = room(ZNCSVFieldEncoder::fieldRoom(text.size()) + 1);
    if (!first) {
        *out++ = ',';
        ++m_size;
    }
    bool quoted = false;
    char* const end = ZNCSVFieldEncoder::encode(out, text, first, quoted);
    m_cellStart.push_back(m_size);
    m_size += end - out;
    const bool isBlank = blank(text);
    m_blankSoFar = m_blankSoFar && isBlank;
    const bool timecode = fourFieldTimecode(text);
    if (!timecode) {
        const size_t column = m_cellStart.size() - 1 - size_t(m_rowFirstCell.back());
        // Columns skipped over by the growth get -1, meaning no such row yet.
        if (m_lastOddTimecodeRow.size() <= column)
            m_lastOddTimecodeRow.resize(column + 1, -1);
        m_lastOddTimecodeRow[column] = rowCount();
    }
    m_cellFacts.push_back(quint8((quoted ? Quoted : 0) | (isBlank ? Blank : 0) | (timecode ? FourFieldTimecode : 0)));
}

void ZNFlatTable::appendEmptyCells(qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        appendCell(QStringView());
}

void ZNFlatTable::endRow()
{
    // Must come before m_rowFirstCell grows, as rowCount() would then already be the next row's
    // index.
    if (m_blankSoFar)
        m_lastBlankRow = rowCount();
    *room(1) = '\n';
    ++m_size;
    m_rowStart.push_back(m_size);
    m_rowFirstCell.push_back(qsizetype(m_cellStart.size()));
    m_rowBlank.push_back(m_blankSoFar);
    m_blankSoFar = true;
}

void ZNFlatTable::appendRow(const QStringList& row)
{
    for (const QString& text : row)
        appendCell(text);
    endRow();
}

qsizetype ZNFlatTable::lastRowWithoutFourFieldTimecode(qsizetype column) const
{
    return column >= 0 && column < qsizetype(m_lastOddTimecodeRow.size()) ? m_lastOddTimecodeRow[size_t(column)] : -1;
}

qsizetype ZNFlatTable::maxColumnCount() const
{
    qsizetype most = 0;
    for (qsizetype r = 0; r < rowCount(); ++r)
        most = std::max(most, columnCount(r));
    return most;
}

// For a first row "a,bc" the cells start at 0 and 2 and the next row at 5, after the LF: field 0
// is bytes 0 to 1 and field 1 bytes 2 to 4, ends excluded. Neither index is checked.
QByteArrayView ZNFlatTable::field(qsizetype row, qsizetype column) const
{
    const qsizetype index = m_rowFirstCell[row] + column;
    // Up to the comma before the next cell, or the row's LF.
    const qsizetype end = column + 1 < columnCount(row) ? m_cellStart[index + 1] - 1 : m_rowStart[row + 1] - 1;
    return text().sliced(m_cellStart[index], end - m_cellStart[index]);
}

QString ZNFlatTable::cell(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount(row))
        return QString();
    return cellTextOfField(field(row, column), facts(row, column) & Quoted);
}

QStringList ZNFlatTable::row(qsizetype row) const
{
    QStringList cells;
    cells.reserve(columnCount(row));
    for (qsizetype c = 0; c < columnCount(row); ++c)
        cells.append(cell(row, c));
    return cells;
}

ZNTable ZNFlatTable::rows() const
{
    ZNTable out;
    out.reserve(size_t(rowCount()));
    for (qsizetype r = 0; r < rowCount(); ++r)
        out.push_back(row(r));
    return out;
}

bool ZNFlatTable::operator==(const ZNFlatTable& other) const
{
    // Equal text is not enough: a row without cells and a row with one empty cell are both just an
    // LF, and the cell offsets tell them apart.
    return text() == other.text() && m_rowFirstCell == other.m_rowFirstCell && m_cellStart == other.m_cellStart;
}

} // namespace zn
