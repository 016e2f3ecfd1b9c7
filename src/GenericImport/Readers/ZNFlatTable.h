#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace zn {

// A table as rows of cell texts, left to right.
using ZNTable = std::vector<QStringList>;
using ZNTables = std::vector<ZNTable>;

// A table of an office document with all its cells' text in one block: the table's CSV text
// ("," between fields, LF after every row, quotes only where needed), each cell found by where
// its field starts, each row by its first cell. The readers build it row by row; written out, it
// is mostly copied in long runs. Copies share the text.
class ZNFlatTable {
public:
    // What is known of a cell once it is read, so that writing it out need not look again.
    enum Fact : quint8 {
        Quoted = 1, // its field is in quotes, the quotes inside doubled
        Blank = 2, // empty or white space only
        FourFieldTimecode = 4, // empty, or three colons and no ".", "," or ";"
    };

    ZNFlatTable() = default;
    // A table of rows converts as it stands (no padding).
    ZNFlatTable(const ZNTable& rows); // NOLINT(google-explicit-constructor)
    ZNFlatTable(std::initializer_list<QStringList> rows);
    // Rows shorter than that many columns padded with empty cells.
    ZNFlatTable(const ZNTable& rows, qsizetype columns);

    // Room for that many rows, cells and bytes of text, so that building copies nothing.
    void reserve(qsizetype rows, qsizetype cells, qsizetype textBytes);
    // The text a table of mostly ASCII cells takes, that many UTF-16 units in all.
    static qsizetype textBytesFor(qsizetype rows, qsizetype cells, qsizetype units, qsizetype longestCell);
    void appendCell(QStringView text);
    void appendEmptyCells(qsizetype count);
    void endRow();
    void appendRow(const QStringList& row);

    qsizetype rowCount() const { return qsizetype(m_rowFirstCell.size()) - 1; }
    bool isEmpty() const { return rowCount() == 0; }
    qsizetype columnCount(qsizetype row) const { return m_rowFirstCell[row + 1] - m_rowFirstCell[row]; }
    qsizetype maxColumnCount() const;
    // "" past the row's end.
    QString cell(qsizetype row, qsizetype column) const;
    QStringList row(qsizetype row) const;
    ZNTable rows() const;

    // The whole CSV text, and a row's part of it with its LF.
    QByteArrayView text() const { return {m_text.constData(), m_size}; }
    qsizetype rowStart(qsizetype row) const { return m_rowStart[row]; }
    QByteArrayView rowText(qsizetype row) const
    {
        return text().sliced(m_rowStart[row], rowStart(row + 1) - rowStart(row));
    }
    // A cell's field, as it stands in the text (quoted or not), without the separator after it.
    QByteArrayView field(qsizetype row, qsizetype column) const;
    quint8 facts(qsizetype row, qsizetype column) const { return m_cellFacts[m_rowFirstCell[row] + column]; }
    // Every cell Blank (a row without cells too).
    bool rowIsBlank(qsizetype row) const { return m_rowBlank[row]; }
    // The last blank row, and the last row whose cell in a column is no FourFieldTimecode (rows
    // too short to have it not counted); -1 when there is none: the rows after both are left
    // as they are by a writer that widens timecodes in that column.
    qsizetype lastBlankRow() const { return m_lastBlankRow; }
    qsizetype lastRowWithoutFourFieldTimecode(qsizetype column) const;

    bool operator==(const ZNFlatTable& other) const;

private:
    char* room(qsizetype bytes);

    QByteArray m_text; // grown ahead: only its first m_size bytes are the text
    qsizetype m_size = 0;
    std::vector<qsizetype> m_cellStart;
    std::vector<quint8> m_cellFacts;
    std::vector<qsizetype> m_rowStart{0}; // one more than the rows: where the next would start
    std::vector<qsizetype> m_rowFirstCell{0};
    std::vector<quint8> m_rowBlank;
    std::vector<qsizetype> m_lastOddTimecodeRow; // per column
    qsizetype m_lastBlankRow = -1;
    bool m_blankSoFar = true; // of the row being built
};

using ZNFlatTables = std::vector<ZNFlatTable>;

} // namespace zn
