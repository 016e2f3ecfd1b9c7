/*
 * Turns the reviewed links into filmed and spoken lines inside the task's own object context.
 * setScene keeps only the scene's uuid, and taskMain later looks the scene up again in the task's
 * context. setupImportEnvironment has to run before importConnections, because it fills the scene
 * and the language list that each line is written with. The links are then written in order of
 * their start time.
 */
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportTask.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>

namespace zn {

void ZNAutoDetectionImportTask::setScene(ZNScene* scene)
{
    // Three states come out of this: no value means no scene was asked for, an empty string means
    // a scene that has no uuid, anything else is looked up. The last two lead to the warning in
    // setupImportEnvironment when no scene is found; the first makes a new scene silently.
    m_sceneUUID = scene ? scene->uuid() : std::nullopt;
    if (scene && !m_sceneUUID)
        m_sceneUUID = QString(); // a scene without identity cannot be found: a new one takes the lines
}

bool ZNAutoDetectionImportTask::taskMain()
{
    updateMessage(QCoreApplication::translate("ZNAutoDetectionImportTask", "Importing..."));
    updateProgress(0.0);
    setupImportEnvironment();
    importConnections();
    // importConnections does not look at the cancel itself, so a cancel shows in this result once
    // the loop has ended.
    return !cancelled();
}

void ZNAutoDetectionImportTask::setupImportEnvironment()
{
    ObjectContext* context = childManagedObjectContext();
    context->processPendingChanges();
    m_project = ZNProject::projectInManagedObjectContext(context);
    collectLanguages();
    m_scene = nullptr;
    if (m_sceneUUID && !m_sceneUUID->isEmpty())
        m_scene = ZNScene::sceneWithUUID(*m_sceneUUID, context);
    if (m_sceneUUID && !m_scene)
        qCWarning(lcVoiceRecognition) << "The scene to import into is gone; the lines go into a new scene.";
    if (!m_scene) {
        m_scene = context->insert<ZNScene>();
        const QString name = QString::fromLatin1(kGeneratedSceneName);
        m_scene->setName(name);
        m_scene->setScriptText(name);
        m_scene->setProject(m_project);
    }
    context->processPendingChanges();
}

ZNLanguage* ZNAutoDetectionImportTask::defaultLanguage() const
{
    return ZNLanguage::currentDefaultLanguageInContext(childManagedObjectContext());
}

void ZNAutoDetectionImportTask::collectLanguages()
{
    ObjectContext* context = childManagedObjectContext();
    // A set, so a code used by many links counts once and the codes come out in sorted order.
    std::set<QString> codes;
    for (const ZNConnectionRef& connection : m_connections)
        codes.merge(connection->containingLanguageCodes());
    m_languages.clear();
    ZNLanguage* fallback = defaultLanguage();
    // When no link names a language, the lines are written in the default language alone. Without
    // a default that has a code the list stays empty, and the filmed lines get no spoken lines.
    if (codes.empty()) {
        if (fallback && fallback->code())
            m_languages.emplace_back(*fallback->code(), fallback);
        return;
    }
    for (const QString& code : codes)
        if (ZNLanguage* language = ZNLanguage::languageWithCode(code, context))
            m_languages.emplace_back(code, language);
    // Moves the default language to the front and leaves the others in code order: de, en, fr with
    // en as default becomes en, de, fr.
    std::stable_partition(m_languages.begin(), m_languages.end(),
                          [fallback](const auto& entry) { return entry.second == fallback; });
}

void ZNAutoDetectionImportTask::importConnections()
{
    ObjectContext* context = childManagedObjectContext();
    // Sorts a copy, so connections() keeps its order. A link without an audio block counts as
    // starting at 0 and comes early; links with equal starts keep their relative order.
    ZNConnectionList sorted = m_connections;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ZNConnectionRef& a, const ZNConnectionRef& b) {
        const double startA = a->audioBlock ? a->audioBlock->start : 0.0;
        const double startB = b->audioBlock ? b->audioBlock->start : 0.0;
        return startA < startB;
    });
    const qint64 count = qint64(sorted.size());
    for (qint64 i = 0; i < count; ++i) {
        const ZNAutoDetectionConnection& connection = *sorted[std::size_t(i)];
        // With the media placed at 12.5 and a block starting at 3.0 the line begins at 15.5.
        const double start = m_mediaStartTime + (connection.audioBlock ? connection.audioBlock->start : 0.0);
        ZNFilmedLine* line =
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, m_scene, start, connection.mergedScript());
        const QString characterName = connection.scriptNode ? connection.scriptNode->characterName : QString();
        ZNCharacter* character =
            characterName.isEmpty() ? nullptr : ZNCharacter::findOrCreateCharacterWithName(characterName, context);
        if (character && m_scene) {
            const std::vector<ZNSceneCharacterOption*> options = m_scene->characterOption();
            // Compares names, so a scene that already lists a character of this name gets no
            // second option.
            const bool named = std::any_of(options.begin(), options.end(), [&](ZNSceneCharacterOption* option) {
                return option->character() && option->character()->name() == character->name();
            });
            if (!named) {
                auto* option = context->insert<ZNSceneCharacterOption>();
                option->setCharacter(character);
                option->setScene(m_scene);
            }
        }
        if (line) {
            if (connection.scriptNode && !connection.scriptNode->cueNumber.isNull())
                line->setCueNumber(connection.scriptNode->cueNumber);
            line->setCharacter(character);
            for (const auto& [code, language] : m_languages) {
                // A language without text in this link still gets a spoken line, with "*" standing
                // in for the words.
                QString text = connection.mergedScriptInLanguageWithCode(code).trimmed();
                if (text.isEmpty())
                    text = QStringLiteral("*");
                // Words from the text, the end kept where the duration puts it.
                ZNSpokenLine* spoken = ZNSpokenLine::spokenLine(text, line, connection.mergedDuration(), language,
                                                                false, ZNSpokenLine::Words::FromText);
                if (spoken)
                    spoken->setOnScreenNote(connection.mergedOnScreenNoteInLanguageWithCode(code).trimmed());
            }
        }
        context->processPendingChanges();
        // i + 1 lets the last link report exactly 1.0. With no links the loop is never entered, so
        // count is not zero here.
        updateProgress(double(i + 1) / double(count));
    }
}

} // namespace zn
