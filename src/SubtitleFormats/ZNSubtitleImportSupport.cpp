/*
 * Prepares a project for imported subtitles: the language their text goes into, and the scenes
 * that hold them. importLanguage has to run before the import adds filmed lines, because their
 * count decides whether the project's languages are replaced.
 */
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <algorithm>

namespace zn {

std::vector<ZNLanguage*> languagesByName(ObjectContext* context)
{
    std::vector<ZNLanguage*> languages = context->fetch<ZNLanguage>();
    // Names compare by character code, so capitals come before small letters; a language without a
    // name sorts first, and equal names keep their fetched order.
    std::stable_sort(languages.begin(), languages.end(), [](const ZNLanguage* a, const ZNLanguage* b) {
        return a->name().value_or(QString()) < b->name().value_or(QString());
    });
    return languages;
}

ZNLanguage* importLanguage(ObjectContext* context, const QString& chosenCode)
{
    // No choice: the project's default language, taken before any language goes.
    const QString code = chosenCode.isEmpty()
                             ? ZNLanguage::currentDefaultLanguageInContext(context)->code().value_or(QString())
                             : chosenCode;
    const bool empty = context->count<ZNFilmedLine>() == 0;
    if (empty) {
        // The code was copied above, so it outlasts the language it came from. A language that
        // cannot be deleted is logged and the loop goes on.
        for (ZNLanguage* language : context->fetch<ZNLanguage>()) {
            ZNError error;
            if (!context->deleteObject(language, &error))
                qCWarning(lcSubtitleFormats) << "Cannot remove the language" << error.message;
        }
        context->processPendingChanges();
    }
    ZNLanguage* language = ZNLanguage::languageWithCode(code, context);
    // A project that already has filmed lines keeps its default language.
    if (empty && language)
        language->setIsDefault(true);
    return language;
}

ZNScene* newSubtitleScene(ObjectContext* context, ZNProject* project, const QString& name)
{
    auto* scene = context->insert<ZNScene>();
    scene->setName(name);
    scene->setScriptText(name);
    scene->setProject(project);
    return scene;
}

} // namespace zn
