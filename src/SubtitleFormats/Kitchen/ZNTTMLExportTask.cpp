/*
 * Turns the project's scenes and lines into a TTML document and writes it to disk. taskMain()
 * first settles the language, frame rate and timecode formatter, which the node methods then read
 * as shared state. It builds the XML in memory in document order: root attributes, then agents in
 * the head, then scenes and lines in the body. Lines point to their characters by identifiers
 * derived from the uuid in the same way as in the head, so both places must change together. The
 * finished bytes are saved in one step at the end.
 */
#include "SubtitleFormats/Kitchen/ZNTTMLExportTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QSaveFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

const QString kTTMLNamespace = QStringLiteral("http://www.w3.org/ns/ttml");
const QString kMetadataNamespace = QStringLiteral("http://www.w3.org/ns/ttml#metadata");
const QString kParameterNamespace = QStringLiteral("http://www.w3.org/ns/ttml#parameter");
const QString kSMPTENamespace = QStringLiteral("http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt");
// Our own attributes, which other readers leave alone.
const QString kZarnelNamespace = QStringLiteral("urn:x-zarnel:ttml");

// A language tag as BCP 47 writes it: "pt-BR", not the "pt_BR" of the project's codes.
QString languageTag(const QString& code)
{
    // replace() edits in place, so it works on a copy and the caller's code stays as it was.
    return QString(code).replace(u'_', u'-');
}

} // namespace

// Other characters pass through unchanged, so "4f0-a1" becomes "FfZ-aO". Callers lower-case the
// uuid first: the capitals then come only from digits, and 4 (F) can't be confused with the hex
// digit f. Distinct uuids therefore keep distinct identifiers.
QString ZNTTMLExportTask::xmlIDFrom(const QString& text)
{
    static const char16_t letters[] = u"ZOTHFVXSEN";
    QString id = text;
    // The explicit range keeps the index within the ten letters. QChar::isDigit() would also
    // accept digits of other scripts, which would index past the table.
    for (QChar& c : id)
        if (c >= u'0' && c <= u'9')
            c = QChar(letters[c.unicode() - u'0']);
    return id;
}

// Needs m_timecode, so taskMain() must have set it. A drop-frame time such as 00:01:00;02 comes
// out as 00:01:00:02.
QString ZNTTMLExportTask::timecode(double seconds) const
{
    // TTML knows only ':' between the fields; drop frame is told by ttp:dropMode.
    return m_timecode->timeCodeStringFromTimeInterval(seconds).replace(u';', u':');
}

bool ZNTTMLExportTask::taskMain()
{
    m_context = childManagedObjectContext();
    ZNProject* project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!project)
        return false;
    // Unset and empty are different here: only an unset code is replaced by the default
    // language's.
    if (!m_languageCode)
        m_languageCode = ZNLanguage::currentDefaultLanguageInContext(m_context)->code().value_or(QString());
    m_selectedLanguage = ZNLanguage::languageWithCode(*m_languageCode, m_context);
    if (!m_framerate)
        m_framerate = project->framerateOption();
    // Feet and frames are no TTML time: always hours, minutes, seconds and frames.
    m_timecode = std::make_shared<ZNTimeCodeOption>(m_framerate->frameRate(), m_framerate->dropFrames(), false);

    // The document is complete in memory before the target is opened, so a run that stops earlier
    // leaves an existing file alone.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeComment(QStringLiteral("TTML file created by Zarnel"));
    xml.writeStartElement(QStringLiteral("tt"));
    fillTTNode(xml);
    // fillTTNode() adds only attributes, so the start tag of tt is still open and this declaration
    // lands on it. It has to precede the head element, and the zn:begin written for each scene
    // depends on it.
    xml.writeAttribute(QStringLiteral("xmlns:zn"), kZarnelNamespace);
    xml.writeStartElement(QStringLiteral("head"));
    fillTTMLHeadNode(xml);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    fillTTMLBodyNode(xml);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();

    QSaveFile file(m_url);
    // QSaveFile writes to a temporary file and replaces the target on commit(). If opening,
    // writing or committing fails, the previous file at that path is kept.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSubtitleFormats) << "Failed to write" << m_url << file.errorString();
        setLastError(ZNError(QString::fromLatin1(kZNTTMLWriteErrorDomain), kZNTTMLWriteErrorCode,
                             QStringLiteral("Failed to write TTML file.")));
        return false;
    }
    return !cancelled();
}

void ZNTTMLExportTask::fillTTNode(QXmlStreamWriter& xml)
{
    const ZNFramesPerSecondOption& option = *m_framerate;
    // TTML wants a whole number here, so 29.97 is written as 30 and the multiplier below carries
    // the exact rate.
    const long rate = std::lround(double(option.frameRate()));
    xml.writeAttribute(QStringLiteral("xml:lang"), languageTag(*m_languageCode));
    xml.writeAttribute(QStringLiteral("ttp:timeBase"), QStringLiteral("smpte"));
    xml.writeAttribute(QStringLiteral("xmlns"), kTTMLNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:ttm"), kMetadataNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:ttp"), kParameterNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:smpte"), kSMPTENamespace);
    xml.writeAttribute(QStringLiteral("ttp:frameRate"), QString::number(rate));
    // Also guards the division by rate below.
    if (rate <= 0)
        return;
    const auto numerator = qint64(option.rationalNumerator());
    const auto denominator = qint64(option.rationalDenominator());
    // For 30000/1001 the rate is 30 and the multiplier 30000 / 30 = 1000, which gives "1000 1001":
    // 30 × 1000 / 1001 is the true rate. For 25/1 both numbers are 1, the nominal rate is already
    // exact, and the method ends without writing a multiplier.
    const qint64 multiplier = numerator / rate;
    qCDebug(lcSubtitleFormats) << "Frame rate" << rate << numerator << denominator;
    if (multiplier == denominator)
        return;
    xml.writeAttribute(QStringLiteral("ttp:frameRateMultiplier"),
                       QStringLiteral("%1 %2").arg(multiplier).arg(denominator));
    QString drop = QStringLiteral("nonDrop");
    if (option.dropFrames())
        drop = rate == 25 ? QStringLiteral("dropPAL") : QStringLiteral("dropNTSC");
    xml.writeAttribute(QStringLiteral("ttp:dropMode"), drop);
}

void ZNTTMLExportTask::fillTTMLHeadNode(QXmlStreamWriter& xml)
{
    // Both belong to one run; leftovers would suppress a person agent that this document needs.
    m_handledActorNames.clear();
    m_actorIDs.clear();
    std::vector<ZNCharacter*> characters = m_context->fetch<ZNCharacter>();
    // Any order serves; this one makes two exports of one project alike.
    std::stable_sort(characters.begin(), characters.end(), [](const ZNCharacter* a, const ZNCharacter* b) {
        // A character without an order sorts as 0, and the stable sort leaves equal ones in fetch
        // order.
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    for (ZNCharacter* character : characters) {
        const QString uuid = character->uuid().value_or(QString()).toLower();
        const QString actor = character->actorName().value_or(QString());
        // The trimmed name is the key for both the set and the map, so "Ann" and "Ann " count as
        // one actor, while the element text keeps the spelling of the first character that names
        // them.
        const QString trimmedActor = actor.trimmed();
        if (!trimmedActor.isEmpty()) {
            if (m_handledActorNames.contains(trimmedActor)) {
                qCInfo(lcSubtitleFormats) << "*** Actor" << trimmedActor << "aleady handled";
            } else {
                // An actor with several characters gets one person agent, named after the uuid of
                // the first. The "act-" prefix keeps it apart from that character's own
                // identifier, as an xml:id must be unique in the document: a uuid starting 3f
                // gives act-Hf… for the actor and Hf… for the character.
                const QString actorID = xmlIDFrom(QStringLiteral("act-%1").arg(uuid));
                m_handledActorNames.insert(trimmedActor);
                m_actorIDs.insert(trimmedActor, actorID);
                xml.writeStartElement(QStringLiteral("ttm:agent"));
                xml.writeAttribute(QStringLiteral("xml:id"), actorID);
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("person"));
                xml.writeStartElement(QStringLiteral("ttm:name"));
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("full"));
                xml.writeCharacters(actor);
                xml.writeEndElement();
                xml.writeEndElement();
            }
        }
        xml.writeStartElement(QStringLiteral("ttm:agent"));
        xml.writeAttribute(QStringLiteral("xml:id"), xmlIDFrom(uuid));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("character"));
        xml.writeStartElement(QStringLiteral("ttm:name"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("full"));
        xml.writeCharacters(character->name().value_or(QString()));
        xml.writeEndElement();
        if (!trimmedActor.isEmpty()) {
            // Links the character to its actor's person agent. For a repeated actor the map
            // returns the identifier written earlier, so the reference has a target above it.
            xml.writeEmptyElement(QStringLiteral("ttm:actor"));
            xml.writeAttribute(QStringLiteral("agent"), m_actorIDs.value(trimmedActor));
        }
        xml.writeEndElement();
    }
}

void ZNTTMLExportTask::fillTTMLBodyNode(QXmlStreamWriter& xml)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(m_context);
    const std::vector<ZNScene*> scenes = project->allSortedScenes();
    updateProgress(0.1);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const double n = double(scenes.size());
        // The scenes share the range from 0.1 to 1.0 equally, whatever their line counts. With
        // four scenes, the second runs from 0.325 to 0.55. Without scenes the loop is skipped, so
        // there is no division by zero.
        nodeForScene(xml, scenes[i], 0.1 + 0.9 * double(i) / n, 0.1 + 0.9 * double(i + 1) / n);
    }
    updateProgress(1.0);
}

void ZNTTMLExportTask::nodeForScene(QXmlStreamWriter& xml, ZNScene* scene, double lower, double upper)
{
    const std::vector<ZNFilmedLine*> lines = scene->sortedFilmedLine();
    const double start = scene->start().value_or(0.0);
    // The end is the latest end among the lines, as the last line in order need not finish last: a
    // start of 10 s with lines ending at 14 s and 12 s gives 14 s. A scene without lines ends
    // where it starts.
    double end = start;
    for (const ZNFilmedLine* line : lines)
        end = std::max(end, line->end());
    xml.writeStartElement(QStringLiteral("div"));
    xml.writeAttribute(QStringLiteral("xml:lang"), languageTag(*m_languageCode));
    // The times of a p count from its div's begin, so the div has none and the lines' times stay
    // those of the project. The scene's start goes in our own begin, which our reader (any
    // namespace) takes as the scene's and other readers leave alone.
    xml.writeAttribute(QStringLiteral("zn:begin"), timecode(start));
    xml.writeAttribute(QStringLiteral("end"), timecode(end));
    xml.writeStartElement(QStringLiteral("metadata"));
    xml.writeTextElement(QStringLiteral("ttm:title"), scene->nonMarkdownVisibleText());
    xml.writeEndElement();
    for (std::size_t j = 0; j < lines.size(); ++j) {
        nodeForLine(xml, lines[j]);
        updateProgressWithItemIndexReportInterval(qint64(j), qint64(lines.size()), upper, lower, 10);
    }
    xml.writeEndElement();
}

void ZNTTMLExportTask::nodeForLine(QXmlStreamWriter& xml, ZNFilmedLine* line)
{
    xml.writeStartElement(QStringLiteral("p"));
    xml.writeAttribute(QStringLiteral("begin"), timecode(line->startTime()));
    xml.writeAttribute(QStringLiteral("end"), timecode(line->end()));
    // Must build the identifier exactly as fillTTMLHeadNode() does for the character's agent, or
    // the reference would point to nothing. A line without a character has no agent attribute.
    if (const ZNCharacter* character = line->character())
        xml.writeAttribute(QStringLiteral("ttm:agent"), xmlIDFrom(character->uuid().value_or(QString()).toLower()));
    // A line with no text in the chosen language still gets its p, empty but timed, so the number
    // of p elements matches the filmed lines.
    const ZNSpokenLine* spoken = line->spokenLineInLanguage(m_selectedLanguage);
    xml.writeCharacters(spoken ? spoken->nonMarkdownVisibleText() : QString());
    xml.writeEndElement();
}

} // namespace zn
