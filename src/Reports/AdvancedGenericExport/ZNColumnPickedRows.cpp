/*
 * Turns filmed lines into rows of texts, one cell for each chosen column. The constructor sorts
 * the columns' languages into distinct slots; row() fills those slots for the line at hand, then
 * picks each cell by its column's type, leaving timecodes to timeCode(). The scene's text carries
 * over from row to row, while the line's times are found afresh for each. The columns, project and
 * word counts are held by reference and must outlive the object.
 */
#include "Reports/AdvancedGenericExport/ZNColumnPickedRows.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"

#include <algorithm>

namespace zn {

ZNColumnPickedRows::ZNColumnPickedRows(const std::vector<ZNFilmedLineColumnType>& columns, ObjectContext& context,
                                       const ZNProject& project, bool keepMarkup,
                                       const std::unordered_map<qint64, quint64>& wordCounts)
    : m_columns(columns), m_project(project), m_option(project.timeCodeOption()), m_keepMarkup(keepMarkup),
      m_wordCounts(wordCounts)
{
    for (const ZNFilmedLineColumnType& column : columns) {
        const ZNLanguage* language =
            column.languageCode ? ZNLanguage::exitingLanguageWithCode(*column.languageCode, &context) : nullptr;
        // Columns with codes A, B, A give two languages and the slots 0, 1, 0. A column without a
        // code has the null language, which takes a slot like the others.
        auto found = std::find(m_languages.begin(), m_languages.end(), language);
        if (found == m_languages.end())
            found = m_languages.insert(m_languages.end(), language);
        m_languageSlot.push_back(std::size_t(found - m_languages.begin()));
        m_countsLetters = m_countsLetters || column.type == ZNFilmedLineColumnType::kLettersColumn;
    }
    m_spoken.resize(m_languages.size());
}

ZNColumnPickedRows::~ZNColumnPickedRows() = default;

QStringList ZNColumnPickedRows::row(ZNFilmedLine& line)
{
    if (m_countsLetters)
        line.refreshNumberOfWordsLetters();
    const ZNFilmedLineParts parts{line, line.character(), line.scene()};
    for (std::size_t l = 0; l < m_languages.size(); ++l)
        m_spoken[l] = line.spokenLineInLanguage(m_languages[l]);
    // Without this reset, timecode cells would repeat the previous line's times.
    m_currentFound = false;
    QStringList row;
    row.reserve(qsizetype(m_columns.size()));
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const ZNFilmedLineColumnType& column = m_columns[c];
        const ZNSpokenLine* spoken = column.isLocalisable() ? m_spoken[m_languageSlot[c]] : nullptr;
        switch (column.type) {
        case 2:
            // Scenes are compared by address, so a scene's text must not change while its lines
            // are being written. A line without a scene gets an empty cell.
            if (parts.scene != m_scene) {
                m_scene = parts.scene;
                m_sceneText = m_scene ? m_scene->exportScriptText(m_keepMarkup) : QString();
            }
            row.append(m_sceneText);
            break;
        case 3:
        case 4:
        case 15:
            row.append(timeCode(column, parts));
            break;
        case 5:
            row.append(spoken ? spoken->exportScriptText(m_keepMarkup) : QString());
            break;
        case ZNFilmedLineColumnType::kWordsColumn: {
            // No spoken line, or one without a count, gives "0" rather than an empty cell.
            const auto words = spoken ? m_wordCounts.find(spoken->objectId().number) : m_wordCounts.end();
            row.append(QString::number(words != m_wordCounts.end() ? words->second : 0));
            break;
        }
        default:
            row.append(column.valueForFilmedLine(parts, spoken));
            break;
        }
    }
    return row;
}

QString ZNColumnPickedRows::timeCode(const ZNFilmedLineColumnType& column, const ZNFilmedLineParts& parts)
{
    // A flag apart from the pointer, as null is also an answer: a line without a default spoken
    // line is searched only once.
    if (!m_currentFound) {
        m_currentFound = true;
        m_current = parts.line.currentlyDefaultSpokenLine();
        if (m_current) {
            m_start = m_current->startTime();
            m_duration = m_current->durationTime();
        }
    }
    if (!m_current)
        return QString();
    // Formatted from the line's times with the project's option, as the line formats its own;
    // one of no project answers the texts it holds.
    if (m_current->project() != &m_project)
        return column.valueForFilmedLine(parts, nullptr);
    // With a start of 10 and a duration of 2.5, type 3 gives 10, type 4 gives 12.5 and type 15
    // gives 2.5.
    const double time = column.type == 3 ? m_start : column.type == 4 ? m_start + m_duration : m_duration;
    return m_option->timeCodeStringFromTimeInterval(time);
}

} // namespace zn
