#include "Models/ZNScriptNode.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNProject.h"

namespace zn {

ZNProject* ZNScriptNode::project() const
{
    return get(Project);
}

void ZNScriptNode::setProject(ZNProject* project)
{
    set(Project, project);
}

void ZNScriptNode::awakeFromInsert()
{
    setShow(true);
    setUuid(uuidString());
    setCreatedAt(QDateTime::currentDateTimeUtc());
}

} // namespace zn
