#include "CloudService/ZNSyncedKeys.h"

#include "CloudService/ZNRemoteProjectMergeManager.h"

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

void addKeys(QSet<QString>& keys, const QVariantList& items, const QString& primaryKey)
{
    for (const QVariant& item : items) {
        const QString key = item.toMap().value(primaryKey).toString();
        if (!key.isEmpty())
            keys.insert(ZNSyncedKeys::normalisedKey(key));
    }
}

using KeyList = QSet<QString> ZNSyncedKeys::*;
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

} // namespace

QString ZNSyncedKeys::digestText(const detail::QuickItemComparison::Digest& digest)
{
    return QStringLiteral("%1%2").arg(digest.high, 16, 16, QLatin1Char('0')).arg(digest.low, 16, 16, QLatin1Char('0'));
}

ZNSyncedKeys ZNSyncedKeys::fromProjectDictionary(const QVariantMap& project)
{
    ZNSyncedKeys keys;
    const QVariantList scenes = project.value(QStringLiteral("scenes")).toList();
    addKeys(keys.scenes, scenes, QStringLiteral("uuid"));
    for (const QVariant& scene : scenes) {
        const QVariantList lines = scene.toMap().value(QStringLiteral("children")).toList();
        addKeys(keys.filmedLines, lines, QStringLiteral("uuid"));
        for (const QVariant& line : lines)
            addKeys(keys.spokenLines, line.toMap().value(QStringLiteral("children")).toList(), QStringLiteral("uuid"));
    }
    const ZNExportedLines read = ZNExportedLines::fromScenes(scenes);
    for (qsizetype i = 0; i < read.size(); ++i)
        if (read.at(i).digest && !read.at(i).key.isEmpty())
            keys.filmedLineDigests.insert(read.at(i).key, digestText(*read.at(i).digest));
    addKeys(keys.characters, project.value(QStringLiteral("characters")).toList(), QStringLiteral("uuid"));
    addKeys(keys.languages, project.value(QStringLiteral("languages")).toList(), QStringLiteral("code"));
    addKeys(keys.markers, project.value(QStringLiteral("markers")).toList(), QStringLiteral("id"));
    addKeys(keys.detectionSymbols, project.value(QStringLiteral("detectionSymbols")).toList(), QStringLiteral("uuid"));
    return keys;
}

QByteArray ZNSyncedKeys::toJson() const
{
    QJsonObject object;
    for (const auto& [name, list] : kLists) {
        QStringList sorted((this->*list).cbegin(), (this->*list).cend());
        std::sort(sorted.begin(), sorted.end());
        object.insert(QLatin1String(name), QJsonArray::fromStringList(sorted));
    }
    QJsonObject digests;
    for (auto it = filmedLineDigests.cbegin(); it != filmedLineDigests.cend(); ++it)
        digests.insert(it.key(), it.value());
    object.insert(kDigests, digests);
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
        if (!value.isArray())
            return std::nullopt;
        for (const QJsonValue& key : value.toArray()) {
            if (!key.isString())
                return std::nullopt;
            (keys.*list).insert(normalisedKey(key.toString()));
        }
    }
    const QJsonObject digests = object.value(kDigests).toObject();
    for (auto it = digests.constBegin(); it != digests.constEnd(); ++it)
        if (it.value().isString())
            keys.filmedLineDigests.insert(normalisedKey(it.key()), it.value().toString());
    return keys;
}

} // namespace zn
