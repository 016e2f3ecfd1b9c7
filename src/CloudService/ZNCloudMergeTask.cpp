/*
 * Brings the local project into line with the cloud's by walking lists of diff nodes inside the
 * task's child object context. Each merge step finds or inserts the local object for a node, then
 * hands the node's remote data to a fill method that overwrites its fields. taskMain fixes the
 * order: languages, characters and scenes come before the lines that refer to them, and scenes and
 * characters are deleted after the lines have been moved. Three tables carry results between
 * steps: remote character names to identifiers, language codes to languages, and identifiers to
 * lines. Cancellation is polled between groups of steps and inside the line loop.
 */
#include "CloudService/ZNCloudMergeTask.h"

#include "CloudService/CloudServiceLog.h"
#include "CloudService/detail/CloudDictionary.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Utilities/NullRemoval.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zn {
namespace {

using detail::hasValue;

// Texts are looked up under the fixed context "ZNCloudMergeTask"; a translation filed under
// another context is not found and the source text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("ZNCloudMergeTask", text);
}

// A key that hasValue rejects gives no value, while a present empty string stays an empty string.
// Callers pass the result straight to setters, so a field the cloud did not send is handed on as
// unset instead of being skipped.
std::optional<QString> text(const QVariantMap& data, const QString& key)
{
    return hasValue(data, key) ? std::optional(data.value(key).toString()) : std::nullopt;
}

// The cloud form sends an unset on-screen text as an empty one.
std::optional<QString> nonEmptyText(const QVariantMap& data, const QString& key)
{
    std::optional<QString> value = text(data, key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// Rounds to the nearest millisecond, so that a product landing just under a whole one is not cut
// down: 12.3456 s becomes 12346 ms. Callers read a missing date as 0, which gives the start of
// 1970 in UTC.
QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

// Notes are stored as archived styled text, so the cloud's plain string is wrapped first. Without
// a "note" the result is no value, and the fill methods write that over the local note.
std::optional<QByteArray> archivedNote(const QVariantMap& data)
{
    if (!hasValue(data, QStringLiteral("note")))
        return std::nullopt;
    return ZNNoteArchive::archive(ZNStyledText(data.value(QStringLiteral("note")).toString()));
}

// Compares first so that an object whose date already agrees is not written to.
void setCreatedAtIfDifferent(ZNScriptNode* node, const QVariantMap& data)
{
    const QDateTime created = dateFromSeconds(data.value(QStringLiteral("createdAt")).toDouble());
    if (node->createdAt() != created)
        node->setCreatedAt(created);
}

// Project languages are matched by code whatever its case or separator.
QString languageKey(QString code)
{
    // For example "pt-BR" and "PT_br" both become "pt_br". The table in taskMain and the look-up
    // in fillFilmedLine must both go through this function.
    return code.replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
}

// False for a node that is merely marked as removed, and for one with no mark at all, so loops
// guarded by this leave such local objects untouched.
bool applies(const ZNRemoteProjectDiffResult& node)
{
    return node.changed || node.addedFromCloud;
}

} // namespace

void ZNCloudMergeTask::setDict(const QVariantMap& dict)
{
    // taskMain reads the "characters" list from this dictionary; the merged content itself comes
    // from the diff nodes.
    m_dict = nullRemovedDictionary(dict);
}

ObjectContext* ZNCloudMergeTask::context() const
{
    return childManagedObjectContext();
}

// A refused deletion is logged and not reported to the caller, so one object that cannot be
// deleted does not stop the rest of the merge.
void ZNCloudMergeTask::deleteLogged(ManagedObject* object)
{
    ZNError error;
    if (!context()->deleteObject(object, &error))
        qCWarning(lcCloudService).noquote()
            << "Could not delete" << object->objectId().uriRepresentation() << error.message;
}

// Returns false at the first poll that finds the task cancelled. Changes made up to then stay in
// the child context; nothing here rolls them back.
bool ZNCloudMergeTask::taskMain()
{
    ObjectContext* ctx = context();
    for (const ZNCharacter* character : ctx->fetch<ZNCharacter>())
        m_oldLocalCharacterNameUUIDDict.insert(character->name().value_or(QString()),
                                               character->uuid().value_or(QString()).toLower());
    // Remote lines refer to characters by name, and this table turns such a name into an
    // identifier for characterForRemoteName. Names are kept exactly and identifiers in lower case;
    // an entry missing either is left out, and of two entries with the same name the later one
    // counts.
    for (const QVariant& value : m_dict.value(QStringLiteral("characters")).toList()) {
        const QVariantMap character = value.toMap();
        const QString name = character.value(QStringLiteral("name")).toString();
        const QString uuid = character.value(QStringLiteral("uuid")).toString();
        if (!name.isEmpty() && !uuid.isEmpty())
            m_remoteCharacterNameUUIDDict.insert(name, uuid.toLower());
    }
    qCDebug(lcCloudService) << "Local Characters =" << m_oldLocalCharacterNameUUIDDict;
    qCDebug(lcCloudService) << "Remote Characters =" << m_remoteCharacterNameUUIDDict;

    updateMessage(tr("Merging languages..."));
    mergeLanguages();
    removeLanguages();
    // Done after both language steps, because fillLanguage can set the default mark on more than
    // one language and a removal can take the default language away.
    if (ZNLanguage* defaultLanguage = ZNLanguage::currentDefaultLanguageInContext(ctx))
        ZNLanguage::makeDefault(defaultLanguage);

    // Read after the merge and removal so that the list reflects both. The sorted list is what the
    // project receives at the end, and the table built from it decides which spoken lines can be
    // merged.
    m_languageList = ZNLanguage::allProjectLanguagesInContext(ctx);
    // Orders by name, then by code where names are equal. QString's comparison goes by character
    // code, so "German" comes before "english".
    std::stable_sort(m_languageList.begin(), m_languageList.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        const QString nameA = a->name().value_or(QString());
        const QString nameB = b->name().value_or(QString());
        if (nameA != nameB)
            return nameA < nameB;
        return a->code().value_or(QString()) < b->code().value_or(QString());
    });
    m_languagesWithCodeAsKey.clear();
    QStringList names;
    QStringList codes;
    for (ZNLanguage* language : m_languageList) {
        // Codes that differ just in case or separator share a key, and the language later in the
        // sorted list keeps it.
        m_languagesWithCodeAsKey.insert(languageKey(language->code().value_or(QString())), language);
        names << language->name().value_or(QString());
        codes << language->code().value_or(QString());
    }
    qCDebug(lcCloudService).noquote() << "Project languages:" << names.join(QStringLiteral(", "));
    qCDebug(lcCloudService).noquote() << "Project language codes:" << codes.join(QStringLiteral(", "));
    ctx->processPendingChanges();
    if (cancelled())
        return false;

    updateMessage(tr("Merging timeline markers..."));
    mergeMarker();
    updateProgress(0.3);
    updateMessage(tr("Merging characters..."));
    // Characters and scenes have to be in place before mergeLines: characterForRemoteName and
    // sceneForRemoteLine look objects up and do not create them.
    mergeCharacters();
    updateProgress(0.4);
    updateMessage(tr("Merging scenes..."));
    mergeScenes();
    updateProgress(0.5);
    if (cancelled())
        return false;
    mergeLines();
    if (cancelled())
        return false;
    mergeDetectionSymbols();
    updateProgress(0.9);
    updateMessage(tr("Removing remotely removed scenes..."));
    // Deletion waits until mergeLines has moved lines to the scenes the cloud names. Earlier, a
    // scene would be deleted while lines that belong elsewhere still sat under it.
    removeScenes();
    ctx->processPendingChanges();
    updateMessage(tr("Finalizing..."));
    updateMessage(tr("Removing remotely removed characters..."));
    removeCharacters();
    ctx->processPendingChanges();
    // The project's own language record is rewritten when a language was merged or removed, and
    // otherwise left alone.
    if (m_languageChanged) {
        if (ZNProject* project = ZNProject::projectInManagedObjectContext(ctx))
            project->updateLanguagesWithlanguageList(m_languageList);
    }
    // Has to follow every fill and removal, so that marks on objects written by the steps above
    // are cleared as well.
    resetLocalModificationFlags();
    updateProgress(1.0);
    return !cancelled();
}

// ------------------------------------------------------------------------------------ languages

void ZNCloudMergeTask::mergeLanguages()
{
    // For languages the node's remoteUUID holds the language code, which is what the look-up
    // takes. A node whose look-up gives nothing is passed over and does not count as a change.
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_languageDiffs)) {
        if (!applies(node))
            continue;
        if (ZNLanguage* language = ZNLanguage::languageWithCode(node.remoteUUID, context())) {
            fillLanguage(language, node.remoteData);
            m_languageChanged = true;
        }
    }
}

void ZNCloudMergeTask::removeLanguages()
{
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_languageDiffs)) {
        if (!node.removedFromRemote)
            continue;
        if (ZNLanguage* language = ZNLanguage::exitingLanguageWithCode(node.remoteUUID, context())) {
            qCInfo(lcCloudService).noquote()
                << QStringLiteral("Removing language '%1' from local...").arg(language->name().value_or(QString()));
            deleteLogged(language);
            m_languageChanged = true;
        }
    }
}

void ZNCloudMergeTask::fillLanguage(ZNLanguage* language, const QVariantMap& data)
{
    // Stored with an underscore but with its case kept, so "pt-BR" becomes "pt_BR"; matching goes
    // through languageKey, which evens out the case. A missing delimiter becomes an empty string
    // and missing flags become false.
    language->setCode(data.value(QStringLiteral("code")).toString().replace(QLatin1Char('-'), QLatin1Char('_')));
    language->setDelimiter(data.value(QStringLiteral("delimiter")).toString());
    language->setUseDelimeterBetweenWords(data.value(QStringLiteral("useDelimiterBetweenWords")).toBool());
    language->setIsDefault(data.value(QStringLiteral("isDefault")).toBool());
    language->setName(text(data, QStringLiteral("name")));
}

// -------------------------------------------------------------------------------------- markers

void ZNCloudMergeTask::mergeMarker()
{
    // The marks are tested in order, so a node marked both added and changed is treated as added.
    // A new marker takes the remote identifier as its key, while existing ones are found by the
    // local one. A changed marker that is no longer here is skipped, unlike a changed scene, which
    // mergeScenes makes anew.
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_timelineMarkerDiffs)) {
        if (node.addedFromCloud) {
            auto* marker = context()->insert<ZNTimelineMarker>();
            marker->setUniqueKey(node.remoteUUID);
            fillTimelineMarker(marker, node.remoteData);
        } else if (node.changed) {
            if (ZNTimelineMarker* marker = ZNTimelineMarker::timelineMarkerWithUniqueKey(node.localUUID, context()))
                fillTimelineMarker(marker, node.remoteData);
        } else if (node.removedFromRemote) {
            if (ZNTimelineMarker* marker = ZNTimelineMarker::timelineMarkerWithUniqueKey(node.localUUID, context()))
                deleteLogged(marker);
        }
    }
}

void ZNCloudMergeTask::fillTimelineMarker(ZNTimelineMarker* marker, const QVariantMap& data)
{
    marker->setMarkingName(data.value(QStringLiteral("name")).toString());
    // A marker keeps its local colour when the cloud sends none, whereas a missing name or time is
    // written as an empty string or 0.
    if (hasValue(data, QStringLiteral("color")))
        marker->setMarkingColourHex(data.value(QStringLiteral("color")).toString());
    marker->setTime(data.value(QStringLiteral("time")).toDouble());
}

// ----------------------------------------------------------------------------------- characters

void ZNCloudMergeTask::mergeCharacters()
{
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_characterDiffs)) {
        qCDebug(lcCloudService).noquote() << node.description();
        const QVariantMap& data = node.remoteData;
        const QString name = data.value(QStringLiteral("name")).toString();
        ZNCharacter* character = nullptr;
        bool takesIdentity = false;
        // An added character is matched by name first, so one that exists on both sides is adopted
        // instead of doubled: if "Anna" has identifier A here and arrives with B, the local "Anna"
        // takes B. A changed one is sought by identifier and then by name, and adopts the cloud's
        // identifier in the second case alone.
        if (node.addedFromCloud) {
            character = ZNCharacter::findOrCreateCharacterWithName(name, context());
            takesIdentity = true;
        } else if (node.changed) {
            character = ZNCharacter::characterWithUUID(node.remoteUUID, context());
            if (!character) {
                character = ZNCharacter::characterWithName(name, context());
                takesIdentity = true;
            }
        }
        // Reached by a changed node that matches neither by identifier nor by name, and by a node
        // with no mark or just a removal mark; removals are handled in removeCharacters.
        if (!character)
            continue;
        // Lines merged later look for the character by the cloud's identifier; without this they
        // would depend on the fallback by name.
        if (takesIdentity)
            character->setUuid(text(data, QStringLiteral("uuid"))); // its creation time comes with the fill
        fillCharacter(character, data);
    }
}

// Two rules apply here. Flags, colour, completion date, rate and rate type are written when
// present and otherwise keep their local value. The other fields are overwritten regardless: a
// missing text becomes unset and a missing number or creation date becomes 0.
void ZNCloudMergeTask::fillCharacter(ZNCharacter* character, const QVariantMap& data)
{
    const auto number = [&data](const char* key) { return data.value(QLatin1String(key)).toDouble(); };
    const auto flagIfPresent = [&data](const char* key) {
        const QString name = QLatin1String(key);
        return hasValue(data, name) ? std::optional(data.value(name).toBool()) : std::nullopt;
    };
    character->setCreatedAt(dateFromSeconds(number("createdAt")));
    character->setOrder(number("order"));
    character->setName(text(data, QStringLiteral("name")));
    character->setActorName(text(data, QStringLiteral("actorName")));
    // The condition tests whether a value was sent, not whether it is true, so a false from the
    // cloud is written too.
    if (const auto active = flagIfPresent("isActive"))
        character->setActive(active);
    if (const auto show = flagIfPresent("show"))
        character->setShow(show);
    if (hasValue(data, QStringLiteral("color"))) {
        const QString colour = data.value(QStringLiteral("color")).toString();
        qCDebug(lcCloudService).noquote() << character->colorHex().value_or(QString()) << "->" << colour;
        character->setColorHex(colour);
    }
    character->setMiscInfo(text(data, QStringLiteral("miscInfo")));
    character->setTalent(text(data, QStringLiteral("talent")));
    character->setCharacterDesc(text(data, QStringLiteral("characterDesc")));
    character->setGender(static_cast<qint64>(number("gender")));
    if (const auto reported = flagIfPresent("shouldBeReported"))
        character->setShouldBeReported(reported);
    character->setCharacterType(static_cast<qint64>(number("characterType")));
    character->setKeyTTAL(text(data, QStringLiteral("keyTTAL")));
    character->setForegroundColorHex(text(data, QStringLiteral("foregroundColorHex")));
    // Without this check a character with no completion date would be given one in 1970.
    if (hasValue(data, QStringLiteral("completionDate")))
        character->setCompletionDate(dateFromSeconds(number("completionDate")));
    if (hasValue(data, QStringLiteral("rate")))
        character->setRate(number("rate"));
    if (hasValue(data, QStringLiteral("rateType")))
        character->setRateType(static_cast<qint64>(number("rateType")));
}

ZNCharacter* ZNCloudMergeTask::characterForRemoteName(const QVariant& name) const
{
    // The cloud form names no character with an empty name.
    if (name.toString().isEmpty())
        return nullptr;
    // A name absent from the cloud's character list gives no character, even if a local one bears
    // it; the fallback by name below is for names the list does know.
    const auto uuid = m_remoteCharacterNameUUIDDict.constFind(name.toString());
    if (uuid == m_remoteCharacterNameUUIDDict.constEnd())
        return nullptr;
    if (ZNCharacter* character = ZNCharacter::characterWithUUID(uuid.value(), context()))
        return character;
    // A character the cloud knows under an identifier this copy no longer has (its identifiers
    // were renewed): the line keeps it by name rather than losing it.
    return ZNCharacter::characterWithName(name.toString(), context());
}

ZNScene* ZNCloudMergeTask::sceneForRemoteLine(const QVariantMap& data) const
{
    if (ZNScene* scene = ZNScene::sceneWithUUID(data.value(QStringLiteral("sceneUUID")).toString(), context()))
        return scene;
    // A line whose scene this copy knows under another identifier (or has removed): the scene
    // running at its start takes it, so the line is not dropped.
    const ZNProject* project = ZNProject::projectInManagedObjectContext(context());
    const std::vector<ZNScene*> scenes = project ? project->allSortedScenes() : std::vector<ZNScene*>{};
    const double start = data.value(QStringLiteral("start")).toDouble();
    // Starting from the first scene gives a line that begins before every scene a place as well.
    // The loop keeps the last scene in list order that starts at or before the line: with starts
    // 0, 60 and 120, a line at 75 goes to the scene at 60. A scene without a start counts as 0,
    // and with no project or no scenes the result is null.
    ZNScene* found = scenes.empty() ? nullptr : scenes.front();
    for (ZNScene* scene : scenes) {
        if (scene->start().value_or(0.0) <= start)
            found = scene;
    }
    return found;
}

// ------------------------------------------------------------------------------------- scenes

void ZNCloudMergeTask::mergeScenes()
{
    // Removed scenes are passed over here and left to removeScenes. A changed scene that is
    // missing locally is created, so that lines naming its identifier can find it.
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_sceneDiffs)) {
        if (node.addedFromCloud) {
            newSceneFromRemoteData(node.remoteData);
        } else if (node.changed) {
            if (ZNScene* scene = ZNScene::sceneWithUUID(node.remoteUUID, context())) {
                fillScene(scene, node.remoteData);
            } else {
                qCInfo(lcCloudService) << "No local scene with" << node.remoteUUID << "?";
                newSceneFromRemoteData(node.remoteData);
            }
        }
    }
}

ZNScene* ZNCloudMergeTask::newSceneFromRemoteData(const QVariantMap& data)
{
    auto* scene = context()->insert<ZNScene>();
    scene->setProject(ZNProject::projectInManagedObjectContext(context()));
    // The identifier is set here and not in fillScene, so filling an existing scene does not alter
    // its identity, and lines merged later find the new scene by their "sceneUUID".
    scene->setUuid(text(data, QStringLiteral("uuid")));
    fillScene(scene, data);
    return scene;
}

void ZNCloudMergeTask::fillScene(ZNScene* scene, const QVariantMap& data)
{
    // The name is written twice: as the name, unset when missing, and as the script text, empty
    // when missing.
    const QString name = data.value(QStringLiteral("name")).toString();
    scene->setName(text(data, QStringLiteral("name")));
    scene->setScriptText(name);
    scene->setCreatedAt(dateFromSeconds(data.value(QStringLiteral("createdAt")).toDouble()));
    // The comparison flags note, start and show too: without them our next push would undo the
    // other side's edit, and a scene added on the cloud would have no start.
    scene->setNote(archivedNote(data));
    if (hasValue(data, QStringLiteral("start")))
        scene->setStart(data.value(QStringLiteral("start")).toDouble()); // stored as is: no user alert here
    scene->setShow(data.value(QStringLiteral("show")).toBool());
}

// -------------------------------------------------------------------------------------- lines

void ZNCloudMergeTask::mergeLines()
{
    // The table holds plain pointers, so it is rebuilt for each run and kept in step with the
    // context: removed lines are taken out and new ones put in. Lines without an identifier are
    // not in it and cannot be matched.
    m_linesWithUUID.clear();
    for (ZNFilmedLine* line : context()->fetch<ZNFilmedLine>()) {
        if (line->uuid())
            m_linesWithUUID.insert(line->uuid()->toLower(), line);
    }
    updateMessage(tr("Removing remotely removed lines..."));
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_lineDiffs)) {
        if (!node.removedFromRemote || node.localUUID.isEmpty())
            continue;
        // Taking the entry out, not just reading it, keeps the merge below from filling a deleted
        // line, and makes a second removal node for the same line do nothing.
        if (ZNFilmedLine* line = m_linesWithUUID.take(node.localUUID.toLower()))
            deleteLogged(line);
    }
    context()->processPendingChanges();

    // Collected first so that progress has a total to count against. The pointers stay valid
    // because m_lineDiffs is not altered while they are in use.
    std::vector<const ZNRemoteProjectDiffResult*> selected;
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_lineDiffs)) {
        if (!node.remoteData.isEmpty() && applies(node))
            selected.push_back(&node);
    }
    updateProgress(0.6);
    updateMessage(tr("Merging lines..."));
    const auto count = static_cast<qint64>(selected.size());
    for (qint64 index = 0; index < count; ++index) {
        qCDebug(lcCloudService).noquote() << selected[index]->description();
        updateFilmedLineInContext(*selected[index]);
        updateProgressWithItemIndexReportInterval(index, count, 0.9, 0.6, 10);
        if (cancelled())
            return;
    }
    updateProgress(0.9);
}

// Whether a line is new is decided by the table and not by the node's marks: an added node whose
// line already exists fills that line, and a changed node whose line is gone creates it.
void ZNCloudMergeTask::updateFilmedLineInContext(const ZNRemoteProjectDiffResult& node)
{
    const QVariantMap& data = node.remoteData;
    const QString uuid = data.value(QStringLiteral("uuid")).toString().toLower();
    if (ZNFilmedLine* line = uuid.isEmpty() ? nullptr : m_linesWithUUID.value(uuid)) {
        qCDebug(lcCloudService) << "Line exists!";
        fillFilmedLine(line, node);
        return;
    }
    qCDebug(lcCloudService) << "Line should be added to Local!";
    ZNCharacter* character = characterForRemoteName(data.value(QStringLiteral("character")));
    ZNScene* scene = sceneForRemoteLine(data);
    // Made without spoken lines because fillFilmedLine creates them from the node's children. The
    // character may be null here, and when no line results the node is dropped.
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
        character, scene, data.value(QStringLiteral("start")).toDouble(),
        data.value(QStringLiteral("name")).toString());
    if (!line)
        return;
    line->setUuid(data.value(QStringLiteral("uuid")).toString());
    // Entered at once, so that a second node with the same identifier fills this line instead of
    // making a duplicate. The key is in lower case while the line keeps the spelling the cloud
    // sent.
    if (!uuid.isEmpty())
        m_linesWithUUID.insert(uuid, line);
    fillFilmedLine(line, node);
}

void ZNCloudMergeTask::fillFilmedLine(ZNFilmedLine* line, const ZNRemoteProjectDiffResult& node)
{
    const QVariantMap& data = node.remoteData;
    line->setStartTime(data.value(QStringLiteral("start")).toDouble());
    line->setName(text(data, QStringLiteral("name")));
    line->setNote(archivedNote(data));
    line->setShow(data.value(QStringLiteral("show")).toBool());
    setCreatedAtIfDifferent(line, data);

    // A line is moved just for an exact match on the scene's identifier. Otherwise it stays under
    // its present parent, which for a new line is the scene sceneForRemoteLine chose by time.
    ZNScene* scene = ZNScene::sceneWithUUID(data.value(QStringLiteral("sceneUUID")).toString(), context());
    if (scene && line->parent() != scene)
        line->setParent(scene);
    // Written even when null: a line the cloud sends without a character, or with a name that
    // cannot be resolved, loses its local one. The character is also offered to the scene,
    // provided the scene was found by identifier.
    ZNCharacter* character = nullptr;
    if (hasValue(data, QStringLiteral("character"))) {
        character = characterForRemoteName(data.value(QStringLiteral("character")));
        if (character && scene)
            scene->addSceneCharacterOptionForCharacterIfRequired(character);
    }
    line->setCharacter(character);
    line->setKeyTTAL(text(data, QStringLiteral("keyTTAL")));

    for (const ZNRemoteProjectDiffResult& child : node.children) {
        if (!applies(child))
            continue;
        const QString code = child.remoteData.value(QStringLiteral("language")).toString();
        ZNLanguage* language = m_languagesWithCodeAsKey.value(languageKey(code));
        if (!language) {
            // A spoken line belongs to a language: one the project lacks is left out, not made orphan.
            QStringList known;
            for (const ZNLanguage* each : m_languageList)
                known << each->code().value_or(QString());
            qCWarning(lcCloudService).noquote() << code << "is not in" << known.join(QStringLiteral(", "));
            continue;
        }
        // The line's existing spoken line in that language is reused, so merging does not add a
        // second one. A newly made one still goes through fillSpokenLine, which sets the fields
        // its creation does not take.
        ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
        if (!spoken) {
            spoken = ZNSpokenLine::spokenLine(child.remoteData.value(QStringLiteral("text")).toString(), line,
                                              child.remoteData.value(QStringLiteral("duration")).toDouble(), language);
        }
        if (spoken)
            fillSpokenLine(spoken, child.remoteData);
    }
}

void ZNCloudMergeTask::fillSpokenLine(ZNSpokenLine* line, const QVariantMap& data)
{
    const QString uuid = data.value(QStringLiteral("uuid")).toString();
    // Identifiers that differ in case alone count as equal, so "ab12" is not replaced by "AB12".
    // An empty one from the cloud leaves the local identifier in place.
    if (!uuid.isEmpty() && line->uuid().value_or(QString()).compare(uuid, Qt::CaseInsensitive) != 0)
        line->setUuid(uuid);
    setCreatedAtIfDifferent(line, data);
    line->setNote(archivedNote(data));
    line->setScriptText(data.value(QStringLiteral("text")).toString());
    line->setDurationTime(data.value(QStringLiteral("duration")).toDouble());
    line->setOnScreenNote(nonEmptyText(data, QStringLiteral("onScreenNote")));
    line->setShow(data.value(QStringLiteral("show")).toBool());
    line->setDone(data.value(QStringLiteral("done")).toBool());
    line->setStartOffset(data.value(QStringLiteral("startOffset")).toDouble());
    line->setKeyTTAL(text(data, QStringLiteral("keyTTAL")));
    line->setOnScreenOption(nonEmptyText(data, QStringLiteral("onScreenOption")));
    line->setScreenPosition(nonEmptyText(data, QStringLiteral("screenPosition")));
    // A missing "words" list reads as an empty one, so the spoken line then ends up without words.
    fillWordsOfSpokenLine(line, data.value(QStringLiteral("words")).toList());
}

// Words are not matched one by one: the old set is dropped and a new object is inserted for each
// entry, so pointers to the former words must not be kept across this call.
void ZNCloudMergeTask::fillWordsOfSpokenLine(ZNSpokenLine* line, const QVariantList& words)
{
    line->removeAllWords();
    for (const QVariant& value : words) {
        const QVariantMap data = value.toMap();
        auto* word = context()->insert<ZNWord>();
        word->setLocation(data.value(QStringLiteral("location")).toLongLong());
        word->setLength(data.value(QStringLiteral("length")).toLongLong());
        word->setNormalStart(data.value(QStringLiteral("normalizedStart")).toDouble());
        word->setNormalDuration(data.value(QStringLiteral("normalizedDuration")).toDouble());
        word->setName(text(data, QStringLiteral("text")));
        word->setSpokenLine(line);
    }
}

// --------------------------------------------------------------------------- detection symbols

void ZNCloudMergeTask::mergeDetectionSymbols()
{
    // The creation time is written for added symbols alone; a changed symbol keeps its local one
    // because fillDetectionSymbol does not touch it.
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_detectionSymbolDiffs)) {
        if (node.addedFromCloud) {
            auto* symbol = context()->insert<ZNDetectionSymbol>();
            symbol->setUuid(node.remoteUUID);
            symbol->setCreatedAt(dateFromSeconds(node.remoteData.value(QStringLiteral("createdAt")).toDouble()));
            fillDetectionSymbol(symbol, node.remoteData);
        } else if (node.changed) {
            if (ZNDetectionSymbol* symbol = ZNDetectionSymbol::detectionSymbolWithUUID(node.localUUID, context()))
                fillDetectionSymbol(symbol, node.remoteData);
        } else if (node.removedFromRemote) {
            if (ZNDetectionSymbol* symbol = ZNDetectionSymbol::detectionSymbolWithUUID(node.localUUID, context()))
                deleteLogged(symbol);
        }
    }
}

void ZNCloudMergeTask::fillDetectionSymbol(ZNDetectionSymbol* symbol, const QVariantMap& data)
{
    symbol->setSymbolKey(text(data, QStringLiteral("symbolKey")));
    symbol->setStart(data.value(QStringLiteral("start")).toDouble());
    symbol->setDuration(data.value(QStringLiteral("duration")).toDouble());
    // Unlike a line, a symbol naming an unknown character has one created. Running after
    // mergeCharacters lets it find those from the cloud, which already carry their identifiers.
    // Spaces around the name are trimmed, so " Anna " finds "Anna", and a blank name clears the
    // character.
    const QString name = data.value(QStringLiteral("character")).toString().trimmed();
    symbol->setCharacter(name.isEmpty() ? nullptr : ZNCharacter::findOrCreateCharacterWithName(name, context()));
}

// ------------------------------------------------------------------------------------ removals

void ZNCloudMergeTask::removeScenes()
{
    // A scene that is already gone is passed over, so a repeated removal does no harm.
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_sceneDiffs)) {
        if (!node.removedFromRemote)
            continue;
        if (ZNScene* scene = ZNScene::sceneWithUUID(node.localUUID, context()))
            deleteLogged(scene);
    }
}

void ZNCloudMergeTask::removeCharacters()
{
    for (const ZNRemoteProjectDiffResult& node : std::as_const(m_characterDiffs)) {
        if (!node.removedFromRemote)
            continue;
        // Relies on mergeCharacters having run. If the cloud dropped "Anna" with identifier A and
        // added "Anna" with B, the local character has taken B by now, so the removal of A finds
        // nothing and the character survives with its lines.
        if (ZNCharacter* character = ZNCharacter::characterWithUUID(node.localUUID, context()))
            deleteLogged(character);
    }
}

void ZNCloudMergeTask::resetLocalModificationFlags()
{
    // Objects are reached by entity and key name, not through their classes, so a further entity
    // that carries this mark has to be added here or its marks outlast the merge.
    static const char* const entities[] = {"ZNTimelineMarker", "ZNScriptNode",      "ZNMediaFile",
                                           "ZNCharacter",      "ZNDetectionSymbol", "ZNWaveFormData"};
    const QString key = QStringLiteral("modifiedAfterSync");
    for (const char* entity : entities) {
        FetchRequest request;
        request.entityName = QLatin1String(entity);
        for (ManagedObject* object : context()->fetch(request)) {
            // Covers each object fetched, whether or not a diff node named it, but writes to
            // marked ones alone so that the others are not touched needlessly.
            if (object->value(key).toBool())
                object->setValue(key, false);
        }
    }
}

} // namespace zn
