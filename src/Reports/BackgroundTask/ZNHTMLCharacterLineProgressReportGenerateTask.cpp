/*
 * Reports the lines not marked done: a section per character with these lines, their numbers and
 * three figures, then a totals table. The sums are gathered while the sections are written, which
 * is why the totals come last. Line counts must be refreshed before the figures are worked out,
 * and each character's figures are kept by name for the closing table.
 */
#include "Reports/BackgroundTask/ZNHTMLCharacterLineProgressReportGenerateTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

using namespace ZNHTMLReportHelper;

std::vector<ZNFilmedLine*>
ZNHTMLCharacterLineProgressReportGenerateTask::incompleteLinesOfChatacter(const ZNCharacter* character) const
{
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : linesOfCharacter(character)) {
        // The default spoken line alone decides. A done state that was never set counts as not
        // done, so the line stays in the list.
        const ZNSpokenLine* spoken = defaultSpokenLineOf(line);
        if (!spoken || !spoken->done().value_or(false))
            out.push_back(line);
    }
    return out;
}

// The name is encoded here, so the titles are HTML already when they reach characterStatsBox.
QStringList ZNHTMLCharacterLineProgressReportGenerateTask::lineStatTitlesForCharacter(const ZNCharacter* character)
{
    const QString name = encodedInnerTextString(character->name().value_or(QString()));
    return {QStringLiteral("Total incomplete line count for %1").arg(name),
            QStringLiteral("Total incomplete letter count for %1").arg(name),
            QStringLiteral("Total duration for %1").arg(name)};
}

QString ZNHTMLCharacterLineProgressReportGenerateTask::htmlReportContentForProject(ZNProject* project)
{
    // Precondition: the project has a time code option, as it is dereferenced at once.
    const ZNTimeCodeOption& timeCodes = *project->timeCodeOption();
    const QString characterName = QStringLiteral("character_name");
    std::map<QString, QStringList> stats;
    quint64 lineCount = 0, letterCount = 0;
    double duration = 0.0;
    QString out;
    for (const ZNCharacter* character : sortedCharacters()) {
        const std::vector<ZNFilmedLine*> lines = incompleteLinesOfChatacter(character);
        const QString name = character->name().value_or(QString());
        // A character with nothing left open still gets a section and an entry in stats.
        out += htmlStringForCharacter(character) + u'\n';
        appendHTMLStringWithTag(QStringLiteral("p"), {{QStringLiteral("class"), characterName}},
                                QStringLiteral("Incomplete Lines"), out);
        out += u'\n';
        out += htmlStringForLineTablesInArray(lines, characterColumnKeys(), characterColumnWidths()) + u'\n';
        appendHTMLStringWithTag(QStringLiteral("p"), {{QStringLiteral("class"), characterName}},
                                encodedInnerTextString(QStringLiteral("Incomplete line numbers for %1").arg(name)),
                                out);
        out += u'\n';
        out += characterLineNumberBox(lines) + u'\n';
        // The cached counts may be stale in the copy: recount before anything reads them.
        for (ZNFilmedLine* line : lines)
            line->refreshNumberOfWordsLetters();
        const QStringList values = lineStatValuesWithlines(lines, timeCodes);
        stats[name] = values;
        duration += durationOfLines(lines);
        lineCount += lines.size();
        // Adds the letters of the default spoken line only; a line without one counts as a line
        // but adds no letters.
        for (const ZNFilmedLine* line : lines)
            if (const ZNSpokenLine* spoken = defaultSpokenLineOf(line))
                letterCount += spoken->numberOfLetters();
        out += characterStatsBox(lineStatTitlesForCharacter(character), values) + QStringLiteral("\n<br/>");
    }
    out += QStringLiteral("<h1>Character Line Progress Report (Incomplete Lines)</h1>\n");
    out += htmlStringForTotalLineStatsWithStatData(stats, lineCount, letterCount, duration, timeCodes);
    return out;
}

} // namespace zn
