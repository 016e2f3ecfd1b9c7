#pragma once

#include "BackgroundTask/ZNTaskCommon.h"

namespace zn {

// A task that only reads the project (exports, reports, comparisons, validation): nothing
// it does in its child context is saved, and nothing there registers undo.
class ZNBaseReadOnlyTask : public ZNTaskCommon {
public:
    using ZNTaskCommon::ZNTaskCommon;

protected:
    // Main thread, at start: a task that needs only some values of the project copies them
    // here into plain values of its own and answers true; it then runs without a copy of the
    // graph (childManagedObjectContext() is null). Edits made after the start do not reach
    // those values. Reading is on the main thread: keep it short.
    virtual bool readSnapshot(ObjectContext& main);

    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;
    void prepareChildContext(ObjectContext& child) override;
    void runWorkStep() override;
};

} // namespace zn
