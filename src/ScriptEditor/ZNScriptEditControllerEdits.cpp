// Characters of scenes, assigning lines, adding and deleting lines and scenes.

#include "Common/Utilities/NNOrder.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

namespace zn {

using namespace scriptedit;

namespace {

// Reads the value by its key, so the same helper serves characters and scene entries. An object
// without an order counts as 0.
std::vector<double> ordersOf(const std::vector<ManagedObject*>& objects)
{
    std::vector<double> orders;
    for (ManagedObject* o : objects)
        orders.push_back(o->value(QStringLiteral("order")).toDouble());
    return orders;
}

} // namespace

// --- characters of scenes

void ZNScriptEditController::showCast(ZNScene* scene)
{
    m_castScene = scene;
    m_sceneCharacters.rearrangeObjects();
}

// Returns the character with the trimmed name, whether found or newly made, and selects it either
// way. Gives nullptr for a name of only blanks.
ZNCharacter* ZNScriptEditController::addNewCharacterWithName(const QString& name)
{
    ObjectContext* c = context();
    const QString trimmed = name.trimmed();
    if (!c || trimmed.isEmpty())
        return nullptr;
    ZNCharacter* character = nullptr;
    {
        UndoGroup group(c);
        bool created = false;
        character = ZNCharacter::findOrCreateCharacterWithName(trimmed, c, &created);
        // Only a new character is put at the end. One that already existed keeps its place in the
        // list.
        if (character && created) {
            const std::vector<double> orders = ordersOf(m_allCharacters.arrangedObjects());
            character->setOrder(NNOrderGetLastOrderValueForInsert(orders));
        }
        c->processPendingChanges();
    }
    m_allCharacters.rearrangeObjects();
    m_allCharacters.selectRowContainingObject(character);
    post(kZNCharacterOrderChnageNotification);
    return character;
}

void ZNScriptEditController::removeSelectedCharacter()
{
    // The index is read before the deletion, because rearranging the list afterwards changes it.
    const int index = m_allCharacters.selectionIndex();
    auto* character = dynamic_cast<ZNCharacter*>(m_allCharacters.selectedObject());
    if (!character)
        return;
    {
        UndoGroup group(context());
        ZNError error;
        if (!context()->deleteObject(character, &error))
            qCWarning(lcScriptEditor) << "Cannot delete the character:" << error.message;
        context()->processPendingChanges();
        m_allCharacters.rearrangeObjects();
        // The row before takes the selection; the first row stays selected.
        m_allCharacters.setSelectionIndex(std::min(std::max(index - 1, 0), m_allCharacters.rowCount() - 1));
        if (ZNProject* p = project()) {
            // Renumbering happens inside the undo group, so the deletion and the new order values
            // are undone together.
            p->rearrangeOrderValues();
            p->reloadCharacters();
        }
    }
    m_treeModel.rearrangeObjects();
    timeline().forceReloadTimelines();
}

void ZNScriptEditController::removeCharacter(ZNCharacter* character)
{
    if (!character)
        return;
    removeCharacters({character});
}

void ZNScriptEditController::removeCharacters(const std::vector<ZNCharacter*>& characters)
{
    ObjectContext* c = context();
    if (!c)
        return;
    {
        UndoGroup group(c);
        for (ZNCharacter* character : characters) {
            ZNError error;
            // The isDeleted test covers a character listed twice or already removed, which would
            // otherwise be deleted again.
            if (character && !character->isDeleted() && !c->deleteObject(character, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the character:" << error.message;
        }
        c->processPendingChanges();
        if (ZNProject* p = project()) {
            p->rearrangeOrderValues();
            p->reloadCharacters();
        }
    }
    m_allCharacters.rearrangeObjects();
    m_treeModel.rearrangeObjects();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), this);
    timeline().forceReloadTimelines();
}

// Takes a character out of one scene: the entry goes, and so do that character's lines in the
// scene, while the character itself stays in the project. Returns false only for a null entry; a
// failed deletion is logged and the rest still runs.
bool ZNScriptEditController::removeSceneEntry(ZNSceneCharacterOption* option, bool moveSelection)
{
    if (!option)
        return false;
    ObjectContext* c = context();
    const int index = m_sceneCharacters.selectionIndex();
    // Character and scene are read while the entry still links them, since both are needed after
    // it has been deleted.
    ZNCharacter* character = option->character();
    ZNScene* scene = option->scene();
    {
        UndoGroup group(c);
        ZNError error;
        if (!c->deleteObject(option, &error))
            qCWarning(lcScriptEditor) << "Cannot delete the scene entry:" << error.message;
        if (scene && character)
            scene->removeLinesOfCharacter(character);
        c->processPendingChanges();
        m_sceneCharacters.rearrangeObjects();
        // Only a removal that starts from the list's own selection moves it to the row before.
        // Other callers pass false and leave the selection index alone.
        if (moveSelection)
            m_sceneCharacters.setSelectionIndex(std::min(std::max(index - 1, 0), m_sceneCharacters.rowCount() - 1));
        if (ZNProject* p = project()) {
            p->rearrangeOrderValues();
            p->reloadCharacters();
        }
    }
    m_treeModel.rearrangeObjects();
    return true;
}

void ZNScriptEditController::removeSelectedSceneCharacter()
{
    auto* option = dynamic_cast<ZNSceneCharacterOption*>(m_sceneCharacters.selectedObject());
    // The scene is selected first, while the entry can still name it. With nothing selected in the
    // list this passes nullptr, and removeSceneEntry below then does nothing.
    selectScriptNode(option ? option->scene() : nullptr);
    removeSceneEntry(option, true);
    timeline().removeSelectedWordTimeCodeIndicatorView();
    timeline().forceReloadTimelines();
}

void ZNScriptEditController::removeSceneCharacterOption(ZNSceneCharacterOption* option)
{
    if (!removeSceneEntry(option, false))
        return;
    timeline().removeSelectedWordTimeCodeIndicatorView();
    timeline().forceReloadTimelines();
}

// Only asks that both are given. A character already in the scene passes as well, because
// addCharactersToScene skips it and can select its existing entry.
bool ZNScriptEditController::canAddCharacterToScene(const ZNCharacter* character, const ZNScene* scene) const
{
    return character && scene;
}

bool ZNScriptEditController::canAddCharacterToCurrentScene(const ZNCharacter* character)
{
    return canAddCharacterToScene(character, currentScene());
}

// One usable character is enough, as addCharactersToScene passes over null ones.
bool ZNScriptEditController::canAddCharactersToCurrentScene(const std::vector<ZNCharacter*>& characters)
{
    ZNScene* scene = currentScene();
    return std::any_of(characters.begin(), characters.end(),
                       [&](const ZNCharacter* character) { return canAddCharacterToScene(character, scene); });
}

// Inserts entries for the characters at the given row of the scene's cast list. Returns true even
// when nothing was inserted because they were all there already; false means an empty list or no
// scene.
bool ZNScriptEditController::addCharactersToScene(const std::vector<ZNCharacter*>& characters, ZNScene* scene, int row)
{
    if (characters.empty()) {
        qCDebug(lcScriptEditor, "No Characters...");
        return false;
    }
    if (!scene) {
        qCDebug(lcScriptEditor, "No Scenes...");
        return false;
    }
    // The order values below are worked out from the rows of the cast list, so it must show this
    // scene before they are read.
    if (m_castScene != scene)
        showCast(scene);
    QSet<QString> present;
    for (ZNSceneCharacterOption* option : scene->characterOption())
        if (option->character())
            present.insert(option->character()->uuid().value_or(QString()));
    // One order value is made for each character passed, including those skipped below, so index i
    // fits both lists. With A, B and C given and B already present, A takes orders[0] and C takes
    // orders[2], and orders[1] goes unused.
    const QList<double> orders = NNOrderGetOrderValuesForInsert(ordersOf(m_sceneCharacters.arrangedObjects()), row,
                                                                std::int64_t(characters.size()));
    ObjectContext* c = context();
    ZNSceneCharacterOption* toSelect = nullptr;
    {
        UndoGroup group(c);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            ZNCharacter* character = characters[i];
            if (!character || present.contains(character->uuid().value_or(QString())))
                continue;
            auto* option = c->insert<ZNSceneCharacterOption>();
            option->setCharacter(character);
            option->setOrder(orders[qsizetype(i)]);
            option->setScene(scene);
            option->setAltitude(0.0);
            // Recording the new character here means that one listed twice gets a single entry.
            present.insert(character->uuid().value_or(QString()));
            toSelect = option;
        }
    }
    c->processPendingChanges();
    // Nothing new was inserted, so the existing entry of the first character is selected to show
    // the user where it is.
    if (!toSelect) {
        for (ManagedObject* o : m_sceneCharacters.arrangedObjects()) {
            // The cast list holds only scene entries, which this unchecked cast depends on.
            auto* option = static_cast<ZNSceneCharacterOption*>(o);
            if (option->character() == characters.front()) {
                toSelect = option;
                break;
            }
        }
    }
    m_sceneCharacters.rearrangeObjects();
    m_sceneCharacters.selectRowContainingObject(toSelect);
    scene->reloadCharacters();
    return true;
}

bool ZNScriptEditController::addCharactersToCurrentScene(const std::vector<ZNCharacter*>& characters, int row)
{
    return addCharactersToScene(characters, currentScene(), row);
}

// Gives the line to the character and makes sure its scene has an entry for that character. Opens
// no undo group, so callers that want a single undo step open one, as assignCharacterToFilmedLines
// does.
bool ZNScriptEditController::assignCharacterToFilmedLine(ZNCharacter* character, ZNFilmedLine* line)
{
    if (!character || !line)
        return false;
    if (ZNScene* scene = line->scene())
        scene->addSceneCharacterOptionForCharacterIfRequired(character);
    // The former character is kept before the change, because both it and the new one need their
    // line counts worked out again.
    ZNCharacter* old = line->character();
    line->setCharacter(character);
    line->notifySpokenLinesCharacterChanges();
    line->characterDidChange();
    if (old)
        old->refreshNumberOfScriptLinesInfo();
    character->refreshNumberOfScriptLinesInfo();
    return true;
}

void ZNScriptEditController::reloadCurrentSceneCharacters()
{
    if (ZNScene* scene = currentScene())
        scene->reloadCharacters();
    updateChangesToAllUI();
}

void ZNScriptEditController::characterColourDidChange(ZNCharacter* character)
{
    timeline().characterColourDidChange(character);
}

// --- assigning lines, merging characters

bool ZNScriptEditController::assignCharacterToFilmedLines(ZNCharacter* character,
                                                          const std::vector<ZNFilmedLine*>& lines)
{
    // The call stands left of || so that it runs for each line. Written the other way round, the
    // first success would stop the remaining lines from being assigned.
    bool any = false;
    // A null character has no context to ask, so the controller's own is used. No line is changed
    // in that case and the result is false.
    UndoGroup group(character ? character->context() : context());
    for (ZNFilmedLine* line : lines)
        any = assignCharacterToFilmedLine(character, line) || any;
    return any;
}

bool ZNScriptEditController::assignCharacterToSelectedFilmedLines(ZNCharacter* character)
{
    return assignCharacterToFilmedLines(character, m_currentlySelectedNodes);
}

bool ZNScriptEditController::mergeCharacterInto(ZNCharacter* source, ZNCharacter* target)
{
    if (!source || !target) {
        qCWarning(lcScriptEditor) << "Merging characters failed"
                                  << (source ? source->name().value_or(QString()) : QString()) << "->"
                                  << (target ? target->name().value_or(QString()) : QString());
        return false;
    }
    UndoGroup group(context());
    // The lines move to the target before the source is deleted, so they no longer belong to it
    // when it goes. The outer group joins both steps into one undo.
    if (assignCharacterToFilmedLines(target, source->filmedLine())) {
        removeCharacter(source);
        context()->processPendingChanges();
    }
    return true;
}

// A character named for several ("ANNA/BEN") becomes one per name: each line is copied for each
// of them, and the combined character goes.
bool ZNScriptEditController::splitCombinedCharacter(ZNCharacter* combined, const QStringList& names)
{
    ObjectContext* c = context();
    // Fewer than two names leave nothing to split.
    if (!combined || !c || names.size() < 2)
        return false;
    {
        ZNUndoStep step(c, tr("Split Character"));
        // A copy of the list, taken before anything changes. Duplicating and reassigning lines
        // below can alter what the character holds, while both loops over lines must see the
        // originals only.
        const std::vector<ZNFilmedLine*> lines = combined->filmedLine();
        const std::optional<bool> filtered = combined->isFiltered();
        const std::optional<bool> show = combined->show();
        // Scenes are gathered from the character's entries, so one where it has an entry but no
        // lines is included.
        std::vector<ZNScene*> scenes;
        for (ZNSceneCharacterOption* option : combined->sceneOption())
            if (ZNScene* s = option->scene())
                scenes.push_back(s);
        // Finds or creates, so calling it again for a later line gives the same character. One
        // that already existed under that name is reused and takes over the combined character's
        // filter and show settings.
        auto part = [&](const QString& name) {
            ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, c);
            character->setIsFiltered(filtered);
            character->setShow(show);
            return character;
        };
        for (const QString& name : names) {
            ZNCharacter* character = part(name);
            for (ZNScene* s : scenes)
                s->addSceneCharacterOptionForCharacterIfRequired(character);
        }
        for (ZNFilmedLine* line : lines) {
            // Asks for one copy per name, and copy i goes to name i. Three lines of "ANNA/BEN"
            // give six copies, three for each name. The loop stops at the shorter of the two lists
            // in case fewer copies come back.
            const std::vector<ZNFilmedLine*> copies = line->duplicatedFilmedLines(std::size_t(names.size()));
            for (std::size_t i = 0; i < copies.size() && i < std::size_t(names.size()); ++i) {
                ZNCharacter* character = part(names[qsizetype(i)]);
                if (ZNScene* s = copies[i]->scene())
                    s->addSceneCharacterOptionForCharacterIfRequired(character);
                copies[i]->setCharacter(character);
            }
        }
        // The originals go only after every line has been copied, and the combined character goes
        // last, when its lines have been dealt with.
        for (ZNFilmedLine* line : lines) {
            ZNError error;
            if (!c->deleteObject(line, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the line:" << error.message;
        }
        ZNError error;
        if (!c->deleteObject(combined, &error))
            qCWarning(lcScriptEditor) << "Cannot delete the character:" << error.message;
        c->processPendingChanges();
    }
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(c);
    allCharacterArrayController().rearrangeObjects();
    treeModel().rearrangeObjects();
    reloadCurrentSceneCharacters();
    return true;
}

// --- adding lines and scenes

bool ZNScriptEditController::canAddLine() const
{
    // Only the first selected node decides. A line qualifies through its top node, the scene above
    // it.
    const std::vector<ManagedObject*> selected = selectedObjects();
    if (selected.empty())
        return false;
    auto* node = dynamic_cast<ZNScriptNode*>(selected.front());
    return node && node->topNode() && node->topNode()->isScene();
}

// Makes the line and its spoken lines, but leaves the undo group, the selection and the tree to
// the caller. Returns nullptr without a scene or context.
ZNFilmedLine* ZNScriptEditController::addFilmedLineUnderScene(ZNScene* scene, double time)
{
    ObjectContext* c = context();
    ZNProject* p = project();
    if (!scene || !c) {
        if (p)
            p->reloadFilmedLines();
        return nullptr;
    }
    std::vector<ZNLanguage*> languages = c->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Name)});
    // A project without languages would leave the line with no spoken text to edit, so the default
    // language stands in when there is one.
    if (languages.empty())
        if (ZNLanguage* fallback = ZNLanguage::currentDefaultLanguageInContext(c))
            languages.push_back(fallback);
    double blockDuration = 0.0;
    // nextAudioBlockAfter writes the start of the block it finds into time, the by-value
    // parameter, so the line below starts there. With alignment switched off the call is skipped
    // and time stays as given.
    const bool align =
        shouldAutomaticAlignNewLineWithAudioBlock() && timeline().nextAudioBlockAfter(time, &time, &blockDuration);
    ZNCharacter* character = nullptr;
    bool entryMade = false;
    // When the script is filtered to exactly one character, the new line belongs to that
    // character. With no filter or with several characters it starts without one.
    if (p && p->filteredCharacters() && p->filteredCharacters()->size() == 1) {
        character = p->filteredCharacters()->front();
        if (!scene->containsCharacterOptionForCharacter(character)) {
            auto* option = c->insert<ZNSceneCharacterOption>();
            option->setScene(scene);
            option->setCharacter(character);
            entryMade = true;
        }
    }
    // A line may not start before its scene: for a scene starting at 20, a time of 12 becomes 20.
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
        character, scene, std::max(scene->startTime(), time), QStringLiteral("New Line"));
    if (line) {
        line->updateSpokenLinesWithLanguageList(languages);
        if (align)
            line->setDurationTime(blockDuration);
    }
    if (entryMade)
        scene->reloadCharacters();
    if (p)
        p->reloadFilmedLines();
    return line;
}

// The last selected line decides through its scene, and selected scenes count only if that gives
// none. Gives nullptr when neither leads to a scene, and nothing is added then.
ZNScene* ZNScriptEditController::sceneForNewLine() const
{
    const std::vector<ZNFilmedLine*> lines = currentlySelectedFilmedLines();
    if (!lines.empty() && lines.back()->scene())
        return lines.back()->scene();
    const std::vector<ZNScene*> scenes = currentlySelectedScenes();
    return scenes.empty() ? nullptr : scenes.back();
}

void ZNScriptEditController::addFilmedLine()
{
    addFilmedLineAtTime(timeline().currentTime());
}

// Shared end of both ways of adding a line. It also runs with a null line, when the timelines and
// the tree are refreshed but nothing is selected or edited.
void ZNScriptEditController::finishAddingLine(ZNFilmedLine* line)
{
    requestLineNumbering();
    timeline().forceReloadTimelines();
    m_treeModel.rearrangeObjects();
    if (!line)
        return;
    m_allCharacters.rearrangeObjects();
    announceSceneTimes(line->scene(), false);
    selectScriptNode(line);
    // Editing starts on the next turn of the event loop, after the selection has been handled. The
    // line may have been deleted by then, and the tree is rearranged again so that the editor
    // finds its row.
    m_editNewNode.schedule(0, [this, line] {
        if (line->isDeleted())
            return;
        m_treeModel.rearrangeObjects();
        outline().startEditScriptTextFor(line);
    });
}

// Announces the scene values that depend on its lines. Deleting a line also announces
// displayChild, whereas adding one leaves it out.
void ZNScriptEditController::announceSceneTimes(ZNScene* scene, bool withDisplayChild)
{
    if (!scene)
        return;
    for (const char* key : {"canBeDone", "isDone", "endTimeCode", "durationTimeCode"})
        scene->announce(QString::fromLatin1(key));
    if (withDisplayChild)
        scene->announce(QStringLiteral("displayChild"));
}

void ZNScriptEditController::addFilmedLineAtTime(double time)
{
    ZNScene* scene = sceneForNewLine();
    ZNFilmedLine* line = nullptr;
    if (scene) {
        UndoGroup group(context());
        line = addFilmedLineUnderScene(scene, time);
        ZNProject* p = project();
        // This runs after the line was made, so with the preference on, the most recently used
        // character replaces one taken from the filter.
        if (line && p && m_defaults.boolForKey(kZNPrefKeyUseMostRecentlyUsedCharacter))
            if (ZNCharacter* recent = p->MostRecentlyUsedCharacter())
                assignCharacterToFilmedLine(recent, line);
    }
    // Called after the undo group has closed, so the selection and the pending edit are not part
    // of the undo step.
    finishAddingLine(line);
    if (!line)
        return;
    line->refreshNumberOfWordsLetters();
    line->forceUpdateTimeCode();
    if (ZNCharacter* character = line->character())
        character->refreshNumberOfScriptLinesInfo();
}

// Adds a line for a given character at exactly the given time. Unlike addFilmedLineAtTime, it
// neither aligns with audio blocks nor moves the time to the scene's start, and the line begins
// with a duration of 0.1.
void ZNScriptEditController::addFilmedLineAtTimeOfCharacter(double time, ZNCharacter* character)
{
    ZNScene* scene = sceneForNewLine();
    ZNFilmedLine* line = nullptr;
    if (scene) {
        UndoGroup group(context());
        line =
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, time, QStringLiteral("New Line"));
        if (line) {
            line->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context()));
            line->setDuration(0.1);
        }
    }
    finishAddingLine(line);
    timeline().setDisableAutoScrollTemporarilyWhenReloading(false);
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    updateChangesToAllUI();
    if (character)
        character->refreshNumberOfScriptLinesInfo();
}

void ZNScriptEditController::addScene()
{
    ZNProject* p = project();
    ObjectContext* c = context();
    if (!p || !c)
        return;
    // Read before the insert, so that the last element is the last existing scene and not the new
    // one.
    const std::vector<ZNScene*> scenes = p->allSortedScenes();
    ZNScene* scene = nullptr;
    {
        UndoGroup group(c);
        scene = c->insert<ZNScene>();
        scene->setProject(p);
        scene->setName(ZNScene::recommendedNameOfNewSceneInContext(c));
        // The first scene starts at the project's master offset, later ones at the end of the
        // last. If the last scene is shorter than 0.1 a gap of 1.0 is added, or both would start
        // at almost the same time: a last scene from 30 to 30 gives 31, one from 10 to 25 gives
        // 25.
        double start = p->masterStartOffsetTime();
        if (!scenes.empty()) {
            const ZNScene* last = scenes.back();
            start = last->end() + (last->duration() < 0.1 ? 1.0 : 0.0);
        }
        scene->setStart(start);
    }
    m_treeModel.rearrangeObjects();
    selectScriptNode(scene);
    scene->refreshNumberOfWordsLetters();
    scene->forceUpdateTimeCode();
    requestLineNumbering();
    // Editing the name waits for the event loop, as for a new line, and is dropped if the scene is
    // gone by then.
    m_editNewNode.schedule(0, [this, scene] {
        if (!scene->isDeleted())
            outline().startEditScriptTextFor(scene);
    });
}

// --- deleting

bool ZNScriptEditController::canDeleteLinesIn(const std::vector<ManagedObject*>& nodes)
{
    // One scene in the list is enough to refuse, since deleting it would take its lines along.
    return !nodes.empty() && ofKind<ZNScene>(nodes).empty();
}

bool ZNScriptEditController::canDeleteLine() const
{
    return canDeleteLinesIn(selectedObjects());
}

bool ZNScriptEditController::canDeleteScenesIn(const std::vector<ManagedObject*>& nodes)
{
    return !nodes.empty();
}

bool ZNScriptEditController::canDeleteScene() const
{
    return canDeleteScenesIn(selectedObjects());
}

// The nodes must be all scenes or all lines. Two scenes and one line make counts of 2 and 1
// against 3 nodes, so the mixture is refused.
bool ZNScriptEditController::canDeleteNodes(const std::vector<ManagedObject*>& nodes)
{
    if (nodes.empty())
        return false;
    const std::size_t scenes = ofKind<ZNScene>(nodes).size();
    const std::size_t lines = ofKind<ZNFilmedLine>(nodes).size();
    return scenes == nodes.size() || lines == nodes.size();
}

bool ZNScriptEditController::canDeleteSelectedNodes() const
{
    return canDeleteNodes(selectedObjects());
}

// Returns at once; the answer arrives later through the callback. Callers therefore put their work
// in onConfirm and capture what they need by value. An empty confirm text labels the first button
// "Delete".
void ZNScriptEditController::ask(const QString& message, const QString& informative, std::function<void()> onConfirm,
                                 const QString& confirm)
{
    AlertRequest request;
    request.title = message;
    request.message = informative;
    request.buttons = {confirm.isEmpty() ? tr("Delete") : confirm, tr("Cancel")};
    // The controller can be destroyed while the alert is open. The guarded pointer turns null
    // then, and onConfirm, which uses the controller, is not run.
    QPointer<ZNScriptEditController> self(this);
    AlertService::instance().ask(request, m_document.windowForSheet(), [self, onConfirm](AlertResponse response) {
        // Button 0 is the confirming one, because it comes first in the list above.
        if (self && response.button == 0)
            onConfirm();
    });
}

void ZNScriptEditController::deleteFilmedLine(ZNFilmedLine* line)
{
    if (!line || line->isDeleted())
        return;
    qCDebug(lcScriptEditor) << "Deleting filmed line" << line->scriptText();
    // Scene, character and selection state are read first, since the line cannot be relied on for
    // them after it is deleted.
    ZNScene* scene = line->scene();
    ZNCharacter* character = line->character();
    const bool reselect = isSelectedFilmedLine(line);
    {
        UndoGroup group(context());
        ZNError error;
        if (!context()->deleteObject(line, &error))
            qCWarning(lcScriptEditor) << "Cannot delete the line:" << error.message;
    }
    context()->processPendingChanges();
    m_treeModel.rearrangeObjects();
    announceSceneTimes(scene, true);
    // The selected line has gone, so its scene takes the selection. Deleting an unselected line
    // leaves the selection alone.
    if (reselect && scene)
        selectScriptNode(scene);
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    timeline().forceReloadTimelines();
    requestLineNumbering();
    if (character)
        character->refreshNumberOfScriptLinesInfo();
}

// Deletes the lines in one undo step, then selects the line that took the place of the first. A
// list containing a scene is refused as a whole.
void ZNScriptEditController::deleteFilmedLinesIn(const std::vector<ManagedObject*>& nodes)
{
    if (!canDeleteLinesIn(nodes)) {
        qCDebug(lcScriptEditor, "Cannot delete filmed lines");
        return;
    }
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(nodes);
    if (lines.empty())
        return;
    // Characters are gathered before the deletion, each once, so that their line counts can be
    // brought up to date at the end.
    std::vector<ZNCharacter*> characters;
    for (ZNFilmedLine* line : lines)
        appendDistinct(characters, line->character());
    ZNScene* scene = lines.front()->scene();
    // Index of the first given line in the scene's sorted order, taken before the deletion.
    // Afterwards the same index points at the line that moved up into its place.
    std::ptrdiff_t position = 0;
    if (scene) {
        const std::vector<ZNFilmedLine*> sorted = scene->sortedFilmedLine();
        position = std::find(sorted.begin(), sorted.end(), lines.front()) - sorted.begin();
    }
    {
        UndoGroup group(context(), tr("Delete Line"));
        for (ZNFilmedLine* line : lines) {
            ZNError error;
            if (!line->isDeleted() && !context()->deleteObject(line, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the line:" << error.message;
        }
    }
    context()->processPendingChanges();
    m_treeModel.rearrangeObjects();
    ZNFilmedLine* next = nullptr;
    if (scene && !scene->isDeleted()) {
        const std::vector<ZNFilmedLine*> remaining = scene->sortedFilmedLine();
        if (!remaining.empty())
            next = position >= std::ptrdiff_t(remaining.size()) ? remaining.back() : remaining[std::size_t(position)];
    }
    announceSceneTimes(scene, true);
    if (next)
        selectScriptNode(next);
    else if (scene && !scene->isDeleted())
        selectScriptNode(scene);
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    timeline().forceReloadTimelines();
    requestLineNumbering();
    refreshCharacterLineCounts(characters);
    // The lists that hold lines (find, caption-sync issues) drop or grey the deleted ones.
    post(kZNSearchWindowShouldReloadLinesNotification);
}

void ZNScriptEditController::refreshCharacterLineCounts(const std::vector<ZNCharacter*>& characters)
{
    // A character may itself have been deleted since the list was gathered, and is skipped then.
    for (ZNCharacter* character : characters)
        if (!character->isDeleted())
            character->refreshNumberOfScriptLinesInfo();
}

void ZNScriptEditController::deleteSelectedFilmedLines()
{
    const std::vector<ZNFilmedLine*> lines = currentlySelectedFilmedLines();
    const std::vector<ManagedObject*> nodes(lines.begin(), lines.end());
    const bool warn = m_defaults.boolForKey(QStringLiteral("warn_before_delete_lines"));
    const qint64 limit = m_defaults.integerForKey(QStringLiteral("warn_before_delete_number_of_lines"));
    // The limit itself is still allowed: with a limit of 5, five lines go without a question and
    // six ask first.
    if (warn && qint64(lines.size()) > limit) {
        // nodes is captured by value, so the lines counted in the message are the ones deleted,
        // even if the selection changes while the alert is open.
        ask(tr("Delete Warning"), tr("%1 lines will be deleted. Do you really want to delete them?").arg(lines.size()),
            [this, nodes] { deleteFilmedLinesIn(nodes); });
        return;
    }
    deleteFilmedLinesIn(nodes);
}

// Deletes the scenes in one undo step without asking; the question is put by the callers. The
// scene to select next is chosen beforehand, while the full order is still known.
void ZNScriptEditController::deleteScenesIn(const std::vector<ManagedObject*>& nodes)
{
    const std::vector<ZNScene*> scenes = ofKind<ZNScene>(nodes);
    // The list is what is deleted: a right-clicked scene counts even with nothing selected.
    if (!canDeleteScenesIn(nodes) || scenes.empty()) {
        qCDebug(lcScriptEditor, "Cannot delete scenes");
        return;
    }
    ObjectContext* c = context();
    // Fetched before the deletion and sorted by start, so that the positions below follow the
    // order of the scenes in time.
    const std::vector<ZNScene*> all = c->fetch<ZNScene>({}, {SortDescriptor::by(ZNScene::Start)});
    std::vector<std::ptrdiff_t> positions;
    for (ZNScene* scene : scenes)
        positions.push_back(std::find(all.begin(), all.end(), scene) - all.begin());
    const std::ptrdiff_t first = *std::min_element(positions.begin(), positions.end());
    const std::ptrdiff_t last = *std::max_element(positions.begin(), positions.end());
    // The scene before the first deleted one is preferred, then the one after the last. Of A, B, C
    // and D, deleting B and C selects A, deleting A and B selects C, and deleting all four selects
    // nothing. Neither choice can be a deleted scene, as both lie outside the range from first to
    // last.
    ZNScene* next = nullptr;
    if (first > 0)
        next = all[std::size_t(first - 1)];
    else if (last + 1 < std::ptrdiff_t(all.size()))
        next = all[std::size_t(last + 1)];
    {
        UndoGroup group(c, tr("Delete Scene"));
        for (ZNScene* scene : scenes) {
            ZNError error;
            if (!scene->isDeleted() && !c->deleteObject(scene, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the scene:" << error.message;
        }
        // Processed before the lists are rearranged below, so that they no longer show the deleted
        // scenes.
        c->processPendingChanges();
    }
    m_allCharacters.rearrangeObjects();
    m_treeModel.rearrangeObjects();
    if (next)
        selectScriptNode(next);
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    timeline().forceReloadTimelines();
    requestLineNumbering();
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(c);
    post(kZNSearchWindowShouldReloadLinesNotification);
}

void ZNScriptEditController::deleteSelectedScenes()
{
    const std::vector<ZNScene*> scenes = currentlySelectedScenes();
    // Without this the user would be asked to confirm a deletion of nothing.
    if (scenes.empty())
        return;
    const std::vector<ManagedObject*> nodes(scenes.begin(), scenes.end());
    ask(tr("Delete Warning"), tr("Do you really want to delete selected scene(s)?"),
        [this, nodes] { deleteScenesIn(nodes); });
}

// Picks one of three sentences by what is to be deleted. linesInScenes counts the lines that go
// with their scenes, and lines those chosen on their own.
QString ZNScriptEditController::informativeTextForDeleting(qulonglong scenes, qulonglong linesInScenes,
                                                           qulonglong lines)
{
    if (scenes > 0 && lines > 0)
        return tr("%1 scene(s) containing %2 line(s) and %3 extra line(s) will be deleted. Do you really want to "
                  "delete them?")
            .arg(scenes)
            .arg(linesInScenes)
            .arg(lines);
    if (scenes > 0)
        return tr("%1 scene(s) containing %2 line(s) will be deleted. Do you really want to delete them?")
            .arg(scenes)
            .arg(linesInScenes);
    return tr("%1 line(s) will be deleted. Do you really want to delete them?").arg(lines);
}

void ZNScriptEditController::deleteNodes(const std::vector<ManagedObject*>& nodes)
{
    const std::vector<ZNScene*> scenes = ofKind<ZNScene>(nodes);
    const std::size_t lines = ofKind<ZNFilmedLine>(nodes).size();
    // Lines inside a scene are not in nodes themselves, so they are counted through the scene's
    // children for the message.
    std::size_t linesInScenes = 0;
    for (ZNScene* scene : scenes)
        linesInScenes += scene->child().size();
    const bool warn = m_defaults.boolForKey(QStringLiteral("warn_before_delete_lines"));
    const qint64 limit = m_defaults.integerForKey(QStringLiteral("warn_before_delete_number_of_lines"));
    // A scene in the list asks for confirmation whatever the preference says. For lines alone the
    // question depends on the preference and its limit, as in deleteSelectedFilmedLines.
    if (!scenes.empty() || (warn && qint64(lines) > limit)) {
        ask(tr("Delete Warning"), informativeTextForDeleting(scenes.size(), linesInScenes, lines),
            [this, nodes] { doDeleteNodes(nodes); });
        return;
    }
    doDeleteNodes(nodes);
}

void ZNScriptEditController::doDeleteNodes(const std::vector<ManagedObject*>& nodes)
{
    {
        // The delete methods open groups of their own; this outer one keeps the whole action a
        // single undo step.
        UndoGroup group(context());
        // The empty test matters because 0 scenes of 0 nodes would also count as all scenes. An
        // empty list goes to the line branch, which refuses it.
        if (!nodes.empty() && ofKind<ZNScene>(nodes).size() == nodes.size())
            deleteScenesIn(nodes);
        else
            deleteFilmedLinesIn(nodes);
        if (ZNProject* p = project())
            p->reloadFilmedLines();
    }
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(context());
}

void ZNScriptEditController::deleteSelectedNodes()
{
    deleteNodes(selectedObjects());
}

} // namespace zn
