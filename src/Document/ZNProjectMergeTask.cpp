/*
 * Writes a parsed project dictionary into the objects of the task's child context. taskMain() runs
 * the stages in a fixed order, because each one looks up what an earlier one prepared: languages,
 * media files and characters first, then scenes with their filmed lines, spoken lines and words,
 * then detection symbols. While it merges, it records the uuids it met, and the optional deletions
 * at the end remove what those sets lack. A stage that returns false ends the run before anything
 * is deleted for being absent from the file.
 */
#include "Document/ZNProjectMergeTask.h"

#include "Document/DocumentLog.h"
#include "Document/ZNDataImportTaskBase.h"
#include "Document/detail/DocumentSupport.h"
#include "Document/detail/JsonFields.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QScopeGuard>

namespace zn {

namespace {

// Stands in for an empty character name, so that nameless entries in scenes and in filmed lines
// look up the same table entry.
const QString kNoName = QStringLiteral("<No name>");

// A missing uuid becomes the empty string, so callers must treat the empty key as "no identity"
// and not as a match.
QString lowerUUID(const std::optional<QString>& uuid)
{
    return uuid.value_or(QString()).toLower();
}

// A failed deletion is only logged and the rest are still tried. The isDeleted() test covers
// objects that were already deleted before their turn came.
void deleteAll(ObjectContext* context, const std::vector<ManagedObject*>& objects)
{
    for (ManagedObject* object : objects) {
        ZNError error;
        if (!object->isDeleted() && !context->deleteObject(object, &error))
            qCWarning(lcDocument) << "Cannot delete an object the merged file lacks:" << error.message;
    }
}

// The set must hold lower-case uuids, since "AB-1" in the project is looked up as "ab-1". With an
// empty set every T is returned. The result is collected in full before the caller deletes any of
// it.
template <typename T> std::vector<ManagedObject*> missingFrom(ObjectContext* context, const QSet<QString>& merged)
{
    std::vector<ManagedObject*> out;
    for (T* object : context->fetch<T>())
        if (!merged.contains(lowerUUID(object->uuid())))
            out.push_back(object);
    return out;
}

// Whether the line's words are already exactly those of the file, so that they can stay.
bool sameWords(const std::vector<ZNWord*>& words, const QVariantList& entries)
{
    // Equal sizes keep both indexes below in range.
    if (words.size() != static_cast<std::size_t>(entries.size()))
        return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const QVariant& value = entries[static_cast<qsizetype>(i)];
        // The cast below reads the variant's storage directly as a map, which is valid only for
        // exactly this type.
        if (value.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap& w = *static_cast<const QVariantMap*>(value.constData());
        const ZNWord* word = words[i];
        // Words are compared position by position with the list in text order, so the same words
        // listed in another order count as different. Timings must be equal to the last bit: 0.25
        // against 0.2500001 makes the line's words be replaced.
        if (word->location() != detail::integerIn(w, QStringLiteral("location")) ||
            word->length() != detail::integerIn(w, QStringLiteral("length")) ||
            word->name() != detail::textIn(w, QStringLiteral("text")) ||
            word->normalStart() != detail::numberIn(w, QStringLiteral("normalizedStart")) ||
            word->normalDuration() != detail::numberIn(w, QStringLiteral("normalizedDuration")))
            return false;
    }
    return true;
}

} // namespace

// Logs every message but sets the error only when none is set yet, so a more specific error from
// an earlier step is the one that is kept.
void ZNProjectMergeTask::fail(const char* message)
{
    const QString text = detail::localized(message);
    qCWarning(lcDocument).noquote() << text;
    if (lastError().isNull())
        setLastError(ZNError(kZNProjectDataImportErrorCode, text));
}

bool ZNProjectMergeTask::taskMain()
{
    // Releases the dictionary on every way out, including the early returns below.
    const auto release = qScopeGuard([this] { releaseDictionary(); });
    if (dictionary().typeId() != QMetaType::QVariantMap) {
        fail("Merging error. The file holds no project data.");
        return false;
    }
    takeDictionary();
    updateMessage(detail::localized("Merging Project..."));
    ObjectContext* context = childManagedObjectContext();
    // Both indexes are built before any merging, and later stages add the objects they create. If
    // two objects share a uuid, the one fetched last is the one that gets matched.
    for (ZNScene* scene : context->fetch<ZNScene>())
        m_scenesByUUID.insert(lowerUUID(scene->uuid()), scene);
    for (ZNFilmedLine* line : context->fetch<ZNFilmedLine>())
        m_filmedLinesByUUID.insert(lowerUUID(line->uuid()), line);
    // Objects without a uuid all fall under the empty key, where one of them would stand for the
    // rest.
    m_scenesByUUID.remove(QString());
    m_filmedLinesByUUID.remove(QString());
    // Has to precede mergeScenes(), because spoken lines find their language through
    // languageDict().
    if (!loadLanguages()) {
        fail("Merging error. Language contains corrupt data?");
        return false;
    }
    if (!loadMedias()) {
        fail("Merging error. Media FIle contains corrupt data?");
        return false;
    }
    // Scenes and filmed lines look names up in characterDict(), so the characters must be loaded
    // before them.
    loadCharacters();
    qCDebug(lcDocument) << "Characters loaded!";
    updateProgress(0.1);
    // Scenes take the progress from 0.1 to 0.9, the span that mergeScenes() and
    // loadFilmedLinesOfScene() divide among themselves.
    if (!mergeScenes()) {
        fail("Merging error. Scene contains corrupt data?");
        return false;
    }
    mergeDetectionSymbols();
    updateProgress(0.9);
    // The uuid sets are complete only now. Deleting any earlier would remove objects that the file
    // does contain but that had not been reached.
    if (m_removeMissingLines)
        deleteMissingScriptNodes();
    // Comes after the deletions, so that it sees the script as the merge leaves it.
    if (shouldAutoRemoveUnusedCharacters())
        removeUnusedCharactersInCharacterTable();
    updateProgress(1.0);
    return !cancelled();
}

// A bad entry does not stop the loop, so the log names every one of them before the stage fails. A
// file that lists no languages passes.
bool ZNProjectMergeTask::loadLanguages()
{
    ObjectContext* context = childManagedObjectContext();
    bool ok = true;
    for (const QVariantMap& entry : detail::objectsIn(detail::listIn(top(), QStringLiteral("languages")))) {
        // A code made only of spaces is trimmed to nothing and fails like a missing one.
        const QString code = detail::text(detail::textIn(entry, QStringLiteral("code"))).trimmed();
        ZNLanguage* language = code.isEmpty() ? nullptr : ZNLanguage::languageWithCode(code, context);
        if (!language) {
            qCWarning(lcDocument) << "Language has no code?" << entry;
            ok = false;
            continue;
        }
        // loadSpokenLinesFrom() normalises its codes with the same function, so the two spellings
        // meet under one key.
        languageDict().insert(normalisedLanguageCode(code), language);
    }
    return ok;
}

bool ZNProjectMergeTask::loadMedias()
{
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = ZNProject::projectInManagedObjectContext(context);
    QSet<QString> paths;
    // Project media without an original path cannot be matched and are left out of the comparison.
    for (const ZNMediaFile* media : context->fetch<ZNMediaFile>())
        if (media->originalPath())
            paths.insert(*media->originalPath());
    bool ok = true;
    for (const QVariantMap& entry : detail::objectsIn(detail::listIn(top(), QStringLiteral("mediaFiles")))) {
        const std::optional<QString> path = detail::textIn(entry, QStringLiteral("originalPath"));
        if (!path) {
            qCWarning(lcDocument) << "Media File has no original path?";
            ok = false;
            continue;
        }
        // A match is exact, letter case included, and leaves the project's media file as it is.
        if (paths.contains(*path))
            continue;
        qCInfo(lcDocument).noquote()
            << QStringLiteral("Media file at %1 can't be found in the original project. Adding one...").arg(*path);
        insertMediaFile(entry, project);
        // Makes a second entry with the same path in the file count as already present.
        paths.insert(*path);
    }
    return ok;
}

// Returns false on cancellation, on a scene without a uuid and on any failure inside a scene.
// Nothing is rolled back here: scenes handled before that point keep their new values in the
// context.
bool ZNProjectMergeTask::mergeScenes()
{
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = ZNProject::projectInManagedObjectContext(context);
    const std::vector<QVariantMap> scenes = detail::objectsIn(detail::listIn(top(), QStringLiteral("scenes")));
    const auto n = static_cast<qint64>(scenes.size());
    for (qint64 i = 0; i < n; ++i) {
        if (cancelled())
            return false;
        const QVariantMap& entry = scenes[static_cast<std::size_t>(i)];
        const std::optional<QString> uuid = detail::textIn(entry, QStringLiteral("uuid"));
        if (!uuid || uuid->isEmpty())
            return false;
        ZNScene* scene = m_scenesByUUID.value(uuid->toLower());
        if (!scene) {
            scene = context->insert<ZNScene>();
            // The scene keeps the file's letter case, while the index key is lower case. Indexing
            // it makes a repeated uuid later in the file update this scene instead of inserting
            // another.
            scene->setUuid(*uuid);
            m_scenesByUUID.insert(uuid->toLower(), scene);
        }
        m_mergingSceneUUIDs.insert(lowerUUID(scene->uuid()));
        scene->setProject(project);
        scene->setStart(detail::numberIn(entry, QStringLiteral("start")));
        scene->setColourTagHex(detail::textIn(entry, QStringLiteral("colourTagHex")));
        fillBasicDataForNode(scene, entry);
        // Both loads run before either result is tested, so problems with characters and with
        // lines of the same scene both reach the log.
        const bool charactersOk = loadSceneCharactersForScene(scene, entry);
        const bool linesOk = loadFilmedLinesOfScene(scene, entry, i, n);
        updateProgressWithItemIndex(i, n, 0.9, 0.1);
        if (!charactersOk || !linesOk)
            return false;
    }
    return true;
}

// Only adds options; those the file does not list are not removed here. Unlike a filmed line, a
// scene never creates a missing character: the first unknown name makes the load fail.
bool ZNProjectMergeTask::loadSceneCharactersForScene(ZNScene* scene, const QVariantMap& entry)
{
    for (const QVariantMap& option : detail::objectsIn(detail::listIn(entry, QStringLiteral("characters")))) {
        QString name = detail::text(detail::textIn(option, QStringLiteral("character")));
        if (name.isEmpty())
            name = kNoName;
        ZNCharacter* character = characterDict().value(name);
        if (!character) {
            qCWarning(lcDocument).noquote()
                << QStringLiteral("Scene character load failed: No character found in the table with '%1'").arg(name);
            return false;
        }
        scene->addSceneCharacterOptionForCharacterIfRequired(character);
    }
    return true;
}

// Each scene gets an equal slice of the progress range. For index 1 of 4 scenes the slice runs
// from 0.1 + 0.8 * 1 / 4 = 0.3 to 0.5. The count is never zero, since the caller passes it from
// inside its loop over the scenes.
bool ZNProjectMergeTask::loadFilmedLinesOfScene(ZNScene* scene, const QVariantMap& entry, qint64 index, qint64 count)
{
    ObjectContext* context = childManagedObjectContext();
    const double lowerLimit = 0.1 + 0.8 * double(index) / double(count);
    const double upperLimit = 0.1 + 0.8 * double(index + 1) / double(count);
    const std::vector<QVariantMap> lines = detail::objectsIn(detail::listIn(entry, QStringLiteral("children")));
    const auto m = static_cast<qint64>(lines.size());
    bool ok = true;
    for (qint64 j = 0; j < m && ok; ++j) {
        const QVariantMap& f = lines[static_cast<std::size_t>(j)];
        const std::optional<QString> uuid = detail::textIn(f, QStringLiteral("uuid"));
        if (!uuid || uuid->isEmpty()) {
            qCWarning(lcDocument).noquote() << QStringLiteral("Filmed line load failed %1: %2")
                                                   .arg(detail::text(detail::textIn(f, QStringLiteral("character"))),
                                                        detail::text(detail::textIn(f, QStringLiteral("text"))));
            return false;
        }
        // A line the file gives no character keeps none; one it names without a name is "<No name>".
        ZNCharacter* character = nullptr;
        if (std::optional<QString> name = detail::textIn(f, QStringLiteral("character"))) {
            if (name->isEmpty()) {
                qCDebug(lcDocument) << "Empty character name?";
                name = kNoName;
            }
            // When the name is unknown and generation is off, this stays null and the line is
            // written without a character.
            character = characterDict().value(*name);
            if (!character && shouldAutoGenerateMissingCharactersInCharacterTable()) {
                qCInfo(lcDocument).noquote()
                    << QStringLiteral(
                           "Couldn't find %1 from the character table. Auto generate missing character %1...")
                           .arg(*name);
                character = ZNCharacter::findOrCreateCharacterWithName(*name, context);
                if (character) {
                    scene->addSceneCharacterOptionForCharacterIfRequired(character);
                    // Later lines with this name now find the character in the table, so it is
                    // generated once.
                    characterDict().insert(*name, character);
                }
            }
        }
        const double start = detail::numberIn(f, QStringLiteral("start")).value_or(0.0);
        const QString name = detail::text(detail::textIn(f, QStringLiteral("name")));
        ZNFilmedLine* line = m_filmedLinesByUUID.value(uuid->toLower());
        // With new lines not wanted, an unknown line is passed over together with its spoken
        // lines, and this is not a failure.
        if (!line && m_addNewLines) {
            line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, name);
            if (line) {
                line->setUuid(*uuid);
                m_filmedLinesByUUID.insert(uuid->toLower(), line);
            }
        }
        if (line) {
            // Protects the line from deleteMissingScriptNodes().
            m_mergingFilmedLineUUIDs.insert(lowerUUID(line->uuid()));
            fillBasicDataForNode(line, f);
            line->setStartTime(start);
            line->setCharacter(character);
            // A matched line may sit under a different scene in the project, and this moves it to
            // the one the file puts it in.
            line->setParent(scene);
            line->setProject(scene->project());
            line->setName(name);
            line->setDone(detail::flagIn(f, QStringLiteral("done")));
            line->setCueNumber(detail::textIn(f, QStringLiteral("cue")));
            ok = loadSpokenLinesFrom(f, line);
            // A finished line marks all its spoken lines done, also those in languages the file
            // lacks. An unfinished one leaves their flags alone.
            if (detail::isTrue(f, QStringLiteral("done")))
                for (ZNSpokenLine* spoken : line->spokenLines())
                    spoken->setIsDone(true);
            line->setKeyTTAL(detail::textIn(f, QStringLiteral("keyTTAL")));
        }
        // Reports after every 20th line and after the last: with 45 lines, after 20, 40 and 45.
        if ((j + 1) % 20 == 0 || j + 1 == m)
            updateProgressWithItemIndex(j, m, upperLimit, lowerLimit);
    }
    if (ok)
        scene->updateLanguagesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
    return ok;
}

// Updates or creates one spoken line per language entry. Spoken lines in languages the entry does
// not mention stay untouched. An unknown language ends the load, and with it the whole merge.
bool ZNProjectMergeTask::loadSpokenLinesFrom(const QVariantMap& entry, ZNFilmedLine* line)
{
    for (const QVariantMap& s : detail::objectsIn(detail::listIn(entry, QStringLiteral("children")))) {
        const QString code = detail::text(detail::textIn(s, QStringLiteral("language")));
        ZNLanguage* language = languageDict().value(normalisedLanguageCode(code));
        if (!language) {
            qCWarning(lcDocument).noquote()
                << QStringLiteral("Language %1 couldn't be found from [%2]")
                       .arg(code, QStringList(languageDict().keys()).join(QStringLiteral(", ")));
            return false;
        }
        const QString lineText = detail::text(detail::textIn(s, QStringLiteral("text")));
        const double duration = detail::numberIn(s, QStringLiteral("duration")).value_or(0.0);
        ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
        if (!spoken) {
            qCDebug(lcDocument).noquote()
                << QStringLiteral("New Spoken Line in %1 (%2)").arg(detail::text(language->code()), lineText);
            // The words are left for mergeWords() below to place.
            spoken = ZNSpokenLine::spokenLine(lineText, line, duration, language, false, ZNSpokenLine::Words::Later);
            if (!spoken)
                return false;
        }
        // The text has to be in place before mergeWords(), because word ranges are checked against
        // it.
        if (spoken->scriptText() != lineText)
            spoken->setScriptText(lineText);
        spoken->setDurationTime(duration);
        spoken->setLanguage(language);
        spoken->setParent(line);
        spoken->setProject(line->project());
        fillBasicDataForNode(spoken, s);
        spoken->setStartOffset(detail::numberIn(s, QStringLiteral("startOffset")));
        spoken->setColourTagHex(detail::textIn(s, QStringLiteral("colourTagHex")));
        mergeWords(detail::listIn(s, QStringLiteral("words")), spoken);
        spoken->setKeyTTAL(detail::textIn(s, QStringLiteral("keyTTAL")));
        spoken->setOnScreenOption(detail::textIn(s, QStringLiteral("onScreenOption")));
        spoken->setScreenPosition(detail::textIn(s, QStringLiteral("screenPosition")));
    }
    return true;
}

void ZNProjectMergeTask::mergeWords(const QVariantList& words, ZNSpokenLine* line)
{
    const std::vector<ZNWord*> existing = line->sortedWordList();
    // Unchanged words are kept rather than deleted and made anew. An empty list never takes this
    // way out, even for a line without words, so loadWordsFrom() still gets to run.
    if (!words.isEmpty() && sameWords(existing, words))
        return;
    // The old words go first, or the new ones would be added beside them.
    deleteAll(childManagedObjectContext(), std::vector<ManagedObject*>(existing.begin(), existing.end()));
    // Checks every range against the line's text and rebuilds the words from the text when one
    // falls outside it.
    loadWordsFrom(words, line);
}

void ZNProjectMergeTask::mergeDetectionSymbols()
{
    loadDetectionSymbols();
    // A second pass that only notes uuids for the later deletion. An entry without a uuid adds the
    // empty string, which keeps every project symbol that has no uuid either.
    for (const QVariantMap& entry : detail::objectsIn(detail::listIn(top(), QStringLiteral("detectionSymbols"))))
        m_mergingDetectionSymbolUUIDs.insert(lowerUUID(detail::textIn(entry, QStringLiteral("uuid"))));
}

void ZNProjectMergeTask::deleteMissingScriptNodes()
{
    ObjectContext* context = childManagedObjectContext();
    deleteAll(context, missingFrom<ZNFilmedLine>(context, m_mergingFilmedLineUUIDs));
    // By now lines found in the file have been moved to their merged scenes, so a scene deleted
    // here no longer holds them.
    deleteAll(context, missingFrom<ZNScene>(context, m_mergingSceneUUIDs));
    deleteAll(context, missingFrom<ZNDetectionSymbol>(context, m_mergingDetectionSymbolUUIDs));
}

} // namespace zn
