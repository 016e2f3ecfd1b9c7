/*
 * Tells what a column's kind and time format imply, gives each kind its translated title, and
 * builds columns of a given kind.
 */
#include "GenericImport/IntermediateData/ZNScriptImportDataColumn.h"

#include <QCoreApplication>

namespace zn {

// The kind is tested first because the format starts as Timecode even on a text column; a time
// column with no format set counts as full.
bool ZNScriptImportDataColumnType::isFullTimecodeFormat() const
{
    return isTimeColumnType(m_type) &&
           (m_timeFormatType == ZNTimeFormatType::Timecode || m_timeFormatType == ZNTimeFormatType::SRT ||
            m_timeFormatType == ZNTimeFormatType::MMSSFF);
}

bool ZNScriptImportDataColumnType::isHHMMSSTimeFormat() const
{
    return isTimeColumnType(m_type) && m_timeFormatType == ZNTimeFormatType::HHMMSS;
}

QString ZNScriptImportDataColumnType::titleOfType(std::uint64_t type)
{
    // Built and translated at the first call and kept, so a language switched later leaves these
    // titles as they were.
    static const QStringList titles = [] {
        // An entry's position is the stored number of its kind: entry 15 is Duration. Inserting a
        // title in the middle would shift those after it.
        const char* const names[] = {
            "Ignore",         "Character",  "Scene",    "Timecode In", "Timecode Out",
            "Script",         "Done",       "Comments", "Unknown",     "Incl.",
            "On Screen Note", "Cue Number", "Scene ID", "Line ID",     "Line Number",
            "Duration",       "Actor",      "Talent",   "Gender",      "Char. Description",
            "Char. Misc.",    "Words",      "Letters",  "Words Done",  "Words Remaining",
            "Words Progress",
        };
        QStringList list;
        for (const char* name : names)
            list << QCoreApplication::translate("ZNImportColumnType", name);
        return list;
    }();
    return type < std::uint64_t(titles.size()) ? titles[qsizetype(type)] : titles[0];
}

const QStringList& ZNScriptImportDataColumnType::possibleSceneTerms()
{
    static const QStringList terms = {QStringLiteral("scene"), QStringLiteral("reel")};
    return terms;
}

ZNScriptImportDataColumn ZNScriptImportDataColumn::ofType(ZNImportColumnType kind, std::optional<QString> languageCode)
{
    ZNScriptImportDataColumn column;
    column.type->setType(kind);
    column.type->setLanguageCode(std::move(languageCode));
    return column;
}

} // namespace zn
