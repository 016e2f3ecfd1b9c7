/*
 * Turns a detx document into characters, scenes, filmed lines and spoken lines of the project.
 * taskMain opens and checks the file, gets the child context and the project, then runs
 * importCharacters before importScript, because lines name their speakers by the role ids that
 * m_characters maps. importScript walks the body's children once, in document order, and carries
 * the current scene and the end of the last line along, so the place of an element depends on
 * those before it.
 */
#include "ScriptFormats/ZNDetxImportTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptXMLFile.h"

#include <cmath>

namespace zn {

bool ZNDetxImportTask::isValidDocument(const ZNXMLElement& root)
{
    return root && root.name() == QLatin1String("detx");
}

bool ZNDetxImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing detx File..."));
    updateProgress(0.0);
    const std::optional<ZNXMLElement> root = openScriptRoot(
        *this, m_url, [](const ZNXMLElement& r, QString*) { return isValidDocument(r); },
        QStringLiteral("XML file at %1 is an ivalid DETX."));
    if (!root)
        return false;
    // Both import steps work through these two members, so neither may run without a project.
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    const ZNXMLElement video = root->firstChild("header").firstChild("videofile");
    qCInfo(lcScriptFormats) << "First video =" << video.text();
    // The stamp is kept as text and shifts no line times here. Without a videofile element the
    // member keeps its value.
    if (video)
        m_startTimeOffset = video.attribute("timestamp");

    updateMessage(QStringLiteral("Importing characters..."));
    importCharacters(*root);
    updateProgress(0.1);
    importScript(root->firstChild("body"));
    updateProgress(1.0);
    return !cancelled();
}

void ZNDetxImportTask::importCharacters(const ZNXMLElement& root)
{
    // Roles of an earlier run must not answer for ids in this file.
    m_characters.clear();
    for (const ZNXMLElement& role : root.elementsAtPath("roles.role")) {
        const std::optional<QString> name = role.attribute("name");
        const std::optional<QString> id = role.attribute("id");
        const std::optional<QString> colour = role.attribute("color");
        qCInfo(lcScriptFormats).noquote() << name.value_or(QString()) << ":" << colour.value_or(QString());
        // Both are needed: the name finds or makes the character, the id is what a line's role
        // attribute points to.
        if (!name || !id)
            continue;
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(*name, m_context);
        if (!character)
            continue;
        if (colour)
            character->setColor(colorFromHexadecimalValue(*colour));
        if (const std::optional<QString> description = role.attribute("description"))
            character->setCharacterDesc(*description);
        // A repeated id replaces the earlier entry, so the last role with it wins.
        m_characters.insert(*id, character);
    }
}

void ZNDetxImportTask::importScript(const ZNXMLElement& body)
{
    if (!body)
        return;
    const std::shared_ptr<ZNTimeCodeOption> option = m_project->timeCodeOption();
    // A missing, unreadable or non-finite timecode gives no value, which leaves the fallback to
    // the caller and keeps infinities out of the line times.
    auto time = [&option](const std::optional<QString>& timecode) -> std::optional<double> {
        if (!timecode)
            return std::nullopt;
        const Expected<double> seconds = option->timeCodeStringToTimeInterval(*timecode);
        if (!seconds || !std::isfinite(*seconds))
            return std::nullopt;
        return *seconds;
    };
    ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(m_context);
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(m_context);
    const std::vector<ZNXMLElement> elements = body.elementChildren();
    qint64 shotCount = 1;
    qint64 lineIndex = 0;
    ZNScene* scene = nullptr;
    // Where a mark is missing or unreadable: lines follow the previous one, scenes start where
    // the previous scene did.
    double previousLineEnd = m_project->masterStartOffsetTime();
    double previousSceneStart = previousLineEnd;

    auto markScene = [&](const QString& name, const ZNXMLElement& mark) {
        const std::optional<double> start = time(mark.attribute("timecode"));
        if (!start)
            qCWarning(lcScriptFormats) << "No usable time for" << name
                                       << mark.attribute("timecode").value_or(QString());
        // Loops marked 10 s, unmarked and 30 s give scene starts of 10, 10 and 30.
        previousSceneStart = start.value_or(previousSceneStart);
        scene = newImportedScene(*m_project, name, previousSceneStart);
    };

    for (const ZNXMLElement& element : elements) {
        const QString tag = element.name();
        // When loops start no scenes, the lines after one stay in the scene already open.
        if (tag == QLatin1String("loop")) {
            if (m_loopAsScene)
                markScene(QStringLiteral("Loop %1").arg(element.attribute("number").value_or(QString())), element);
        } else if (tag == QLatin1String("shot")) {
            // Shots are numbered by their position in the body, from 1, not by an attribute.
            const QString shotName = QStringLiteral("Shot %1").arg(shotCount++);
            if (m_shotAsScene)
                markScene(shotName, element);
        } else if (tag == QLatin1String("line")) {
            // A line element without a role makes no filmed line but still counts for the
            // progress.
            if (const std::optional<QString> role = element.attribute("role")) {
                ZNCharacter* character = m_characters.value(*role, nullptr);
                if (!scene)
                    scene = newImportedScene(*m_project, QStringLiteral("Automatically Generated Scene"),
                                             previousSceneStart);
                if (character && scene->addSceneCharacterOptionForCharacterIfRequired(character)) {
                    // The line's track becomes the character's order in the scene; a missing or
                    // non-numeric track gives 0.
                    for (ZNSceneCharacterOption* entry : scene->characterOption())
                        if (entry->character() == character)
                            entry->setOrder(double(element.attribute("track").value_or(QString()).toLongLong()));
                }
                double start = previousLineEnd;
                double end = start + m_defaultLineDuration;
                for (const ZNXMLElement& mark : element.elementsAtPath("lipsync")) {
                    const QString type = mark.attribute("type").value_or(QString());
                    const std::optional<double> at = time(mark.attribute("timecode"));
                    if (!at)
                        continue;
                    // A start mark also resets the end, so an end mark counts when it comes after
                    // it. With the default of 1.5 s, in_open at 10 alone gives 10 to 11.5, and a
                    // following out_open at 12 gives 10 to 12. Of several start marks the last one
                    // holds.
                    if (type == QLatin1String("in_open")) {
                        start = *at;
                        end = *at + m_defaultLineDuration;
                    } else if (type == QLatin1String("out_open")) {
                        end = *at;
                    }
                }
                // Marks between the pieces of a line carry timing; the text is every piece, in order.
                const QString text = element.textOfChildren("text");
                ZNFilmedLine* line =
                    ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, text);
                if (line) {
                    // The spoken line takes a length, not an end time.
                    ZNSpokenLine::spokenLine(text, line, end - start, language);
                    line->updateSpokenLinesWithLanguageList(languages);
                    // The line's own duration goes before the one from the marks. A start of 10
                    // and a duration of 2 let the next unmarked line begin at 12. When no line was
                    // made, the old end stays.
                    previousLineEnd = start + line->duration().value_or(end - start);
                }
            }
            // The index counts line elements, the total counts all children of the body; taskMain
            // reports the final 1.0 itself.
            updateProgressWithItemIndexReportInterval(lineIndex, qint64(elements.size()), 1.0, 0.1, 10);
            ++lineIndex;
        }
    }
}

} // namespace zn
