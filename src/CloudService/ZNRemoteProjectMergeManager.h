#pragma once

#include "CloudService/ZNRemoteProjectDiffResult.h"
#include "CloudService/ZNSyncedKeys.h"
#include "CloudService/detail/QuickItemComparison.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

namespace detail {
struct DiffEntry;
} // namespace detail

using ZNDiffList = QList<ZNRemoteProjectDiffResult>;

// The digests of a project's filmed lines as exported, by lower-cased key; none for a line that
// has none or whose key repeats. Kept here only: they never go into what is uploaded.
using ZNLineDigests = QHash<QString, std::optional<detail::QuickItemComparison::Digest>>;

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

    // The digests of the local filmed lines given to lineDiffList, made with them (lineDigests):
    // a cloud line with the same digest is equal without walking both.
    void setLocalLineDigests(ZNLineDigests digests) { m_localLineDigests = std::move(digests); }
    static ZNLineDigests lineDigests(const QVariantList& scenes);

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
    // The generic diff over lists already keyed (and, for filmed lines, flattened and sorted).
    ZNDiffList diffEntries(const QString& type, const QString& creationTimeKey,
                           const std::vector<detail::DiffEntry>& remote, const std::vector<detail::DiffEntry>& local,
                           double lastRemoteUpdatedAt, double lastPushedAt, const EntryCompare& compare,
                           const Fill& fillDiffData);
    const QSet<QString>* syncedKeysOfType(const QString& type) const;
    void protect(const char* message, const QString& label);

    bool m_localChangeProtectionOccurred = false;
    std::optional<ZNSyncedKeys> m_syncedKeys;
    ZNLineDigests m_localLineDigests;
};

} // namespace zn
