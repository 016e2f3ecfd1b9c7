#pragma once

#include "BackgroundTask/ZNTaskCommon.h"
#include "Platform/NotificationCenter.h"

#include <optional>

namespace zn {

// A task that changes the project: its child context is saved into the document's main
// context when taskMain succeeds (never to disk), and the project's master timecode values
// travel with it.
class ZNBaseTask : public ZNTaskCommon {
public:
    using ZNTaskCommon::ZNTaskCommon;

protected:
    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;
    void runWorkStep() override;
    void finishRefreshOf(ObjectContext& main) override;
    // Worker, after the task's own save check (ObjectContext::setSaveCheck, set on its copy)
    // refused its changes: mends them in the copy and answers true to save again.
    virtual bool mendRefusedChanges() { return false; }

private:
    void copyBack(std::optional<ZNMasterTimingValues> values);
    // The refresh after the copy-back (or, for a task without a copy, beside its work) runs in
    // slices; the task finishes after the last one and its work, whichever comes later.
    void beginRefresh();
    void refreshSlice();
    void refreshEnded();
    // True when the refresh is over (done, or the document gone).
    bool refreshRest(std::optional<std::chrono::steady_clock::time_point> deadline);

    bool m_refreshAlongside = false; // main thread, as the two below
    bool m_workDone = false;
    bool m_refreshEnded = false;
    bool m_refreshing = false;
    ZNTaskRefreshProgress m_refresh;
    ScopedObserver m_refreshBeforeSave; // a save mid-refresh takes the rest first
};

} // namespace zn
