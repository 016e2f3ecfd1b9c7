#pragma once

#include "BackgroundTask/ZNTaskCommon.h"

namespace zn {

// A task that only reads the project (exports, reports, comparisons, validation): nothing
// it does in its child context is saved, and nothing there registers undo.
class ZNBaseReadOnlyTask : public ZNTaskCommon {
public:
    using ZNTaskCommon::ZNTaskCommon;

protected:
    void prepareChildContext(ObjectContext& child) override;
    void runWorkStep() override;
};

} // namespace zn
