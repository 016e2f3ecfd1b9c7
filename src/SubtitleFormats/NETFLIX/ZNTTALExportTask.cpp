/*
 * Builds one JSON object from the project's characters and filmed lines and writes it to disk in a
 * single step at the end. The order of the steps matters: the rules decide which languages are
 * read, the metadata step sets the frame duration that later turns seconds into frames, and the
 * character step hands out the keys that the events then refer to. Missing keys are written back
 * to the project objects along the way, so an export also changes the model. A cancel or a failed
 * write ends the task with false.
 */
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptLineTextAttribute.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace zn {

namespace {

// Lower case without braces, the same shape as kZNTTALNoCharacterKey, so a key can be used
// directly as a JSON member name.
QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString hexComponent(double component)
{
    return QStringLiteral("%1").arg(int(component * 255.99998), 2, 16, QLatin1Char('0'));
}

} // namespace

QString ZNTTALExportTask::toolName()
{
    return QStringLiteral("%1 %2").arg(QCoreApplication::translate("ZNTTAL", "Zarnel Dovan"),
                                       QCoreApplication::applicationVersion());
}

// Rounds to the nearest frame instead of cutting off, so a time that lies a hair below a frame
// boundary through floating-point error still lands on its frame. With value 1000 and timescale
// 25000, 2.0 s gives 50 and 1.5 s gives 37.5, which rounds to 38. The result depends on
// m_frameTime, which buildMeta() sets.
std::int64_t ZNTTALExportTask::frameCountFromTime(double seconds) const
{
    return std::llround(seconds * double(m_frameTime.timescale) / double(m_frameTime.value));
}

// Decides whether this is a pivot-language list, and if so redirects the two language pointers. It
// needs m_context, and it must run after taskMain() has looked up m_language, because it may
// replace that pointer.
void ZNTTALExportTask::configureRules()
{
    if (!m_placeholder)
        m_placeholder = QStringLiteral("*");
    m_fillTranscription = false;
    if (!m_scriptType || *m_scriptType != QLatin1String("DIALOG_LIST"))
        return;
    // The comparison is exact, so "en-US" does not count as English here. An original language of
    // "en" would only put the same text beside itself.
    if (m_languageCode != QLatin1String("en") || !m_originalCode || *m_originalCode == QLatin1String("en"))
        return;
    qCInfo(lcSubtitleFormats) << "PLDL: Should populate transcriptionText...";
    m_fillTranscription = true;
    // The roles swap from here on: m_defaultLanguage supplies the English "txt", while m_language
    // now means the original language and supplies "transcriptionText".
    m_defaultLanguage = ZNLanguage::languageWithCode(QStringLiteral("en"), m_context);
    m_language = ZNLanguage::languageWithCode(*m_originalCode, m_context);
}

bool ZNTTALExportTask::taskMain()
{
    updateMessage(QCoreApplication::translate("ZNTTAL", "Generating data..."));
    updateProgress(0.0);
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    m_language = m_languageCode.isEmpty() ? nullptr : ZNLanguage::languageWithCode(m_languageCode, m_context);
    configureRules();
    // Checked only after configureRules(), which may have put the original language into
    // m_language; a null here covers both an empty code and a failed lookup.
    if (!m_language) {
        setLastError(ZNError(kZNTTALExportErrorCode, QStringLiteral("No language")));
        return false;
    }
    QJsonObject document;
    document.insert(QStringLiteral("meta"), buildMeta());
    updateProgress(0.1);
    document.insert(QStringLiteral("characters"), exportCharacters());
    updateProgress(0.2);
    document.insert(QStringLiteral("events"), exportLines());
    updateProgress(0.9);
    // Neither export loop looks for a cancel, so it takes effect here, before the target file is
    // touched.
    if (cancelled())
        return false;
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a full
    // disk or a failed write leaves an existing export as it was.
    QSaveFile file(m_url);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSubtitleFormats) << "Failed to write" << m_url << file.errorString();
        setLastError(ZNError(kZNTTALExportErrorCode, QStringLiteral("Failed to write TTAL file")));
        return false;
    }
    updateProgress(1.0);
    return !cancelled();
}

// Besides building the object, this sets m_frameTime, so it has to run before exportLines() calls
// frameCountFromTime().
QJsonObject ZNTTALExportTask::buildMeta()
{
    QJsonObject meta;
    // The members kept by an import form the base, and the inserts below overwrite those with the
    // same name. An imported "movieId" therefore survives, while "type" is replaced by the script
    // type of this export.
    if (const std::optional<QByteArray> kept = m_project->additionalTTALFields())
        meta = QJsonDocument::fromJson(*kept).object();
    m_project->needsToReloadTimeCodeOption();
    const std::shared_ptr<ZNTimeCodeOption> option = m_project->timeCodeOption();
    meta.insert(QStringLiteral("fps"), ttalFrameRateName(double(option->frameRate())));
    m_frameTime = option->minFrameTime();
    // A zero timescale would put every event at frame 0 and a zero value would divide by zero, so
    // an unusable duration falls back to 25 frames per second.
    if (m_frameTime.value <= 0 || m_frameTime.timescale <= 0)
        m_frameTime = {1000, 25000};
    meta.insert(QStringLiteral("timeFormat"), QStringLiteral("FRAMES"));
    meta.insert(QStringLiteral("lang"), m_languageCode);
    meta.insert(QStringLiteral("type"), m_scriptType.value_or(QStringLiteral("DIALOG_LIST")));
    // In a pivot list the original language is named even when m_includeOriginal is off, since the
    // events carry its text.
    if (m_fillTranscription) {
        meta.insert(QStringLiteral("lang"), QStringLiteral("en"));
        meta.insert(QStringLiteral("originalLanguage"), *m_originalCode);
    }
    if (m_includeOriginal && m_originalCode && !m_originalCode->isEmpty())
        meta.insert(QStringLiteral("originalLanguage"), *m_originalCode);
    meta.insert(QStringLiteral("tool"), toolName());
    return meta;
}

// Returns the characters by key and gives a key to those without one. Forced-narrative characters
// are left out; exportLines() refers to them by kZNTTALNoCharacterKey instead.
QJsonObject ZNTTALExportTask::exportCharacters()
{
    QJsonObject characters;
    for (ZNCharacter* character : m_context->fetch<ZNCharacter>()) {
        if (character->isForForcedNarrative())
            continue;
        QString key = character->keyTTAL().value_or(QString());
        // With m_newCharacterKeys set, existing keys are replaced too, and files exported earlier
        // no longer match these characters by key.
        if (key.isEmpty() || m_newCharacterKeys) {
            key = newKey();
            character->setKeyTTAL(key);
            qCInfo(lcSubtitleFormats) << "New TTAL GUID key" << key << "added to character"
                                      << character->name().value_or(QString());
        }
        QJsonObject c;
        c.insert(QStringLiteral("name"), character->name().value_or(QString()));
        // The trimmed text only decides whether the member is written; the value itself goes out
        // with its blanks.
        const auto addIfSet = [&c](const char* name, const std::optional<QString>& value) {
            if (value && !value->trimmed().isEmpty())
                c.insert(QLatin1String(name), *value);
        };
        addIfSet("talent", character->talent());
        addIfSet("voice", character->actorName());
        addIfSet("notes", character->characterDesc());
        // Converted to RGB first, because the colour may be held in another model such as HSV.
        const QColor colour = character->color().toRgb();
        QJsonObject color;
        color.insert(QStringLiteral("surface"),
                     u'#' + hexComponent(colour.redF()) + hexComponent(colour.greenF()) + hexComponent(colour.blueF()));
        QString ink = character->foregroundColorHex().value_or(QString());
        // The chosen text colour, white on dark and black on light, is also stored on the
        // character, so the next export finds it set and writes the same one.
        if (ink.isEmpty()) {
            ink =
                ZNScriptLineTextAttribute::isDarkColour(colour) ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
            character->setForegroundColorHex(ink);
        }
        color.insert(QStringLiteral("ink"), ink);
        c.insert(QStringLiteral("color"), color);
        characters.insert(key, c);
    }
    return characters;
}

// Returns the events by key. The character keys must already be assigned, because each event
// copies its character's key.
QJsonObject ZNTTALExportTask::exportLines()
{
    QJsonObject events;
    const std::vector<ZNFilmedLine*> lines = m_project->sortedFilmedLinesWithoutFiltering();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ZNFilmedLine* line = lines[i];
        QJsonObject event;
        ZNSpokenLine* main = nullptr;
        if (m_fillTranscription && m_defaultLanguage) {
            const ZNSpokenLine* original = line->spokenLineInLanguage(m_language);
            // "*" marks a line without text throughout this loop, whether the spoken line is
            // missing or holds just that. In the transcription it is replaced by the configured
            // placeholder.
            const QString text = original ? original->nonMarkdownVisibleText() : QStringLiteral("*");
            event.insert(QStringLiteral("transcriptionText"), text == QLatin1String("*") ? *m_placeholder : text);
            main = line->spokenLineInLanguage(m_defaultLanguage);
        } else {
            main = line->spokenLineInLanguage(m_language);
        }
        const ZNCharacter* character = line->character();
        const bool forcedNarrative = character && character->isForForcedNarrative();
        const QString text = main ? main->nonMarkdownVisibleText() : QStringLiteral("*");
        QString characterId = character ? character->keyTTAL().value_or(QString()) : QString();
        // Covers a line without a character as well as one whose character has no key.
        if (forcedNarrative || characterId.isEmpty())
            characterId = kZNTTALNoCharacterKey;
        // Keys are given to every line, written or not, so a later export keeps them.
        QString key = m_keyToSpokenLine ? (main ? main->keyTTAL().value_or(QString()) : QString())
                                        : line->keyTTAL().value_or(QString());
        // When keys live on spoken lines, a filmed line without one in this language has nowhere
        // to store a key, hence the test of main before it is used below.
        if ((key.isEmpty() || m_newLineKeys) && (!m_keyToSpokenLine || main)) {
            key = newKey();
            if (m_keyToSpokenLine)
                main->setKeyTTAL(key);
            else
                line->setKeyTTAL(key);
            qCInfo(lcSubtitleFormats) << "New TTAL GUID key" << key << "for line" << text;
        }
        updateProgressWithItemIndexReportInterval(qint64(i), qint64(lines.size()), 0.9, 0.2, 20);
        // Skipped only after the key was assigned. The event built so far is dropped, including
        // any transcription text, so an untranslated line does not appear in the file.
        if (!main || text == QLatin1String("*"))
            continue;
        event.insert(QStringLiteral("characterId"), characterId);
        event.insert(QStringLiteral("start"), qint64(frameCountFromTime(line->startTime())));
        // The spoken line's own end wins, and the filmed line's end is the fallback; the start
        // comes from the filmed line.
        event.insert(QStringLiteral("end"), qint64(frameCountFromTime(main->end().value_or(line->end()))));
        if (const std::optional<QString> onScreen = line->onScreenOption())
            event.insert(QStringLiteral("onScreen"), *onScreen);
        event.insert(QStringLiteral("txt"), text);
        if (const QString note = main->onScreenNote().value_or(QString()).trimmed(); !note.isEmpty()) {
            QJsonObject annotation;
            annotation.insert(QStringLiteral("types"), QJsonArray{QStringLiteral("Annotation.Context")});
            annotation.insert(QStringLiteral("text"), note);
            event.insert(QStringLiteral("dubAnnotations"), annotation);
        }
        if (const QString region = main->screenPosition().value_or(QString()); !region.isEmpty())
            event.insert(QStringLiteral("rgn"), region);
        if (forcedNarrative)
            event.insert(QStringLiteral("type"), QStringLiteral("fn"));
        events.insert(key, event);
    }
    return events;
}

} // namespace zn
