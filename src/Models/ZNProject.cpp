#include "Models/ZNProject.h"

#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScriptNode.h"

namespace zn {

ZNProjectSetting* ZNProject::setting() const
{
    return get(Setting);
}

void ZNProject::setSetting(ZNProjectSetting* setting)
{
    set(Setting, setting);
}

std::vector<ZNMediaFile*> ZNProject::mediaFile() const
{
    return get(MediaFile);
}

void ZNProject::addMediaFile(ZNMediaFile* file)
{
    add(MediaFile, file);
}

void ZNProject::removeMediaFile(ZNMediaFile* file)
{
    remove(MediaFile, file);
}

std::vector<ZNScriptNode*> ZNProject::scriptNode() const
{
    return get(ScriptNode);
}

void ZNProject::addScriptNode(ZNScriptNode* node)
{
    add(ScriptNode, node);
}

void ZNProject::removeScriptNode(ZNScriptNode* node)
{
    remove(ScriptNode, node);
}

} // namespace zn
