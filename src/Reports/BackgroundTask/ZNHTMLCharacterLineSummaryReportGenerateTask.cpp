/*
 * Builds a summary of each character's lines without looking at their done state: the name, a box
 * of line numbers and three figures, followed by one totals table. The loop writes the sections
 * and at the same time adds up lines, letters and duration, so the totals can only be written
 * after it. The figures are also kept under the character's name for that table.
 */
#include "Reports/BackgroundTask/ZNHTMLCharacterLineSummaryReportGenerateTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"

namespace zn {

using namespace ZNHTMLReportHelper;

QStringList ZNHTMLCharacterLineSummaryReportGenerateTask::lineStatTitlesForCharacter(const ZNCharacter* character)
{
    const QString name = encodedInnerTextString(character->name().value_or(QString()));
    return {QStringLiteral("Total line count for %1").arg(name), QStringLiteral("Total letter count for %1").arg(name),
            QStringLiteral("Total duration for %1").arg(name)};
}

QString ZNHTMLCharacterLineSummaryReportGenerateTask::htmlReportContentForProject(ZNProject* project)
{
    // Precondition: the project has a time code option, as it is dereferenced at once.
    const ZNTimeCodeOption& timeCodes = *project->timeCodeOption();
    std::map<QString, QStringList> stats;
    quint64 lineCount = 0, letterCount = 0;
    double duration = 0.0;
    QString out;
    for (const ZNCharacter* character : sortedCharacters()) {
        const std::vector<ZNFilmedLine*> lines = linesOfCharacter(character);
        out += htmlStringForCharacter(character) + u'\n';
        out += characterLineNumberBox(lines) + u'\n';
        const QStringList values = lineStatValuesWithlines(lines, timeCodes);
        stats[character->name().value_or(QString())] = values;
        lineCount += lines.size();
        // Uses the line's own letter count, not that of its default spoken line.
        for (const ZNFilmedLine* line : lines)
            letterCount += line->numberOfLetters();
        duration += durationOfLines(lines);
        out += characterStatsBox(lineStatTitlesForCharacter(character), values) + QStringLiteral("\n<br/>");
    }
    out += QStringLiteral("<h1>Character Line Summary Report</h1>\n");
    out += htmlStringForTotalLineStatsWithStatData(stats, lineCount, letterCount, duration, timeCodes);
    return out;
}

} // namespace zn
