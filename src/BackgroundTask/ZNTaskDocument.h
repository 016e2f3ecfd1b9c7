#pragma once

#include "BackgroundTask/ZNProgressReporting.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

class ObjectContext;

// The project's master timecode values. They live in memory only (no store holds them), so
// a task carries them from the document's project to its child copy and back as plain values.
struct ZNMasterTimingValues {
    float frameRate = 25.0f;
    bool dropFrames = false;
    bool asFeetAndFrames = false;
    bool pullUp = false;
    bool pullDown = false;
    double startOffsetTime = 0.0;
    friend bool operator==(const ZNMasterTimingValues&, const ZNMasterTimingValues&) = default;
};

// How far a refresh after a task has gone; a fresh one starts it.
struct ZNTaskRefreshProgress {
    bool started = false;
    std::vector<ObjectId> pieces; // what to refresh, taken at the start; next is the first not done
    std::size_t next = 0;
};

// Reads and writes those values on the project of a context. Stateless: a task keeps it for
// its whole run and calls it on the thread of the context it passes.
class ZNProjectTimingAccess {
public:
    virtual ~ZNProjectTimingAccess() = default;
    // The values of the context's project; none when the context has no project.
    virtual std::optional<ZNMasterTimingValues> read(ObjectContext& context) const = 0;
    virtual void write(ObjectContext& context, const ZNMasterTimingValues& values) const = 0;
    // Drops the project's cached timecode option so that it is rebuilt from the values.
    virtual void reloadTimeCodeOption(ObjectContext& context) const = 0;
    // After a read-write task (main context): the option rebuilt and announced, the scenes'
    // counts, timecodes and note colours refreshed, the filmed-line caches dropped.
    virtual void refreshAfterTask(ObjectContext& mainContext) const = 0;
    // The same refresh in steps, so that a large project does not hold up the main thread:
    // each call goes on from progress, takes at least one step and stops at the deadline (none:
    // to the end). True when it is done.
    virtual bool refreshAfterTaskStep(ObjectContext& mainContext, ZNTaskRefreshProgress& progress,
                                      std::optional<std::chrono::steady_clock::time_point> deadline) const
    {
        Q_UNUSED(deadline)
        if (!progress.started)
            refreshAfterTask(mainContext);
        progress.started = true;
        return true;
    }
};

// What background tasks need of their document. Main thread only, except the progress
// operations, which any thread may call.
class ZNTaskDocument : public QObject, public ZNProgressReporting {
public:
    explicit ZNTaskDocument(QObject* parent = nullptr) : QObject(parent) { }

    virtual ObjectContext* managedObjectContext() const = 0;
    // Once closed, a document may live on for the rest of the turn: a task then treats it as
    // gone.
    virtual bool isClosed() const { return false; }
    virtual std::shared_ptr<const ZNProjectTimingAccess> projectTimingAccess() const = 0;
    // The window that carries the document's sheets; null when it has none (headless).
    virtual QWidget* windowForSheet() const = 0;
    virtual void showProgressSheetForWindow(QWidget* window, const QString& message) = 0;
    virtual void hideProgressSheetForWindow(QWidget* window) = 0;
};

} // namespace zn
