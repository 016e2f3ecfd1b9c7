#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zn {

// The worksheet rows and the shared strings of a one-sheet workbook, as the workbook library
// wrote them: each text once in the shared strings, in the order first written, every cell a
// reference to it. Rows come in order and their XML is handed on in pieces as it is made.
class ZNSheetXMLWriter {
public:
    using Piece = std::shared_ptr<const std::string>;
    struct Extents {
        std::uint32_t firstRow = 0, lastRow = 0;
        std::uint16_t firstColumn = 0, lastColumn = 0;
        bool operator==(const Extents&) const = default;
    };

    explicit ZNSheetXMLWriter(std::function<void(Piece)> takePiece);

    // A cell of a row not before the last one given, in a column after the last one given in
    // its row. text is the cell's text in UTF-8, not empty; style 0 is the default format.
    void addText(std::uint32_t row, std::uint16_t column, std::string_view text, int style);
    // A cell holding styled runs, given as the XML of its runs (which is also what makes two
    // such cells share their string).
    void addRuns(std::uint32_t row, std::uint16_t column, std::string_view runsXML, int style);
    // Hands on the last rows.
    void flush();

    bool hasCells() const { return m_hasCells; }
    const Extents& extents() const { return m_extents; }
    // The shared strings part, whole: its head (which holds the counts), the strings, its end.
    std::string sharedStringsHead() const;
    const std::string& sharedStrings() const { return m_strings; }
    static constexpr std::string_view kSharedStringsEnd = "</sst>";

    // The XML of a styled run of text, the run's face as bold, italic and underline flags (1, 2, 4).
    static void appendRun(std::string& runsXML, std::string_view text, int face);

private:
    struct Row {
        std::uint32_t number = 0;
        std::uint16_t firstColumn = 0, lastColumn = 0;
        std::string cells;
    };
    void addCell(std::uint32_t row, std::uint16_t column, std::string_view key, bool runs, int style);
    std::uint32_t stringIndex(std::string_view key, bool runs);
    void writeBlock();
    const std::string& columnName(std::uint16_t column);

    std::function<void(Piece)> m_takePiece;
    // The rows of the current block of 16, whose column span each of them states.
    std::vector<Row> m_block;
    std::size_t m_rowsInBlock = 0;
    std::string m_piece;
    bool m_hasCells = false;
    Extents m_extents;
    std::vector<std::string> m_columnNames;

    // Each text's index by its bytes; the keys' bytes live in blocks that never move.
    std::unordered_map<std::string_view, std::uint32_t> m_indices;
    std::vector<std::unique_ptr<char[]>> m_keyBlocks;
    std::size_t m_keyBlockRoom = 0;
    char* m_keyBlockNext = nullptr;
    std::string m_strings;
    std::uint64_t m_stringCount = 0;
};

} // namespace zn
