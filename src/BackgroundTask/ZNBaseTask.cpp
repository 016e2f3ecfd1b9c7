#include "BackgroundTask/ZNBaseTask.h"

#include "BackgroundTask/BackgroundTaskLog.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

void ZNBaseTask::runWorkStep()
{
    ObjectContext* child = childManagedObjectContext();
    seedChildProject();
    bool ok = runTaskMain();
    // A task that ran from a snapshot has nothing to hand back, and the project's values stand.
    std::optional<ZNMasterTimingValues> values;
    if (child && timingAccess())
        values = timingAccess()->read(*child);
    if (ok && child) {
        ZNError error;
        if (!child->save(&error)) {
            qCWarning(lcBackgroundTask) << "Saving the task's changes failed:" << error.message;
            setLastError(error);
            ok = false;
        }
    }
    setSuccess(ok);
    auto self = std::static_pointer_cast<ZNBaseTask>(shared_from_this());
    mainQueue().post([self, values] { self->copyBack(values); });
}

void ZNBaseTask::copyBack(std::optional<ZNMasterTimingValues> values)
{
    ZNTaskDocument* document = znDocument();
    ObjectContext* main = document ? document->managedObjectContext() : nullptr;
    if (main) {
        // Only a task that succeeded hands its values back: a failed import must not leave
        // the project at whatever rate it had half read.
        if (success() && values && timingAccess())
            timingAccess()->write(*main, *values);
        main->processPendingChanges();
        if (timingAccess())
            timingAccess()->refreshAfterTask(*main);
    }
    finish();
}

} // namespace zn
