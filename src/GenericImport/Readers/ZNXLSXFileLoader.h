#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"

#include <optional>

namespace zn {

// The worksheets of an .xlsx workbook as tables of cell texts, in workbook order: numbers and
// dates as their number format shows them (times of day as hh:mm:ss), booleans as
// "true"/"false", styled runs of text as script mark-up. Cells without a value take no part in a
// sheet's extent; merged areas keep their value in the top-left cell. Any thread.
class ZNXLSXFileLoader {
public:
    // Larger sheets are refused with an error rather than filled.
    static constexpr qint64 kMaxCells = 4'000'000;

    bool parse(const QString& path);
    const ZNFlatTables& sheets() const { return m_sheets; }
    const std::optional<ZNError>& lastError() const { return m_lastError; }

    // A number as its number format shows it.
    static QString renderNumber(double value, const QString& formatCode, bool date1904);
    static std::optional<double> daysOfIsoDate(const QString& text, bool date1904);

private:
    ZNFlatTables m_sheets;
    std::optional<ZNError> m_lastError;
};

} // namespace zn
