/*
 * Holds the steps shared by the writers of the configurable report: taking the project's name at
 * the start, filling the header's placeholders, fetching the rows and saving the finished text. A
 * writer fetches rows through the data extractor, which must be set beforehand or there are none,
 * makes its text and hands it to writeReport.
 */
#include "Reports/BackgroundTask/ZNBaseAdvancedReportGenerateTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"

namespace zn {

void ZNBaseAdvancedReportGenerateTask::start()
{
    // Taken before the base class starts the task, so the name is there when the writing begins.
    m_projectNameForPrint = znProjectNameForPrintOf(znDocument());
    ZNBaseReadOnlyTask::start();
}

QString ZNBaseAdvancedReportGenerateTask::stringByFillingPlaceHoldersForProjectExtraInformation() const
{
    QString text = m_settings.headerExtraInformationString.value_or(QString());
    if (text.isEmpty())
        return QString();
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    // The value is a function, called only if the text holds the placeholder, so unused counts
    // cost no query.
    const auto fill = [&text](const char* placeholder, const auto& value) {
        const QString key = QString::fromLatin1(placeholder);
        if (text.contains(key))
            text.replace(key, value());
    };
    fill("<#_of_scenes>", [&] { return QString::number(context ? context->count<ZNScene>() : 0); });
    fill("<#_of_characters>", [&] { return QString::number(context ? context->count<ZNCharacter>() : 0); });
    // Three decimals are always written, so a rate of 25 reads "25.000".
    fill("<fps>", [&] {
        return project ? QString::asprintf("%.3f", double(project->timeCodeOption()->frameRate())) : QString();
    });
    fill("<project_dur>", [&] { return project ? project->projectDurationTimeCode() : QString(); });
    return text;
}

std::vector<QStringList> ZNBaseAdvancedReportGenerateTask::fetchRows()
{
    updateMessage(QStringLiteral("Fetching..."));
    return m_dataExtractor ? m_dataExtractor->extractedScriptDataInArrayWithContext(childManagedObjectContext())
                           : std::vector<QStringList>();
}

bool ZNBaseAdvancedReportGenerateTask::writeReport(const QString& text)
{
    updateMessage(QStringLiteral("Saving report..."));
    // The last point at which cancelling has an effect; the write below runs to its end.
    if (cancelled())
        return false; // the file stays as it was
    ZNError error;
    // The error is passed on to the task, and progress reaches 1.0 only after a successful write.
    if (!znWriteReportFile(m_fileURL, text.toUtf8(), &error)) {
        setLastError(error);
        return false;
    }
    updateProgress(1.0);
    return true;
}

} // namespace zn
