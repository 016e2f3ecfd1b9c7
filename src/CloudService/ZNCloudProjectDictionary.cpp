/*
 * Turns a project's objects into the nested dictionary exchanged with the cloud, and compares two
 * such dictionaries by content. The export fetches the objects through the project's context,
 * sorts them and appends one dictionary for each; on request it also hands every filmed line to a
 * collector as the line is made. The comparison strips both sides of what may differ without
 * meaning and lets JSON values decide.
 */
#include "CloudService/ZNCloudProjectDictionary.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace zn {

namespace {

// An empty list leaves no key at all, so a reader must take a missing key and an empty list as the
// same.
void insertList(QVariantMap& out, const QString& key, const QVariantList& list)
{
    if (!list.isEmpty())
        out.insert(key, list);
}

// As JSON carries it, without nulls and modification marks.
QJsonValue comparableValue(const QJsonValue& value)
{
    // Recursion drops nulls and marks at every depth of an object. A null inside an array stays,
    // since taking it out would shift the items after it.
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            if (!it.value().isNull() && !it.value().isUndefined() && it.key() != QLatin1String("modifiedAfterSync"))
                object.insert(it.key(), comparableValue(it.value()));
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(comparableValue(item));
        return array;
    }
    return value;
}

// Works on its own copy of the dictionary, so the caller's keeps its "project" entry and empty
// lists.
QJsonValue comparableProject(QVariantMap dictionary)
{
    dictionary.remove(QStringLiteral("project"));
    // Empty lists are left out of an upload: an empty one and none are the same here.
    for (auto it = dictionary.begin(); it != dictionary.end();) {
        // This reaches the top level only: an empty list further down, inside a scene for example,
        // still counts in the comparison.
        if (it->typeId() == QMetaType::QVariantList && it->toList().isEmpty())
            it = dictionary.erase(it);
        else
            ++it;
    }
    // The conversion gives whole and floating numbers one JSON number type, so 3 and 3.0 agree.
    return comparableValue(QJsonObject::fromVariantMap(dictionary));
}

} // namespace

bool sameProjectContent(const QVariantMap& one, const QVariantMap& other)
{
    return comparableProject(one) == comparableProject(other);
}

QVariantMap dictionaryRepresentationOfProject(const ZNProject* project, const QString& userRemoteUUID,
                                              ZNExportedLines* exportedLines)
{
    // Without a project the answer is an empty dictionary, without even a "project" entry.
    if (!project)
        return {};
    ObjectContext* context = project->context();
    QVariantMap out;
    QVariantMap entry = project->intermediateDataInDictionary();
    // The caller's word is final: a name already in the project's data is replaced, or removed
    // when the caller gives none.
    if (userRemoteUUID.isEmpty())
        entry.remove(QStringLiteral("localVersionUpdatedBy"));
    else
        entry.insert(QStringLiteral("localVersionUpdatedBy"), userRemoteUUID);
    out.insert(QStringLiteral("project"), entry);

    QVariantList languages;
    for (const ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context))
        languages.append(language->cloudCompatibleDictionaryRepresentation());
    insertList(out, QStringLiteral("languages"), languages);

    std::vector<ZNCharacter*> characters = context->fetch<ZNCharacter>();
    // A character without an order sorts as 0. The sort is stable, so equal orders keep the
    // sequence of the fetch.
    std::stable_sort(characters.begin(), characters.end(), [](const ZNCharacter* a, const ZNCharacter* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    QVariantList characterList;
    for (const ZNCharacter* character : characters) {
        QVariantMap item = character->intermediateDataInDictionary();
        // The place in the sorted list goes out instead of the stored order: orders 0, 2.5 and 7
        // become 0, 1 and 2.
        item.insert(QStringLiteral("order"), static_cast<qint64>(characterList.size()));
        // The comparison reads a number missing on both sides as a difference: unset kinds go
        // out as 0 (what the merge stores for them), or every character would read as changed.
        for (const QString& key : {QStringLiteral("characterType"), QStringLiteral("rateType")}) {
            if (!item.contains(key))
                item.insert(key, qint64(0));
        }
        characterList.append(item);
    }
    insertList(out, QStringLiteral("characters"), characterList);

    QVariantList scenes;
    // Each line is read for the comparison as it is made, while its dictionary is still at hand.
    const auto readLine = [exportedLines](const QVariantMap& line) { exportedLines->addLine(line); };
    for (const ZNScene* scene : project->allSortedScenes()) {
        // readLine dereferences exportedLines, so it may be handed on only when a collector was
        // given.
        if (!exportedLines) {
            scenes.append(scene->cloudCompatibleDictionaryRepresentation());
            continue;
        }
        scenes.append(scene->cloudCompatibleDictionaryRepresentation(readLine));
        // Must follow this scene's lines and precede the next scene's, because endScene gives its
        // key to the lines added since the last call.
        exportedLines->endScene(scenes.constLast().toMap());
    }
    insertList(out, QStringLiteral("scenes"), scenes);

    std::vector<ZNTimelineMarker*> markers = context->fetch<ZNTimelineMarker>();
    // Markers without a time sort as if at 0.
    std::stable_sort(markers.begin(), markers.end(), [](const ZNTimelineMarker* a, const ZNTimelineMarker* b) {
        return a->time().value_or(0.0) < b->time().value_or(0.0);
    });
    QVariantList markerList;
    for (const ZNTimelineMarker* marker : markers)
        markerList.append(marker->intermediateDataInDictionary());
    insertList(out, QStringLiteral("markers"), markerList);

    std::vector<ZNDetectionSymbol*> symbols = context->fetch<ZNDetectionSymbol>();
    // Symbols are ordered by start and then by creation time, so those sharing a start still have
    // a settled order.
    std::stable_sort(symbols.begin(), symbols.end(), [](const ZNDetectionSymbol* a, const ZNDetectionSymbol* b) {
        return znStartThenCreationBefore(a->start(), a->createdAt(), b->start(), b->createdAt());
    });
    QVariantList symbolList;
    for (const ZNDetectionSymbol* symbol : symbols)
        symbolList.append(symbol->cloudCompatibleDictionaryRepresentation());
    insertList(out, QStringLiteral("detectionSymbols"), symbolList);
    return out;
}

} // namespace zn
