#include "ScriptFormats/ZNScriptExportRows.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>

namespace zn {

std::vector<ZNLanguage*> exportLanguages(ObjectContext& context)
{
    std::vector<ZNLanguage*> languages = context.fetch<ZNLanguage>();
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
    auto chosen = [&characterObjectIDs](const ZNCharacter* character) {
        return character
               && std::find(characterObjectIDs.begin(), characterObjectIDs.end(), character->objectId())
                      != characterObjectIDs.end();
    };
    for (ZNScene* scene : project->allSortedScenes()) {
        if (visitor.scene)
            visitor.scene(*scene);
        const std::vector<ZNFilmedLine*> lines = scene->sortedFilmedLine();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (visitor.progress && i % 10 == 0)
                visitor.progress(0.3 + 0.6 * double(i) / double(lines.size()));
            if (visitor.line && chosen(lines[i]->character()))
                visitor.line(*lines[i]);
        }
    }
}

} // namespace zn
