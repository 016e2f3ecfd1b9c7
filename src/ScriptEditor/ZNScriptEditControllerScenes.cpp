// Splitting and merging scenes, and dropping scene entries no line uses.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

namespace zn {

using namespace scriptedit;

// Splits a scene in two at a line or at a time, merges neighbouring scenes, and deletes cast
// entries that have no lines. Both kinds of split take a fresh scene from newSceneStartingAt, copy
// the cast entries, hand lines over with setParent and end in finishSceneSplit, which has to come
// last because it counts the lines each scene is left with. A merge goes from canMergeScenes
// through scenesToMerge and a question to the user to mergeScenesInto. The model changes of one
// split or merge sit in one undo group, while selection and line numbering are refreshed after it
// closes.
bool ZNScriptEditController::canSplitScene() const
{
    return !ofKind<ZNFilmedLine>(selectedObjects()).empty();
}

void ZNScriptEditController::splitScene()
{
    std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    if (lines.empty()) {
        qCDebug(lcScriptEditor, "No line selected!");
        return;
    }
    // The selection may come in another order than the lines are spoken. Sorting makes the split
    // begin at the earliest one: with lines at 12.0 and 8.0 selected, the scene is split from the
    // line at 8.0.
    std::stable_sort(lines.begin(), lines.end(), [](const ZNFilmedLine* a, const ZNFilmedLine* b) {
        return a->currentSpokenLineStart() < b->currentSpokenLineStart();
    });
    splitSceneFrom(lines.front());
}

void ZNScriptEditController::splitSceneFrom(ZNFilmedLine* line)
{
    if (!line)
        return;
    // Nothing changes until the user agrees. The callback holds a plain pointer, and
    // doSplitSceneFromLine checks the line and its scene again before it edits.
    ask(
        tr("Split Scene"), tr("Do you really want to split scene from the line '%1'?").arg(line->scriptText()),
        [this, line] { doSplitSceneFromLine(line); }, tr("Split"));
}

// Opens no undo group, so call it with one already open, as both splits do. The scene comes back
// without cast or lines, which the caller must add.
ZNScene* ZNScriptEditController::newSceneStartingAt(double start)
{
    auto* scene = context()->insert<ZNScene>();
    scene->setStart(start);
    scene->setProject(project());
    scene->setName(ZNScene::recommendedNameOfNewSceneInContext(context()));
    return scene;
}

void ZNScriptEditController::finishSceneSplit(ZNScene* oldScene, ZNScene* newScene)
{
    // Pending changes are processed before the two scenes reload their characters, so that the
    // reload works from the entries and lines as they stand after the move.
    context()->processPendingChanges();
    oldScene->reloadCharacters();
    newScene->reloadCharacters();
    if (ZNProject* p = project())
        p->rearrangeOrderValues();
    m_treeModel.rearrangeObjects();
    // The new scene starts with a copy of the whole cast, and this preference trims it. If Anna
    // speaks only before the split and Ben only after it, the old scene keeps Anna and the new one
    // keeps Ben. With the preference off, both scenes keep both entries.
    if (m_defaults.boolForKey(QStringLiteral("zn_split_scene_and_delete_scene_chars"))) {
        removeUnusedSceneCharactersFromScene(oldScene);
        removeUnusedSceneCharactersFromScene(newScene);
    }
}

void ZNScriptEditController::doSplitSceneFromLine(ZNFilmedLine* line)
{
    ZNScene* scene = line && !line->isDeleted() ? line->scene() : nullptr;
    if (!scene)
        return;
    const std::vector<ZNFilmedLine*> sorted = scene->sortedFilmedLine();
    // Position in the sorted list decides what moves, not the time. With lines a, b, c and d, a
    // split at c leaves a and b and moves c and d.
    const auto from = std::find(sorted.begin(), sorted.end(), line);
    if (from == sorted.end()) {
        qCWarning(lcScriptEditor, "Filmedline couldn't be found in the scene!");
        return;
    }
    {
        UndoGroup group(line->context(), tr("Split Scene"));
        ZNScene* newScene = newSceneStartingAt(line->minStartTime());
        // Entries are copied, not moved, because a character may have lines on both sides of the
        // split.
        for (ZNSceneCharacterOption* option : scene->characterOption()) {
            auto* copy = context()->insert<ZNSceneCharacterOption>();
            copy->setScene(newScene);
            copy->setCharacter(option->character());
        }
        for (auto it = from; it != sorted.end(); ++it)
            (*it)->setParent(newScene);
        finishSceneSplit(scene, newScene);
    }
    selectScriptNode(line);
    requestLineNumbering();
}

// Accepts times at least one frame inside both ends of the current scene. With the fallback margin
// of 0.04, a scene from 10.0 to 20.0 can be split from 10.04 to 19.96. In a scene shorter than two
// frames low lies above high, so no time passes: 5.0 to 5.06 gives 5.04 and 5.02.
bool ZNScriptEditController::canSplitSceneFromTime(double time)
{
    ZNScene* scene = currentScene();
    if (!scene) {
        noteSplitSceneRefusal(QStringLiteral("No scene selected"));
        return false;
    }
    ZNProject* p = project();
    const std::shared_ptr<ZNTimeCodeOption> option = p ? p->timeCodeOption() : nullptr;
    const double margin = option ? option->minFrameTime().seconds() : 0.04;
    // A hair of tolerance: 10.04 s is one frame after 10.0 s at 25 fps even in binary.
    const double low = scene->startTime() + margin - 1e-9;
    const double high = scene->end() - margin + 1e-9;
    if (low <= time && time <= high) {
        // An empty reason clears the stored one, so the same refusal is logged again if it returns
        // after an accepted time.
        noteSplitSceneRefusal(QString());
        return true;
    }
    noteSplitSceneRefusal(QString::asprintf("Too close to the edge of scene %f<%f<%f", low, time, high));
    return false;
}

void ZNScriptEditController::noteSplitSceneRefusal(const QString& reason)
{
    // Menus ask at every validation: a reason is logged when it changes, not at each asking.
    if (reason == m_lastSplitSceneRefusal)
        return;
    m_lastSplitSceneRefusal = reason;
    if (!reason.isEmpty())
        qCDebug(lcScriptEditor).noquote() << reason;
}

bool ZNScriptEditController::canSplitSceneFromCurrentTime()
{
    return canSplitSceneFromTime(transport().currentTime());
}

void ZNScriptEditController::splitSceneFromCurrentTime()
{
    qCDebug(lcScriptEditor, "Split scene from current time!");
    splitSceneFromTime(currentScene(), transport().currentTime());
}

// Checks only that there is a scene. The distance from the scene's edges is tested in
// canSplitSceneFromTime, so ask that first.
void ZNScriptEditController::splitSceneFromTime(ZNScene* scene, double time)
{
    if (!scene)
        return;
    ZNFilmedLine* firstMoved = nullptr;
    {
        UndoGroup group(context());
        ZNScene* newScene = newSceneStartingAt(time);
        std::vector<ZNFilmedLine*> moving;
        // A line goes by its start alone: at a split time of 30.0, a line from 29.5 to 31.0 stays
        // and one starting at 30.0 moves. The lines are gathered first and moved later, so the
        // scene's list is not changed while it is being walked.
        for (ZNFilmedLine* line : scene->sortedFilmedLine())
            if (line->startTime() >= time)
                moving.push_back(line);
        for (ZNSceneCharacterOption* option : scene->characterOption()) {
            auto* copy = context()->insert<ZNSceneCharacterOption>();
            copy->setScene(newScene);
            copy->setCharacter(option->character());
            copy->setAltitude(option->altitude());
        }
        for (ZNFilmedLine* line : moving)
            line->setParent(newScene);
        // No line may start at or after the split time. The new scene is then made without lines,
        // and the selection is left as it was.
        firstMoved = moving.empty() ? nullptr : moving.front();
        finishSceneSplit(scene, newScene);
    }
    if (firstMoved)
        selectScriptNode(firstMoved);
    requestLineNumbering();
}

// The scenes must follow one another in project order without a gap, and be listed in that order.
// In a project A, B, C, D the list B, C passes, while B, D and C, B fail. An empty list passes.
bool ZNScriptEditController::adjacentScenes(const std::vector<ZNScene*>& scenes) const
{
    if (scenes.empty())
        return true;
    ZNProject* p = project();
    const std::vector<ZNScene*> all = p ? p->allSortedScenes() : std::vector<ZNScene*>();
    const auto first = std::find(all.begin(), all.end(), scenes.front());
    // If the first scene is not in the project, this index equals the size of the list, and the
    // bounds check in the loop returns false on its first pass.
    const std::size_t a = std::size_t(first - all.begin());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (a + i >= all.size()) {
            qCDebug(lcScriptEditor, "Scene index out of bounds %zu", a + i);
            return false;
        }
        if (all[a + i] != scenes[i])
            return false;
    }
    return true;
}

bool ZNScriptEditController::canMergeScenes() const
{
    const std::vector<ManagedObject*> selected = selectedObjects();
    const std::vector<ZNScene*> scenes = ofKind<ZNScene>(selected);
    // One selected object of another kind is enough to refuse. An empty selection gets past this
    // test, as both sizes are 0, and ends at the final return false.
    if (scenes.size() != selected.size()) {
        qCDebug(lcScriptEditor, "Not a scene selected");
        return false;
    }
    if (scenes.size() >= 2)
        return adjacentScenes(scenes);
    if (scenes.size() == 1) {
        ZNProject* p = project();
        const std::vector<ZNScene*> all = p ? p->allSortedScenes() : std::vector<ZNScene*>();
        const auto it = std::find(all.begin(), all.end(), scenes.front());
        if (it == all.end()) {
            qCDebug(lcScriptEditor, "Scene couldn't be found!");
            return false;
        }
        // A single scene can be merged if another follows it, since scenesToMerge then adds that
        // next scene.
        return it + 1 != all.end();
    }
    return false;
}

std::optional<std::vector<ZNScene*>> ZNScriptEditController::scenesToMerge() const
{
    if (!canMergeScenes())
        return std::nullopt;
    std::vector<ZNScene*> scenes = ofKind<ZNScene>(selectedObjects());
    if (scenes.size() == 1) {
        // The project and the iterator are used unchecked because canMergeScenes has just found
        // this scene in the project's list with another one after it.
        const std::vector<ZNScene*> all = project()->allSortedScenes();
        const auto it = std::find(all.begin(), all.end(), scenes.front());
        scenes.push_back(*(it + 1));
    }
    return scenes;
}

void ZNScriptEditController::mergeSelectedScenes()
{
    // A refused merge becomes an empty list here, so one size test covers it.
    const std::vector<ZNScene*> scenes = scenesToMerge().value_or(std::vector<ZNScene*>());
    if (scenes.size() < 2)
        return;
    const QString target = scenes.front()->scriptText();
    const QString text =
        scenes.size() == 2
            ? tr("Scene '%1' will be merged into '%2'. Do you want to merge them?").arg(scenes[1]->scriptText(), target)
            : tr("%1 scenes will be merged into scene '%2'. Do you want to merge them?").arg(scenes.size()).arg(target);
    ask(
        tr("Merging Scenes"), text, [this, scenes] { mergeScenesInto(scenes, scenes.front()); }, tr("Merge"));
}

void ZNScriptEditController::mergeScenesInto(const std::vector<ZNScene*>& scenes, ZNScene* target)
{
    if (!target) {
        qCWarning(lcScriptEditor, "Merged scene is nil");
        return;
    }
    {
        UndoGroup group(context(), tr("Merge Scenes"));
        const std::vector<ZNSceneCharacterOption*> entries = target->sortedSceneCharacterOptions();
        // Entries taken over are numbered after the target's last one: if that has order 5, they
        // get 6, 7 and so on. With no entries, or a last one without an order, numbering starts at
        // 1.
        double next = entries.empty() ? 1.0 : entries.back()->order().value_or(0.0) + 1.0;
        std::vector<ZNCharacter*> present = target->sortedSceneCharacters();
        for (ZNScene* scene : scenes) {
            // The caller passes the target as part of the list too. Without this test it would be
            // deleted along with the scenes merged into it.
            if (scene == target || scene->isDeleted())
                continue;
            std::vector<ZNSceneCharacterOption*> options = scene->characterOption();
            std::stable_sort(options.begin(), options.end(),
                             [](const ZNSceneCharacterOption* a, const ZNSceneCharacterOption* b) {
                                 return a->order() < b->order();
                             });
            for (ZNSceneCharacterOption* option : options) {
                ZNCharacter* character = option->character();
                // A character already in the target's cast keeps its entry there, and the
                // duplicate stays behind on the scene to be deleted. The list grows as entries are
                // taken, so a character found in two merged scenes is taken over once.
                if (std::find(present.begin(), present.end(), character) != present.end())
                    continue;
                option->setScene(target);
                option->setOrder(next);
                next += 1.0;
                present.push_back(character);
            }
            // The lines must leave the scene before it is deleted below, so that they no longer
            // belong to it at that moment.
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                line->setParent(target);
            ZNError error;
            // A failed deletion is only logged. The lines and entries already moved stay with the
            // target, and the loop goes on with the next scene.
            if (!context()->deleteObject(scene, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the merged scene:" << error.message;
        }
        target->reloadCharacters();
    }
    m_treeModel.rearrangeObjects();
    requestLineNumbering();
    timeline().forceReloadTimelines();
}

// An entry goes only if numberOfLines is 0 for it, so lines must be in their final scene before
// this is called.
void ZNScriptEditController::removeUnusedEntries(const std::vector<ZNSceneCharacterOption*>& options)
{
    {
        UndoGroup group(context(), tr("Remove Unused Scene Characters"));
        for (ZNSceneCharacterOption* option : options) {
            if (option->isDeleted() || option->numberOfLines() != 0)
                continue;
            // The entry is detached from its scene and character before deletion, so neither is
            // still tied to it when it goes.
            option->setScene(nullptr);
            option->setCharacter(nullptr);
            ZNError error;
            if (!context()->deleteObject(option, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the scene entry:" << error.message;
        }
    }
    context()->processPendingChanges();
    // The cast on display is that of the current scene, which need not be the scene whose entries
    // were removed.
    showCast(currentScene());
}

void ZNScriptEditController::removeUnusedSceneCharactersFromScene(ZNScene* scene)
{
    if (scene)
        removeUnusedEntries(scene->characterOption());
}

void ZNScriptEditController::removeAllUnusedSceneCharacters()
{
    // The fetch is not limited to one scene, so this covers the entries of the whole context.
    removeUnusedEntries(context()->fetch<ZNSceneCharacterOption>());
}

} // namespace zn
