/*
 * Compares the cloud's copy of a project with the local one and answers, for each kind of item, a
 * list of nodes saying what to take, drop or leave. Items become entries with a lower-cased key
 * and are paired by it; an item on one side only is judged by the keys recorded at the last
 * synchronisation or, without them, by time. Filmed lines take a faster road, where equal digests
 * settle a pair before any field is compared, and changed or new ones then get a child node per
 * language. Locally modified items win, and the cloud wordings passed over are recorded.
 */
#include "CloudService/ZNRemoteProjectMergeManager.h"

#include "CloudService/CloudServiceLog.h"
#include "CloudService/detail/CloudDictionary.h"
#include "CloudService/detail/QuickItemComparison.h"
#include "Common/Utilities/NullRemoval.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace zn {
namespace {

using detail::hasValue;

const QString kUUID = QStringLiteral("uuid");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kChildren = QStringLiteral("children");
const QString kLanguage = QStringLiteral("language");
const QString kModifiedAfterSync = QStringLiteral("modifiedAfterSync");
// Lets the line comparison bind a reference when an entry has no scene key, without building a
// text each time.
const QString kNoScene;

// Two times closer than this are one: values pass through text and floats on the service.
constexpr double kTimeTolerance = 0.0008;

// A key missing on both sides is equal here, as both read as empty texts; sameText below decides
// the other way.
bool sameIdentifier(const QVariantMap& remote, const QVariantMap& local, const QString& key)
{
    return remote.value(key).toString().compare(local.value(key).toString(), Qt::CaseInsensitive) == 0;
}

// Missing on either side (both included) counts as a difference.
bool sameText(const QVariantMap& remote, const QVariantMap& local, const QString& key)
{
    return hasValue(remote, key) && hasValue(local, key) && remote.value(key).toString() == local.value(key).toString();
}

// Exact, and a value missing on both sides is a difference, as in sameText. The export writes 0
// for unset character kinds because of this rule.
bool sameNumber(const QVariantMap& remote, const QVariantMap& local, const QString& key)
{
    return hasValue(remote, key) && hasValue(local, key) && remote.value(key).toDouble() == local.value(key).toDouble();
}

// A missing flag reads as false, so it equals one that is written as false.
bool sameFlag(const QVariantMap& remote, const QVariantMap& local, const QString& key)
{
    return remote.value(key).toBool() == local.value(key).toBool();
}

// A missing time reads as 0. With 1.0 on the cloud, a local 1.0005 is the same time and 1.001 is
// another.
bool sameTime(const QVariantMap& remote, const QVariantMap& local, const QString& key)
{
    const double r = remote.value(key).toDouble();
    const double l = local.value(key).toDouble();
    return r - kTimeTolerance <= l && l <= r + kTimeTolerance;
}

// Gives false in every case, so that a comparison can log its reason and answer in a single
// return.
bool differs(const char* message)
{
    qCDebug(lcCloudService).noquote() << message;
    return false;
}

// Brings both spellings of a code to one: "en-US" becomes "en_US". Letter case is left alone.
QString withUnderscores(QString code)
{
    return code.replace(QLatin1Char('-'), QLatin1Char('_'));
}

QVariantList sortedBy(QVariantList items, const QString& key)
{
    const auto before = [&key](const QVariant& a, const QVariant& b) {
        const QVariant left = a.toMap().value(key);
        const QVariant right = b.toMap().value(key);
        // One text among the two is enough to compare both as texts; otherwise they are compared
        // as numbers. A missing key reads as an empty text or as 0.
        if (left.typeId() == QMetaType::QString || right.typeId() == QMetaType::QString)
            return left.toString() < right.toString();
        return left.toDouble() < right.toDouble();
    };
    // Lists usually come in order already: no copy then.
    if (!std::is_sorted(items.cbegin(), items.cend(), before))
        std::stable_sort(items.begin(), items.end(), before);
    return items;
}

// Sorts both lists by the same key and compares them place by place, so their original order does
// not matter. It relies on the key telling the items apart: items that share one keep the order of
// their own list.
bool sameListPairwise(const QVariantList& remote, const QVariantList& local, const QString& sortKey,
                      bool (*same)(const QVariantMap&, const QVariantMap&), const char* lengthMessage)
{
    // Lists of different length cannot be equal, so nothing is sorted for them. A null message
    // leaves this difference unlogged.
    if (remote.size() != local.size())
        return lengthMessage ? differs(lengthMessage) : false;
    const QVariantList sortedRemote = sortedBy(remote, sortKey);
    const QVariantList sortedLocal = sortedBy(local, sortKey);
    for (qsizetype i = 0; i < sortedRemote.size(); ++i) {
        if (!same(sortedRemote.at(i).toMap(), sortedLocal.at(i).toMap()))
            return false;
    }
    return true;
}

// Keyed by "language" as written; the later of two entries in one language wins, and the order
// is that of the list.
QList<std::pair<QString, QVariantMap>> spokenLineDataWithLanguageCodeAsKey(const QVariantList& spokenLines)
{
    // The first pass notes the last place of each language and the second keeps the entry found at
    // that place: en, ja, en gives ja and then the second en. Entries without a language are
    // dropped.
    QHash<QString, qsizetype> lastIndex;
    for (qsizetype i = 0; i < spokenLines.size(); ++i) {
        const QString language = spokenLines.at(i).toMap().value(kLanguage).toString();
        if (!language.isEmpty())
            lastIndex.insert(language, i);
    }
    QList<std::pair<QString, QVariantMap>> keyed;
    for (qsizetype i = 0; i < spokenLines.size(); ++i) {
        const QVariantMap line = spokenLines.at(i).toMap();
        const QString language = line.value(kLanguage).toString();
        if (!language.isEmpty() && lastIndex.value(language) == i)
            keyed.append({language, line});
    }
    return keyed;
}

QString spokenLineLabel(const QString& language, const QVariantMap& line)
{
    return QStringLiteral("(%1): %2").arg(language, line.value(QStringLiteral("text")).toString());
}

} // namespace

// The caller's dictionary stays as it was, and keys that it does not hold are passed over.
QVariantMap ZNRemoteProjectMergeManager::specifiedKeysRemovedDictionary(const QVariantMap& dictionary,
                                                                        const QStringList& keys)
{
    QVariantMap copy = dictionary;
    for (const QString& key : keys)
        copy.remove(key);
    return copy;
}

namespace {

using detail::DiffEntry;

// Reads plain dictionaries into entries for diffEntries. No digest, name or start is set here, so
// such entries must be compared and filled from their dictionaries, as diffListforType does.
std::vector<DiffEntry> entriesOf(const QVariantList& items, const QString& primaryKey, const QString& creationTimeKey)
{
    std::vector<DiffEntry> entries;
    entries.reserve(std::size_t(items.size()));
    for (const QVariant& value : items) {
        DiffEntry entry;
        entry.item = value.toMap();
        // Keys are lowered once, here, so pairing and the lookup in the synchronised keys work on
        // one spelling.
        entry.key = entry.item.value(primaryKey).toString().toLower();
        // Without a creation time key the field keeps its default. diffEntries does not read it
        // then, since withCreationTime is false for those kinds.
        if (!creationTimeKey.isEmpty())
            entry.createdAt = entry.item.value(creationTimeKey).toDouble();
        entry.modified = entry.item.value(kModifiedAfterSync).toBool();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Lower-cased key -> place in the list; items without a key are left out, the later of two wins.
QHash<QString, std::size_t> indexOf(const std::vector<DiffEntry>& entries)
{
    // The index stores places in the vector, so the entries must not be reordered or resized while
    // it is in use.
    QHash<QString, std::size_t> index;
    index.reserve(qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key.isEmpty()) {
            qCDebug(lcCloudService) << "No UUID" << entries[i].item;
            continue;
        }
        index.insert(entries[i].key, i);
    }
    return index;
}

// Filmed lines by start, then creation time. A project's scenes come in order already.
void sortLines(std::vector<DiffEntry>& lines)
{
    // Creation time decides between lines with the same start, and lines equal in both keep their
    // order because the sort is stable.
    const auto before = [](const DiffEntry& a, const DiffEntry& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.createdAt < b.createdAt;
    };
    if (!std::is_sorted(lines.cbegin(), lines.cend(), before))
        std::stable_sort(lines.begin(), lines.end(), before);
}

} // namespace

QVariantList ZNRemoteProjectMergeManager::filmedLinesFromScenes(const QVariantList& scenes)
{
    ZNExportedLines read = ZNExportedLines::fromScenes(scenes);
    // The lines arrive scene by scene. The sort puts them in one sequence by start across the
    // scenes.
    sortLines(read.m_entries);
    QVariantList lines;
    for (const DiffEntry& line : read.m_entries)
        lines.append(line.data());
    return lines;
}

// A null answer means that there is no record of the last synchronisation or that the type is not
// listed here; callers then judge by time. The texts must match the type names given by the diff
// functions, since a misspelt one falls back to time without a word.
const QSet<QString>* ZNRemoteProjectMergeManager::syncedKeysOfType(const QString& type) const
{
    if (!m_syncedKeys)
        return nullptr;
    if (type == QLatin1String("Scene"))
        return &m_syncedKeys->scenes;
    if (type == QLatin1String("FilmedLine"))
        return &m_syncedKeys->filmedLines;
    if (type == QLatin1String("SpokenLine"))
        return &m_syncedKeys->spokenLines;
    if (type == QLatin1String("Character"))
        return &m_syncedKeys->characters;
    if (type == QLatin1String("Language"))
        return &m_syncedKeys->languages;
    if (type == QLatin1String("Marker"))
        return &m_syncedKeys->markers;
    if (type == QLatin1String("DetectionSymbol"))
        return &m_syncedKeys->detectionSymbols;
    return nullptr;
}

// Records the cloud's text for a language only when it differs from the local one, so a line that
// differs in its duration or note alone adds no wording.
void ZNRemoteProjectMergeManager::noteReplacedWording(const QString& filmedLine, const QString& language,
                                                      const QVariantMap& remote, const QVariantMap& local)
{
    const QString kText = QStringLiteral("text");
    if (remote.value(kText).toString() != local.value(kText).toString())
        m_replacedRemoteWordings.append({filmedLine, language, remote.value(kText).toString()});
}

// One protected item is enough to raise the flag, which tells that the local copy was kept
// somewhere against the cloud's.
void ZNRemoteProjectMergeManager::protect(const char* message, const QString& label)
{
    qCInfo(lcCloudService).noquote() << QString::fromLatin1(message).arg(label);
    m_localChangeProtectionOccurred = true;
}

// Adapts comparisons and fills written for plain dictionaries to the entries that diffEntries
// works on. Scenes, characters, languages, markers and symbols come this way; filmed lines call
// diffEntries directly.
ZNDiffList ZNRemoteProjectMergeManager::diffListforType(const QString& type, const QString& primaryKey,
                                                        const QString& creationTimeKey, const QVariantList& remote,
                                                        const QVariantList& local, double lastRemoteUpdatedAt,
                                                        double lastPushedAt, const Compare& compare,
                                                        const Fill& fillDiffData)
{
    const auto compareItems = [&compare](const DiffEntry& r, const DiffEntry& l) { return compare(r.item, l.item); };
    const auto fill = [&fillDiffData](ZNRemoteProjectDiffResult& node, const DiffEntry* r, const DiffEntry* l,
                                      bool apply) {
        // Nothing will be applied, so the fill reads the raw items and no cleaned copies are made.
        // Most items of a project that has hardly changed should take this cheap branch.
        if (!apply) {
            fillDiffData(node, r ? &r->item : nullptr, l ? &l->item : nullptr, false);
            return;
        }
        // The node's remote data must hold no nulls, so they are removed before the fill sees the
        // item. Both dictionaries live in this call alone: a fill must copy what it keeps and not
        // hold the pointers.
        const QVariantMap cleaned = r ? nullRemovedDictionary(r->data()) : QVariantMap();
        const QVariantMap localData = l ? l->data() : QVariantMap();
        fillDiffData(node, r ? &cleaned : nullptr, l ? &localData : nullptr, true);
    };
    return diffEntries(type, !creationTimeKey.isEmpty(), entriesOf(remote, primaryKey, creationTimeKey),
                       entriesOf(local, primaryKey, creationTimeKey), lastRemoteUpdatedAt, lastPushedAt, compareItems,
                       fill);
}

// Makes one node per local item, paired or not, and then one for each remote item whose key did
// not pair. The result therefore holds the local items in their order, followed by the cloud-only
// ones; a caller that needs another order must sort it.
ZNDiffList ZNRemoteProjectMergeManager::diffEntries(const QString& type, bool withCreationTime,
                                                    const std::vector<detail::DiffEntry>& remote,
                                                    const std::vector<detail::DiffEntry>& local,
                                                    double lastRemoteUpdatedAt, double lastPushedAt,
                                                    const EntryCompare& compare, const EntryFill& fillDiffData)
{
    const QHash<QString, std::size_t> remoteIndex = indexOf(remote);
    // The remote items a local one paired with, in place of a second index: the remote pass
    // below leaves out every item whose key paired.
    std::vector<bool> paired(remote.size(), false);
    const auto keyed =
        std::count_if(remote.cbegin(), remote.cend(), [](const DiffEntry& e) { return !e.key.isEmpty(); });
    // When two remote items share a key, the index knows the later one and only that place gets
    // marked as paired. With keys a, a on the cloud and a here, place 1 is marked and place 0 is
    // not, so the remote pass must look the place up by key or the first a would come out as new.
    const bool keysRepeat = remoteIndex.size() != keyed;
    const QSet<QString>* synced = syncedKeysOfType(type);
    // Languages and markers have no creation time, and the time of the cloud's last update stands
    // in for it. Without synchronised keys, all local-only items of such a kind are thus judged
    // alike.
    const auto creationTime = [&](const DiffEntry& entry) {
        return withCreationTime ? entry.createdAt : lastRemoteUpdatedAt;
    };

    ZNDiffList nodes;
    nodes.reserve(qsizetype(local.size() + remote.size()) - remoteIndex.size());
    for (const DiffEntry& localEntry : local) {
        ZNRemoteProjectDiffResult node;
        node.type = type;
        node.localUUID = localEntry.key;
        const bool modified = localEntry.modified;
        if (modified)
            qCDebug(lcCloudService).noquote() << "***" << type << node.localUUID << "is modified at local";

        if (node.localUUID.isEmpty())
            qCDebug(lcCloudService) << "No UUID" << localEntry.item;
        // An item without a key cannot be paired and goes on as one that exists only here.
        const auto found = node.localUUID.isEmpty() ? remoteIndex.constEnd() : remoteIndex.constFind(node.localUUID);
        if (found != remoteIndex.constEnd()) {
            // A repeated remote key leads to its later item, as indexOf keeps that one.
            const DiffEntry& remoteEntry = remote[found.value()];
            paired[found.value()] = true;
            // Equal once lower-cased: one text for both.
            node.remoteUUID = node.localUUID;
            // Tested before the comparison, so a local edit wins whatever the cloud holds: the
            // node gets no flag and no data to apply.
            if (modified) {
                protect("Item is locally changed and protected from remote sync: %1", node.localUUID);
                // Also sets displayName, which the record of replaced lines reads just below, so
                // it has to come first.
                fillDiffData(node, &remoteEntry, &localEntry, false);
                if (type == QLatin1String("FilmedLine") && !compare(remoteEntry, localEntry) &&
                    cloudChangedLineSinceSync(node.localUUID)) {
                    // Reached when the two versions differ and cloudChangedLineSinceSync answers
                    // that the cloud's line changed as well, so both sides were edited. The local
                    // line stays, and what the cloud had is noted here for each language.
                    m_replacedRemoteLines.append(node.displayName);
                    // Wordings are matched by language as written; a language that only one side
                    // has adds none to the record.
                    const auto localLines =
                        spokenLineDataWithLanguageCodeAsKey(localEntry.item.value(kChildren).toList());
                    for (const auto& [language, remoteLine] :
                         spokenLineDataWithLanguageCodeAsKey(remoteEntry.item.value(kChildren).toList()))
                        for (const auto& [localLanguage, localLine] : localLines)
                            if (localLanguage == language)
                                noteReplacedWording(node.localUUID, language, remoteLine, localLine);
                }
            } else if (compare(remoteEntry, localEntry)) {
                // Equal items get a name and place but no flag, which readers take as nothing to
                // do.
                fillDiffData(node, &remoteEntry, &localEntry, false);
            } else {
                // The one case in which a paired item carries data: the fill is asked to attach
                // it.
                node.changed = true;
                fillDiffData(node, &remoteEntry, &localEntry, true);
            }
        } else {
            // Only here: either the cloud dropped it since both agreed, or it was made here since.
            const double created = creationTime(localEntry);
            // A key known at the last synchronisation was on both sides then, so the cloud has
            // dropped it since. Without such a record time decides: with a last push at 100, an
            // item created at 80 counts as removed on the cloud and one created at 120 as new
            // here.
            const bool removedOnCloud = synced ? synced->contains(node.localUUID) : created <= lastPushedAt;
            qCDebug(lcCloudService) << "Update time check" << created << "(local creation) <=" << lastPushedAt
                                    << "(last sync)";
            // Exactly one of the two flags is set, and no data is attached, as the cloud has none
            // to bring.
            node.removedFromRemote = removedOnCloud;
            node.addedFromLocal = !removedOnCloud;
            fillDiffData(node, nullptr, &localEntry, false);
        }
        nodes.append(std::move(node));
    }

    for (std::size_t i = 0; i < remote.size(); ++i) {
        const DiffEntry& remoteEntry = remote[i];
        // Items without a key never enter the index, so each of them gets a node of its own.
        if (!remoteEntry.key.isEmpty() && paired[keysRepeat ? remoteIndex.value(remoteEntry.key) : i])
            continue;
        ZNRemoteProjectDiffResult node;
        node.type = type;
        node.remoteUUID = remoteEntry.key;
        const double created = creationTime(remoteEntry);
        // The mirror of the local test: a key known at the last synchronisation and absent here
        // was deleted here. By time, the item must be strictly older than the last push, so one
        // created at that very moment is taken as new from the cloud.
        const bool removedHere = synced ? synced->contains(remoteEntry.key) : created < lastPushedAt;
        if (removedHere) {
            // Nothing is to be brought in, so the fill leaves out the remote data.
            node.removedFromLocal = true;
            fillDiffData(node, &remoteEntry, nullptr, false);
        } else {
            node.addedFromCloud = true;
            // The whole item has to be created here, hence the data.
            fillDiffData(node, &remoteEntry, nullptr, true);
        }
        nodes.append(std::move(node));
    }
    return nodes;
}

namespace {

// The common fill: name and start from the remote item when there is one, else the local one.
ZNRemoteProjectMergeManager::Fill namedFill(const QString& nameKey, const QString& startKey, bool keepLocalData)
{
    // The settings are captured by value because the returned function is used after this call has
    // ended.
    return [nameKey, startKey, keepLocalData](ZNRemoteProjectDiffResult& node, const QVariantMap* remote,
                                              const QVariantMap* local, bool apply) {
        // At least one side must be given, which diffEntries ensures. With both, the cloud's name
        // and start are shown, even on a node whose local version is kept.
        const QVariantMap& source = remote ? *remote : *local;
        node.displayName = source.value(nameKey).toString();
        if (!startKey.isEmpty())
            node.start = source.value(startKey).toDouble();
        // Nodes with nothing to apply keep both dictionaries empty, which is how their readers
        // tell them apart from nodes with data.
        if (!apply)
            return;
        if (remote)
            node.remoteData = *remote;
        // Filmed lines need the local side kept, since the diff of their spoken lines reads its
        // children from here.
        if (keepLocalData && local)
            node.localData = nullRemovedDictionary(*local);
    };
}

// Languages and markers keep their code or id as written on both keys.
ZNRemoteProjectMergeManager::Fill writtenKeyFill(const QString& primaryKey)
{
    const auto named = namedFill(QStringLiteral("name"), QString(), true);
    return [named, primaryKey](ZNRemoteProjectDiffResult& node, const QVariantMap* remote, const QVariantMap* local,
                               bool apply) {
        // Runs first, with the keys written over afterwards: diffEntries has put lower-cased ones
        // in the node, and "zh-Hans" must come back as written rather than as "zh-hans".
        named(node, remote, local, apply);
        // The cloud's spelling wins when both sides have the item. Both keys are set even on a
        // node that exists on one side only.
        const QString written = (remote ? *remote : *local).value(primaryKey).toString();
        node.remoteUUID = written;
        node.localUUID = written;
    };
}

} // namespace

// Compares the scenes' own fields only. Their filmed lines are compared by lineDiffList across all
// scenes, so a line moved to another scene does not show up as a changed scene.
ZNDiffList ZNRemoteProjectMergeManager::sceneDiffList(const QVariantList& remote, const QVariantList& local,
                                                      double lastRemoteUpdatedAt, double lastPushedAt)
{
    const auto named = namedFill(QStringLiteral("name"), QStringLiteral("start"), false);
    const Fill fill = [named](ZNRemoteProjectDiffResult& node, const QVariantMap* remoteItem,
                              const QVariantMap* localItem, bool apply) {
        // Asked without apply, so it sets the name and start and leaves the data to the next
        // lines.
        named(node, remoteItem, localItem, false);
        // The children are taken out because the line diff brings them; left in, each line would
        // travel twice.
        if (apply && remoteItem)
            node.remoteData = specifiedKeysRemovedDictionary(*remoteItem, {kChildren});
    };
    // Lines need not be equal for two scenes to be: sameRemoteScene does not look at "children".
    return diffListforType(QStringLiteral("Scene"), kUUID, kCreatedAt, remote, local, lastRemoteUpdatedAt, lastPushedAt,
                           &sameRemoteScene, fill);
}

namespace {

using Quick = detail::QuickItemComparison;
using QuickKind = Quick::Kind;

// The filmed line's field rules for the one-pass check; sameRemoteFilmedLine and the spoken-line
// and word comparisons below stay the reference (and name the difference).
const Quick& quickFilmedLine()
{
    // Built from the inside out, and static because each outer table keeps the address of the one
    // below it, which has to live as long as the outer one.
    static const Quick word({{QLatin1String("location"), QuickKind::Number},
                             {QLatin1String("length"), QuickKind::Number},
                             {QLatin1String("text"), QuickKind::Text},
                             {QLatin1String("start"), QuickKind::Time},
                             {QLatin1String("duration"), QuickKind::Time}},
                            kTimeTolerance);
    // The language as written: spellings that differ go the long way.
    static const Quick spokenLine({{QLatin1String("uuid"), QuickKind::Identifier},
                                   {QLatin1String("text"), QuickKind::Text},
                                   {QLatin1String("language"), QuickKind::Text},
                                   {QLatin1String("note"), QuickKind::Text},
                                   {QLatin1String("end"), QuickKind::Text},
                                   {QLatin1String("duration"), QuickKind::Time},
                                   {QLatin1String("show"), QuickKind::Flag},
                                   {QLatin1String("done"), QuickKind::Flag},
                                   {QLatin1String("onScreenNote"), QuickKind::Text},
                                   {QLatin1String("onScreenOption"), QuickKind::Text},
                                   {QLatin1String("screenPosition"), QuickKind::Text},
                                   {QLatin1String("words"), QuickKind::List, &word}},
                                  kTimeTolerance);
    // The scene keys are the entries', compared beside; a "sceneUUID" of the item's own (none,
    // normally) is compared as well.
    static const Quick line({{QLatin1String("uuid"), QuickKind::Identifier},
                             {QLatin1String("start"), QuickKind::Time},
                             {QLatin1String("scriptText"), QuickKind::Text},
                             {QLatin1String("character"), QuickKind::Text},
                             {QLatin1String("startTimecode"), QuickKind::Text},
                             {QLatin1String("endTimecode"), QuickKind::Text},
                             {QLatin1String("note"), QuickKind::Text},
                             {QLatin1String("show"), QuickKind::Flag},
                             {QLatin1String("sceneUUID"), QuickKind::Identifier},
                             {QLatin1String("children"), QuickKind::List, &spokenLine},
                             {QLatin1String("createdAt"), QuickKind::Noted},
                             {QLatin1String("modifiedAfterSync"), QuickKind::Noted}},
                            kTimeTolerance);
    // Equal digests end the comparison, so these tables must cover each field that
    // sameRemoteFilmedLine and the comparisons below it read. A field added there and not here
    // could change on the cloud without being noticed. The two noted fields are listed for addLine
    // to read and are not compared by sameRemoteFilmedLine.
    return line;
}

// A field that the walk did not find becomes an invalid value, which then reads as an empty text,
// 0 or false.
QVariant valueOf(const QVariant* value)
{
    return value ? *value : QVariant();
}

// As QString::toLower, without its character tables for the plain ASCII of generated keys.
QString lowerCased(const QString& text)
{
    const QChar* chars = text.constData();
    qsizetype upper = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i].unicode();
        // One character outside ASCII hands the whole text to toLower, so nothing done so far is
        // used.
        if (c >= 0x80)
            return text.toLower();
        upper += c >= u'A' && c <= u'Z';
    }
    // Generated keys are often in lower case already, and the same text is then returned without a
    // new allocation.
    if (upper == 0)
        return text;
    // The characters start out undefined, and the loop below writes every one of them before the
    // text is returned.
    QString lowered(text.size(), Qt::Uninitialized);
    QChar* out = lowered.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i].unicode();
        // The two alphabets lie 32 apart, so F (70) becomes f (102); digits and hyphens pass
        // unchanged.
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
    return lowered;
}

} // namespace

ZNExportedLines ZNExportedLines::fromScenes(const QVariantList& scenes)
{
    ZNExportedLines lines;
    // Counted beforehand so that the entries are allocated once, however many scenes there are.
    qsizetype count = 0;
    for (const QVariant& scene : scenes)
        count += scene.toMap().value(kChildren).toList().size();
    lines.m_entries.reserve(std::size_t(count));
    for (const QVariant& value : scenes) {
        const QVariantMap scene = value.toMap();
        for (const QVariant& line : scene.value(kChildren).toList())
            lines.addLine(line.toMap());
        // Called after the scene's last line, in the same order as the export does it, so both
        // ways build the same entries.
        lines.endScene(scene);
    }
    qCDebug(lcCloudService) << lines.size() << "lines in" << scenes.size() << "scenes";
    return lines;
}

void ZNExportedLines::addLine(const QVariantMap& line)
{
    static const Quick& rules = quickFilmedLine();
    // The places of the fields depend on the rules alone, so they are looked up on the first call
    // and kept for the many lines that follow.
    static const std::size_t uuid = rules.fieldIndex(QLatin1String("uuid"));
    static const std::size_t start = rules.fieldIndex(QLatin1String("start"));
    static const std::size_t createdAt = rules.fieldIndex(QLatin1String("createdAt"));
    static const std::size_t modified = rules.fieldIndex(QLatin1String("modifiedAfterSync"));
    static const std::size_t name = rules.fieldIndex(QLatin1String("scriptText"));
    // One walk gives the digest and every value read below.
    const Quick::Reading reading = rules.read(line);
    // The entry's scene key stays unset until endScene is called for the scene that holds the
    // line.
    DiffEntry entry;
    entry.item = line;
    // Lowered as in entriesOf, so a line pairs with its counterpart whatever the case of the two
    // keys.
    entry.key = lowerCased(valueOf(reading.values[uuid]).toString());
    entry.start = valueOf(reading.values[start]).toDouble();
    entry.createdAt = valueOf(reading.values[createdAt]).toDouble();
    entry.modified = valueOf(reading.values[modified]).toBool();
    entry.name = valueOf(reading.values[name]).toString();
    // Kept so that two lines can later be found equal without opening either dictionary.
    entry.digest = reading.digest;
    m_entries.push_back(std::move(entry));
}

void ZNExportedLines::endScene(const QVariantMap& scene)
{
    const QString sceneUUID = lowerCased(scene.value(kUUID).toString());
    // m_sceneStart is the place of the first line that has no scene yet. After a scene of 3 lines
    // it moves from 0 to 3, and a following scene of 2 lines marks places 3 and 4. A scene without
    // lines marks none.
    for (std::size_t i = m_sceneStart; i < m_entries.size(); ++i)
        m_entries[i].sceneUUID = sceneUUID;
    m_sceneStart = m_entries.size();
}

// For callers that hold the local scenes as dictionaries. The walk made here is saved when the
// export has already collected the lines.
ZNDiffList ZNRemoteProjectMergeManager::lineDiffList(const QVariantList& remote, const QVariantList& local,
                                                     double lastRemoteUpdatedAt, double lastPushedAt)
{
    return lineDiffList(remote, ZNExportedLines::fromScenes(local), lastRemoteUpdatedAt, lastPushedAt);
}

// Takes the local lines by value because it sorts them; a caller that is done with them can move
// them in. The members that record synchronised cloud lines are refreshed on the way.
ZNDiffList ZNRemoteProjectMergeManager::lineDiffList(const QVariantList& remote, ZNExportedLines local,
                                                     double lastRemoteUpdatedAt, double lastPushedAt)
{
    const EntryCompare compare = [](const DiffEntry& r, const DiffEntry& l) {
        // Both sides' scene keys are lower-cased already. Another digest mostly means another
        // line: the full comparison decides and says why.
        const QString& remoteScene = r.sceneUUID ? *r.sceneUUID : kNoScene;
        const QString& localScene = l.sceneUUID ? *l.sceneUUID : kNoScene;
        const bool sameScene = remoteScene.isEmpty() || localScene.isEmpty() || remoteScene == localScene;
        // The digest does not cover the scene key held by the entry, so both tests are needed: a
        // line moved unchanged to another scene has the same digest.
        if (sameScene && r.digest && l.digest && *r.digest == *l.digest)
            return true;
        // Different digests do not prove a difference. Lines whose languages are written "en-US"
        // and "en_US" miss the short way and are still found equal here.
        return sameRemoteFilmedLine(r.data(), l.data());
    };
    const Fill named = namedFill(QStringLiteral("scriptText"), QStringLiteral("start"), true);
    const EntryFill fill = [&named](ZNRemoteProjectDiffResult& node, const DiffEntry* r, const DiffEntry* l,
                                    bool apply) {
        if (!apply) {
            // As the named fill reads them, from the walk.
            const DiffEntry& source = r ? *r : *l;
            node.displayName = source.name;
            node.start = source.start;
            return;
        }
        // The children stay in both dictionaries, because the spoken-line diff further down is
        // made from them.
        const QVariantMap cleaned = r ? nullRemovedDictionary(r->data()) : QVariantMap();
        const QVariantMap localData = l ? l->data() : QVariantMap();
        named(node, r ? &cleaned : nullptr, l ? &localData : nullptr, true);
    };
    ZNExportedLines remoteLines = ZNExportedLines::fromScenes(remote);
    sortLines(remoteLines.m_entries);
    // Emptied for each comparison: a key left from an earlier one would pass off a line edited
    // since as unchanged.
    m_cloudLinesAsSynced.clear();
    if (m_syncedKeys) {
        for (const DiffEntry& line : remoteLines.m_entries) {
            const auto synced = m_syncedKeys->filmedLineDigests.constFind(line.key);
            // A line enters the set when its digest equals the one recorded at the last
            // synchronisation, meaning the cloud still holds it as both sides knew it. A line with
            // no recorded digest stays out. The set is filled before diffEntries, which asks
            // cloudChangedLineSinceSync about modified lines.
            if (line.digest && synced != m_syncedKeys->filmedLineDigests.constEnd() &&
                *synced == ZNSyncedKeys::digestText(*line.digest))
                m_cloudLinesAsSynced.insert(line.key);
        }
    }
    // Nodes are made in the order of the entries, so sorting here leaves little to do for the sort
    // at the end.
    sortLines(local.m_entries);
    ZNDiffList nodes = diffEntries(QStringLiteral("FilmedLine"), true, remoteLines.m_entries, local.m_entries,
                                   lastRemoteUpdatedAt, lastPushedAt, compare, fill);
    for (ZNRemoteProjectDiffResult& node : nodes) {
        // These are the nodes that carry data, so the others have no children to compare. On a
        // line new from the cloud the local side is empty, and each of its spoken lines is judged
        // as one that exists only there.
        if (node.changed || node.addedFromCloud)
            node.children = spokenLineDiffFromFilmedLineDiff(node, lastRemoteUpdatedAt, lastPushedAt);
    }
    const auto before = [](const ZNRemoteProjectDiffResult& a, const ZNRemoteProjectDiffResult& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.createdAt < b.createdAt;
    };
    // diffEntries puts cloud-only nodes last, and this brings them into place: local lines at 1
    // and 5 with a cloud line at 3 end as 1, 3, 5. On equal starts the local node stays ahead, as
    // the sort is stable.
    if (!std::is_sorted(nodes.cbegin(), nodes.cend(), before))
        std::stable_sort(nodes.begin(), nodes.end(), before);
    return nodes;
}

ZNDiffList ZNRemoteProjectMergeManager::spokenLineDiffFromFilmedLineDiff(const ZNRemoteProjectDiffResult& lineNode,
                                                                         double lastRemoteUpdatedAt,
                                                                         double lastPushedAt)
{
    Q_UNUSED(lastRemoteUpdatedAt) // one-sided spoken lines are judged against the last synchronisation
    const auto localLines = spokenLineDataWithLanguageCodeAsKey(lineNode.localData.value(kChildren).toList());
    // Pairing goes by language and not by uuid, so two sides that each made a line in one language
    // meet as a change of it.
    const auto remoteLines = spokenLineDataWithLanguageCodeAsKey(lineNode.remoteData.value(kChildren).toList());
    // Holds pointers into remoteLines, which is constant and outlives the loop, so they stay
    // valid.
    QHash<QString, const QVariantMap*> remoteByLanguage;
    for (const auto& [language, line] : remoteLines)
        remoteByLanguage.insert(language, &line);
    QSet<QString> localLanguages;
    const QSet<QString>* synced = syncedKeysOfType(QStringLiteral("SpokenLine"));

    ZNDiffList nodes;
    for (const auto& [language, localLine] : localLines) {
        localLanguages.insert(language);
        // A local line without a creation time is judged by the time of the cloud's last update.
        const double created =
            hasValue(localLine, kCreatedAt) ? localLine.value(kCreatedAt).toDouble() : lastRemoteUpdatedAt;
        const bool modified = localLine.value(kModifiedAfterSync).toBool();
        if (modified)
            qCDebug(lcCloudService) << "*** SpokenLine" << localLine.value(kUUID).toString() << "is modified at local";
        ZNRemoteProjectDiffResult node;
        node.type = QStringLiteral("SpokenLine");
        // Null when the cloud has no line in this language.
        const QVariantMap* remoteLine = remoteByLanguage.value(language);
        if (!remoteLine) {
            node.localUUID = localLine.value(kUUID).toString();
            node.displayName = spokenLineLabel(language, localLine);
            // The uuid is kept as written in these nodes, while the recorded keys are normalised,
            // so it is brought to their form for the lookup.
            const bool removedOnCloud =
                synced ? synced->contains(ZNSyncedKeys::normalisedKey(node.localUUID)) : created <= lastPushedAt;
            node.removedFromRemote = removedOnCloud;
            node.addedFromLocal = !removedOnCloud;
        } else if (modified || sameRemoteSpokenLine(*remoteLine, localLine)) {
            node.displayName = spokenLineLabel(language, *remoteLine);
            node.remoteUUID = remoteLine->value(kUUID).toString();
            // The filmed line itself is not marked as modified when this is reached, because a
            // marked one gets no children. One spoken line can thus be kept while the others of
            // the same line take the cloud's version.
            if (modified) {
                protect("Spoken line %1 is locally changed and protected from remote sync.", node.remoteUUID);
                // The record is made only when the cloud's line differs and was changed there too;
                // a wording that the cloud merely had from before is not reported as replaced.
                if (!sameRemoteSpokenLine(*remoteLine, localLine) && cloudChangedLineSinceSync(lineNode.remoteUUID)) {
                    m_replacedRemoteLines.append(node.displayName);
                    noteReplacedWording(lineNode.remoteUUID, language, *remoteLine, localLine);
                }
            }
        } else {
            node.displayName = spokenLineLabel(language, *remoteLine);
            // Both versions go into the node, since the language exists on each side with
            // different content.
            node.changed = true;
            node.remoteUUID = remoteLine->value(kUUID).toString();
            node.remoteData = nullRemovedDictionary(*remoteLine);
            node.localData = nullRemovedDictionary(localLine);
        }
        nodes.append(std::move(node));
    }
    for (const auto& [language, remoteLine] : remoteLines) {
        // Languages met in the first pass already have their node, whichever way they were judged.
        if (localLanguages.contains(language))
            continue;
        ZNRemoteProjectDiffResult node;
        node.type = QStringLiteral("SpokenLine");
        node.displayName = spokenLineLabel(language, remoteLine);
        const double created = remoteLine.value(kCreatedAt).toDouble();
        const QString key = ZNSyncedKeys::normalisedKey(remoteLine.value(kUUID).toString());
        // A recorded uuid means that this side deleted the line after the last synchronisation.
        // Without a record, a missing creation time reads as 0 and so counts as older than any
        // push after 1970.
        const bool removedHere = synced ? synced->contains(key) : created <= lastPushedAt;
        if (removedHere) {
            node.removedFromLocal = true;
        } else {
            // Only this case carries data, as the line has to be created here.
            node.addedFromCloud = true;
            node.remoteData = nullRemovedDictionary(remoteLine);
        }
        nodes.append(std::move(node));
    }
    return nodes;
}

// The nodes' start field carries the character's order, so a reader can sort them like the other
// kinds.
ZNDiffList ZNRemoteProjectMergeManager::characterDiffList(const QVariantList& remote, const QVariantList& local,
                                                          double lastRemoteUpdatedAt, double lastPushedAt)
{
    return diffListforType(QStringLiteral("Character"), kUUID, kCreatedAt, remote, local, lastRemoteUpdatedAt,
                           lastPushedAt, &sameCharacter,
                           namedFill(QStringLiteral("name"), QStringLiteral("order"), true));
}

ZNDiffList ZNRemoteProjectMergeManager::languageDiffList(const QVariantList& remote, const QVariantList& local,
                                                         double lastRemoteUpdatedAt, double lastPushedAt,
                                                         bool shouldCheckDefaultLanguage)
{
    // Binds the extra argument, so the three-argument comparison fits the form that
    // diffListforType expects.
    const Compare compare = [shouldCheckDefaultLanguage](const QVariantMap& r, const QVariantMap& l) {
        return sameLanguage(r, l, shouldCheckDefaultLanguage);
    };
    // The empty creation time key makes diffEntries fall back to the cloud's update time for
    // languages found on one side.
    return diffListforType(QStringLiteral("Language"), QStringLiteral("code"), QString(), remote, local,
                           lastRemoteUpdatedAt, lastPushedAt, compare, writtenKeyFill(QStringLiteral("code")));
}

ZNDiffList ZNRemoteProjectMergeManager::timelineMarkerDiffList(const QVariantList& remote, const QVariantList& local,
                                                               double lastRemoteUpdatedAt, double lastPushedAt)
{
    // Markers are paired by "id" and have no creation time either, so the same fallback applies to
    // them.
    return diffListforType(QStringLiteral("Marker"), QStringLiteral("id"), QString(), remote, local,
                           lastRemoteUpdatedAt, lastPushedAt, &sameTimelineMarker,
                           writtenKeyFill(QStringLiteral("id")));
}

ZNDiffList ZNRemoteProjectMergeManager::detectionSymbolDiffList(const QVariantList& remote, const QVariantList& local,
                                                                double lastRemoteUpdatedAt, double lastPushedAt)
{
    // A symbol has no name of its own to show, so its key stands as the display name.
    return diffListforType(QStringLiteral("DetectionSymbol"), kUUID, kCreatedAt, remote, local, lastRemoteUpdatedAt,
                           lastPushedAt, &sameDetectionSymbol,
                           namedFill(QStringLiteral("symbolKey"), QStringLiteral("start"), true));
}

// Stops at the first difference and logs it. The name and note go through sameText, so a scene
// that lacks one of them on either side reads as changed.
bool ZNRemoteProjectMergeManager::sameRemoteScene(const QVariantMap& remote, const QVariantMap& local)
{
    if (!sameIdentifier(remote, local, kUUID))
        return differs("Scene UUID diff");
    if (!sameText(remote, local, QStringLiteral("name")))
        return differs("Scene name diff");
    if (!sameText(remote, local, QStringLiteral("note")))
        return differs("Scene note diff");
    if (!sameTime(remote, local, QStringLiteral("start")))
        return differs("Scene start time diff");
    // Creation times are compared for scenes, while sameRemoteFilmedLine leaves them out.
    if (!sameTime(remote, local, kCreatedAt))
        return differs("Scene creation time diff");
    if (!sameFlag(remote, local, QStringLiteral("show")))
        return differs("Scene show property diff");
    return true;
}

// Decides for lines whose digests differ, and names the reason in the log. Any field added or
// dropped here belongs in quickFilmedLine as well, or the two ways would disagree.
bool ZNRemoteProjectMergeManager::sameRemoteFilmedLine(const QVariantMap& remote, const QVariantMap& local)
{
    if (!sameIdentifier(remote, local, kUUID))
        return differs("UUID diff");
    if (!sameTime(remote, local, QStringLiteral("start")))
        return differs("start diff");
    if (!sameText(remote, local, QStringLiteral("scriptText")) ||
        !sameText(remote, local, QStringLiteral("character"))) {
        qCDebug(lcCloudService) << "text" << remote.value(QStringLiteral("scriptText")).toString() << ":"
                                << local.value(QStringLiteral("scriptText")).toString() << "or character diff";
        return false;
    }
    // Timecodes are compared as texts, character by character, without the tolerance that "start"
    // enjoys.
    if (!sameText(remote, local, QStringLiteral("startTimecode")) ||
        !sameText(remote, local, QStringLiteral("endTimecode")))
        return differs("timecode diff");
    if (!sameText(remote, local, QStringLiteral("note"))) {
        qCDebug(lcCloudService) << "note diff R:" << remote.value(QStringLiteral("note")).toString()
                                << "L:" << local.value(QStringLiteral("note")).toString();
        return false;
    }
    if (!sameFlag(remote, local, QStringLiteral("show")))
        return differs("show diff");
    const QString sceneKey = QStringLiteral("sceneUUID");
    // The scene counts only when both sides name one; a line whose scene is unknown on one side is
    // not taken as moved.
    if (hasValue(remote, sceneKey) && hasValue(local, sceneKey) && !sameIdentifier(remote, local, sceneKey)) {
        qCDebug(lcCloudService) << "scene diff" << remote.value(sceneKey).toString() << ":"
                                << local.value(sceneKey).toString();
        return false;
    }
    // Sorted by language, the spoken lines meet their counterparts even when the two sides list
    // them in another order.
    return sameListPairwise(remote.value(kChildren).toList(), local.value(kChildren).toList(), kLanguage,
                            &sameRemoteSpokenLine, "Number of spoken line diff");
}

// Used both within the comparison of a whole filmed line and, by itself, to make the child nodes,
// so a line found changed can name the languages at fault.
bool ZNRemoteProjectMergeManager::sameRemoteSpokenLine(const QVariantMap& remote, const QVariantMap& local)
{
    if (!sameIdentifier(remote, local, kUUID))
        return differs("SpokenLine UUID diff");
    if (!sameText(remote, local, QStringLiteral("text")))
        return differs("SpokenLine text diff");
    // The codes are compared in one spelling, so "en-US" and "en_US" are the same language. Letter
    // case still matters, as sameText compares exactly.
    QVariantMap remoteLanguage{{kLanguage, withUnderscores(remote.value(kLanguage).toString())}};
    QVariantMap localLanguage{{kLanguage, withUnderscores(local.value(kLanguage).toString())}};
    // Converting an absent language has made an empty text of it. Clearing the map makes it absent
    // again, so sameText sees a difference instead of two equal empty codes.
    if (!hasValue(remote, kLanguage))
        remoteLanguage.clear();
    if (!hasValue(local, kLanguage))
        localLanguage.clear();
    if (!sameText(remoteLanguage, localLanguage, kLanguage))
        return differs("SpokenLine language diff");
    if (!sameText(remote, local, QStringLiteral("note")))
        return differs("SpokenLine note diff");
    if (!sameText(remote, local, QStringLiteral("end")))
        return differs("SpokenLine end timecode diff");
    if (!sameTime(remote, local, QStringLiteral("duration")))
        return differs("SpokenLine duration diff");
    if (!sameFlag(remote, local, QStringLiteral("show")) || !sameFlag(remote, local, QStringLiteral("done")))
        return differs("SpokenLine show or done diff");
    if (!sameText(remote, local, QStringLiteral("onScreenNote")))
        return differs("OnScreeenNote diff");
    if (!sameText(remote, local, QStringLiteral("onScreenOption")))
        return differs("onScreenOption diff");
    if (!sameText(remote, local, QStringLiteral("screenPosition")))
        return differs("screenPosition diff");
    // Words are matched by their location in the text. A different number of words is a difference
    // that goes unlogged, as no message is given.
    return sameListPairwise(remote.value(QStringLiteral("words")).toList(),
                            local.value(QStringLiteral("words")).toList(), QStringLiteral("location"), &sameRemoteWord,
                            nullptr);
}

// The range must match exactly, as location and length are counts, while start and duration go by
// the time tolerance.
bool ZNRemoteProjectMergeManager::sameRemoteWord(const QVariantMap& remote, const QVariantMap& local)
{
    const QString location = QStringLiteral("location");
    const QString length = QStringLiteral("length");
    if (!sameNumber(remote, local, location) || !sameNumber(remote, local, length)) {
        qCDebug(lcCloudService) << "Word range diff" << remote.value(location) << ":" << local.value(location) << ","
                                << remote.value(length) << ":" << local.value(length);
        return false;
    }
    if (!sameText(remote, local, QStringLiteral("text"))) {
        qCDebug(lcCloudService) << "Word text diff" << remote.value(QStringLiteral("text")).toString() << ":"
                                << local.value(QStringLiteral("text")).toString();
        return false;
    }
    if (!sameTime(remote, local, QStringLiteral("start")) || !sameTime(remote, local, QStringLiteral("duration")))
        return differs("Word time diff");
    return true;
}

bool ZNRemoteProjectMergeManager::sameCharacter(const QVariantMap& remoteItem, const QVariantMap& localItem)
{
    // Nulls are removed on both sides first, so a null field and a missing one are treated alike
    // by every test below.
    const QVariantMap remote = nullRemovedDictionary(remoteItem);
    const QVariantMap local = nullRemovedDictionary(localItem);
    if (!sameIdentifier(remote, local, kUUID))
        return differs("Character UUID diff");
    // The tables pair each key with its message, and their order decides which of several
    // differences is logged.
    static const char* const texts[][2] = {
        {"name", "Character name diff"},     {"actorName", "Character actorName diff"},
        {"color", "Character color diff"},   {"miscInfo", "Character miscInfo diff"},
        {"talent", "Character talent diff"}, {"characterDesc", "Character characterDesc diff"},
    };
    for (const auto& [key, message] : texts) {
        if (!sameText(remote, local, QLatin1String(key)))
            return differs(message);
    }
    static const char* const flags[][2] = {
        {"isActive", "Character isActive diff"},
        {"show", "Character show diff"},
        {"shouldBeReported", "Character shouldBeReported diff"},
    };
    for (const auto& [key, message] : flags) {
        if (!sameFlag(remote, local, QLatin1String(key)))
            return differs(message);
    }
    // Compared exactly, and a gender missing on either side makes the character read as changed.
    if (!sameNumber(remote, local, QStringLiteral("gender")))
        return differs("Character gender diff");
    // (key, is a time, message): the rest are logged with both values.
    struct Field {
        const char* key;
        // Chooses the comparison: true goes through sameTime, with its tolerance and a missing
        // value read as 0; false goes through sameNumber, which is exact and wants both values.
        bool time;
        const char* message;
    };
    // "order" and "rate" are no times but share the tolerant test, so a rate of 12 and one of
    // 12.0005 are equal, and so are an absent rate and one of 0.
    static const Field fields[] = {
        {"order", true, "Character order diff"},
        {"createdAt", true, "Character creation time diff"},
        {"characterType", false, "Character characterType diff"},
        {"rateType", false, "Character rateType diff"},
        {"rate", true, "Character rate diff"},
        {"completionDate", true, "Character completionDate diff"},
    };
    for (const Field& field : fields) {
        const QString key = QLatin1String(field.key);
        if (field.time ? !sameTime(remote, local, key) : !sameNumber(remote, local, key)) {
            qCDebug(lcCloudService) << field.message << remote.value(key) << "," << local.value(key);
            return false;
        }
    }
    return true;
}

// Codes agree whatever their case or separator: "pt-BR" equals "PT_br". Names ignore case as well,
// and a name missing on both sides is no difference.
bool ZNRemoteProjectMergeManager::sameLanguage(const QVariantMap& remote, const QVariantMap& local,
                                               bool shouldCheckDefaultLanguage)
{
    const QString code = QStringLiteral("code");
    if (withUnderscores(remote.value(code).toString())
            .compare(withUnderscores(local.value(code).toString()), Qt::CaseInsensitive) != 0)
        return differs("Language Code diff!");
    if (!sameIdentifier(remote, local, QStringLiteral("name")))
        return differs("Language Name diff!");
    // The default mark is looked at only on request; without it, a change of default language
    // alone leaves both languages equal.
    if (shouldCheckDefaultLanguage && !sameFlag(remote, local, QStringLiteral("isDefault")))
        return differs("Default language has been changed?");
    return true;
}

// Start and duration share one message, so the log does not tell which of them moved.
bool ZNRemoteProjectMergeManager::sameDetectionSymbol(const QVariantMap& remote, const QVariantMap& local)
{
    if (!sameIdentifier(remote, local, kUUID))
        return differs("UUID diff");
    if (!sameTime(remote, local, QStringLiteral("start")) || !sameTime(remote, local, QStringLiteral("duration")))
        return differs("Start diff");
    if (!sameText(remote, local, QStringLiteral("symbolKey")))
        return differs("Different symbol");
    if (!sameText(remote, local, QStringLiteral("character")))
        return differs("Different character");
    // A symbol with the same content but another creation time still counts as changed.
    if (!sameTime(remote, local, kCreatedAt)) {
        qCDebug(lcCloudService) << "Character creation time diff" << remote.value(kCreatedAt) << ","
                                << local.value(kCreatedAt);
        return false;
    }
    return true;
}

// The name and color must be present on both sides to be equal, so a marker without a color reads
// as changed at each comparison.
bool ZNRemoteProjectMergeManager::sameTimelineMarker(const QVariantMap& remote, const QVariantMap& local)
{
    if (!sameIdentifier(remote, local, QStringLiteral("id")))
        return differs("MarkerID diff?");
    if (!sameText(remote, local, QStringLiteral("name")))
        return differs("Marker text diff");
    if (!sameTime(remote, local, QStringLiteral("time")))
        return differs("Marker time moved");
    if (!sameText(remote, local, QStringLiteral("color")))
        return differs("Marker color changed");
    return true;
}

} // namespace zn
