#pragma once

#include "BackgroundTask/ZNTaskCommon.h"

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

private:
    void copyBack(std::optional<ZNMasterTimingValues> values);
};

} // namespace zn
