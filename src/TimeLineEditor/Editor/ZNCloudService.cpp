#include "TimeLineEditor/Editor/ZNCloudService.h"

namespace zn {

namespace {

ZNCloudServiceManager*& sharedSlot()
{
    static ZNCloudServiceManager* manager = nullptr;
    return manager;
}

} // namespace

ZNCloudServiceManager* ZNCloudServiceManager::sharedManager()
{
    return sharedSlot();
}

void ZNCloudServiceManager::setSharedManager(ZNCloudServiceManager* manager)
{
    sharedSlot() = manager;
}

} // namespace zn
