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
    // A task that ran from a snapshot, or left the values as it found them, hands nothing back:
    // a rate the user chose while it ran stands.
    std::optional<ZNMasterTimingValues> values;
    if (child && timingAccess())
        values = timingAccess()->read(*child);
    if (values == documentValuesAtStart())
        values.reset();
    if (ok && child) {
        ZNError error;
        bool saved = child->save(&error);
        while (!saved && error.code == static_cast<int>(ObjectGraphError::SaveRefused) && mendRefusedChanges())
            saved = child->save(&error);
        if (!saved) {
            qCWarning(lcBackgroundTask) << "Saving the task's changes failed:" << error.message;
            setLastError(error);
            ok = false;
        }
    }
    setSuccess(ok);
    auto self = std::static_pointer_cast<ZNBaseTask>(shared_from_this());
    mainQueue().post([self, values] { self->copyBack(values); });
}

namespace {

// The document's graph while the document is open.
ObjectContext* openContextOf(ZNTaskDocument* document)
{
    return document && !document->isClosed() ? document->managedObjectContext() : nullptr;
}

} // namespace

std::unique_ptr<ObjectContext> ZNBaseTask::makeChildContext(ObjectContext& main)
{
    std::unique_ptr<ObjectContext> child = ZNTaskCommon::makeChildContext(main);
    if (!child) {
        // A task that works from its own snapshot hands nothing back: the project's refresh
        // need not wait for its work, and runs on the main thread meanwhile.
        m_refreshAlongside = true;
        auto self = std::static_pointer_cast<ZNBaseTask>(shared_from_this());
        mainQueue().post([self] { self->beginRefresh(); });
    }
    return child;
}

void ZNBaseTask::copyBack(std::optional<ZNMasterTimingValues> values)
{
    ObjectContext* main = openContextOf(znDocument());
    // Only a task that succeeded hands its values back: a failed import must not leave the
    // project at whatever rate it had half read. Written at once, so that a save or another
    // task between the turns below already finds them.
    if (main && success() && values && timingAccess())
        timingAccess()->write(*main, *values);
    if (m_refreshAlongside) {
        m_workDone = true;
        if (m_refreshEnded)
            finish();
        return;
    }
    beginRefresh();
}

void ZNBaseTask::beginRefresh()
{
    ObjectContext* main = openContextOf(znDocument());
    auto self = std::static_pointer_cast<ZNBaseTask>(shared_from_this());
    if (main && main->isAnnouncingChanges()) {
        // The merge's changes are still being announced, a batch a turn: they all come before
        // the refresh, without holding up the main thread for all of them at once.
        mainQueue().post([self] { self->beginRefresh(); });
        return;
    }
    if (main) {
        main->processPendingChanges();
        if (timingAccess()) {
            m_refreshing = true;
            m_refresh = {};
            addRefreshing(self);
            m_refreshBeforeSave = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(kObjectContextWillSaveNotification), main,
                [this](const Notification&) { refreshRest(std::nullopt); }));
            // Beside the work, the first slice waits a turn: it would follow the snapshot's read
            // in the turn the task started in, and hold up the main thread for both.
            if (m_refreshAlongside)
                mainQueue().post([self] { self->refreshSlice(); });
            else
                refreshSlice();
            return;
        }
    }
    refreshEnded();
}

void ZNBaseTask::refreshEnded()
{
    m_refreshEnded = true;
    if (!m_refreshAlongside || m_workDone)
        finish();
}

void ZNBaseTask::refreshSlice()
{
    // A timer falling due during a slice waits for the next slice too (the event loop looks at
    // what is due before it runs a pass): two slices, each a scene past the deadline, stay
    // well within a frame.
    constexpr std::chrono::milliseconds kSlice{2};
    if (!refreshRest(std::chrono::steady_clock::now() + kSlice)) {
        auto self = std::static_pointer_cast<ZNBaseTask>(shared_from_this());
        mainQueue().post([self] { self->refreshSlice(); });
        return;
    }
    refreshEnded();
}

bool ZNBaseTask::refreshRest(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!m_refreshing)
        return true;
    ObjectContext* main = openContextOf(znDocument());
    if (main && timingAccess() && !timingAccess()->refreshAfterTaskStep(*main, m_refresh, deadline))
        return false;
    m_refreshing = false;
    m_refreshBeforeSave.reset();
    return true;
}

void ZNBaseTask::finishRefreshOf(ObjectContext& main)
{
    ZNTaskDocument* document = znDocument();
    if (document && document->managedObjectContext() == &main)
        refreshRest(std::nullopt);
}

} // namespace zn
