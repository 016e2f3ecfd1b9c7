/*
 * Fills the task's child context from a parsed project dictionary. validateData checks the outer
 * shape; importData then loads project settings, languages, media files, characters, markers,
 * detection symbols and scenes, and scenes lead down to filmed lines, spoken lines and words. That
 * order matters, because later steps look up what earlier ones left in m_languageDict and
 * m_characterDict. Sets of identifiers shared by the loaders keep one UUID from being given to two
 * objects of the same kind. Most bad entries are skipped or given defaults, while a missing
 * project, a language without a usable code or a cancellation ends the import with false.
 */
#include "Document/ZNDataImportFromDictionaryTask.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Utilities/NullRemoval.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Document/detail/JsonFields.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNExactRateMigration.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/Clock.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace zn {

// Gives the key used for m_languageDict, both when a language is stored and when one is looked up,
// so spellings that differ in case or separator meet: "en-US" and "en_us" both become "en_us". A
// lookup that skips this step would miss.
QString ZNDataImportFromDictionaryTask::normalisedLanguageCode(const QString& code)
{
    QString key = code.toLower();
    key.replace(u'-', u'_');
    return key;
}

// Reserves an identifier from the file and answers whether it was still free. The set grows only
// when the lower-cased text is new, so after "AB-1" a claim of "ab-1" gets false, and the caller
// then leaves the object with the identifier it already has. An empty text is refused without
// being recorded.
bool ZNDataImportFromDictionaryTask::claimUUID(QSet<QString>& taken, const QString& uuid)
{
    if (uuid.isEmpty())
        return false;
    const qsizetype before = taken.size();
    taken.insert(uuid.toLower());
    return taken.size() != before;
}

// Records an identifier that an object already carries, so that a later claimUUID refuses it. It
// gives no answer, since a repeat does no harm here; unset and empty identifiers are passed over
// because they reserve nothing.
void ZNDataImportFromDictionaryTask::noteUUID(QSet<QString>& taken, const std::optional<QString>& uuid)
{
    if (uuid && !uuid->isEmpty())
        taken.insert(uuid->toLower());
}

// Checks the outer shape only: a map that has both keys, whatever their values. A "languages"
// entry that is no list passes here and is later passed over by loadLanguages, and loadProject
// does the same with a "project" that is no map. It has to run before importData, which leaves
// m_dict empty when it returns.
bool ZNDataImportFromDictionaryTask::validateData()
{
    if (!m_dict.isValid()) {
        failWith(detail::localized("Nil data dictionary"));
        return false;
    }
    // Says what is missing, so the user can tell a wrong file from a damaged one.
    auto refuse = [this](const QString& reason) {
        failWith(detail::localized("Validation failed for %1: %2").arg(importFileURL(), reason));
        return false;
    };
    if (m_dict.typeId() != QMetaType::QVariantMap)
        return refuse(detail::localized("its top level is not a JSON object."));
    const QVariantMap top = m_dict.toMap();
    // Missing keys are gathered before refusing, so that one message can name both.
    QStringList missing;
    for (const char* key : {"project", "languages"}) {
        if (!top.contains(QLatin1String(key)))
            missing << QStringLiteral("\"%1\"").arg(QLatin1String(key));
    }
    if (missing.size() == 1)
        return refuse(
            detail::localized("%1 is missing, so it is no project data exported by Zarnel.").arg(missing.first()));
    if (!missing.isEmpty())
        return refuse(detail::localized("%1 are missing, so it is no project data exported by Zarnel.")
                          .arg(missing.join(detail::localized(" and "))));
    return true;
}

// Runs the loaders in the order their lookups need and answers false when the project is missing,
// a language fails or the task is cancelled. Objects inserted before such a return stay in the
// child context; nothing is undone here. The answers of loadMarkers and loadDetectionSymbols are
// not used, so a marker without a time does not stop the import.
bool ZNDataImportFromDictionaryTask::importData()
{
    // The parsed file can be as large as the project: it is let go alongside the rest of the
    // import rather than with the task on the main thread.
    const auto release = qScopeGuard([this] { releaseDictionary(); });
    updateProgressForScriptImport(0.0);
    // The loaders read m_top, not m_dict, so this comes ahead of all of them.
    takeDictionary();
    ZNProject* project = ZNProject::projectInManagedObjectContext(childManagedObjectContext());
    if (!project) {
        failWith(detail::localized("The project to import into is missing."));
        return false;
    }
    // Identifiers already in the project are recorded before anything is inserted. When a file is
    // imported into a project that still holds the same scenes or lines, claimUUID refuses the
    // file's identifiers and the new objects do not share them. Characters are recorded in
    // loadCharacters.
    ObjectContext* context = childManagedObjectContext();
    for (const ZNScene* scene : context->fetch<ZNScene>())
        noteUUID(m_sceneUUIDs, scene->uuid());
    for (const ZNFilmedLine* line : context->fetch<ZNFilmedLine>())
        noteUUID(m_filmedLineUUIDs, line->uuid());
    for (const ZNSpokenLine* line : context->fetch<ZNSpokenLine>())
        noteUUID(m_spokenLineUUIDs, line->uuid());
    loadProject();
    updateProgressForScriptImport(0.1);
    // Languages come before media files and scenes, because waveforms and spoken lines find theirs
    // in m_languageDict. Characters likewise come before symbols and scenes.
    if (!loadLanguages())
        return false;
    updateProgressForScriptImport(0.2);
    loadMediaFilesForProject(project);
    updateProgressForScriptImport(0.3);
    loadCharacters();
    updateProgressForScriptImport(0.4);
    loadMarkers();
    updateProgressForScriptImport(0.5);
    loadDetectionSymbols();
    updateProgressForScriptImport(0.6);
    // Scenes get the progress range from 0.6 to 1.0. Cancellation is looked at here and again
    // before each scene, not between the shorter steps above.
    if (cancelled() || !loadScenesOfProject(project, 0.6))
        return false;
    // Has to wait for the scenes: until their filmed lines are loaded, a character just added by
    // the file has none and would count as unused.
    if (m_autoRemoveUnusedCharacters)
        removeUnusedCharactersInCharacterTable();
    return true;
}

// Hands both dictionaries to a pool thread by moving them into a lambda with an empty body, so
// their memory is freed when the pool drops the lambda. Both have to go together: Qt containers
// share their data, and one left behind could keep the tree alive and be the one to free it later.
// Afterwards m_top and m_dict are empty, so no loader may run after this.
void ZNDataImportFromDictionaryTask::releaseDictionary()
{
    QThreadPool::globalInstance()->start([top = std::exchange(m_top, {}), dict = std::exchange(m_dict, {})] {});
}

// Builds m_top, the copy the loaders read. The null removal is skipped when m_dictIsNullFree is
// set. The migration changes m_top in place and must come before any loader reads a time; m_dict
// keeps the values as they were.
void ZNDataImportFromDictionaryTask::takeDictionary()
{
    m_top = m_dictIsNullFree ? m_dict.toMap() : nullRemovedDictionary(m_dict.toMap());
    // Files, snapshots and cloud copies of earlier builds hold times of another count.
    ZNExactRateMigration::migrateProjectData(m_top);
}

// Copies the project settings onto the existing project. A "project" entry that is no map leaves
// the project as it is. The name is handed over even when the file has none, whereas the settings
// below are changed only when the file holds a usable value.
void ZNDataImportFromDictionaryTask::loadProject()
{
    const QVariant value = m_top.value(QStringLiteral("project"));
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap p = value.toMap();
    ZNProject* project = ZNProject::projectInManagedObjectContext(childManagedObjectContext());
    qCDebug(lcDocument) << "Project in Dict =" << p;
    project->setName(detail::textIn(p, QStringLiteral("name")));
    qCDebug(lcDocument) << "Project name =" << detail::text(project->name());
    // Only a rate above zero: the rate divides times all over the application.
    if (const auto fps = detail::numberIn(p, QStringLiteral("fps")); fps && *fps > 0.0 && *fps < 1000.0)
        project->setMasterFrameRate(static_cast<float>(*fps));
    if (const auto v = detail::flagIn(p, QStringLiteral("dropFrame")))
        project->setMasterDropFrames(*v);
    if (const auto v = detail::flagIn(p, QStringLiteral("feetAndFrames")))
        project->setMasterAsFeetAndFrames(*v);
    if (const auto v = detail::flagIn(p, QStringLiteral("pullUp")))
        project->setPullUp(*v);
    if (const auto v = detail::flagIn(p, QStringLiteral("pullDown")))
        project->setPullDown(*v);
    // A negative start offset is ignored and the project keeps the one it has; zero is accepted.
    if (const auto start = detail::numberIn(p, QStringLiteral("start")); start && *start >= 0.0)
        project->setMasterStartOffsetTime(*start);
}

// Finds or creates the file's languages, fills m_languageDict and settles which language is the
// default and which the secondary. Without a list it succeeds and changes nothing. An entry whose
// code is empty after trimming, or for which no language comes back, fails the whole import, since
// the lines in that language could not be placed.
bool ZNDataImportFromDictionaryTask::loadLanguages()
{
    if (!detail::isList(m_top, QStringLiteral("languages")))
        return true;
    ObjectContext* context = childManagedObjectContext();
    // Existing languages are cleared only while the project has no filmed lines, so the file's
    // list replaces them. Once there are lines, their languages must stay and the file's are added
    // beside them. A language that cannot be deleted is logged and kept.
    if (context->count<ZNFilmedLine>() == 0) {
        qCDebug(lcDocument) << "Remove all the languages first...";
        for (ZNLanguage* language : context->fetch<ZNLanguage>()) {
            ZNError error;
            if (!context->deleteObject(language, &error))
                qCWarning(lcDocument) << "Cannot remove language" << detail::text(language->code()) << error.message;
        }
    }
    m_languageDict.clear();
    const std::vector<QVariantMap> objects = detail::objectsIn(detail::listIn(m_top, QStringLiteral("languages")));
    // Runs parallel to objects: each entry either adds one language or ends the method, so
    // listed[i] belongs to objects[i] in the loops below.
    std::vector<ZNLanguage*> listed;
    for (const QVariantMap& l : objects) {
        const QString code = detail::text(detail::textIn(l, QStringLiteral("code"))).trimmed();
        qCDebug(lcDocument) << code << "->" << QString(code).replace(u'-', u'_');
        ZNLanguage* language = code.isEmpty() ? nullptr : ZNLanguage::languageWithCode(code, context);
        if (!language) {
            failWith(detail::localized("A language of the file has no usable code."));
            return false;
        }
        language->setDelimiter(detail::textIn(l, QStringLiteral("delimiter")));
        language->setUseDelimeterBetweenWords(detail::flagIn(l, QStringLiteral("useDelimiterBetweenWords")));
        // The key comes from the code the language object holds, put through the same
        // normalisation that the lookups use.
        m_languageDict.insert(normalisedLanguageCode(detail::text(language->code())), language);
        listed.push_back(language);
    }
    QStringList codes;
    for (const ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context))
        codes << detail::text(language->code());
    qCDebug(lcDocument) << "All codes:" << codes.join(QStringLiteral(", "));

    ZNLanguage* defaultLanguage = nullptr;
    ZNLanguage* secondary = nullptr;
    // There is no break, so when several entries are marked as default the last one wins. When
    // none is, the first of the list is taken.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (detail::isTrue(objects[i], QStringLiteral("isDefault")))
            defaultLanguage = listed[i];
    }
    if (!defaultLanguage && !listed.empty())
        defaultLanguage = listed.front();
    // The default is never the secondary language as well.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (detail::isTrue(objects[i], QStringLiteral("isSecondary")) && listed[i] != defaultLanguage)
            secondary = listed[i];
    }
    // Without a marked secondary language the second of the list steps in, unless it is the
    // default. For en, fr, de with de as default, fr becomes secondary; with fr as default, none
    // is chosen here.
    if (!secondary && listed.size() >= 2 && listed[1] != defaultLanguage)
        secondary = listed[1];
    if (defaultLanguage) {
        // Goes over every language in the context, not just the file's, so that one already in the
        // project loses its old mark. An empty list gives no default and leaves the marks alone.
        for (ZNLanguage* language : context->fetch<ZNLanguage>()) {
            language->setIsDefault(language == defaultLanguage);
            language->setIsSecondary(language == secondary);
        }
    }
    ZNLanguage::validatePrimarySecondaryLanguagesInContext(context);
    return true;
}

// Makes a new media file from one entry and ties it to the project. Nothing is matched against
// media already there, so importing the same entry twice gives two. Its waveforms are loaded only
// when "waveData" is a list.
ZNMediaFile* ZNDataImportFromDictionaryTask::insertMediaFile(const QVariantMap& m, ZNProject* project)
{
    auto* media = childManagedObjectContext()->insert<ZNMediaFile>();
    // A media file without a creation date gets the present time, while characters and detection
    // symbols fall back to detail::epoch().
    media->setCreatedAt(detail::dateIn(m, QStringLiteral("createdAt")).value_or(appClock().currentDateTimeUtc()));
    media->setDuration(detail::numberIn(m, QStringLiteral("duration")));
    media->setExtendedLanguageTag(detail::textIn(m, QStringLiteral("extendedLanguageTag")));
    if (const auto fps = detail::numberIn(m, QStringLiteral("fps")))
        media->setFrameRate(static_cast<float>(*fps));
    media->setLanguageCode(detail::textIn(m, QStringLiteral("languageCode")));
    media->setName(detail::textIn(m, QStringLiteral("name")));
    media->setNaturalSize(QSizeF(static_cast<float>(detail::numberIn(m, QStringLiteral("width")).value_or(0.0)),
                                 static_cast<float>(detail::numberIn(m, QStringLiteral("height")).value_or(0.0))));
    media->setOriginalPath(detail::textIn(m, QStringLiteral("originalPath")));
    media->setSubTypeDesc(detail::textIn(m, QStringLiteral("subTypeDesc")));
    media->setTotalDuration(detail::numberIn(m, QStringLiteral("totalDuration")));
    media->setProject(project);
    if (detail::isList(m, QStringLiteral("waveData")))
        loadWaveDataFrom(detail::listIn(m, QStringLiteral("waveData")), media);
    return media;
}

// Inserts the file's media and then sets which one is in use. The last entry marked as default
// wins, and the mark is cleared on the project's other media, earlier ones included. If no entry
// is marked, the present choice is not touched.
void ZNDataImportFromDictionaryTask::loadMediaFilesForProject(ZNProject* project)
{
    ZNMediaFile* candidate = nullptr;
    for (const QVariantMap& m : detail::objectsIn(detail::listIn(m_top, QStringLiteral("mediaFiles")))) {
        ZNMediaFile* media = insertMediaFile(m, project);
        if (detail::isTrue(m, QStringLiteral("isDefault")))
            candidate = media;
    }
    if (candidate)
        for (ZNMediaFile* media : project->mediaFile())
            media->setInUse(media == candidate);
}

// Adds one waveform per map in the list. The order is the place in the list counted from 1, and
// entries that are no map still use up a number: a map, a text and a map give the orders 1 and 3,
// which keeps the file's sequence.
void ZNDataImportFromDictionaryTask::loadWaveDataFrom(const QVariantList& waves, ZNMediaFile* media)
{
    ObjectContext* context = childManagedObjectContext();
    qint64 position = 0;
    for (const QVariant& value : waves) {
        ++position;
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap w = value.toMap();
        auto* wave = context->insert<ZNWaveFormData>();
        wave->setOrder(static_cast<double>(position));
        wave->setChannelLayoutName(detail::textIn(w, QStringLiteral("channelLayoutName")));
        wave->setIsDefault(detail::isTrue(w, QStringLiteral("isDefault")));
        wave->setDuration(detail::numberIn(w, QStringLiteral("duration")));
        wave->setExtendedLanguageTag(detail::textIn(w, QStringLiteral("extendedLanguageTag")));
        wave->setLanguageCode(detail::textIn(w, QStringLiteral("languageCode")));
        wave->setName(detail::textIn(w, QStringLiteral("name")));
        wave->setNumberOfChannels(detail::integerIn(w, QStringLiteral("channels")));
        wave->setSamplingRate(detail::numberIn(w, QStringLiteral("samplingRate")));
        wave->setSubTypeDesc(detail::textIn(w, QStringLiteral("subTypeDesc")));
        // A code that is not among the loaded languages gives a null pointer, so the waveform is
        // kept without a language.
        if (const auto linked = detail::textIn(w, QStringLiteral("linkedLanguageCode")))
            wave->setLanguage(m_languageDict.value(normalisedLanguageCode(*linked)));
        if (const auto data = detail::textIn(w, QStringLiteral("data"))) {
            // Strict decoding refuses the whole text at the first bad character. Qt's default
            // would skip such characters and yield shifted samples that look valid. Characters
            // outside Latin-1 turn into "?" first, which is no Base64 either. The waveform itself
            // is added even when its samples are left out.
            const auto decoded =
                QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                wave->setWaveFormData(*decoded);
            else
                qCWarning(lcDocument) << "Waveform samples of" << detail::text(wave->name())
                                      << "are not Base64; left out";
        }
        media->addWaveData(wave);
    }
}

// Updates or creates characters, matched by name through findOrCreateCharacterWithName, and fills
// m_characterDict for the symbols, scenes and filmed lines that follow. Identifiers of the
// characters already present are recorded first, so that none of them can be claimed for another
// character.
void ZNDataImportFromDictionaryTask::loadCharacters()
{
    ObjectContext* context = childManagedObjectContext();
    for (const ZNCharacter* character : context->fetch<ZNCharacter>())
        noteUUID(m_characterUUIDs, character->uuid());
    for (const QVariantMap& c : detail::objectsIn(detail::listIn(m_top, QStringLiteral("characters")))) {
        // The name may stand under "name" or, failing that, under "character". If what is found is
        // blank, a placeholder is used, so entries without a name all ask for the same character.
        QString name = detail::text(detail::textIn(c, QStringLiteral("name")));
        if (name.isEmpty())
            name = detail::text(detail::textIn(c, QStringLiteral("character")));
        if (name.trimmed().isEmpty()) {
            qCInfo(lcDocument) << "Character with no name?" << c;
            name = QStringLiteral("<No name>");
        }
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, context);
        if (!character)
            continue;
        // The character may have just been created, in which case the loop above has not seen its
        // identifier.
        noteUUID(m_characterUUIDs, character->uuid());
        character->setActive(detail::isTrue(c, QStringLiteral("isActive")));
        character->setShouldBeReported(detail::isTrue(c, QStringLiteral("shouldBeReported")));
        character->setShow(detail::isTrue(c, QStringLiteral("show")));
        if (const auto colour = detail::textIn(c, QStringLiteral("color")))
            character->setColorHex(*colour);
        character->setGender(detail::integerIn(c, QStringLiteral("gender")).value_or(0));
        character->setActorName(detail::textIn(c, QStringLiteral("actorName")));
        character->setTalent(detail::textIn(c, QStringLiteral("talent")));
        character->setCharacterDesc(detail::textIn(c, QStringLiteral("characterDesc")));
        character->setMiscInfo(detail::textIn(c, QStringLiteral("miscInfo")));
        character->setCreatedAt(detail::dateIn(c, QStringLiteral("createdAt")).value_or(detail::epoch()));
        // Later loaders look characters up by this exact text, with case and spaces counting.
        m_characterDict.insert(detail::text(character->name()), character);
        // The file's identifier is taken only if no character holds it yet. For a character that
        // already has this very identifier the claim fails, and keeping its own comes to the same
        // thing.
        const QString uuid = detail::text(detail::textIn(c, QStringLiteral("uuid")));
        if (claimUUID(m_characterUUIDs, uuid))
            character->setUuid(uuid);
        character->setKeyTTAL(detail::textIn(c, QStringLiteral("keyTTAL")));
        character->setForegroundColorHex(detail::textIn(c, QStringLiteral("foregroundColorHex")));
        character->setCharacterType(detail::integerIn(c, QStringLiteral("characterType")));
        character->setRate(detail::numberIn(c, QStringLiteral("rate")));
        character->setRateType(detail::integerIn(c, QStringLiteral("rateType")));
        // The value is read as a number first because zero or less stands for no date; the
        // character's completion date is then left alone.
        if (const auto completion = detail::numberIn(c, QStringLiteral("completionDate"));
            completion && *completion > 0)
            character->setCompletionDate(detail::dateIn(c, QStringLiteral("completionDate")));
    }
}

// Inserts a new marker for each entry that has a time, the one field a marker cannot do without.
// An entry lacking it is skipped and turns the answer to false, but the entries after it are still
// loaded. A missing list counts as success.
bool ZNDataImportFromDictionaryTask::loadMarkers()
{
    if (!detail::isList(m_top, QStringLiteral("markers"))) {
        qCDebug(lcDocument) << "No markers?";
        return true;
    }
    bool ok = true;
    ObjectContext* context = childManagedObjectContext();
    for (const QVariantMap& m : detail::objectsIn(detail::listIn(m_top, QStringLiteral("markers")))) {
        const auto time = detail::numberIn(m, QStringLiteral("time"));
        if (!time) {
            qCWarning(lcDocument) << "Time is mising in the marker export data" << m;
            ok = false;
            continue;
        }
        auto* marker = context->insert<ZNTimelineMarker>();
        marker->setTime(*time);
        marker->setMarkingName(detail::text(detail::textIn(m, QStringLiteral("name"))));
        if (const auto colour = detail::textIn(m, QStringLiteral("color")))
            marker->setMarkingColourHex(*colour);
        if (const auto id = detail::textIn(m, QStringLiteral("id")))
            marker->setUniqueKey(*id);
    }
    return ok;
}

// Unlike scenes and markers, symbols are looked up by identifier first, so one already in the
// project is updated rather than doubled. An entry without an identifier is inserted as new each
// time. Characters must be loaded before this; a name not found leaves the symbol without one.
bool ZNDataImportFromDictionaryTask::loadDetectionSymbols()
{
    ObjectContext* context = childManagedObjectContext();
    for (const QVariantMap& s : detail::objectsIn(detail::listIn(m_top, QStringLiteral("detectionSymbols")))) {
        const auto uuid = detail::textIn(s, QStringLiteral("uuid"));
        ZNDetectionSymbol* symbol =
            uuid && !uuid->isEmpty() ? ZNDetectionSymbol::detectionSymbolWithUUID(*uuid, context) : nullptr;
        if (!symbol) {
            symbol = context->insert<ZNDetectionSymbol>();
            symbol->setUuid(uuid);
        }
        symbol->setStart(detail::numberIn(s, QStringLiteral("start")).value_or(0.0));
        symbol->setDuration(detail::numberIn(s, QStringLiteral("duration")).value_or(0.0));
        symbol->setCharacter(m_characterDict.value(detail::text(detail::textIn(s, QStringLiteral("character")))));
        symbol->setSymbolKey(detail::textIn(s, QStringLiteral("symbolKey")));
        symbol->setCreatedAt(detail::dateIn(s, QStringLiteral("createdAt")).value_or(detail::epoch()));
    }
    return true;
}

bool ZNDataImportFromDictionaryTask::loadScenesOfProject(ZNProject* project, double lowerLimit)
{
    if (!detail::isList(m_top, QStringLiteral("scenes"))) {
        qCDebug(lcDocument) << "No sceans?";
        return true;
    }
    ObjectContext* context = childManagedObjectContext();
    const std::vector<QVariantMap> scenes = detail::objectsIn(detail::listIn(m_top, QStringLiteral("scenes")));
    const double n = static_cast<double>(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (cancelled())
            return false;
        const QVariantMap& s = scenes[i];
        // The part of the progress bar that belongs to this scene, read again by
        // loadFilmedLinesFrom. With a lower limit of 0.6 and four scenes, the second runs from 0.7
        // to 0.8. An empty list does not enter the loop, so n is not zero here.
        m_progressLowerLimit = lowerLimit + (1.0 - lowerLimit) * static_cast<double>(i) / n;
        m_progressUpperLimit = lowerLimit + (1.0 - lowerLimit) * static_cast<double>(i + 1) / n;
        updateProgress(m_progressLowerLimit);
        auto* scene = context->insert<ZNScene>();
        // The identifier the scene got on creation is reserved before the file's is claimed, so no
        // later scene can take it.
        noteUUID(m_sceneUUIDs, scene->uuid());
        scene->setProject(project);
        scene->setStart(detail::numberIn(s, QStringLiteral("start")));
        scene->setColourTagHex(detail::textIn(s, QStringLiteral("colourTagHex")));
        const QString uuid = detail::text(detail::textIn(s, QStringLiteral("uuid")));
        if (claimUUID(m_sceneUUIDs, uuid))
            scene->setUuid(uuid);
        // The file's character options, with their altitude and order, go in ahead of the lines,
        // because loading a line asks the scene for an option for its character if one is
        // required.
        loadSceneCharactersForScene(scene, detail::listIn(s, QStringLiteral("characters")));
        fillBasicDataForNode(scene, s);
        loadFilmedLinesFrom(detail::listIn(s, QStringLiteral("children")), scene);
    }
    updateProgress(1.0);
    return true;
}

// Ties characters to the scene. Entries whose character is not in m_characterDict are skipped;
// none is created here, whatever m_autoGenerateMissingCharacters says.
void ZNDataImportFromDictionaryTask::loadSceneCharactersForScene(ZNScene* scene, const QVariantList& entries)
{
    ObjectContext* context = childManagedObjectContext();
    qint64 position = -1;
    for (const QVariant& value : entries) {
        // Counted before the checks, so skipped entries leave gaps: three entries without "order",
        // the second unknown, get 0 and 2. The file's own "order" goes first when present.
        ++position;
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap e = value.toMap();
        ZNCharacter* character = m_characterDict.value(detail::text(detail::textIn(e, QStringLiteral("character"))));
        if (!character)
            continue;
        auto* option = context->insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(character);
        option->setAltitude(detail::numberIn(e, QStringLiteral("altitude")).value_or(0.0));
        option->setOrder(detail::numberIn(e, QStringLiteral("order")).value_or(static_cast<double>(position)));
    }
}

// Sets what scenes, filmed lines and spoken lines have in common. An absent name or empty note
// leaves the node's own value in place, which matters for lines that were given a name or text
// when they were made. A missing creation date becomes the present time.
void ZNDataImportFromDictionaryTask::fillBasicDataForNode(ZNScriptNode* node, const QVariantMap& data)
{
    node->setCreatedAt(detail::dateIn(data, QStringLiteral("createdAt")).value_or(appClock().currentDateTimeUtc()));
    if (const auto name = detail::textIn(data, QStringLiteral("name")))
        node->setName(*name);
    if (const QString note = detail::text(detail::textIn(data, QStringLiteral("noteString"))); !note.isEmpty())
        node->setNote(ZNNoteArchive::archive(ZNStyledText(note)));
    node->setShow(detail::isTrue(data, QStringLiteral("show")));
}

// Creates the scene's filmed lines, each with its character, spoken lines and words, and moves the
// progress on within the scene's share. The languages and characters must be loaded by now. A line
// that cannot be made is skipped together with its spoken lines.
void ZNDataImportFromDictionaryTask::loadFilmedLinesFrom(const QVariantList& lines, ZNScene* scene)
{
    qCDebug(lcDocument) << "Load filmed line...";
    ObjectContext* context = childManagedObjectContext();
    const std::vector<QVariantMap> objects = detail::objectsIn(lines);
    const double m = static_cast<double>(objects.size());
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const QVariantMap& f = objects[k];
        ZNCharacter* character = nullptr;
        if (const auto name = detail::textIn(f, QStringLiteral("character"))) {
            character = m_characterDict.value(*name);
            // A generated character is put into m_characterDict, so that the next line with this
            // name finds it and the removal of unused characters covers it too. With the option
            // off, the line is still loaded, but without a character.
            if (!character && m_autoGenerateMissingCharacters) {
                qCInfo(lcDocument) << "Cenerating a missing character" << *name << "...";
                character = ZNCharacter::findOrCreateCharacterWithName(*name, context);
                if (character)
                    m_characterDict.insert(*name, character);
            }
            if (character)
                scene->addSceneCharacterOptionForCharacterIfRequired(character);
        }
        const double start = detail::numberIn(f, QStringLiteral("start")).value_or(0.0);
        ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
            character, scene, start, detail::text(detail::textIn(f, QStringLiteral("name"))));
        if (!line)
            continue;
        noteUUID(m_filmedLineUUIDs, line->uuid());
        fillBasicDataForNode(line, f);
        // The file's start time has the last word. The comparison is exact on purpose of
        // precision, and a line without any start also counts as different, so it is set then as
        // well.
        if (line->start() != start) {
            qCDebug(lcDocument, "Start tiem diff = %f -> %f", line->start().value_or(0.0), start);
            line->setStartTime(start);
        }
        line->setCueNumber(detail::textIn(f, QStringLiteral("cue")));
        line->setKeyTTAL(detail::textIn(f, QStringLiteral("keyTTAL")));
        loadSpokenLinesFrom(detail::listIn(f, QStringLiteral("children")), line);
        const QString uuid = detail::text(detail::textIn(f, QStringLiteral("uuid")));
        if (claimUUID(m_filmedLineUUIDs, uuid))
            line->setUuid(uuid);
        if ((k + 1) % 50 == 0)
            updateProgress(m_progressLowerLimit + (m_progressUpperLimit - m_progressLowerLimit) * double(k + 1) / m);
        // Comes after fillBasicDataForNode, so a "note" that is not empty replaces the one taken
        // from "noteString".
        if (const QString note = detail::text(detail::textIn(f, QStringLiteral("note"))); !note.isEmpty())
            line->setNote(ZNNoteArchive::archive(ZNStyledText(note)));
    }
    // Done once when all lines are in, and also for a scene without lines.
    scene->updateLanguagesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
}

// Adds the spoken lines of one filmed line. A line whose language was not loaded is dropped with
// its words and logged, and the others go on.
void ZNDataImportFromDictionaryTask::loadSpokenLinesFrom(const QVariantList& lines, ZNFilmedLine* line)
{
    for (const QVariantMap& s : detail::objectsIn(lines)) {
        const QString code = detail::text(detail::textIn(s, QStringLiteral("language")));
        ZNLanguage* language = m_languageDict.value(normalisedLanguageCode(code));
        if (!language) {
            qCInfo(lcDocument) << "Language" << code << "couldn't be found!";
            continue;
        }
        // Words::Later makes the line without words, which loadWordsFrom relies on: words made
        // here from the text would stand beside the file's.
        ZNSpokenLine* spoken = ZNSpokenLine::spokenLine(detail::text(detail::textIn(s, QStringLiteral("text"))), line,
                                                        detail::numberIn(s, QStringLiteral("duration")).value_or(0.0),
                                                        language, false, ZNSpokenLine::Words::Later);
        if (!spoken)
            continue;
        noteUUID(m_spokenLineUUIDs, spoken->uuid());
        fillBasicDataForNode(spoken, s);
        spoken->setDone(detail::isTrue(s, QStringLiteral("done")));
        if (const auto offset = detail::numberIn(s, QStringLiteral("startOffset")))
            spoken->setStartOffset(*offset);
        if (const auto colour = detail::textIn(s, QStringLiteral("colourTagHex")))
            spoken->setColourTagHex(*colour);
        // Needs the line's text in place, since the word ranges are checked against its length.
        loadWordsFrom(detail::listIn(s, QStringLiteral("words")), spoken);
        const QString uuid = detail::text(detail::textIn(s, QStringLiteral("uuid")));
        if (claimUUID(m_spokenLineUUIDs, uuid))
            spoken->setUuid(uuid);
        spoken->setOnScreenNote(detail::textIn(s, QStringLiteral("onScreenNote")));
        spoken->setKeyTTAL(detail::textIn(s, QStringLiteral("keyTTAL")));
        spoken->setOnScreenOption(detail::textIn(s, QStringLiteral("onScreenOption")));
        spoken->setScreenPosition(detail::textIn(s, QStringLiteral("screenPosition")));
    }
}

// Gives the line the words of the file, or has them rebuilt from its text. All entries are read
// and checked before the first word is inserted, so one bad range cannot leave the line with half
// of its words.
void ZNDataImportFromDictionaryTask::loadWordsFrom(const QVariantList& words, ZNSpokenLine* line)
{
    struct FileWord {
        qint64 location;
        qint64 length;
        std::optional<QString> text;
        double start;
        double duration;
    };
    std::vector<FileWord> fileWords;
    fileWords.reserve(static_cast<std::size_t>(words.size()));
    const qsizetype textLength = line->scriptText().size();
    // A range outside the line's text would cut the wrong characters later: such a line's words
    // are rebuilt from its text instead.
    bool rangesFit = true;
    for (const QVariant& value : words) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        // Refers to the map inside the variant instead of copying it, which pays off with many
        // words. The cast is valid only because the type was checked just above, and the reference
        // must not outlive this turn of the loop.
        const QVariantMap& w = *static_cast<const QVariantMap*>(value.constData());
        FileWord word{detail::integerIn(w, QStringLiteral("location")).value_or(-1),
                      detail::integerIn(w, QStringLiteral("length")).value_or(-1),
                      detail::textIn(w, QStringLiteral("text")),
                      detail::numberIn(w, QStringLiteral("normalizedStart")).value_or(-1.0),
                      detail::numberIn(w, QStringLiteral("normalizedDuration")).value_or(-1.0)};
        // A missing location or length was read as -1 and fails here as well. For "Hello world",
        // 11 characters long, location 6 with length 5 ends at 11 and fits; length 6 would end at
        // 12 and send the whole line to the rebuild.
        rangesFit = rangesFit && word.location >= 0 && word.length >= 0 && word.location + word.length <= textLength;
        fileWords.push_back(std::move(word));
    }
    // Also the way for a line whose entry has no words at all; only the case of bad ranges is
    // logged.
    if (fileWords.empty() || !rangesFit) {
        if (!fileWords.empty())
            qCWarning(lcDocument) << "Word ranges outside the text of" << line->scriptText() << "; words rebuilt";
        line->updateWordListEndTimeChangeAllowed(false);
        line->refreshNumberOfWordsLetters();
        return;
    }
    // The line was made without words: the file's are its only ones.
    ObjectContext* context = childManagedObjectContext();
    bool negative = false;
    for (FileWord& w : fileWords) {
        auto* word = context->insert<ZNWord>();
        word->setLocation(w.location);
        word->setLength(w.length);
        word->setName(std::move(w.text));
        // Times are set only as a pair. A missing value was read as -1, so it counts as negative,
        // and a single such word is enough to have the whole line normalised below, once all its
        // words are attached.
        if (w.duration >= 0.0 && w.start >= 0.0) {
            word->setNormalDuration(w.duration);
            word->setNormalStart(w.start);
        } else {
            negative = true;
        }
        line->addWord(word);
    }
    if (negative) {
        qCInfo(lcDocument) << "Negative Duration detected from" << line->scriptText();
        line->normaliseWordTimeValues();
    }
    line->refreshNumberOfWordsLetters();
}

// Deletes characters without filmed lines, but looks only at those the file named or the import
// generated; others in the project stay even if unused. A character tied merely to a scene or a
// detection symbol counts as unused. The map keeps its pointers to deleted characters, so this has
// to stay the last step that uses it.
void ZNDataImportFromDictionaryTask::removeUnusedCharactersInCharacterTable()
{
    ObjectContext* context = childManagedObjectContext();
    for (ZNCharacter* character : m_characterDict) {
        // Checked first because one character can stand in the map under two names and may have
        // been deleted on an earlier turn.
        if (character->isDeleted() || character->count(ZNCharacter::FilmedLine) != 0)
            continue;
        ZNError error;
        if (!context->deleteObject(character, &error))
            qCWarning(lcDocument) << "Cannot remove character" << detail::text(character->name()) << error.message;
    }
}

} // namespace zn
