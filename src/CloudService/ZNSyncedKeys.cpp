/*
 * Turns a project dictionary into the record of its last agreed state and moves that record to and
 * from JSON. A record is built by one walk over scenes, filmed lines and spoken lines, which fills
 * the key sets and the text digests, then by a second reading of the scenes for the filmed line
 * digests. The project's other lists add keys alone. keepOwnWordings works on a record already
 * filled this way, since it compares that record's spokenTexts with those of the state before.
 * Keys are lower-cased on the way in, from a dictionary and from JSON alike, so that lookups
 * agree.
 */
#include "CloudService/ZNSyncedKeys.h"

#include "CloudService/ZNRemoteProjectMergeManager.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <utility>

namespace zn {
namespace {

// An item without the key, or with an empty one, is left out; keys that differ only in case end up
// as one.
void addKeys(QSet<QString>& keys, const QVariantList& items, const QString& primaryKey)
{
    for (const QVariant& item : items) {
        const QString key = item.toMap().value(primaryKey).toString();
        if (!key.isEmpty())
            keys.insert(ZNSyncedKeys::normalisedKey(key));
    }
}

using KeyList = QSet<QString> ZNSyncedKeys::*;
// Writing and reading both run over this table. A name changed or added here makes fromJson refuse
// records stored before, as it demands an array under each name.
constexpr std::array<std::pair<const char*, KeyList>, 7> kLists{{
    {"scenes", &ZNSyncedKeys::scenes},
    {"filmedLines", &ZNSyncedKeys::filmedLines},
    {"spokenLines", &ZNSyncedKeys::spokenLines},
    {"characters", &ZNSyncedKeys::characters},
    {"languages", &ZNSyncedKeys::languages},
    {"markers", &ZNSyncedKeys::markers},
    {"detectionSymbols", &ZNSyncedKeys::detectionSymbols},
}};

const QLatin1String kDigests("filmedLineDigests");
const QLatin1String kSpokenTexts("spokenTexts");
const QLatin1String kOwnWordings("ownWordings");

QJsonObject objectOf(const QHash<QString, QString>& hash)
{
    QJsonObject object;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A missing or non-object value reads as an empty object and adds nothing, and an entry that is
// not a string is skipped.
void readInto(QHash<QString, QString>& hash, const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it.value().isString())
            hash.insert(ZNSyncedKeys::normalisedKey(it.key()), it.value().toString());
}

} // namespace

QString ZNSyncedKeys::digestText(const detail::QuickItemComparison::Digest& digest)
{
    // Each half is padded to 16 hex digits. Unpadded, halves of 1 and 0x23 would read "123", and
    // so would 0x12 and 3.
    return QStringLiteral("%1%2").arg(digest.high, 16, 16, QLatin1Char('0')).arg(digest.low, 16, 16, QLatin1Char('0'));
}

QString ZNSyncedKeys::wordingKey(const QString& filmedLine, const QString& language)
{
    // Filmed line "AB" with language "en_US" gives "ab/en-us".
    return normalisedKey(filmedLine) + QLatin1Char('/') + normalisedKey(language).replace(u'_', u'-');
}

QString ZNSyncedKeys::textDigest(const QString& text)
{
    // Short: it only tells one wording of a line from another.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

void ZNSyncedKeys::keepOwnWordings(const std::optional<ZNSyncedKeys>& before, bool pushedHere)
{
    // A wording taken over stays only while its digest is unchanged; once the line is gone or
    // reworded, it drops out.
    if (before)
        for (auto it = before->ownWordings.cbegin(); it != before->ownWordings.cend(); ++it)
            if (spokenTexts.value(it.key()) == it.value())
                ownWordings.insert(it.key(), it.value());
    if (!pushedHere)
        return;
    // Without an earlier state, all texts pushed count as this copy's own. With one, a text that
    // did not change is not claimed, so another copy's wording remains that copy's.
    for (auto it = spokenTexts.cbegin(); it != spokenTexts.cend(); ++it)
        if (!before || before->spokenTexts.value(it.key()) != it.value())
            ownWordings.insert(it.key(), it.value());
}

ZNSyncedKeys ZNSyncedKeys::fromProjectDictionary(const QVariantMap& project)
{
    ZNSyncedKeys keys;
    const QVariantList scenes = project.value(QStringLiteral("scenes")).toList();
    addKeys(keys.scenes, scenes, QStringLiteral("uuid"));
    for (const QVariant& scene : scenes) {
        const QVariantList lines = scene.toMap().value(QStringLiteral("children")).toList();
        addKeys(keys.filmedLines, lines, QStringLiteral("uuid"));
        for (const QVariant& line : lines) {
            const QVariantMap filmed = line.toMap();
            const QVariantList spoken = filmed.value(QStringLiteral("children")).toList();
            addKeys(keys.spokenLines, spoken, QStringLiteral("uuid"));
            const QString filmedKey = filmed.value(QStringLiteral("uuid")).toString();
            // Without a filmed line key, wordings of different lines in one language would share a
            // wordingKey. The spoken lines' own keys have been added by now.
            if (filmedKey.isEmpty())
                continue;
            for (const QVariant& item : spoken) {
                const QVariantMap spokenLine = item.toMap();
                const QString language = spokenLine.value(QStringLiteral("language")).toString();
                if (!language.isEmpty())
                    keys.spokenTexts.insert(wordingKey(filmedKey, language),
                                            textDigest(spokenLine.value(QStringLiteral("text")).toString()));
            }
        }
    }
    const ZNExportedLines read = ZNExportedLines::fromScenes(scenes);
    // The entry's key goes in as it is, since DiffEntry holds it lower-cased.
    for (qsizetype i = 0; i < read.size(); ++i)
        if (read.at(i).digest && !read.at(i).key.isEmpty())
            keys.filmedLineDigests.insert(read.at(i).key, digestText(*read.at(i).digest));
    addKeys(keys.characters, project.value(QStringLiteral("characters")).toList(), QStringLiteral("uuid"));
    // Language codes are only lower-cased here: "en_US" is kept as "en_us", unlike in wordingKey.
    addKeys(keys.languages, project.value(QStringLiteral("languages")).toList(), QStringLiteral("code"));
    addKeys(keys.markers, project.value(QStringLiteral("markers")).toList(), QStringLiteral("id"));
    addKeys(keys.detectionSymbols, project.value(QStringLiteral("detectionSymbols")).toList(), QStringLiteral("uuid"));
    return keys;
}

QByteArray ZNSyncedKeys::toJson() const
{
    QJsonObject object;
    for (const auto& [name, list] : kLists) {
        // A set has no fixed order; sorting lets equal records give equal text.
        QStringList sorted((this->*list).cbegin(), (this->*list).cend());
        std::sort(sorted.begin(), sorted.end());
        object.insert(QLatin1String(name), QJsonArray::fromStringList(sorted));
    }
    object.insert(kDigests, objectOf(filmedLineDigests));
    object.insert(kSpokenTexts, objectOf(spokenTexts));
    object.insert(kOwnWordings, objectOf(ownWordings));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ZNSyncedKeys> ZNSyncedKeys::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ZNSyncedKeys keys;
    for (const auto& [name, list] : kLists) {
        const QJsonValue value = object.value(QLatin1String(name));
        // A missing list refuses the whole record. Read as an empty set, it would make items
        // removed on one side look new on the other.
        if (!value.isArray())
            return std::nullopt;
        for (const QJsonValue& key : value.toArray()) {
            if (!key.isString())
                return std::nullopt;
            (keys.*list).insert(normalisedKey(key.toString()));
        }
    }
    readInto(keys.filmedLineDigests, object.value(kDigests));
    readInto(keys.spokenTexts, object.value(kSpokenTexts));
    readInto(keys.ownWordings, object.value(kOwnWordings));
    return keys;
}

} // namespace zn
