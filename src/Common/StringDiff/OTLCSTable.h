#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zn {

// One cell as the diff sees it. A cell with neither flag is a match (taken diagonally).
struct OTLCSTableCell {
    quint64 matchCount = 0;
    bool fromPreviousRow = false; // trace-back reports the row's left element as removed
    bool fromPreviousColumn = false; // trace-back reports the column's right element as added

    QString description() const { return QString::number(matchCount); }
    friend bool operator==(const OTLCSTableCell&, const OTLCSTableCell&) = default;
};

// The longest-common-subsequence table of one diff call: (left count + 1) rows of
// (right count + 1) cells. A caption-sync run compares thousands of lines with thousands of
// captions, so a cell keeps only where its value came from (two bits); the counts are implied by
// those directions and rebuilt when a cell or the whole table is inspected.
class OTLCSTable {
public:
    enum class Origin : std::uint8_t { diagonal = 0, previousRow = 1, previousColumn = 2 };

    // 1 GiB of directions, some 65,000 elements a side: a larger diff (a hostile caption file,
    // say) is refused rather than left to exhaust memory.
    static constexpr std::size_t maximumCellCount = std::size_t(1) << 32;

    // Every cell starts as a diagonal cell of count 0. Nothing when the table would be larger
    // than the maximum or cannot be allocated.
    static std::optional<OTLCSTable> prepare(std::size_t columnCount, std::size_t rowCount);

    std::size_t columnCount() const { return m_columnCount; }
    std::size_t rowCount() const { return m_rowCount; }

    // Nothing when the column or the row lies outside the table. Takes time in proportion to
    // row + column (the count is recovered along the cell's trace-back path).
    std::optional<OTLCSTableCell> cellWithColumn(std::size_t column, std::size_t row) const;

    // "(columns, rows)" then one line per row, each cell "^0003" (from the previous row),
    // "<0003" (from the previous column) or "\0003" (a match).
    QString LCSTableString() const;

    Origin origin(std::size_t column, std::size_t row) const
    {
        const std::size_t index = row * m_columnCount + column;
        return static_cast<Origin>((m_bits[index >> 2] >> ((index & 3) * 2)) & 3);
    }
    // Cells are written once, in fill order, over the prepared diagonal value.
    void setOrigin(std::size_t column, std::size_t row, Origin origin)
    {
        const std::size_t index = row * m_columnCount + column;
        m_bits[index >> 2] |= static_cast<std::uint8_t>(static_cast<unsigned>(origin) << ((index & 3) * 2));
    }

private:
    OTLCSTable(std::size_t columnCount, std::size_t rowCount, std::vector<std::uint8_t> bits)
        : m_columnCount(columnCount), m_rowCount(rowCount), m_bits(std::move(bits))
    {
    }

    std::size_t m_columnCount = 0;
    std::size_t m_rowCount = 0;
    std::vector<std::uint8_t> m_bits; // four cells per byte, row by row
};

} // namespace zn
