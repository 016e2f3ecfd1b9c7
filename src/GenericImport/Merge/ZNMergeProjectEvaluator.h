#pragma once

#include <QSet>
#include <QStringList>

namespace zn {

// Compares the identifiers of a project's scenes and lines with those a table names, to tell
// what a merge would add and delete. Identifiers match ignoring case, as the import's lookups
// do; the result sets hold the project's spelling for what it has and the table's for the rest.
class ZNMergeProjectEvaluator {
public:
    QStringList existingSceneUUIDs;
    QStringList existingFilmedLineUUIDs;
    // One per row, repeats and empty values included.
    QStringList mergingSceneUUIDs;
    QStringList mergingFilmedLineUUIDs;

    void evaluate();

    const QSet<QString>& missingSceneUUIDs() const { return m_missingScenes; }
    const QSet<QString>& sharedSceneUUIDs() const { return m_sharedScenes; }
    const QSet<QString>& addingSceneUUIDs() const { return m_addingScenes; }
    const QSet<QString>& missingFilmedLineUUIDs() const { return m_missingLines; }
    const QSet<QString>& sharedFilmedLineUUIDs() const { return m_sharedLines; }
    const QSet<QString>& addingFilmedLineUUIDs() const { return m_addingLines; }

    qsizetype numberOfAddingSceneUUIDs() const { return m_addingScenes.size(); }
    qsizetype numberOfSharedSceneUUIDs() const { return m_sharedScenes.size(); }
    qsizetype numberOfMissingSceneUUIDs() const { return m_missingScenes.size(); }
    qsizetype numberOfAddingFilmedLineUUIDs() const { return m_addingLines.size(); }
    qsizetype numberOfSharedFilmedLineUUIDs() const { return m_sharedLines.size(); }
    qsizetype numberOfMissingFilmedLineUUIDs() const { return m_missingLines.size(); }
    bool numberOfScenesChanged() const { return !m_addingScenes.isEmpty() || !m_missingScenes.isEmpty(); }
    bool numberOfLinesChanged() const { return !m_addingLines.isEmpty() || !m_missingLines.isEmpty(); }

private:
    QSet<QString> m_missingScenes, m_sharedScenes, m_addingScenes;
    QSet<QString> m_missingLines, m_sharedLines, m_addingLines;
};

} // namespace zn
