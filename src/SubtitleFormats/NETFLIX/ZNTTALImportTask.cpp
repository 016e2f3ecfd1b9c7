/*
 * Parses the whole JSON file up front, then applies it to the project in a child object context.
 * Metadata comes first, because it fixes the frame duration and the languages; characters follow
 * and fill a dictionary by key; the events are read last and use all of these. Each event is
 * matched to an existing line by key where possible, or gets a new one, and ends up in a scene
 * created for this import. A file that cannot be opened or parsed is rejected before the project
 * is touched.
 */
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace zn {

namespace {

// Gives an empty string for a missing member and for one that is not a string, so callers can
// compare without checking first. Where absence has a meaning of its own, optionalMember() is
// used.
QString member(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// Keeps "absent" apart from "empty": a missing or null member gives nullopt, while "" gives an
// empty string. A value of another type, such as a number, also gives an empty string.
std::optional<QString> optionalMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// The lines of the context by TTAL key (letter case ignored), the first one fetched for a key:
// a revised file looks up every event, which a fetch per event made quadratic.
template <typename T> class TTALKeyIndex {
public:
    // Fetches all lines of the type once. The lookUp function is kept for entries that have gone
    // stale.
    TTALKeyIndex(ObjectContext* context, T* (*lookUp)(const QString&, ObjectContext*))
        : m_context(context), m_lookUp(lookUp)
    {
        for (T* line : context->fetch<T>())
            note(line);
    }
    // A key that was never noted gives null without asking the context, so code that sets a key
    // during the import must also call note(), or a later find() misses that line.
    T* find(const QString& key) const
    {
        if (key.isEmpty())
            return nullptr;
        // The folded key makes "AB-1" and "ab-1" the same entry, in line with the case-insensitive
        // comparison below.
        T* found = m_lines.value(key.toCaseFolded());
        if (!found)
            return nullptr;
        const std::optional<QString> kept = found->keyTTAL();
        // A line whose key changed since: asked of the context itself.
        if (!kept || kept->compare(key, Qt::CaseInsensitive) != 0)
            return m_lookUp(key, m_context);
        return found;
    }
    // Called whenever a line takes a key.
    void note(T* line)
    {
        const std::optional<QString> key = line->keyTTAL();
        if (!key || key->isEmpty())
            return;
        const QString folded = key->toCaseFolded();
        // The first line noted for a key keeps its place, so with duplicate keys a later line does
        // not take over.
        if (!m_lines.contains(folded))
            m_lines.insert(folded, line);
    }

private:
    ObjectContext* m_context;
    T* (*m_lookUp)(const QString&, ObjectContext*);
    QHash<QString, T*> m_lines;
};

} // namespace

// Frames times the duration of one frame: at 1000/25000, frame 50 is 50 × 1000 ÷ 25000 = 2.0 s. A
// missing or non-numeric value counts as frame 0. parseMetadata() must have set the rate,
// otherwise the initial 25 frames per second applies.
double ZNTTALImportTask::seconds(const QJsonValue& frames) const
{
    return frames.toDouble() * double(m_value) / double(m_timescale);
}

// Runs the steps in the order they depend on each other: configureRules() sets the flag that
// parseMetadata() reads, parseMetadata() sets the rate and languages for loadLines(), and
// loadCharacters() fills the dictionary that loadLines() looks into.
bool ZNTTALImportTask::taskMain()
{
    updateMessage(QCoreApplication::translate("ZNTTAL", "Loading clqtt file..."));
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(ZNError(kZNTTALImportErrorCode, QStringLiteral("Failed to open clqtt file")));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Valid JSON whose top level is an array parses without an error, so the object check is
    // separate and has to bring its own reason text.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("the document is not a JSON object");
        setLastError(ZNError(
            kZNTTALImportErrorCode,
            QStringLiteral("The TTAL file could not be read: %1 (at byte %2).").arg(reason).arg(parseError.offset)));
        return false;
    }
    m_data = document.object();
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    configureRules();
    updateProgress(0.1);
    updateMessage(QCoreApplication::translate("ZNTTAL", "Loading metadata..."));
    parseMetadata();
    updateMessage(QCoreApplication::translate("ZNTTAL", "Loading characters..."));
    loadCharacters();
    updateProgress(0.2);

    const QString name = ZNScene::recommendedNameOfNewSceneInContext(m_context);
    // A new scene is made on every import, also when the file revises lines that exist already;
    // loadLines() then moves those lines into it.
    ZNScene* scene = newSubtitleScene(m_context, m_project, name);
    scene->setStart(0.0);
    updateMessage(QCoreApplication::translate("ZNTTAL", "Loading lines..."));
    loadLines(m_data.value(QStringLiteral("events")).toObject(), 0.6, 0.2, scene);
    updateProgress(0.6);
    // The loops do not stop for a cancel; it is reported here, once the lines have been read.
    return !cancelled();
}

// Sets the flag for a list that carries two texts per event. It takes a type of DIALOG_LIST and an
// originalLanguage that differs from lang: "en" with "ko" qualifies, "en" with "en" does not. A
// missing lang counts as different.
void ZNTTALImportTask::configureRules()
{
    const QJsonObject meta = m_data.value(QStringLiteral("meta")).toObject();
    const std::optional<QString> original = optionalMember(meta, "originalLanguage");
    m_canContainSecondaryLanguage = member(meta, "type").trimmed() == QLatin1String("DIALOG_LIST") && original &&
                                    optionalMember(meta, "lang") != original;
}

// Applies the file's rate to the project and chooses the languages. The project's own frame rate
// and its drop-frame and feet-and-frames settings are replaced.
void ZNTTALImportTask::parseMetadata()
{
    const QJsonObject meta = m_data.value(QStringLiteral("meta")).toObject();
    // A missing or unknown fps gives 25 frames per second, and that rate is also written to the
    // project below.
    const ZNTTALFrameRate rate = ttalFrameRateNamed(member(meta, "fps"));
    m_value = rate.value;
    m_timescale = rate.timescale;
    m_project->setMasterFrameRate(rate.projectRate);
    m_project->setMasterDropFrames(false);
    m_project->setMasterAsFeetAndFrames(false);
    // The timecode option has to be reloaded after the three master settings, since it would
    // otherwise still reflect the earlier ones.
    m_project->needsToReloadTimeCodeOption();
    m_context->processPendingChanges();

    // A file that names no language goes into the project's default language.
    if (const std::optional<QString> lang = optionalMember(meta, "lang"); lang && !lang->isEmpty())
        m_language = ZNLanguage::languageWithCode(*lang, m_context);
    else
        m_language = ZNLanguage::currentDefaultLanguageInContext(m_context);
    m_nameForForceNarrativeCharacter = QCoreApplication::translate("ZNTTAL", "FORCED NARRATIVE");
    // Here m_language changes its meaning: it becomes the language of "transcriptionText", and
    // m_defaultLanguage, always English in this case, the language of "txt". The language chosen
    // from lang above is dropped.
    if (m_canContainSecondaryLanguage) {
        m_defaultLanguage = ZNLanguage::languageWithCode(QStringLiteral("en"), m_context);
        m_language = ZNLanguage::languageWithCode(member(meta, "originalLanguage"), m_context);
    }
    // These members have no field of their own in the import, so they are kept as JSON on the
    // project, and ZNTTALExportTask::buildMeta() starts from them. If the file has none of them,
    // what an earlier import stored stays in place.
    QJsonObject kept;
    for (const char* key : {"type", "movieId", "proxyId", "packageId"})
        if (meta.contains(QLatin1String(key)))
            kept.insert(QLatin1String(key), meta.value(QLatin1String(key)));
    if (!kept.isEmpty()) {
        m_project->setAdditionalTTALFields(QJsonDocument(kept).toJson(QJsonDocument::Compact));
        qCInfo(lcSubtitleFormats) << "Backed up TTAL:meta=" << kept;
    }
    if (const std::optional<QString> original = optionalMember(meta, "originalLanguage");
        original && !original->isEmpty())
        ZNLanguage::languageWithCode(*original, m_context);
}

// Matches each character by key first and by name second. One found or created by name takes the
// file's key, so the next import of a revised file finds it by key even if its name has changed.
void ZNTTALImportTask::loadCharacters()
{
    const QJsonObject characters = m_data.value(QStringLiteral("characters")).toObject();
    qint64 index = 0;
    for (auto it = characters.begin(); it != characters.end(); ++it, ++index) {
        const QString key = it.key();
        const QJsonObject c = it.value().toObject();
        ZNCharacter* character = ZNCharacter::characterWithUUID(key, m_context);
        if (!character) {
            character = ZNCharacter::findOrCreateCharacterWithName(optionalMember(c, "name"), m_context);
            if (!character)
                continue;
            character->setKeyTTAL(key);
        }
        // These three follow the file even when it lacks them: an absent member arrives as nullopt
        // and replaces the earlier value. The colours below are changed only when the file gives
        // them.
        character->setActorName(optionalMember(c, "voice"));
        character->setTalent(optionalMember(c, "talent"));
        character->setCharacterDesc(optionalMember(c, "notes"));
        const QJsonObject color = c.value(QStringLiteral("color")).toObject();
        if (color.contains(QLatin1String("surface")))
            character->setColor(colorFromHexadecimalValue(member(color, "surface")));
        if (color.contains(QLatin1String("ink")))
            character->setForegroundColorHex(member(color, "ink"));
        // Stored under the key exactly as written, so an event's characterId must match it in
        // letter case too.
        m_characterDict.insert(key, character);
        updateProgressWithItemIndexReportInterval(index, characters.size(), 0.4, 0.2, 5);
    }
}

// Turns each event into a filmed line with its spoken lines. It relies on parseMetadata() for the
// rate and languages and on loadCharacters() for m_characterDict. The two limits only scale the
// progress, here from 0.2 to 0.6.
void ZNTTALImportTask::loadLines(const QJsonObject& events, double upperLimit, double lowerLimit, ZNScene* scene)
{
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(m_context);
    // Sorted by start, so lines are created in time order and repeated imports of one file proceed
    // in the same order.
    const std::vector<std::pair<QString, QJsonObject>> ordered = ttalEventsInOrder(events);
    // Both indexes are built once, before the loop; lines that take a key inside it are added
    // through note().
    TTALKeyIndex<ZNSpokenLine> spokenLines(m_context, &ZNSpokenLine::spokenLineWithTTALGUID);
    TTALKeyIndex<ZNFilmedLine> filmedLines(m_context, &ZNFilmedLine::filmedLineWithTTALGUID);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto& [key, event] = ordered[i];
        const bool forcedNarrative = member(event, "type") == QLatin1String("fn");
        const std::optional<QString> characterId = optionalMember(event, "characterId");
        ZNCharacter* character = characterId ? m_characterDict.value(*characterId) : nullptr;
        // The exporter leaves forced-narrative characters out of "characters", so the id of such
        // an event is normally not in the dictionary. One shared character takes them all, and
        // entering it under the event's id lets the next such event find it at once.
        if (forcedNarrative && !character) {
            character = ZNCharacter::findOrCreateCharacterWithName(m_nameForForceNarrativeCharacter, m_context);
            if (character) {
                character->setIsForForcedNarrative(true);
                m_characterDict.insert(characterId.value_or(kZNTTALNoCharacterKey), character);
            }
        }
        if (character) {
            scene->addSceneCharacterOptionForCharacterIfRequired(character);
            character->setIsForForcedNarrative(forcedNarrative);
        }
        const double start = seconds(event.value(QStringLiteral("start")));
        const double end = seconds(event.value(QStringLiteral("end")));
        const QString text = ttalText(member(event, "txt"));

        // The match by key comes first, on the spoken or the filmed line depending on
        // m_keyToSpokenLine. Only when it fails is a line requested for this character, scene,
        // start and text.
        ZNFilmedLine* line = nullptr;
        if (m_keyToSpokenLine) {
            if (ZNSpokenLine* spoken = spokenLines.find(key))
                line = spoken->filmedLine();
        } else {
            line = filmedLines.find(key);
        }
        if (!line)
            line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, text);
        if (!line)
            continue;
        // Set on matched lines as well, which brings the letter case of a kept key in line with
        // the file.
        if (!m_keyToSpokenLine) {
            line->setKeyTTAL(key);
            filmedLines.note(line);
        }
        // A matched line may still belong to the scene of an earlier import; this moves it into
        // the new one.
        line->setParent(scene);
        line->setDuration(end - start);
        const QString region = member(event, "rgn").trimmed();
        ZNSpokenLine* textLine = nullptr;
        // Two texts per event: "transcriptionText" goes to the original language and "txt" to
        // English. Both spoken lines get the same screen position.
        if (m_canContainSecondaryLanguage) {
            if (ZNSpokenLine* original =
                    addSpokenLineFromEventDictionary(event, line, m_language, QStringLiteral("transcriptionText"))) {
                if (m_keyToSpokenLine) {
                    original->setKeyTTAL(key);
                    spokenLines.note(original);
                }
                original->setScreenPosition(region);
            }
            textLine = addSpokenLineFromEventDictionary(event, line, m_defaultLanguage, QStringLiteral("txt"));
        } else {
            textLine = addSpokenLineFromEventDictionary(event, line, m_language, QStringLiteral("txt"));
        }
        if (textLine)
            textLine->setScreenPosition(region);
        // The note takes any non-empty text, whether or not it is a valid on-screen option.
        // Without a text, an existing note stays.
        if (m_onScreenToNote) {
            const QString onScreen = member(event, "onScreen").trimmed();
            if (!onScreen.isEmpty())
                line->setNoteForTextField(ZNStyledText(onScreen));
        }
        line->updateSpokenLinesWithLanguageList(languages);
        // An absent, empty or unrecognised value clears the option, so a value from an earlier
        // import does not linger.
        const std::optional<QString> option = optionalMember(event, "onScreen");
        line->setOnScreenOption(
            option && !option->isEmpty() && ZNFilmedLine::validOnScreenOption(option) ? option : std::nullopt);
        updateProgressWithItemIndexReportInterval(qint64(i), qint64(ordered.size()), upperLimit, lowerLimit, 10);
    }
}

// Updates the line's text in the given language, or creates it, and returns the spoken line, or
// null if there is no language or none could be made. An absent text member counts as empty text,
// so a revised file can also blank a line.
ZNSpokenLine* ZNTTALImportTask::addSpokenLineFromEventDictionary(const QJsonObject& event, ZNFilmedLine* line,
                                                                 ZNLanguage* language, const QString& scriptTextKey)
{
    if (!language)
        return nullptr;
    const QString text = ttalText(event.value(scriptTextKey).toString());
    // Both ends are converted before subtracting: frames 50 to 100 at 25 frames per second give
    // 4.0 − 2.0 = 2.0 s.
    const double duration = seconds(event.value(QStringLiteral("end"))) - seconds(event.value(QStringLiteral("start")));
    ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
    if (spoken) {
        // The file's times win over the length the new words would want.
        spoken->setScriptText(text);
        spoken->updateWordListEndTimeChangeAllowed(false);
        spoken->setDurationTime(duration);
    } else {
        spoken = ZNSpokenLine::spokenLine(text, line, duration, language, false);
    }
    if (!spoken)
        return nullptr;
    const QJsonObject annotation = event.value(QStringLiteral("annotation")).toObject();
    if (event.contains(QLatin1String("annotation")))
        spoken->setOnScreenNote(ttalText(member(annotation, "text")));
    else
        spoken->setOnScreenNote(std::nullopt);
    return spoken;
}

} // namespace zn
