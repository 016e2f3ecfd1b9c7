/*
 * Copies a project's name into a small metadata value and back, an unset name becoming an empty
 * text on the way out.
 */
#include "CloudService/ZNCloudMetadataItem.h"

#include "Models/ZNProject.h"

namespace zn {

ZNCloudMetadataItem ZNCloudMetadataItem::metadataFromProject(const ZNProject& project)
{
    ZNCloudMetadataItem item;
    item.fillFromProject(project);
    return item;
}

void ZNCloudMetadataItem::fillFromProject(const ZNProject& project)
{
    name = project.name().value_or(QString());
}

void ZNCloudMetadataItem::fillMetadataToProject(ZNProject& project) const
{
    project.setName(name);
}

} // namespace zn
