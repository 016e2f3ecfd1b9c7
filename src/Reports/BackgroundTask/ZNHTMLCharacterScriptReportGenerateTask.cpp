/*
 * Builds script tables for one character or for all of them; both ways share one lambda, so a
 * section looks the same in either kind of report.
 */
#include "Reports/BackgroundTask/ZNHTMLCharacterScriptReportGenerateTask.h"

#include "Models/ZNCharacter.h"

namespace zn {

QString ZNHTMLCharacterScriptReportGenerateTask::htmlReportContentForProject(ZNProject*)
{
    QString out;
    const auto appendCharacter = [&](const ZNCharacter* character) {
        out += htmlStringForCharacter(character) + u'\n';
        out +=
            htmlStringForLineTablesInArray(linesOfCharacter(character), characterColumnKeys(), characterColumnWidths());
        out += u'\n';
    };
    if (individualCharacterReports()) {
        // An index past the last character gives empty content instead of reading beyond the list.
        if (currentCharacterIndexForIndividualReports() < sortedCharacters().size())
            appendCharacter(sortedCharacters()[currentCharacterIndexForIndividualReports()]);
    } else {
        for (const ZNCharacter* character : sortedCharacters())
            appendCharacter(character);
    }
    return out;
}

} // namespace zn
