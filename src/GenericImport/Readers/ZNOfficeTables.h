#pragma once

#include "GenericImport/Readers/ZNFlatTable.h"
#include "Platform/ZNError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

// Helpers every office reader shares.
namespace ZNMSOfficeImportUtil {
qsizetype maxColumnInRows(const ZNTable& table);
// Short rows padded with ""; none when no row has a cell.
std::optional<ZNTable> paddedTableData(const ZNTable& table);
// Every table padded; tables without a cell left out.
ZNTables paddedMultipleTableData(const ZNTables& tables);
bool rowIsEmpty(const QStringList& row);
ZNTable removeEmptyRows(const ZNTable& table);
// Every table padded as flat tables; tables without a cell left out.
ZNFlatTables paddedFlatTables(const ZNTables& tables);
} // namespace ZNMSOfficeImportUtil

// Takes the next bytes of a text; false when they could not be kept (the writing stops).
using ZNCSVSink = std::function<bool(const char* data, qsizetype size)>;

// The CSV text of a table: "," between fields, LF after every row, quotes only where needed.
QByteArray csvTextOfTable(const ZNFlatTable& table);
// The same text handed to a sink; false when the sink refused it.
bool writeCSVText(const ZNFlatTable& table, const ZNCSVSink& sink);

// Cleans an office table before it becomes CSV.
class ZNRawDataRefiner {
public:
    virtual ~ZNRawDataRefiner() = default;
    virtual ZNTable refinedRowsFromRawRows(const ZNTable& table) const = 0;
    // writeCSVText of the refined rows.
    virtual bool writeRefinedCSV(const ZNFlatTable& table, const ZNCSVSink& sink) const;
    QByteArray refinedCSVText(const ZNFlatTable& table) const;
};

// Drops empty rows, turns the header words of subtitle-style tables into the column words the
// type detection knows, and widens the timecodes under a "Timecode" header to hh:mm:ss:ff.
class ZNSDIDataRefiner : public ZNRawDataRefiner {
public:
    ZNTable refinedRowsFromRawRows(const ZNTable& table) const override;
    // Refined as it is written, without a refined copy of the table: the rows it leaves as they
    // are copied from the table's text, the others written cell by cell.
    bool writeRefinedCSV(const ZNFlatTable& table, const ZNCSVSink& sink) const override;
    static ZNTable refineHeader(ZNTable table);
    static QString refinedHeaderStringFrom(const QString& cell);
    static ZNTable refinedDataWithEasyToImportTimecodeFromRefinedData(ZNTable table);
};

// Writes a table as a CSV file into a folder, named after the office file.
class ZNCSVWriter {
public:
    const ZNRawDataRefiner* dataRefiner = nullptr;
    const std::optional<ZNError>& lastError() const { return m_lastError; }
    // The path of the written file, or none: no rows (no error set) or the write failed.
    std::optional<QString> writeTempCSVFileFromRawRows(const ZNFlatTable& table, const QString& fileName,
                                                       const QString& folder);

private:
    std::optional<ZNError> m_lastError;
};

} // namespace zn
