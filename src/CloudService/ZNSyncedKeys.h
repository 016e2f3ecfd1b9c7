#pragma once

#include <QByteArray>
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

    // Keys are held lower-cased, as the diff pairs them.
    static QString normalisedKey(const QString& key) { return key.toLower(); }
    static ZNSyncedKeys fromProjectDictionary(const QVariantMap& project);

    // The stored form: a JSON object of sorted key lists. Anything that is not such an object
    // reads as no record, so the diff falls back to its time rules.
    QByteArray toJson() const;
    static std::optional<ZNSyncedKeys> fromJson(const QByteArray& json);

    friend bool operator==(const ZNSyncedKeys&, const ZNSyncedKeys&) = default;
};

} // namespace zn
