/*
 * Writes the script report's body scene by scene: a heading, the scene's table of filmed lines,
 * then a hand-over of the text made so far. One flag, m_showDuration, selects the title, the
 * heading form and the column set together, so it has to be set before the report runs.
 */
#include "Reports/BackgroundTask/ZNHTMLScriptReportGenerateTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

QString ZNHTMLScriptReportGenerateTask::reportTitle() const
{
    return m_showDuration ? QStringLiteral("Export Script Report") : QStringLiteral("Script Report");
}

QString ZNHTMLScriptReportGenerateTask::htmlReportContentForProject(ZNProject* project)
{
    QString out;
    appendReportContentForProject(project, out);
    return out;
}

void ZNHTMLScriptReportGenerateTask::appendReportContentForProject(ZNProject* project, QString& out)
{
    // Keys and widths are matched by position, so a column added to one list needs its entry in
    // the other.
    static const QStringList keys{QStringLiteral("lineNumber"), QStringLiteral("character.name"),
                                  QStringLiteral("scriptText"), QStringLiteral("startTimeCode"),
                                  QStringLiteral("endTimeCode")};
    static const QStringList widths{QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("50%"),
                                    QStringLiteral("10%"), QStringLiteral("10%")};
    // Built from keys, which must therefore be initialised above it.
    static const QStringList durationKeys = keys + QStringList{QStringLiteral("durationTimeCode")};
    // The script text gives up 10% to the sixth column, so the widths still add up to 100%.
    static const QStringList durationWidths{QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("40%"),
                                            QStringLiteral("10%"), QStringLiteral("10%"), QStringLiteral("10%")};
    // A line takes some 300 characters with its tags: the text grows a few times, not often.
    if (ObjectContext* context = childManagedObjectContext())
        reserveBody(out, qsizetype(context->count<ZNFilmedLine>()) * 320);
    for (ZNScene* scene : project->allSortedScenes()) {
        out += htmlStringForScene(scene, m_showDuration);
        appendLineTablesInArray(scene->sortedFilmedLine(), m_showDuration ? durationKeys : keys,
                                m_showDuration ? durationWidths : widths, out);
        out += u'\n';
        // Called after each scene, so the text is passed on in whole scenes with their tables
        // closed.
        writeBodyMadeSoFar(out);
    }
}

} // namespace zn
