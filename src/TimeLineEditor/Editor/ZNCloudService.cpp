/*
 * Finds the cloud client in the part registry, null without one.
 */
#include "TimeLineEditor/Editor/ZNCloudService.h"

namespace zn {

ZNCloudServiceManager* ZNCloudServiceManager::sharedManager()
{
    return part(kZNCloudServiceManager);
}

} // namespace zn
