#pragma once

#include <QString>

#include <memory>

namespace zn {

class ZNBaseHTMLReportGenerateTask;

// The document's report commands: which task each starts, with which options.
enum class ZNFixedReport {
    Script,
    ExportScript, // the script report with a duration column
    CharacterScript,
    IndividualCharacterScripts, // one file per character into a chosen folder
    CharacterLineSummary,
    CharacterLineProgress,
    ADRCue,
};

std::shared_ptr<ZNBaseHTMLReportGenerateTask> znMakeFixedReportTask(ZNFixedReport report);
// The name the save panel offers ("%@ Script Report.html"); empty for the per-character reports,
// which ask for a folder.
QString znFixedReportDefaultFileName(ZNFixedReport report, const QString& projectNameForPrint);

} // namespace zn
