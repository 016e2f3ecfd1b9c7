#pragma once

#include "CloudService/detail/QuickItemComparison.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zn {

// The keys of every list of the state both copies last agreed on (the dictionary pushed or
// downloaded). With it a one-sided item is judged by membership, not by clocks: an item that was
// in that state and is gone on one side was removed there; one that was not is new on the other.
struct ZNSyncedKeys {
    QSet<QString> scenes;
    QSet<QString> filmedLines;
    QSet<QString> spokenLines;
    QSet<QString> characters;
    QSet<QString> languages;
    QSet<QString> markers;
    QSet<QString> detectionSymbols;
    // What each filmed line (with its spoken lines) held in that state, as a digest of what the
    // comparison compares: a line whose two sides differ was changed on both only when the
    // cloud's side no longer matches it. A line without one (no digest could be made) counts as
    // changed on the cloud.
    QHash<QString, QString> filmedLineDigests;
    // What each spoken line said in that state (by wordingKey, a digest of its text), and of those
    // the wordings this copy gave the cloud, kept from one state to the next: a copy that replaces
    // the cloud's wording with its own says whose it replaced, and the copy that wrote it is told.
    QHash<QString, QString> spokenTexts;
    QHash<QString, QString> ownWordings;

    // Keys are held lower-cased, as the diff pairs them.
    static QString normalisedKey(const QString& key) { return key.toLower(); }
    static ZNSyncedKeys fromProjectDictionary(const QVariantMap& project);
    static QString digestText(const detail::QuickItemComparison::Digest& digest);
    // A spoken line's key: its filmed line's key and its language, "-" and "_" spelt alike.
    static QString wordingKey(const QString& filmedLine, const QString& language);
    static QString textDigest(const QString& text);
    // The wordings of `before` this copy gave stay its own while this state still holds them; when
    // this state is what this copy pushed, every spoken line whose text it changed since `before`
    // is its own too.
    void keepOwnWordings(const std::optional<ZNSyncedKeys>& before, bool pushedHere);

    // The stored form: a JSON object of sorted key lists and the digests. Anything that is not
    // such an object reads as no record, so the diff falls back to its time rules; a record
    // without digests reads as one whose lines all changed on the cloud.
    QByteArray toJson() const;
    static std::optional<ZNSyncedKeys> fromJson(const QByteArray& json);

    friend bool operator==(const ZNSyncedKeys&, const ZNSyncedKeys&) = default;
};

} // namespace zn
