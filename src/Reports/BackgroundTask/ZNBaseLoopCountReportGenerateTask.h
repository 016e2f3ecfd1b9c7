#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

namespace zn {

// What the loop count report shows, as the sheet sets it and the exporter hands it on.
struct ZNLoopCountReportOptions {
    // Loop numbers over all scenes with their scene (or reel) number in front.
    bool sceneNumberFollowedByLoopNumberWhenExport = false;
    bool reportPerScene = false;
    bool includeUncompleted = false;
    bool includeCompleted = false;
    bool includeGrandTotal = false;
    bool includeCharacterActor = false;
    bool includeCharacterTalent = false;
    bool includeCharacterDescription = false;
    bool includeCharacterGender = false;
};

// The loop count report writers' common base: the report's options, the counter they share
// (the formats of one export count once), the column titles and the line lists they print.
// Made with std::make_shared; the count and the writing run on the task's worker, reading the
// task's own copy of the project.
class ZNBaseLoopCountReportGenerateTask : public ZNBaseReadOnlyTask, public ZNLoopCountReportOptions {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    // Main thread: takes the project's print name from the document unless one was set.
    void start() override;

    // The field as written: absent text becomes empty (and quoted where the writer quotes).
    virtual QString refinedString(const std::optional<QString>& text) const { return text.value_or(QString()); }
    // "Character", the attribute columns, then the layout's columns (lines or totals only,
    // scenes or reels).
    QStringList headerTitles() const;
    // Counts unless the shared counter has counted already; on failure the counter's error
    // (none after a failed preparation) becomes the task's.
    bool generateLoopIfRequired();
    static ZNLineInLoopList filteredLoopLineListForSceneWithUUID(const QString& sceneUUID,
                                                                 const ZNLineInLoopList& lines);
    ZNLineInLoopList loopLineListIncludeCompleted(bool completed, bool uncompleted, const QString& characterName,
                                                  const QString& sceneUUID) const;

    // A character's recorded lines by start: all, the done ones, the others.
    struct CharacterLines {
        ZNLineInLoopList all;
        ZNLineInLoopList completed;
        ZNLineInLoopList uncompleted;
    };
    // Over all chosen scenes, or in the scene with the uuid (none for an empty uuid). Sorted out
    // in one pass at the first request after the count: the totals ask for every character in
    // every scene.
    const CharacterLines& linesOfCharacter(const QString& name) const;
    const CharacterLines& linesOfCharacterInScene(const QString& name, const QString& sceneUUID) const;

    std::shared_ptr<ZNLoopGenerator> generator() const { return m_generator; }
    void setGenerator(std::shared_ptr<ZNLoopGenerator> generator);
    const QString& fileURL() const { return m_fileURL; }
    void setFileURL(const QString& path) { m_fileURL = path; }
    const QString& projectNameForPrint() const { return m_projectNameForPrint; }
    void setProjectNameForPrint(const QString& name) { m_projectNameForPrint = name; }
    const QStringList& characterNames() const { return m_characterNames; }
    void setCharacterNames(const QStringList& names) { m_characterNames = names; }

    bool includeLines = false;

protected:
    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;

private:
    struct LineIndex;
    const LineIndex& lineIndex() const;

    std::shared_ptr<ZNLoopGenerator> m_generator;
    mutable std::shared_ptr<const LineIndex> m_lineIndex; // of m_generator's completed count
    QString m_fileURL;
    QString m_projectNameForPrint;
    QStringList m_characterNames;
};

} // namespace zn
