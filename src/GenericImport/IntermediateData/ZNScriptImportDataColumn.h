#pragma once

#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

// What a column of a script table holds. The numbers are stored and shared with the reports'
// column model: keep them.
enum class ZNImportColumnType : std::uint64_t {
    Ignore = 0,
    Character = 1,
    Scene = 2,
    TimecodeIn = 3,
    TimecodeOut = 4,
    Script = 5,
    Done = 6,
    Comments = 7,
    Unknown = 8,
    Include = 9,
    OnScreenNote = 10,
    CueNumber = 11,
    SceneID = 12,
    LineID = 13,
    LineNumber = 14,
    Duration = 15,
    Actor = 16,
    Talent = 17,
    Gender = 18,
    CharDescription = 19,
    CharMisc = 20,
    Words = 21,
    Letters = 22,
    WordsDone = 23,
    WordsRemaining = 24,
    WordsProgress = 25,
};

inline bool isTimeColumnType(ZNImportColumnType type)
{
    return type == ZNImportColumnType::TimecodeIn || type == ZNImportColumnType::TimecodeOut ||
           type == ZNImportColumnType::Duration;
}
inline bool isLanguageColumnType(ZNImportColumnType type)
{
    return type == ZNImportColumnType::Script || type == ZNImportColumnType::Done ||
           type == ZNImportColumnType::OnScreenNote;
}

// A column's kind with the time format of a time column and the language of a text column.
// Equal when the kinds are.
class ZNScriptImportDataColumnType {
public:
    ZNScriptImportDataColumnType() = default;
    explicit ZNScriptImportDataColumnType(ZNImportColumnType type) : m_type(type) { }

    ZNImportColumnType type() const { return m_type; }
    void setType(ZNImportColumnType type) { m_type = type; }
    ZNTimeFormatType timeFormatType() const { return m_timeFormatType; }
    void setTimeFormatType(ZNTimeFormatType format) { m_timeFormatType = format; }
    const std::optional<QString>& languageCode() const { return m_languageCode; }
    void setLanguageCode(std::optional<QString> code) { m_languageCode = std::move(code); }

    QString name() const { return titleOfType(std::uint64_t(m_type)); }
    // A time column whose format has a part below the second (timecode, SRT, mm:ss:ff).
    bool isFullTimecodeFormat() const;
    bool isHHMMSSTimeFormat() const;
    QString description() const { return QStringLiteral("ColumnType: ") + name(); }

    // "Ignore" for numbers past the last kind.
    static QString titleOfType(std::uint64_t type);
    static const QStringList& possibleSceneTerms();

    friend bool operator==(const ZNScriptImportDataColumnType& a, const ZNScriptImportDataColumnType& b)
    {
        return a.m_type == b.m_type;
    }

private:
    ZNImportColumnType m_type = ZNImportColumnType::Ignore;
    ZNTimeFormatType m_timeFormatType = ZNTimeFormatType::Timecode;
    std::optional<QString> m_languageCode;
};

// One column of the table being imported. Its type is shared: the sheet that shows it and the
// import that gives a language to a Script column without one see the same object.
struct ZNScriptImportDataColumn {
    std::optional<QString> name;
    std::shared_ptr<ZNScriptImportDataColumnType> type = std::make_shared<ZNScriptImportDataColumnType>();
    // Set on time columns whose format is not the timecode one.
    std::optional<ZNTimeStringConverter> timeConverter;

    static ZNScriptImportDataColumn ofType(ZNImportColumnType kind, std::optional<QString> languageCode = {});
    ZNImportColumnType kind() const { return type ? type->type() : ZNImportColumnType::Ignore; }
    QString description() const { return type ? type->name() : QString(); }
};

// Column 0 is the include column; column k (from 1) describes cell k - 1 of every row.
using ZNScriptImportDataColumns = std::vector<ZNScriptImportDataColumn>;

} // namespace zn
