/*
 * Walks the project for the script exports and hands scenes, chosen lines and progress to a
 * visitor's callbacks. exportLanguages fixes the order of the languages, and exportSpokenLines
 * fills its result by position in that same list, so a caller must pass one list throughout.
 * Nothing is changed in the project.
 */
#include "ScriptFormats/ZNScriptExportRows.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QHash>

#include <algorithm>

namespace zn {

std::vector<ZNLanguage*> exportLanguages(ObjectContext& context)
{
    std::vector<ZNLanguage*> languages = context.fetch<ZNLanguage>();
    // Being stable, the sort moves the default language to the front and leaves the others in
    // fetch order; an unset flag counts as not default.
    std::stable_sort(languages.begin(), languages.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        return a->isDefault().value_or(false) && !b->isDefault().value_or(false);
    });
    return languages;
}

void visitExportedLines(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                        const ZNScriptExportVisitor& visitor)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    if (!project)
        return;
    // Decided once per character, not at every line: its place in the list, or none.
    constexpr std::size_t kNotChosen = SIZE_MAX;
    QHash<const ZNCharacter*, std::size_t> chosenCharacters;
    auto placeOf = [&](const ZNCharacter* character) {
        if (!character)
            return kNotChosen;
        auto known = chosenCharacters.constFind(character);
        // A character that was not chosen is stored too, as kNotChosen, so the list is searched
        // once for it as well.
        if (known == chosenCharacters.constEnd()) {
            const auto at = std::find(characterObjectIDs.begin(), characterObjectIDs.end(), character->objectId());
            known = chosenCharacters.insert(
                character, at == characterObjectIDs.end() ? kNotChosen : std::size_t(at - characterObjectIDs.begin()));
        }
        return *known;
    };
    for (ZNScene* scene : project->allSortedScenes()) {
        const std::vector<ZNFilmedLine*> lines = scene->sortedFilmedLine();
        if (visitor.scene)
            visitor.scene(*scene, lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // With 25 lines the reports are 0.3, 0.54 and 0.78, and the next scene starts at 0.3
            // again. An empty scene never gets here, so the division has no zero.
            if (visitor.progress && i % 10 == 0)
                visitor.progress(0.3 + 0.6 * double(i) / double(lines.size()));
            if (!visitor.line)
                continue;
            // The index passed on counts the skipped lines too.
            if (const std::size_t place = placeOf(lines[i]->character()); place != kNotChosen)
                visitor.line(*lines[i], i, place);
        }
    }
}

ZNExportSpokenLines exportSpokenLines(const ZNFilmedLine& line, const std::vector<ZNLanguage*>& languages)
{
    // The line's spoken lines listed once for all the languages; the first of a language counts.
    ZNExportSpokenLines found(qsizetype(languages.size()), nullptr);
    for (ManagedObject* child : line.members(ZNScriptNode::Child)) {
        ZNSpokenLine* spoken = asEntity<ZNSpokenLine>(child);
        if (!spoken)
            continue;
        const auto at = std::find(languages.begin(), languages.end(), spoken->language());
        // With languages en, de and spoken lines de, de, fr, the result is null and the first de;
        // fr is not in the list and is passed over.
        if (at != languages.end() && !found[at - languages.begin()])
            found[at - languages.begin()] = spoken;
    }
    return found;
}

} // namespace zn
