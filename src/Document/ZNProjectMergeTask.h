#pragma once

#include "Document/ZNDataImportFromDictionaryTask.h"

#include <QHash>
#include <QSet>

namespace zn {

class ZNDetectionSymbol;

// Writes another copy of the project, a parsed project-data dictionary, into the open project.
// Objects are matched by identity: languages by code, media files by original path, characters
// by name, scenes, filmed lines and phonic markers by uuid (letter case ignored), spoken lines
// by filmed line and language. Matched script nodes, characters and markers take the file's
// values; matched languages and media files keep the project's. The file's new filmed lines
// are made only when asked, and the project's lines the file lacks deleted only when asked.
// "project" and "markers" are not merged. Values of the wrong type count as absent.
class ZNProjectMergeTask : public ZNDataImportFromDictionaryTask {
public:
    using ZNDataImportFromDictionaryTask::ZNDataImportFromDictionaryTask;

    bool taskMain() override;

    bool shouldAddNewLines() const { return m_addNewLines; }
    void setShouldAddNewLines(bool on) { m_addNewLines = on; }
    bool shouldRemoveMissingLines() const { return m_removeMissingLines; }
    void setShouldRemoveMissingLines(bool on) { m_removeMissingLines = on; }

private:
    bool loadLanguages();
    bool loadMedias();
    bool mergeScenes();
    bool loadSceneCharactersForScene(ZNScene* scene, const QVariantMap& entry);
    bool loadFilmedLinesOfScene(ZNScene* scene, const QVariantMap& entry, qint64 index, qint64 count);
    bool loadSpokenLinesFrom(const QVariantMap& entry, ZNFilmedLine* line);
    void mergeWords(const QVariantList& words, ZNSpokenLine* line);
    void mergeDetectionSymbols();
    void deleteMissingScriptNodes();
    void fail(const char* message);

    bool m_addNewLines = false;
    bool m_removeMissingLines = false;
    // Lower-case uuids of the objects found or made from the file.
    QSet<QString> m_mergingFilmedLineUUIDs;
    QSet<QString> m_mergingSceneUUIDs;
    QSet<QString> m_mergingDetectionSymbolUUIDs;
    // The project's scenes and lines by lower-case uuid, so that a large merge does not search
    // every line per line.
    QHash<QString, ZNScene*> m_scenesByUUID;
    QHash<QString, ZNFilmedLine*> m_filmedLinesByUUID;
};

} // namespace zn
