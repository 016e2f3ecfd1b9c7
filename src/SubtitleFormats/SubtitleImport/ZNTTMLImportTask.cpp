/*
 * Reads a timed-text file and builds characters, scenes and lines in the project from it. taskMain
 * sets the order: parse the file, work out every time, refuse the file if one is out of reach, and
 * only then create characters, languages and scenes. The parsed document and the timeline run in
 * parallel and are joined by index: div i with scene i, paragraph j with line j. The steps share
 * members, so the context, m_characters, the languages and m_currentScene must be set before a
 * line is imported.
 */
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeReader.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeline.h"
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zn {

namespace {

// For messages to the user. An absent attribute is left out, an empty one still shows as begin="".
// The pairs hold pointers to avoid copying the optionals, hence the double dereference.
QStringList timesAsWritten(const ZNTTMLParagraph& paragraph)
{
    QStringList shown;
    for (const auto& [name, value] :
         {std::pair{"begin", &paragraph.begin}, std::pair{"end", &paragraph.end}, std::pair{"dur", &paragraph.dur}})
        if (*value)
            shown << QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), **value);
    return shown;
}

} // namespace

// The type is compared without regard to case. A filled full name wins at once, wherever it stands
// in the list; of several names of another type the last one counts. Family and given are used
// only together: given "A" and family "B" make "A B", while a family name alone falls through to
// alias, other and the fallback.
std::optional<QString> ZNTTMLImportTask::findNameAgentName(const ZNTTMLAgent& agent,
                                                           const std::optional<QString>& fallback)
{
    QString family, given, alias, other;
    for (const ZNTTMLName& name : agent.names) {
        const QString type = name.type.toLower();
        if (type == QLatin1String("full")) {
            if (!name.text.isEmpty())
                return name.text;
        } else if (type == QLatin1String("family")) {
            family = name.text;
        } else if (type == QLatin1String("given")) {
            given = name.text;
        } else if (type == QLatin1String("alias")) {
            alias = name.text;
        } else if (type == QLatin1String("other")) {
            other = name.text;
        }
    }
    if (!family.isEmpty() && !given.isEmpty())
        return QStringLiteral("%1 %2").arg(given, family);
    if (!alias.isEmpty())
        return alias;
    if (!other.isEmpty())
        return other;
    return fallback;
}

void ZNTTMLImportTask::loadCharactersFromHead(const std::vector<ZNTTMLAgent>& agents)
{
    // Persons are gathered in a pass of their own because a character may refer to one listed
    // further down. A person without a usable name goes by its id.
    QHash<QString, QString> actors;
    for (const ZNTTMLAgent& agent : agents)
        if (agent.type.toLower() == QLatin1String("person") && !agent.id.isEmpty())
            actors.insert(agent.id, findNameAgentName(agent, agent.id).value_or(agent.id));
    qCInfo(lcSubtitleFormats) << "****** Actors:" << actors;
    for (const ZNTTMLAgent& agent : agents) {
        if (agent.type.toLower() != QLatin1String("character"))
            continue;
        // No fallback here: a character without a name is skipped, and the lines that refer to it
        // go to the default character in importLineFromElement.
        const QString name = findNameAgentName(agent, std::nullopt).value_or(QString()).trimmed();
        if (name.isEmpty() || agent.id.isEmpty())
            continue;
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, m_context);
        if (!character)
            continue;
        // The first reference that leads to a known person gives the actor; the rest are ignored.
        for (const QString& actor : agent.actorAgents) {
            if (!actor.isEmpty() && actors.contains(actor)) {
                character->setActorName(actors.value(actor));
                break;
            }
        }
        // Keyed by the agent's id, since that is what a p refers to, not by the name.
        m_characters.insert(agent.id, character);
    }
}

bool ZNTTMLImportTask::taskMain()
{
    QFile file(m_url);
    // A file that cannot be opened reads as empty, so it has no root and ends as "not a TTML file"
    // below.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const ZNTTMLDocument document = ZNTTMLDocument::fromBytes(bytes);
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    // Must be set before the scenes are laid out, as the lambda passed to the timeline reads
    // through it. The project's timecode counts only when the metadata gives no frame rate.
    m_time = std::make_shared<const ZNTTMLTimeReader>(m_metadata, m_project->timeCodeOption());
    if (!document.isTTML()) {
        qCWarning(lcSubtitleFormats) << QFileInfo(m_url).fileName() << "is not a TTML file";
        setLastError(ZNError(kZNNotTTMLErrorCode, QStringLiteral("Not an TTML file")));
        return false;
    }
    const std::vector<ZNTTMLTimeline::Scene> scenes =
        ZNTTMLTimeline::scenes(document, [this](const QString& text) { return m_time->seconds(text); });
    // Checked for the whole file before the first character or scene is made, so a refusal leaves
    // no half-imported scenes behind.
    if (!timesInReach(document, scenes))
        return false;
    loadCharactersFromHead(document.agents);
    updateProgress(0.1);
    updateProgress(0.2);
    // Both are used for each line, so they are fetched once, ahead of the scenes.
    m_defLanguage = importLanguage(m_context, m_defaultLanguageCode);
    m_allLanguages = languagesByName(m_context);
    updateProgress(0.3);
    const std::size_t count = document.divs.size();
    for (std::size_t i = 0; i < count; ++i)
        importScene(document.divs[i], scenes[i], i, count);
    updateProgress(1.0);
    // A cancelled task reports failure even when the loop has gone through every scene.
    return !cancelled();
}

bool ZNTTMLImportTask::timesInReach(const ZNTTMLDocument& document, const std::vector<ZNTTMLTimeline::Scene>& scenes)
{
    // The project's timecode counts frames in 64 bits.
    const double rate = std::ceil(double(m_project->timeCodeOption()->frameRate()));
    // The whole hours that fit into 64 bits of frames, less one as a margin, in seconds. At 25 fps
    // an hour has 90000 frames, which gives about 1.02e14 hours or 3.7e17 s. The lower bound of 1
    // keeps a rate of zero from dividing by zero.
    const double latest =
        double(std::numeric_limits<std::int64_t>::max() / std::int64_t(std::max(1.0, rate) * 3600) - 1) * 3600.0;
    // Written as a negated <= so that NaN counts as beyond too. A missing time does not: such a
    // line is left out by itself later and does not refuse the file.
    auto beyond = [latest](const std::optional<double>& time) { return time && !(std::abs(*time) <= latest); };
    // Returns false in each case, so that callers can set the error and leave in one statement.
    // The times, which are text from the file, are filled in last, so a %1 in them is not taken
    // for a placeholder.
    auto refuse = [this](int fileLine, const QStringList& times, const QString& what) {
        setLastError(
            ZNError(kZNTTMLTimeOutOfReachErrorCode,
                    QStringLiteral("The %1 at line %2 of the TTML file cannot be read: %3 lies past any time a "
                                   "timecode can show")
                        .arg(what)
                        .arg(fileLine)
                        .arg(times.join(u' '))));
        return false;
    };
    // Stops at the first time out of reach, with a scene's start checked before its lines.
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const ZNTTMLDiv& div = document.divs[i];
        if (beyond(scenes[i].start))
            return refuse(div.fileLine, {QStringLiteral("begin=\"%1\"").arg(div.begin.value_or(QString()))},
                          QStringLiteral("scene"));
        for (std::size_t j = 0; j < scenes[i].lines.size(); ++j) {
            const ZNTTMLTimeline::Line& line = scenes[i].lines[j];
            if (beyond(line.start) || beyond(line.end)) {
                const ZNTTMLParagraph& p = div.paragraphs[j];
                return refuse(p.fileLine, timesAsWritten(p), QStringLiteral("line"));
            }
        }
    }
    return true;
}

void ZNTTMLImportTask::importScene(const ZNTTMLDiv& div, const ZNTTMLTimeline::Scene& times, std::size_t index,
                                   std::size_t count)
{
    // An untitled scene is named after the file and its place, counted from one: the first div of
    // "film.part1.ttml" becomes "film.part1 Scene 1".
    QString title = div.title.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("%1 Scene %2").arg(QFileInfo(m_url).completeBaseName()).arg(index + 1);
    m_currentScene = newSubtitleScene(m_context, m_project, title);
    // Without a readable time the scene keeps the start it was created with. A begin that is there
    // but gives no time is logged; an absent or blank one is not.
    if (times.start) {
        qCInfo(lcSubtitleFormats) << "Scene start:" << *times.start;
        m_currentScene->setStart(*times.start);
    } else if (div.begin && !div.begin->trimmed().isEmpty()) {
        qCWarning(lcSubtitleFormats) << "Scene" << title << "keeps its start: no time in" << *div.begin;
    }
    // The scenes share the progress from 0.3 to 1.0 evenly, whatever their length: of two, the
    // first runs from 0.3 to 0.65. count is never zero here, as the call comes from the loop over
    // the divs.
    const double bottom = 0.3 + 0.7 * double(index) / double(count);
    const double top = 0.3 + 0.7 * double(index + 1) / double(count);
    const std::size_t lines = div.paragraphs.size();
    for (std::size_t j = 0; j < lines; ++j) {
        importLineFromElement(div.paragraphs[j], times.lines[j]);
        updateProgressWithItemIndexReportInterval(qint64(j), qint64(lines), top, bottom, 50);
    }
    // Moves the progress on for a div without paragraphs as well.
    updateProgress(top);
}

void ZNTTMLImportTask::importLineFromElement(const ZNTTMLParagraph& paragraph, const ZNTTMLTimeline::Line& times)
{
    // Under xml:space="preserve" the parsed text may still have blanks at its ends.
    const QString text = paragraph.text.trimmed();
    const std::optional<double> start = times.start;
    const std::optional<double> end = times.end;
    // Leaves out this one p and goes on with the next; the list kept for the user shows its times
    // and text.
    if (!start || !end) {
        qCWarning(lcSubtitleFormats) << "Line skipped, its time is not a time expression:"
                                     << paragraph.begin.value_or(QString()) << paragraph.end.value_or(QString())
                                     << paragraph.dur.value_or(QString()) << text;
        QStringList shown = timesAsWritten(paragraph);
        shown << times.unreadable;
        // Both values go into a single arg call, so a "%1" inside the subtitle text stays as it
        // is.
        m_leftOut << QStringLiteral("%1: %2").arg(shown.isEmpty() ? QStringLiteral("no time") : shown.join(u' '), text);
        return;
    }
    // An id that is not in the hash gives null, so a p with an unknown agent is treated like one
    // with none: both go to the default character.
    ZNCharacter* character = paragraph.agent.isEmpty() ? nullptr : m_characters.value(paragraph.agent);
    if (!character)
        character = ZNCharacter::findOrCreateCharacterWithName(m_defaultCharacterName, m_context);
    // The lookup by name can give null too; the line is then still tried, without a character.
    if (character)
        m_currentScene->addSceneCharacterOptionForCharacterIfRequired(character);
    ZNFilmedLine* line =
        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, m_currentScene, *start, text);
    if (!line)
        return;
    // The third argument is a duration, not an end: a line from 12.5 to 15 s passes 2.5.
    ZNSpokenLine::spokenLine(text, line, *end - *start, m_defLanguage);
    line->updateSpokenLinesWithLanguageList(m_allLanguages);
}

} // namespace zn
