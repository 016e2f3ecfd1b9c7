#include "Reports/BackgroundTask/ZNBaseLoopCountReportGenerateTask.h"

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"

namespace zn {

void ZNBaseLoopCountReportGenerateTask::start()
{
    if (m_projectNameForPrint.isEmpty())
        m_projectNameForPrint = znProjectNameForPrintOf(znDocument());
    ZNBaseReadOnlyTask::start();
}

std::unique_ptr<ObjectContext> ZNBaseLoopCountReportGenerateTask::makeChildContext(ObjectContext& main)
{
    return ZNLoopGenerator::childContextForCounting(main);
}

QStringList ZNBaseLoopCountReportGenerateTask::headerTitles() const
{
    const bool reels = m_generator && m_generator->useReel();
    QStringList titles{QStringLiteral("Character")};
    if (!reels)
        titles << QStringLiteral("Scene") << QStringLiteral("Scene Number");
    else
        titles << QStringLiteral("Reel Number");
    titles << QStringLiteral("Loop Number") << QStringLiteral("Completed");
    if (includeLines)
        titles << QStringLiteral("In") << QStringLiteral("Line");
    titles << QStringLiteral("Number of Loops");
    // Each goes in right after "Character": the last inserted comes first.
    if (includeCharacterTalent)
        titles.insert(1, QStringLiteral("Talent"));
    if (includeCharacterDescription)
        titles.insert(1, QStringLiteral("Description"));
    if (includeCharacterGender)
        titles.insert(1, QStringLiteral("Gender"));
    if (includeCharacterActor)
        titles.insert(1, QStringLiteral("Actor"));
    return titles;
}

bool ZNBaseLoopCountReportGenerateTask::generateLoopIfRequired()
{
    updateMessage(QStringLiteral("Generating Loops..."));
    if (!m_generator) {
        qCWarning(lcReports, "No Loop Generator?");
        return false;
    }
    if (m_generator->isCompleted())
        return true;
    updateProgress(0.0);
    // The count reads this task's copy of the project, on this task's thread, whatever context
    // the exporter named.
    m_generator->setManagedObjectContext(childManagedObjectContext());
    if (m_generator->prepare() && m_generator->startGeneratingLoopCount())
        return true;
    setLastError(m_generator->lastError());
    return false;
}

ZNLineInLoopList ZNBaseLoopCountReportGenerateTask::filteredLoopLineListForSceneWithUUID(const QString& sceneUUID,
                                                                                         const ZNLineInLoopList& lines)
{
    return sceneUUID.isEmpty() ? ZNLineInLoopList() : ZNLineInLoop::subArrayOfWithSceneUUID(lines, sceneUUID);
}

ZNLineInLoopList ZNBaseLoopCountReportGenerateTask::ofCharacter(const ZNLineInLoopList& lines, const QString& name)
{
    return ZNLineInLoop::subArrayOfWithCharacterName(lines, name);
}

ZNLineInLoopList ZNBaseLoopCountReportGenerateTask::loopLineListIncludeCompleted(bool completed, bool uncompleted,
                                                                                 const QString& characterName,
                                                                                 const QString& sceneUUID) const
{
    ZNLineInLoopList lines;
    if (completed && uncompleted)
        lines = m_generator->sortedAllLoopLines();
    else if (completed)
        lines = m_generator->sortedAllCompletedLoopLines();
    else if (uncompleted)
        lines = m_generator->sortedAllNotCompletedLoopLines();
    else {
        qCInfo(lcReports, "No selected?");
        return {};
    }
    return filteredLoopLineListForSceneWithUUID(sceneUUID, ofCharacter(lines, characterName));
}

} // namespace zn
