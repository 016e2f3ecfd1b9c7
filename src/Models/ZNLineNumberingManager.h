#pragma once

#include "Platform/MainQueue.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;

// One batch of numbers written on the main thread, for tests and the timing overlay.
struct ZNLineNumberingChunk {
    qint64 firstNumber = 0;
    int count = 0; // lines numbered
    qint64 nanoseconds = 0; // spent on the main thread
};

// Numbers every filmed line of a document in the background after edits and loads: the lines
// that have a spoken line, by start then creation time, from 1. Requests less than 0.033 s apart
// give one pass. The pass works from a copy of what it needs of each line (its start, creation
// time and identity), taken on the main thread, sorts on a worker and hands the numbers back to
// the main thread in chunks of 100, so the main thread never sorts the project and never
// waits for the worker. The lines' numbers are written only on the main thread.
//
// One per document; the script edit controller prepares it with the document's context and
// closes it with the document. Main thread only.
class ZNLineNumberingManager {
public:
    static constexpr int kChunkSize = 100;
    static constexpr double kDelay = 0.033;

    ZNLineNumberingManager();
    // Closes the manager when that was not done.
    ~ZNLineNumberingManager();
    ZNLineNumberingManager(const ZNLineNumberingManager&) = delete;
    ZNLineNumberingManager& operator=(const ZNLineNumberingManager&) = delete;

    void prepareWithParentManagedObjectContext(ObjectContext* parent);
    ObjectContext* parentContext() const { return m_parent; }

    // Asks for a pass; a pass already running is cancelled and the request repeats until it
    // has stopped.
    void requestLineNumbering();
    // Starts a pass (the request's timer calls it); does nothing once closed.
    void doRenumbering();
    // For good: no pass starts any more, and chunks still queued for the main thread are dropped.
    void close();

    bool isNumbering() const;
    bool isCancelled() const;
    bool isClosing() const;
    // Passes started so far.
    quint64 passCount() const { return m_passCount; }
    // Told on the main thread after each chunk was written.
    void setChunkObserver(std::function<void(const ZNLineNumberingChunk&)> observer);

private:
    struct Shared;
    static void applyChunk(const std::shared_ptr<Shared>& shared, const std::weak_ptr<void>& lifetime,
                           const std::vector<ZNFilmedLine*>& lines, qint64 firstNumber);

    std::shared_ptr<Shared> m_shared;
    ObjectContext* m_parent = nullptr;
    std::weak_ptr<void> m_parentLifetime;
    DelayedCall m_renumbering;
    DelayedCall m_repeatedRequest;
    quint64 m_passCount = 0;
};

} // namespace zn
