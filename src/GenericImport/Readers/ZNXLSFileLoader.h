#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"
#include "Platform/ZNError.h"

#include <QString>

#include <optional>

namespace zn {

// The worksheets of an Excel 97–2003 workbook (.xls: BIFF8 records in a compound file) as
// tables of cell texts, in workbook order: numbers with a time format as hh:mm:ss, other numbers
// in their shortest decimal form, booleans as "true"/"false". Absent cells and the hidden cells
// of merged areas read as "", so every value stays in its column. Any thread.
class ZNXLSFileLoader {
public:
    // Larger sheets are refused with an error rather than filled.
    static constexpr qint64 kMaxCells = 4'000'000;
    // A workbook stream larger than this is refused before it is read.
    static constexpr qint64 kMaxStreamBytes = qint64(512) << 20;

    bool parse(const QString& path);
    const ZNFlatTables& sheets() const { return m_sheets; }
    const std::optional<ZNError>& lastError() const { return m_lastError; }

    // A number cell's text: a time of day when its format shows a time, else the shortest
    // decimal form.
    static QString stringFromNumber(double value, bool timeFormat);

private:
    ZNFlatTables m_sheets;
    std::optional<ZNError> m_lastError;
};

} // namespace zn
