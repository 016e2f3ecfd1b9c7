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
    void runWorkStep() override;
    void finishRefreshOf(ObjectContext& main) override;

private:
    void copyBack(std::optional<ZNMasterTimingValues> values);
    // The refresh after the copy-back runs in slices; the task finishes after the last one.
    void refreshSlice();
    // True when the refresh is over (done, or the document gone).
    bool refreshRest(std::optional<std::chrono::steady_clock::time_point> deadline);

    bool m_refreshing = false;
    ZNTaskRefreshProgress m_refresh;
    ScopedObserver m_refreshBeforeSave; // a save mid-refresh takes the rest first
};

} // namespace zn
