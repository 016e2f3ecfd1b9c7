#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zn {

class ObjectContext;
class ZNTimeCodeOption;

// One cell of the scene-by-character matrix: the counts of some filmed lines, with their unit
// lines of 50 letters counted per group of consecutive lines of one character in one scene.
struct ZNSceneCharacterMatrixData {
    quint64 numberOfFilmedLines = 0;
    quint64 numberOfLetters = 0;
    quint64 numberOfDoneLetters = 0;
    quint64 numberOfWords = 0;
    quint64 numberOfDoneWords = 0;
    double totalDuration = 0.0;
    qint64 lineUnitsPerScriptLine = 0;
    qint64 doneLineUnitsPerScriptLine = 0;

    void add(const ZNSceneCharacterMatrixData& other);
    // perScriptLine: the user default zn_unit_line_per_script_line.
    float lineUnits(bool perScriptLine) const;
    float doneLineUnits(bool perScriptLine) const;
    // The text of data type 0 to 8; any other renders as 0.
    QString dataStringWithType(int type, bool perScriptLine, const ZNTimeCodeOption* timecode) const;
};

using ZNSceneCharacterMatrixCell = std::variant<QString, ZNSceneCharacterMatrixData>;

// The matrix: the title row, then the three attribute rows, one row per scene and the total
// row; one column per character (and one for lines without a character when there are such).
struct ZNSceneCharacterMatrix {
    static constexpr int kDataTypeCount = 9;
    static constexpr int kDefaultDataType = 6;

    std::vector<ZNSceneCharacterMatrixCell> headerRow;
    std::vector<std::vector<ZNSceneCharacterMatrixCell>> dataRows;
    std::shared_ptr<ZNTimeCodeOption> timecode;

    // One pass over the project's lines in the context; nothing when cancelled is set. The
    // characters by their order in the character list.
    static std::optional<ZNSceneCharacterMatrix> collect(ObjectContext& context, const std::atomic_bool& cancelled);

    // The rows as texts of the data type, transposed when characters go in rows.
    std::vector<QStringList> rawExportData(int type, bool transpose, bool perScriptLine) const;

    static std::vector<QStringList> transposedArray(const std::vector<QStringList>& rows);
    // RFC 4180-like: fields with a comma, a quote or a line break quoted; a line feed after each row.
    static QByteArray csvData(const std::vector<QStringList>& rows);
    static QStringList dataTypeTitles();
    static QString storedNameForDataType(int type);
    // The data type a stored name was stored for; any other name gives "Number of Words".
    static int dataTypeForStoredName(const QString& name);
};

} // namespace zn
