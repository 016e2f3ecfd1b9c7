#pragma once

#include "CloudService/ZNRemoteProjectDiffResult.h"
#include "CloudService/ZNSyncedKeys.h"
#include "CloudService/detail/DiffEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

using ZNDiffList = QList<ZNRemoteProjectDiffResult>;

// The filmed lines of a "scenes" list as the line diff reads them, each read in one walk: key,
// scene, start, creation time, the protection flag and a digest of what the comparison compares.
// Made while the local project is exported (addLine as each line's dictionary is made, endScene
// with its scene's), the diff does not walk the exported lines again. Kept beside the
// dictionary: nothing of it is uploaded.
class ZNExportedLines {
public:
    static ZNExportedLines fromScenes(const QVariantList& scenes);
    void addLine(const QVariantMap& line);
    void endScene(const QVariantMap& scene);

    qsizetype size() const { return qsizetype(m_entries.size()); }
    // The line in the given place as read, in the order added.
    const detail::DiffEntry& at(qsizetype i) const { return m_entries[std::size_t(i)]; }

private:
    friend class ZNRemoteProjectMergeManager;
    std::vector<detail::DiffEntry> m_entries;
    std::size_t m_sceneStart = 0; // the first line of the scene being added
};

// Compares the cloud copy of a project with the local one, list by list, in the dictionary form
// of an upload. Pure computation: it touches no model object. One manager per synchronisation.
// Times are seconds since 1970: lastRemoteUpdatedAt is the remote copy's export time,
// lastPushedAt this copy's last synchronisation.
class ZNRemoteProjectMergeManager {
public:
    // (remote item, local item) -> equal
    using Compare = std::function<bool(const QVariantMap& remote, const QVariantMap& local)>;
    // (node, remote item or null, local item or null, whether the node carries data to apply)
    using Fill = std::function<void(ZNRemoteProjectDiffResult& node, const QVariantMap* remote,
                                    const QVariantMap* local, bool apply)>;

    ZNDiffList sceneDiffList(const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                             double lastPushedAt);
    // Takes the "scenes" lists too; changed and cloud-added lines carry their spoken lines' nodes.
    ZNDiffList lineDiffList(const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                            double lastPushedAt);
    // The local lines as read while exporting them.
    ZNDiffList lineDiffList(const QVariantList& remote, ZNExportedLines local, double lastRemoteUpdatedAt,
                            double lastPushedAt);
    ZNDiffList characterDiffList(const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                                 double lastPushedAt);
    ZNDiffList languageDiffList(const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                                double lastPushedAt, bool shouldCheckDefaultLanguage);
    ZNDiffList timelineMarkerDiffList(const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                                      double lastPushedAt);
    ZNDiffList detectionSymbolDiffList(const QVariantList& remote, const QVariantList& local,
                                       double lastRemoteUpdatedAt, double lastPushedAt);

    bool localChangeProtectionOccurred() const { return m_localChangeProtectionOccurred; }
    void setLocalChangeProtectionOccurred(bool occurred) { m_localChangeProtectionOccurred = occurred; }
    // The lines (filmed and spoken) edited on both sides whose cloud wording the local one, kept,
    // replaces: each as the cloud copy had it.
    const QStringList& replacedRemoteLines() const { return m_replacedRemoteLines; }
    // Of those, each spoken line whose text the local one replaces: its filmed line's key, its
    // language and the cloud's text.
    struct ReplacedWording {
        QString filmedLine;
        QString language;
        QString text;
    };
    const QList<ReplacedWording>& replacedRemoteWordings() const { return m_replacedRemoteWordings; }

    // The keys of the last synchronised state, when the project keeps them. Without them a
    // one-sided item is judged by its creation time against lastPushedAt.
    void setLastSyncedKeys(std::optional<ZNSyncedKeys> keys) { m_syncedKeys = std::move(keys); }
    const std::optional<ZNSyncedKeys>& lastSyncedKeys() const { return m_syncedKeys; }

    // Building blocks.
    ZNDiffList diffListforType(const QString& type, const QString& primaryKey, const QString& creationTimeKey,
                               const QVariantList& remote, const QVariantList& local, double lastRemoteUpdatedAt,
                               double lastPushedAt, const Compare& compare, const Fill& fillDiffData);
    ZNDiffList spokenLineDiffFromFilmedLineDiff(const ZNRemoteProjectDiffResult& lineNode, double lastRemoteUpdatedAt,
                                                double lastPushedAt);

    static bool sameRemoteScene(const QVariantMap& remote, const QVariantMap& local);
    static bool sameRemoteFilmedLine(const QVariantMap& remote, const QVariantMap& local);
    static bool sameRemoteSpokenLine(const QVariantMap& remote, const QVariantMap& local);
    static bool sameRemoteWord(const QVariantMap& remote, const QVariantMap& local);
    static bool sameCharacter(const QVariantMap& remote, const QVariantMap& local);
    static bool sameLanguage(const QVariantMap& remote, const QVariantMap& local, bool shouldCheckDefaultLanguage);
    static bool sameDetectionSymbol(const QVariantMap& remote, const QVariantMap& local);
    static bool sameTimelineMarker(const QVariantMap& remote, const QVariantMap& local);

    // Every filmed line with its scene's lower-cased "sceneUUID", by start, then creation time.
    static QVariantList filmedLinesFromScenes(const QVariantList& scenes);
    static QVariantMap specifiedKeysRemovedDictionary(const QVariantMap& dictionary, const QStringList& keys);

private:
    using EntryCompare = std::function<bool(const detail::DiffEntry& remote, const detail::DiffEntry& local)>;
    // As Fill, given the entries; with apply, the remote item's data comes without nulls.
    using EntryFill = std::function<void(ZNRemoteProjectDiffResult& node, const detail::DiffEntry* remote,
                                         const detail::DiffEntry* local, bool apply)>;
    // The generic diff over lists already keyed (and, for filmed lines, flattened and sorted); an
    // item's creation time is the remote export time without withCreationTime.
    ZNDiffList diffEntries(const QString& type, bool withCreationTime, const std::vector<detail::DiffEntry>& remote,
                           const std::vector<detail::DiffEntry>& local, double lastRemoteUpdatedAt, double lastPushedAt,
                           const EntryCompare& compare, const EntryFill& fillDiffData);
    const QSet<QString>* syncedKeysOfType(const QString& type) const;
    void protect(const char* message, const QString& label);
    void noteReplacedWording(const QString& filmedLine, const QString& language, const QVariantMap& remote,
                             const QVariantMap& local);

    // Whether a line changed here too was changed on the cloud since the last synchronisation.
    bool cloudChangedLineSinceSync(const QString& key) const { return !m_cloudLinesAsSynced.contains(key); }

    bool m_localChangeProtectionOccurred = false;
    QSet<QString> m_cloudLinesAsSynced; // keys of the cloud's filmed lines that still match that state
    QStringList m_replacedRemoteLines;
    QList<ReplacedWording> m_replacedRemoteWordings;
    std::optional<ZNSyncedKeys> m_syncedKeys;
};

} // namespace zn
