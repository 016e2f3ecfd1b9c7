#pragma once

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectId.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;
class ZNSerialWorker;

// Sender: the provider; posted on the main thread around a pass that makes the words' items again.
inline constexpr const char* kZNScrollingTextDataProviderWillStartRebuildingNotification =
    "ZNScrollingTextDataProviderWillStartRebuildingNotification";
inline constexpr const char* kZNScrollingTextDataProviderDndEndRebuildingNotification =
    "ZNScrollingTextDataProviderDndEndRebuildingNotification";

// Receives every new band snapshot, on the main thread.
class ZNSyncTimingDataChangeObserver {
public:
    virtual ~ZNSyncTimingDataChangeObserver() = default;
    virtual void syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& snapshot) = 0;
};

// Feeds the OpenGL band of one document. A serial worker keeps a mirror of the band (a live
// record per filmed line in ten-second blocks, a row per scene-character entry, a measured
// text item per distinct word) and hands an immutable snapshot of the whole band to the observer after each change.
//
// The worker never touches the document's objects: a full rebuild reads the lines as plain
// value records on the main thread, a slice per main-loop turn, and an edit reaches it as
// records of what the objects-did-change notification touched. Control operations: main thread.
class ZNScrollingTextDataProvider {
public:
    enum class WorkerMode { Thread, Inline };

    // `documentSender`: the sender of the document's media-change notification.
    ZNScrollingTextDataProvider(ObjectContext& context, const void* documentSender,
                                WorkerMode mode = WorkerMode::Thread);
    ~ZNScrollingTextDataProvider(); // close()
    ZNScrollingTextDataProvider(const ZNScrollingTextDataProvider&) = delete;
    ZNScrollingTextDataProvider& operator=(const ZNScrollingTextDataProvider&) = delete;

    void setSyncTimingDataChangeObserver(ZNSyncTimingDataChangeObserver* observer) { m_observer = observer; }

    // Follow the document again and rebuild everything (the first resume fills the mirror).
    void resume();
    void resumeWithoutRebuilding();
    // Stop following the document; running work stops at its next check.
    void pause();
    // pause, drop a pending media retry, and wait for the worker to end.
    void close();
    void rebuildWholeTextItemStructure();
    void markdownSettingChanged() { rebuildWholeTextItemStructure(); }
    void defaultLanguageDidChange() { rebuildWholeTextItemStructure(); }
    // The media in use changed; while paused retried every second.
    void updateSelectedMedia();
    void updateFilmedLines(const std::vector<ZNFilmedLine*>& lines);

    bool isReady() const { return m_ready.load(); }
    bool isRunning() const { return m_running.load(); }
    bool reversedScrollDirection() const { return m_reversed.load(); }
    // The snapshot last handed out (any thread); null before the first.
    std::shared_ptr<const ZNSyncTimingSnapshot> latestSnapshot() const;
    // A snapshot of every line, hidden characters included, with scene uuids; delivered on the
    // main thread.
    void syncTimingDataSnapshotForAllCharacters(std::function<void(std::shared_ptr<const ZNSyncTimingSnapshot>)> done);

    // Tests: blocks until the worker has run what was posted so far.
    void waitForWorker();
    // Tests: called on the worker after each line a rebuild reads.
    void setRebuildLineHook(std::function<void(int index)> hook);
    // Tests: at most this many lines per rebuild slice, each slice in a main-loop turn of its
    // own even with an inline worker (0: slices of about 8 ms).
    void setRebuildSliceLineLimit(std::size_t lines) { m_sliceLineLimit = lines; }
    // Benchmarks: the main thread's share of the last full rebuild, in nanoseconds.
    struct MainThreadTime {
        qint64 total = 0;
        qint64 longest = 0; // the longest slice: how long the main loop stood still
        int slices = 0;
        qint64 cpu = 0; // of the total, the main thread's own running time (not waiting for a core)
        qint64 ordering = 0; // of the total, the settings read and the lines put in start order
    };
    MainThreadTime lastRebuildMainThreadTime() const { return m_lastRebuildMainThread; }

private:
    struct Mirror;
    struct Changes;
    void parentManagedObjectContextDidChange(const Notification& notification);
    void applyChanges(std::shared_ptr<Changes> changes);
    void deliver(std::shared_ptr<const ZNSyncTimingSnapshot> snapshot);
    void readRebuildSlices(quint64 generation, std::shared_ptr<std::vector<ObjectId>> lines, std::size_t next,
                           qint64 spentThisTurn = 0);

    ObjectContext& m_context;
    const void* m_documentSender;
    ZNSyncTimingDataChangeObserver* m_observer = nullptr;
    std::unique_ptr<Mirror> m_mirror; // worker thread only
    std::unique_ptr<ZNSerialWorker> m_worker;
    bool m_inlineWorker = false;
    std::size_t m_sliceLineLimit = 0;
    quint64 m_rebuildGeneration = 0; // main thread
    MainThreadTime m_lastRebuildMainThread;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // queued main-thread work checks it
    ScopedObserver m_changeObserver;
    ScopedObserver m_mediaObserver;
    DelayedCall m_mediaRetry;
    std::atomic_bool m_cancelled{false};
    std::atomic_bool m_ready{false};
    std::atomic_bool m_running{false};
    std::atomic_bool m_reversed{false};
    mutable std::mutex m_snapshotMutex; // guards m_latest
    std::shared_ptr<const ZNSyncTimingSnapshot> m_latest;
};

} // namespace zn
