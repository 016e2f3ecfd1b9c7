#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

bool ZNBaseReadOnlyTask::readSnapshot(ObjectContext&)
{
    return false;
}

std::unique_ptr<ObjectContext> ZNBaseReadOnlyTask::makeChildContext(ObjectContext& main)
{
    // Copying the whole graph costs far more than reading the few values most tasks need.
    if (readSnapshot(main))
        return nullptr;
    return ZNTaskCommon::makeChildContext(main);
}

void ZNBaseReadOnlyTask::prepareChildContext(ObjectContext& child)
{
    child.setUndoManager(nullptr);
}

void ZNBaseReadOnlyTask::runWorkStep()
{
    // Exports write timecode texts: the copy needs the project's rate, not the defaults.
    seedChildProject();
    setSuccess(runTaskMain());
    // finish() queues the end step: the completion comes two main-queue turns after taskMain.
    mainQueue().post([self = shared_from_this()] { self->finish(); });
}

} // namespace zn
