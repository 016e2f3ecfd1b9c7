#pragma once

#include "Reports/AdvancedGenericExport/ZNSheetXMLWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zn {

// Everything of a one-sheet workbook but its cells, as the workbook library writes it: made by
// the library for a sheet of the same columns, formats and size holding a cell at each corner
// and one of each format where it is first used, then read back. The sheet's cells and the shared
// strings, written apart, take the place of the library's.
class ZNWorkbookFrame {
public:
    // A cell format (bold 1, italic 2, underline 4 over the columns' wrapping and alignment) and
    // the cell where the sheet first uses it: formats are numbered in that order.
    struct FormatUse {
        std::uint32_t row = 0;
        std::uint16_t column = 0;
        int face = 0;
    };
    // A member written apart: compressed as the library compresses, with its check and size.
    struct Member {
        QByteArray deflated;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        // The zip's mark of a text, as the compression found it.
        bool text = false;
    };

    // The frame of a sheet whose columns have these widths and the format every column shares,
    // and whose cells span extents (none: no cell). The library's text on failure.
    static std::variant<ZNWorkbookFrame, QString> make(const std::vector<double>& columnWidths,
                                                       const std::optional<ZNSheetXMLWriter::Extents>& extents,
                                                       const std::vector<FormatUse>& formats);

    // The sheet's XML before its rows, and after them.
    std::string_view sheetHead() const;
    std::string_view sheetTail() const;
    // Writes the workbook at path with the sheet's cells and the shared strings given, or the
    // frame's own when there is no cell; the reason on failure.
    std::optional<QString> write(const QByteArray& path, const Member* sheet, const Member* sharedStrings) const;

    static constexpr const char* kSheetName = "xl/worksheets/sheet1.xml";
    static constexpr const char* kSharedStringsName = "xl/sharedStrings.xml";

private:
    struct Entry {
        std::string name;
        Member member;
    };
    std::vector<Entry> m_entries;
    std::string m_sheet;
    std::size_t m_headEnd = 0;
    std::size_t m_tailStart = 0;
};

} // namespace zn
