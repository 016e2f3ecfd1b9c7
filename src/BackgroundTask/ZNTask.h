#pragma once

#include "Platform/ZNError.h"

#include <functional>

namespace zn {

class ZNTaskDocument;

// The error a task hands to its completion when its document closed while it ran.
inline constexpr int kZNTaskCancelledErrorCode = 3072;

// One import, export, report or repair run in the background. A task runs once: start() on
// the main thread, taskMain() on a worker, the completion on the main queue.
class ZNTask {
public:
    // Called once on the main thread; error is null when none was set.
    using Completion = std::function<void(bool success, const ZNError& error)>;

    virtual ~ZNTask() = default;

    virtual void start() = 0;
    virtual void finish() = 0;
    // The work, on the task's worker thread: reads and writes only its child context, checks
    // cancelled() between steps and answers false when it is set or the work failed.
    virtual bool taskMain() = 0;
    virtual bool shouldShowProgress() const = 0;
    virtual void setShouldShowProgress(bool show) = 0;
    virtual bool cancelled() const = 0;
    virtual void setCancelled(bool cancelled) = 0;
    virtual Completion completionBlock() const = 0;
    virtual void setCompletionBlock(Completion completion) = 0;
    virtual ZNTaskDocument* znDocument() const = 0;
    virtual void setZnDocument(ZNTaskDocument* document) = 0;
};

} // namespace zn
