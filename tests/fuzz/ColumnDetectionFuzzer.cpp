// The column detection of a script table, as the import sheet runs it on a table's rows: first
// line as header or as data, at the rates a project counts at and with no rate at all. Whatever
// the cells hold, it answers the include column first, a type for every column, a reader for
// every time column that is not read by frames, and every included row validated.

#include "FuzzSupport.h"
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// Rows at line ends, cells at tabs, commas and semicolons: the cells the sheet's readers make.
std::vector<QStringList> tableOf(const QString& text)
{
    std::vector<QStringList> rows;
    for (const QString& line : text.split(u'\n'))
        rows.push_back(line.split(QRegularExpression(QStringLiteral("[\t,;]"))));
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const std::vector<QStringList> table =
        tableOf(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const double rates[] = {
        24000.0 / 1001.0, 30000.0 / 1001.0, 50.0, 60000.0 / 1001.0, 60.0, std::numeric_limits<double>::max()};
    for (const bool header : {false, true}) {
        zn::ZNScriptColumnTypeDetector detector;
        detector.setLanguageCode(QStringLiteral("en"));
        std::uint64_t index = 0;
        for (size_t r = header ? 1 : 0; r < table.size(); ++r)
            detector.dataRows.push_back(std::make_shared<zn::ZNScriptImportDataRow>(table[r], ++index, true));
        if (header && !table.empty())
            detector.headerForHint = table.front();
        for (const double rate : rates) {
            detector.detectWithFramerate(rate);
            const zn::ZNScriptImportDataColumns& columns = detector.recommendedColumns();
            ZN_FUZZ_CHECK(!columns.empty() && columns.front().kind() == zn::ZNImportColumnType::Include);
            if (header && !table.empty())
                ZN_FUZZ_CHECK(columns.size() == size_t(table.front().size()) + 1);
            for (size_t k = 1; k < columns.size(); ++k) {
                if (!zn::isTimeColumnType(columns[k].kind()))
                    continue;
                const bool byFrames = columns[k].type->timeFormatType() == zn::ZNTimeFormatType::Timecode;
                ZN_FUZZ_CHECK(byFrames != columns[k].timeConverter.has_value());
            }
            for (const auto& row : detector.dataRows) {
                ZN_FUZZ_CHECK(row->colours.size() <= size_t(row->rowDataValues.size()));
                for (const QString& cell : row->rowDataValues) {
                    zn::ZNScriptImportDataRow::frameFromString(cell);
                    zn::ZNScriptImportDataRow::timeFromString(cell, float(rate));
                }
            }
        }
    }
    zn::fuzz::settle();
    return 0;
}
