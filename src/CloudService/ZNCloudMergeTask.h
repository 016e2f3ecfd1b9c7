#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "CloudService/ZNRemoteProjectDiffResult.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace zn {

class ManagedObject;
class ObjectContext;
class ZNCharacter;
class ZNDetectionSymbol;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNSpokenLine;
class ZNTimelineMarker;

// Applies the six diff lists of a synchronisation to the open project in the task's copy of it:
// what the cloud added is made, what it changed is overwritten, what it removed is deleted; what
// exists only here or was protected as a local edit is left alone. It ends by clearing every
// mark of modification after the last synchronisation, so that the push after it uploads the
// merged project as the new common state. Only the nodes' remote data is read.
class ZNCloudMergeTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    // Main thread, before start(). The remote project dictionary is stored without null values.
    void setDict(const QVariantMap& dict);
    void setTimelineMarkerDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_timelineMarkerDiffs = std::move(diffs); }
    void setLanguageDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_languageDiffs = std::move(diffs); }
    void setCharacterDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_characterDiffs = std::move(diffs); }
    void setSceneDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_sceneDiffs = std::move(diffs); }
    void setLineDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_lineDiffs = std::move(diffs); }
    void setDetectionSymbolDiffs(QList<ZNRemoteProjectDiffResult> diffs) { m_detectionSymbolDiffs = std::move(diffs); }

    // Worker: the merge; false only when cancelled.
    bool taskMain() override;

    // The steps, in taskMain's order; each works in the child context.
    void mergeLanguages();
    void removeLanguages();
    void mergeMarker();
    void mergeCharacters();
    void mergeScenes();
    void mergeLines();
    void mergeDetectionSymbols();
    void removeScenes();
    void removeCharacters();
    void resetLocalModificationFlags();

    bool languageChanged() const { return m_languageChanged; }

private:
    ObjectContext* context() const;
    void fillLanguage(ZNLanguage* language, const QVariantMap& data);
    void fillTimelineMarker(ZNTimelineMarker* marker, const QVariantMap& data);
    void fillCharacter(ZNCharacter* character, const QVariantMap& data);
    void fillScene(ZNScene* scene, const QVariantMap& data);
    ZNScene* newSceneFromRemoteData(const QVariantMap& data);
    void updateFilmedLineInContext(const ZNRemoteProjectDiffResult& node);
    void fillFilmedLine(ZNFilmedLine* line, const ZNRemoteProjectDiffResult& node);
    void fillSpokenLine(ZNSpokenLine* line, const QVariantMap& data);
    void fillWordsOfSpokenLine(ZNSpokenLine* line, const QVariantList& words);
    void fillDetectionSymbol(ZNDetectionSymbol* symbol, const QVariantMap& data);
    ZNCharacter* characterForRemoteName(const QVariant& name) const;
    ZNScene* sceneForRemoteLine(const QVariantMap& data) const;
    void deleteLogged(ManagedObject* object);

    QHash<QString, QString> m_oldLocalCharacterNameUUIDDict;
    QHash<QString, QString> m_remoteCharacterNameUUIDDict;
    QHash<QString, ZNLanguage*> m_languagesWithCodeAsKey;
    // The lines by lower-case identifier, made once: a look-up per merged line walked every line.
    QHash<QString, ZNFilmedLine*> m_linesWithUUID;
    bool m_languageChanged = false;
    std::vector<ZNLanguage*> m_languageList;
    QVariantMap m_dict;
    QList<ZNRemoteProjectDiffResult> m_timelineMarkerDiffs;
    QList<ZNRemoteProjectDiffResult> m_languageDiffs;
    QList<ZNRemoteProjectDiffResult> m_characterDiffs;
    QList<ZNRemoteProjectDiffResult> m_sceneDiffs;
    QList<ZNRemoteProjectDiffResult> m_lineDiffs;
    QList<ZNRemoteProjectDiffResult> m_detectionSymbolDiffs;
};

} // namespace zn
