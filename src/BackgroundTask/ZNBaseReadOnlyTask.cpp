#include "BackgroundTask/ZNBaseReadOnlyTask.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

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
