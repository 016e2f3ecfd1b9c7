#pragma once

#include "GenericImport/IntermediateData/ZNScriptImportDataColumn.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNFilmedLine;

enum class ZNCellColour : std::uint8_t { Text, Red };

// All a row holds besides its cells, apart so that a copy with other cells need not copy the
// cells first.
// The flags sit together: a split table makes tens of thousands of rows.
struct ZNScriptImportDataRowInfo {
    bool shouldImport = false;
    bool sceneRow = false;
    bool asFeetFrames = false;
    bool anchoredStartTime = false; // the import's bookkeeping, as below
    std::uint64_t rowIndex = 0;
    std::vector<ZNScriptImportDataColumnType> recommendedTypes;
    std::vector<ZNCellColour> colours;
    QStringList toolTips;
    std::uint64_t maxFrame = 0;
    // The import's bookkeeping.
    std::uint64_t expectedLineNumber = 0;
    std::uint64_t importedLineNumber = 0;
    double importedStartTime = 0;
    ZNFilmedLine* filmedLine = nullptr; // an object of the import's own context, while it runs
};

// One row of a table being imported: its cells, its include flag, the guesses of its cells,
// the marks validation leaves per cell, and what the import writes while it builds lines.
// Column indexes count the include column as 0; cell indexes do not.
class ZNScriptImportDataRow : public ZNScriptImportDataRowInfo {
public:
    ZNScriptImportDataRow() = default;
    explicit ZNScriptImportDataRow(QStringList cells, std::uint64_t index = 0, bool include = true)
        : rowDataValues(std::move(cells))
    {
        shouldImport = include;
        rowIndex = index;
    }
    // A copy() of the source with other cells.
    ZNScriptImportDataRow(const ZNScriptImportDataRow& source, QStringList cells);

    QStringList rowDataValues;

    std::uint64_t rowItemCountIncludingShouldImport() const { return std::uint64_t(rowDataValues.size()) + 1; }
    bool isSceneRow() const { return sceneRow; }

    // Cell k - 1; the empty string (logged) past the last cell. Column 0 reads "1" or "0".
    QString valueAtColumn(qsizetype columnIndex) const;
    // Column 0 sets the include flag; one past the last cell appends one.
    void setValueAtColumn(qsizetype columnIndex, const QString& value);
    ZNCellColour colourOfDataAtIndex(qsizetype cellIndex) const;
    std::optional<QString> toolTipOfDataAtIndex(qsizetype cellIndex) const;
    // The cells at those columns in the order given; column 0 and missing cells skipped.
    QStringList rowDataValuesAtColumnIndexes(const std::vector<qsizetype>& columnIndexes) const;
    QString combinedRowDataValuesAtColumnIndex(const std::vector<qsizetype>& columnIndexes,
                                               const QString& delimiter = QStringLiteral(" ")) const;
    // One joined string per included row; none without indexes or without included rows.
    static std::optional<QStringList>
    combinedRowDataValues(const std::vector<std::shared_ptr<ZNScriptImportDataRow>>& rows,
                          const std::vector<qsizetype>& columnIndexes);
    QString description() const;

    bool allEmptyValues() const;
    static bool canBeScene(const QString& text);
    bool sceneOnlyRow(const ZNScriptImportDataColumns& columns) const;
    bool emptyExceptScriptColumns(const ZNScriptImportDataColumns& columns) const;
    static bool isUsingFeetAndFramesTimeCodeWithRows(const std::vector<std::shared_ptr<ZNScriptImportDataRow>>& rows);

    // Folds the other row's script cells into this row's.
    void appendScriptColumns(const ZNScriptImportDataColumns& columns, const ZNScriptImportDataRow* other);
    // Guesses the kind of every cell from its text.
    void detectTypes();
    void updateMaxFrame();
    // Marks cells red with a tool tip: frames out of range, time in after time out, a line too
    // short for its words. No frame rate: pass the largest finite double. Times are read as the
    // import reads them (ZNImportTimeReading) at that rate, drop frame or not.
    void validateRowDataAndStoreValuesWithColumnTypes(const ZNScriptImportDataColumns& columns, double framerate,
                                                      bool dropFrame);

    // Copies cells, flags, guesses, marks and bookkeeping; not the scene-row flag nor the line.
    std::shared_ptr<ZNScriptImportDataRow> copy() const;

    static std::uint64_t frameFromString(const QString& text);
    // The time the import reads from a cell of a column read by frames (a timecode, or a clock
    // time naming its label) at that rate; NaN when it reads none.
    static double timeFromString(const QString& text, float fps, bool dropFrame = false);
};

using ZNScriptImportDataRowPtr = std::shared_ptr<ZNScriptImportDataRow>;
using ZNScriptImportDataRows = std::vector<ZNScriptImportDataRowPtr>;

// Reads a decimal prefix the way a lenient number parse does: leading blanks skipped, no number 0.
double leadingNumber(const QString& text);
long long leadingInteger(const QString& text);

} // namespace zn
