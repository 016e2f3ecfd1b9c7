#pragma once

#include "BackgroundTask/ZNProgressReporting.h"

#include <QObject>

#include <memory>
#include <optional>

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
};

// What background tasks need of their document. Main thread only, except the progress
// operations, which any thread may call.
class ZNTaskDocument : public QObject, public ZNProgressReporting {
public:
    explicit ZNTaskDocument(QObject* parent = nullptr) : QObject(parent) {}

    virtual ObjectContext* managedObjectContext() const = 0;
    virtual std::shared_ptr<const ZNProjectTimingAccess> projectTimingAccess() const = 0;
    // The window that carries the document's sheets; null when it has none (headless).
    virtual QWidget* windowForSheet() const = 0;
    virtual void showProgressSheetForWindow(QWidget* window, const QString& message) = 0;
    virtual void hideProgressSheetForWindow(QWidget* window) = 0;
};

} // namespace zn
