/*
 * Keeps the directions of a longest-common-subsequence table at two bits a cell and gives the
 * counts back on request. A table is made through prepare, which turns away sizes it cannot serve.
 * Counts are not stored, so a single lookup walks back along the directions, while the text dump
 * works them out again row by row.
 */
#include "Common/StringDiff/OTLCSTable.h"

#include <limits>
#include <new>

namespace zn {

std::optional<OTLCSTable> OTLCSTable::prepare(std::size_t columnCount, std::size_t rowCount)
{
    // Dividing instead of multiplying keeps a product that would wrap round from slipping under
    // the maximum below.
    if (columnCount != 0 && rowCount > std::numeric_limits<std::size_t>::max() / columnCount)
        return std::nullopt;
    const std::size_t cells = columnCount * rowCount;
    if (cells > maximumCellCount)
        return std::nullopt;
    try {
        // Four cells share a byte and the extra byte takes the remainder: 9 cells need 9 / 4 + 1 =
        // 3 bytes.
        return OTLCSTable(columnCount, rowCount, std::vector<std::uint8_t>(cells / 4 + 1, 0));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<OTLCSTableCell> OTLCSTable::cellWithColumn(std::size_t column, std::size_t row) const
{
    if (column >= m_columnCount || row >= m_rowCount)
        return std::nullopt;
    OTLCSTableCell cell;
    const Origin own = origin(column, row);
    cell.fromPreviousRow = own == Origin::previousRow;
    cell.fromPreviousColumn = own == Origin::previousColumn;
    // Walk the trace-back path; every diagonal step on it added one to the count.
    std::size_t i = row;
    std::size_t j = column;
    // Row 0 and column 0 stand for an empty prefix, so the walk ends there and cells on those
    // edges have count 0.
    while (i > 0 && j > 0) {
        switch (origin(j, i)) {
        case Origin::previousColumn:
            --j;
            break;
        case Origin::previousRow:
            --i;
            break;
        case Origin::diagonal:
            ++cell.matchCount;
            --i;
            --j;
            break;
        }
    }
    return cell;
}

QString OTLCSTable::LCSTableString() const
{
    QString out = QStringLiteral("(%1, %2)\n").arg(m_columnCount).arg(m_rowCount);
    std::vector<quint64> previous(m_columnCount, 0);
    std::vector<quint64> current(m_columnCount, 0);
    for (std::size_t i = 0; i < m_rowCount; ++i) {
        // Going from left to right, current[j - 1] already belongs to this row and no longer to
        // the one the swap left behind.
        for (std::size_t j = 0; j < m_columnCount; ++j) {
            const Origin o = origin(j, i);
            quint64 count = 0;
            QChar mark = QLatin1Char('\\');
            if (i > 0 && j > 0) {
                if (o == Origin::previousRow) {
                    count = previous[j];
                    mark = QLatin1Char('^');
                } else if (o == Origin::previousColumn) {
                    count = current[j - 1];
                    mark = QLatin1Char('<');
                } else {
                    count = previous[j - 1] + 1;
                }
            }
            current[j] = count;
            out += mark;
            out += QStringLiteral("%1").arg(count, 4, 10, QLatin1Char('0'));
        }
        out += QLatin1Char('\n');
        std::swap(previous, current);
    }
    return out;
}

} // namespace zn
