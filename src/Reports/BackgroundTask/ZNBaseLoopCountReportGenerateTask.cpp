/*
 * Runs the loop count for a report and answers lookups of the counted lines by character, or by
 * character and scene. The generator counts on the task's own child context and, once completed,
 * its sorted lines are filed into an index on the first lookup. Later lookups share that index
 * until another generator is set. Before the count has completed, lookups find nothing.
 */
#include "Reports/BackgroundTask/ZNBaseLoopCountReportGenerateTask.h"

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"

#include <QHash>

namespace zn {

// A print name set beforehand is kept; otherwise the document gives it before the base class
// starts the task.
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
    // With no generator set, the titles fall back to the scene layout.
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
    // With all four character options on, and neither reels nor lines, the row reads Character,
    // Actor, Gender, Description, Talent, Scene, Scene Number, Loop Number, Completed, Number of
    // Loops.
    return titles;
}

bool ZNBaseLoopCountReportGenerateTask::generateLoopIfRequired()
{
    updateMessage(QStringLiteral("Generating Loops..."));
    if (!m_generator) {
        qCWarning(lcReports, "No Loop Generator?");
        return false;
    }
    // A completed generator is used as it stands, so a second call does not count again.
    if (m_generator->isCompleted())
        return true;
    updateProgress(0.0);
    // The count reads this task's copy of the project, on this task's thread, whatever context
    // the exporter named.
    m_generator->setManagedObjectContext(childManagedObjectContext());
    // Counting starts only if preparing succeeded; a failure of either step leaves the generator's
    // error on the task.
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

struct ZNBaseLoopCountReportGenerateTask::LineIndex {
    QHash<QString, CharacterLines> ofCharacter;
    QHash<std::pair<QString, QString>, CharacterLines> ofCharacterInScene; // by name and scene uuid
};

void ZNBaseLoopCountReportGenerateTask::setGenerator(std::shared_ptr<ZNLoopGenerator> generator)
{
    m_generator = std::move(generator);
    // The index holds the previous generator's lines, so it must go with it.
    m_lineIndex.reset();
}

const ZNBaseLoopCountReportGenerateTask::LineIndex& ZNBaseLoopCountReportGenerateTask::lineIndex() const
{
    static const LineIndex none;
    // The empty index is not stored, so a lookup made too early does not stop the real one being
    // built after completion.
    if (!m_generator || !m_generator->isCompleted())
        return none;
    if (m_lineIndex)
        return *m_lineIndex;
    auto index = std::make_shared<LineIndex>();
    // A line goes into all and into one of the other two: five lines with two done give 5, 2 and
    // 3. The done flag is read here once, so changing it later does not move the line.
    const auto add = [](CharacterLines& lines, const std::shared_ptr<ZNLineInLoop>& line) {
        lines.all.push_back(line);
        (line->done ? lines.completed : lines.uncompleted).push_back(line);
    };
    for (const auto& line : m_generator->sortedAllLoopLines()) {
        add(index->ofCharacter[line->characterName()], line);
        add(index->ofCharacterInScene[{line->characterName(), line->sceneUUID()}], line);
    }
    m_lineIndex = std::move(index);
    return *m_lineIndex;
}

const ZNBaseLoopCountReportGenerateTask::CharacterLines&
ZNBaseLoopCountReportGenerateTask::linesOfCharacter(const QString& name) const
{
    static const CharacterLines none;
    const LineIndex& index = lineIndex();
    // Unlike operator[], constFind adds no entry for an unknown name.
    const auto found = index.ofCharacter.constFind(name);
    return found == index.ofCharacter.cend() ? none : *found;
}

const ZNBaseLoopCountReportGenerateTask::CharacterLines&
ZNBaseLoopCountReportGenerateTask::linesOfCharacterInScene(const QString& name, const QString& sceneUUID) const
{
    static const CharacterLines none;
    // Lines without a scene are filed under an empty uuid too, but are not given out here.
    if (sceneUUID.isEmpty())
        return none;
    const LineIndex& index = lineIndex();
    const auto found = index.ofCharacterInScene.constFind({name, sceneUUID});
    return found == index.ofCharacterInScene.cend() ? none : *found;
}

ZNLineInLoopList ZNBaseLoopCountReportGenerateTask::loopLineListIncludeCompleted(bool completed, bool uncompleted,
                                                                                 const QString& characterName,
                                                                                 const QString& sceneUUID) const
{
    const CharacterLines& lines = linesOfCharacterInScene(characterName, sceneUUID);
    // The full list keeps the generator's order, which joining the two partial lists would lose.
    if (completed && uncompleted)
        return lines.all;
    if (completed)
        return lines.completed;
    if (uncompleted)
        return lines.uncompleted;
    qCInfo(lcReports, "No selected?");
    return {};
}

} // namespace zn
