/*
 * Maps each report command to a newly made task and to the file name offered for it. The two
 * switches are parallel, so a new command needs a case in both. The tasks come back with only
 * their report options set; the caller still supplies the destination and document before starting
 * them.
 */
#include "Reports/BackgroundTask/ZNReportFixedReports.h"

#include "Reports/BackgroundTask/ZNHTMLADRCueReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterLineProgressReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterLineSummaryReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterScriptReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLScriptReportGenerateTask.h"

namespace zn {

std::shared_ptr<ZNBaseHTMLReportGenerateTask> znMakeFixedReportTask(ZNFixedReport report)
{
    switch (report) {
    case ZNFixedReport::Script:
        return std::make_shared<ZNHTMLScriptReportGenerateTask>();
    case ZNFixedReport::ExportScript: {
        auto task = std::make_shared<ZNHTMLScriptReportGenerateTask>();
        // The same class as the plain script report; this flag alone adds the duration column and
        // changes the title.
        task->setShowDuration(true);
        return task;
    }
    case ZNFixedReport::CharacterScript:
        return std::make_shared<ZNHTMLCharacterScriptReportGenerateTask>();
    case ZNFixedReport::IndividualCharacterScripts: {
        auto task = std::make_shared<ZNHTMLCharacterScriptReportGenerateTask>();
        task->setReportFileNamePrefix(QStringLiteral("Character_Script_Report"));
        // Turns on one file per character, so the task's file URL then names a folder and the
        // prefix above serves the file names.
        task->setIndividualCharacterReports(true);
        return task;
    }
    case ZNFixedReport::CharacterLineSummary:
        return std::make_shared<ZNHTMLCharacterLineSummaryReportGenerateTask>();
    case ZNFixedReport::CharacterLineProgress:
        return std::make_shared<ZNHTMLCharacterLineProgressReportGenerateTask>();
    case ZNFixedReport::ADRCue:
        return std::make_shared<ZNHTMLADRCueReportGenerateTask>();
    }
    // Reached only by a value outside the enumerators, so callers converting from an integer must
    // expect null.
    return nullptr;
}

QString znFixedReportDefaultFileName(ZNFixedReport report, const QString& projectNameForPrint)
{
    const char* suffix = nullptr;
    switch (report) {
    case ZNFixedReport::Script:
        suffix = "Script Report";
        break;
    case ZNFixedReport::ExportScript:
        suffix = "Export Script Report";
        break;
    case ZNFixedReport::CharacterScript:
        suffix = "Character Script Report";
        break;
    case ZNFixedReport::IndividualCharacterScripts:
        // Leaves before the format below, since an empty name is the signal that a folder is
        // wanted.
        return QString();
    case ZNFixedReport::CharacterLineSummary:
        suffix = "Character Line Summary Report";
        break;
    case ZNFixedReport::CharacterLineProgress:
        suffix = "Character Line Progress Report";
        break;
    case ZNFixedReport::ADRCue:
        suffix = "ADR Cue Report";
        break;
    }
    // A project called "Pilot" gives "Pilot ADR Cue Report.html". The two values are put in by one
    // arg call, so a "%2" in the project name stays as typed.
    return QStringLiteral("%1 %2.html").arg(projectNameForPrint, QString::fromLatin1(suffix));
}

} // namespace zn
