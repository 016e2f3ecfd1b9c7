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
    // Main thread, from readSnapshot: the refresh that runs beside the work starts with the
    // read, and a piece the read has just passed (a scene) is refreshed at once, while its
    // objects are still in the cache. Only for a short while, so that the read and these do not
    // hold up the main thread too long together; the usual slices take the rest.
    void refreshPieceJustRead(ObjectContext& main, const ObjectId& piece);

private:
    void copyBack(std::optional<ZNMasterTimingValues> values);
    // The refresh after the copy-back (or, for a task without a copy, beside its work) runs in
    // slices; the task finishes after the last one and its work, whichever comes later.
    void beginRefresh();
    void startRefreshing(ObjectContext& main);
    void refreshSlice();
    void refreshEnded();
    // True when the refresh is over (done, or the document gone).
    bool refreshRest(std::optional<std::chrono::steady_clock::time_point> deadline);

    bool m_refreshAlongside = false; // main thread, as the two below
    bool m_workDone = false;
    bool m_refreshEnded = false;
    bool m_refreshing = false;
    bool m_refreshAheadTried = false;
    std::chrono::steady_clock::time_point m_refreshAheadUntil;
    ZNTaskRefreshProgress m_refresh;
    ScopedObserver m_refreshBeforeSave; // a save mid-refresh takes the rest first
};

} // namespace zn
