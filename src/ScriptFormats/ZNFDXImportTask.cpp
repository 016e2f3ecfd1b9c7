/*
 * Reads the flat paragraph list of a FinalDraft document into scenes, characters, filmed lines and
 * spoken lines. taskMain checks the root, settles the script's language, makes it the default and
 * hands the paragraphs to loadParagraphs. There, a Character paragraph sets who speaks, while
 * numbers, cue notes and parentheticals wait as pending values until a Dialogue paragraph uses
 * them through makeLines and appendOnscreenNotes. Times are estimated from the text length unless
 * a pending timecode gives the start, so the running time passes from one line to the next.
 */
#include "ScriptFormats/ZNFDXImportTask.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "GenericImport/Detector/ZNScriptDataDetector.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptXMLFile.h"

#include <cmath>

#include <algorithm>

namespace zn {

namespace {

// Seconds left free between the end of a line and the estimated start of the next.
constexpr double kGapBetweenLines = 0.75;
// The minimum holds up to 62 characters, as 0.1 / 0.0016 is 62.5: 50 characters would give 0.08 s
// and are raised to 0.1 s, while 1000 characters give 1.6 s.
constexpr double kSecondsPerCharacter = 0.0016;
constexpr double kMinimumLineDuration = 0.1;

QString paragraphText(const ZNXMLElement& paragraph)
{
    // Trimmed, so that a paragraph of blanks counts as empty in the callers' tests.
    return paragraph.textOfChildren("Text").trimmed();
}

} // namespace

bool ZNFDXImportTask::isValidFinalDraftDocument(const ZNXMLElement& root, QString* reason)
{
    // The reason is optional: a caller that wants just the verdict passes null. The checks run
    // from the general to the particular, so the reason names the first one that failed.
    auto fail = [reason](QString why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    if (!root)
        return fail(QStringLiteral("Invlid XML."));
    if (root.name() != QLatin1String("FinalDraft"))
        return fail(QStringLiteral("Valid XML but not FDX."));
    const QString type = root.attribute("DocumentType").value_or(QString());
    if (type != QLatin1String("Script"))
        return fail(QStringLiteral("Valid FDX but the document type is not Script (%1).").arg(type));
    const QString templ = root.attribute("Template").value_or(QString());
    if (templ != QLatin1String("No"))
        return fail(QStringLiteral("FDX Template is not 'NO' (%1).").arg(templ));
    return true;
}

// Cuts a timecode of five or more fields to its first four: "01:02:03:04:05" becomes
// "01:02:03:04". The colon is tried first, and a text that holds one is not split at semicolons:
// "01:02:03;04" has three colon fields and comes back merely trimmed.
QString ZNFDXImportTask::refinedTimecodeString(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (QChar separator : {u':', u';'}) {
        if (!trimmed.contains(separator))
            continue;
        const QStringList fields = trimmed.split(separator);
        if (fields.size() < 5)
            return trimmed;
        const QString refined = fields.mid(0, 4).join(separator);
        qCInfo(lcScriptFormats) << trimmed << "->" << refined;
        return refined;
    }
    return trimmed;
}

// Each text has one vote, whatever its length. The result is empty when no text could be
// identified.
QString ZNFDXImportTask::prominantLanguageCode(const QStringList& texts, const ZNLanguageIdentifier& identifier)
{
    // Codes in the order first counted, so that a tie has one answer.
    std::vector<std::pair<QString, int>> counts;
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        QString code = identifier.languageOf(text);
        // "und" is the standard code for an undetermined language and must not outvote a real one.
        if (code.isEmpty() || code == QLatin1String("und"))
            continue;
        // Done before counting, so that "en-US" and "en_US" share one count.
        code.replace(u'-', u'_');
        auto found = std::find_if(counts.begin(), counts.end(), [&code](const auto& c) { return c.first == code; });
        if (found == counts.end())
            counts.emplace_back(code, 1);
        else
            ++found->second;
    }
    QString best;
    int most = 0;
    for (const auto& [code, count] : counts) {
        // Strictly more, so the code counted first keeps a tie: with two votes each for "en" and
        // "fr", the one met earlier is returned.
        if (count > most) {
            best = code;
            most = count;
        }
    }
    return best;
}

bool ZNFDXImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing FDX File..."));
    updateProgress(0.0);
    // The counts start over, so a second run does not add to the first.
    m_addedScenes = 0;
    m_addedLines = 0;
    const std::optional<ZNXMLElement> root =
        openScriptRoot(*this, m_url, &isValidFinalDraftDocument, QStringLiteral("XML file at %1 is ivalid FDX."),
                       ZNXMLBlanks::DroppedBetweenElements);
    if (!root)
        return false;
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    const std::vector<ZNXMLElement> paragraphs = root->firstChild("Content").elementsAtPath("Paragraph");
    updateProgress(0.1);

    // A language set beforehand skips the detection. A detected one goes into the same member,
    // which the lookup below reads in both cases.
    if (!m_defaultLanguageCode) {
        QStringList texts;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            texts << paragraphText(paragraphs[i]);
            // Detection takes the progress from 0.1 to 0.3: at index 40 of 100 paragraphs it
            // reports 0.1 + 0.2 * 0.41 = 0.182.
            if (i % 20 == 0)
                updateProgress(0.1 + 0.2 * double(i + 1) / double(paragraphs.size()));
        }
        const std::shared_ptr<const ZNLanguageIdentifier> identifier =
            m_identifier ? m_identifier : ZNLanguageIdentifier::standard();
        QString code = prominantLanguageCode(texts, *identifier);
        const QList<ZNLanguageTemplate>& templates = ZNLanguageTemplate::possibleLanguageTemplates();
        std::int64_t index = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(code);
        if (index < 0) {
            // Nothing detected, or a code no template has: the project's default language.
            code = ZNLanguage::currentDefaultLanguageInContext(m_context)->code().value_or(QString());
            index = ZNLanguageTemplate::indexOfPossibleLanguageTemplatesWithLanguageCode(code);
        }
        // The template's own form of the code is used. When even the default language has no
        // template, its code goes on as it is.
        if (index >= 0)
            code = templates[qsizetype(index)].code();
        qCInfo(lcScriptFormats) << "Detected language is" << code;
        m_defaultLanguageCode = code;
    }
    m_language = ZNLanguage::languageWithCode(*m_defaultLanguageCode, m_context);
    // Clears the flag on the other languages too, so that an earlier default does not compete with
    // the script's language.
    for (ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(m_context))
        language->setIsDefault(language == m_language);
    updateProgress(0.3);
    return loadParagraphs(paragraphs);
}

// Finds or makes the speakers a cue names. No value, for an empty text, lets loadParagraphs keep
// the former speakers; an empty list replaces them, and the next dialogue then goes to "No Name".
std::optional<std::vector<ZNCharacter*>> ZNFDXImportTask::charactersFromCue(const QString& text,
                                                                            std::optional<QString>* notes)
{
    if (text.isEmpty()) {
        qCWarning(lcScriptFormats) << "No Character name found!";
        return std::nullopt;
    }
    // The whole text is one name here, and the caller's notes stay as they were.
    if (!m_abbreviations)
        return std::vector<ZNCharacter*>{ZNCharacter::findOrCreateCharacterWithName(text, m_context)};
    ZNNotesDict found;
    const QString names = m_noteDetector.processedStringFrom(text, &found);
    *notes = ZNNoteStringDetector::noteFromNotesDict(&found);
    std::vector<ZNCharacter*> characters;
    // Splits at commas, then at the lower-case word "and" with a space on either side: "Anna, Bob
    // and Carl" gives three characters, while "Sandra" stays whole. Empty pieces, as after a
    // trailing comma, are dropped.
    for (const QString& piece : names.split(u','))
        for (const QString& part : piece.split(QLatin1String(" and ")))
            if (const QString name = part.trimmed(); !name.isEmpty())
                characters.push_back(ZNCharacter::findOrCreateCharacterWithName(name, m_context));
    return characters;
}

// Makes one filmed line per character, all with the same text, start and duration, so lines spoken
// together overlap in time.
std::vector<ZNFilmedLine*> ZNFDXImportTask::makeLines(const QString& text, const std::optional<QString>& timecode,
                                                      double time, const std::vector<ZNCharacter*>& characters,
                                                      ZNScene* scene, double* end)
{
    double start = time;
    // A readable timecode replaces the running time and, through the end time, moves the lines
    // after it as well. An unreadable one is logged and the running time holds.
    if (timecode) {
        const Expected<double> converted = m_project->timeCodeOption()->timeCodeStringToTimeInterval(*timecode);
        if (converted && std::isfinite(*converted))
            start = *converted;
        else
            qCWarning(lcScriptFormats) << "Failed to convert timecode" << *timecode << "to time";
    }
    const double duration = std::max(kMinimumLineDuration, kSecondsPerCharacter * double(text.size()));
    std::vector<ZNFilmedLine*> lines;
    for (ZNCharacter* character : characters) {
        scene->addSceneCharacterOptionForCharacterIfRequired(character);
        ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, text);
        if (!line)
            continue;
        ZNSpokenLine::spokenLine(text, line, duration, m_language);
        lines.push_back(line);
    }
    // The end moves on once, however many characters speak: a start of 10 and 1000 characters give
    // 10 + 1.6 + 0.75 = 12.35.
    m_addedLines += qsizetype(lines.size());
    *end = start + duration + kGapBetweenLines;
    return lines;
}

void ZNFDXImportTask::appendOnscreenNotes(const std::optional<QString>& note, const std::vector<ZNFilmedLine*>& lines)
{
    if (!note)
        return;
    for (ZNFilmedLine* line : lines) {
        ZNSpokenLine* spoken = line->spokenLineInLanguage(m_language);
        if (!spoken)
            continue;
        const QString old = spoken->onScreenNote().value_or(QString());
        // The first note is stored trimmed, later ones follow after a space: "V.O." and then
        // "(softly)" give "V.O. (softly)".
        spoken->setOnScreenNote(old.trimmed().isEmpty() ? note->trimmed() : old + u' ' + *note);
    }
}

bool ZNFDXImportTask::loadParagraphs(const std::vector<ZNXMLElement>& paragraphs)
{
    double runningTime = m_project->masterStartOffsetTime();
    // These wait across paragraphs until a line takes them up.
    std::optional<QString> timecode;
    std::optional<QString> cueNumber;
    std::optional<QString> cueNotes;
    std::optional<QString> parenthetical;
    ZNScene* scene = nullptr;
    std::vector<ZNCharacter*> characters;
    ZNCharacter* actionCharacter = nullptr;
    qint64 counter = 0;
    const ZNTimecodeStringDetector& timecodes = ZNTimecodeStringDetector::sharedDetector();

    // Makes a scene on demand, for lines that come before the first heading or after one without a
    // title.
    auto lineScene = [&] {
        if (!scene) {
            scene = newImportedScene(*m_project, QStringLiteral("Automatically Generated Scene"), runningTime);
            ++m_addedScenes;
        }
        return scene;
    };

    for (const ZNXMLElement& paragraph : paragraphs) {
        if (cancelled())
            break;
        const QString type = paragraph.attribute("Type").value_or(QString());
        if (const std::optional<QString> number = paragraph.attribute("Number");
            number && !number->trimmed().isEmpty()) {
            // A number is either a timecode or a cue number, and setting one clears the other, so
            // at most one is pending. It is read for every paragraph type, so a number on a
            // heading waits for the next line.
            if (timecodes.matchesExistInString(*number)) {
                timecode = refinedTimecodeString(*number);
                cueNumber.reset();
            } else {
                timecode.reset();
                cueNumber = *number;
            }
        }
        const QString text = paragraphText(paragraph);
        if (type.startsWith(QLatin1String("Scene"))) {
            if (text.isEmpty()) {
                qCWarning(lcScriptFormats) << "Scene node without title?";
                // Ends the current scene, so the next line does not land in the one before the
                // heading.
                scene = nullptr;
            } else {
                scene = newImportedScene(*m_project, text, runningTime);
                ++m_addedScenes;
            }
        } else if (type.startsWith(QLatin1String("Character"))) {
            if (std::optional<std::vector<ZNCharacter*>> cue = charactersFromCue(text, &cueNotes))
                characters = std::move(*cue);
        } else if (type == QLatin1String("Dialogue")) {
            // An empty paragraph uses up nothing; the pending values wait for the next dialogue.
            if (!text.isEmpty()) {
                if (characters.empty())
                    characters = {ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("No Name"), m_context)};
                const std::vector<ZNFilmedLine*> lines =
                    makeLines(text, timecode, runningTime, characters, lineScene(), &runningTime);
                for (ZNFilmedLine* line : lines)
                    line->setCueNumberForDisplay(cueNumber);
                // The cue's notes go in before the parenthetical, which sets their order in the
                // on-screen note.
                appendOnscreenNotes(cueNotes, lines);
                appendOnscreenNotes(parenthetical, lines);
                // The pending values are used up, but the speakers stay: a further Dialogue
                // paragraph without a new cue goes to the same characters.
                cueNumber.reset();
                timecode.reset();
                cueNotes.reset();
                parenthetical.reset();
            }
        } else if (type == QLatin1String("Action") && m_actions) {
            // Made at the first action and then reused, so a script without actions gets no such
            // character.
            if (!actionCharacter)
                actionCharacter =
                    ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("FinalDraft Action"), m_context);
            const std::vector<ZNFilmedLine*> lines =
                makeLines(text, timecode, runningTime, {actionCharacter}, lineScene(), &runningTime);
            appendOnscreenNotes(cueNotes, lines);
            for (ZNFilmedLine* line : lines)
                line->setCueNumberForDisplay(cueNumber);
            cueNumber.reset();
            timecode.reset();
        } else if (type == QLatin1String("Parenthetical")) {
            // Held for the next dialogue; another parenthetical before it takes its place.
            parenthetical = text;
        }
        // Goes on from the 0.3 that taskMain reported: paragraph 40 of 200 gives 0.3 + 0.7 * 0.2 =
        // 0.44.
        if (++counter % 20 == 0)
            updateProgress(0.3 + 0.7 * double(counter) / double(paragraphs.size()));
    }
    // The loop also ends early on a cancel; this tells the two endings apart.
    return !cancelled();
}

} // namespace zn
