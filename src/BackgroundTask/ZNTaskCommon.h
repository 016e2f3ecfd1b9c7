#pragma once

#include "BackgroundTask/ZNTask.h"
#include "BackgroundTask/ZNTaskDocument.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace zn {

// Fields, start, end and progress reporting shared by ZNBaseTask and ZNBaseReadOnlyTask.
// Tasks are made with std::make_shared: the queued steps keep the task alive until its
// completion has run, so the owner need not keep it (only to cancel it).
class ZNTaskCommon : public ZNTask, public std::enable_shared_from_this<ZNTaskCommon> {
public:
    // Without a document: set one with setZnDocument(); no progress sheet, no progress reports.
    ZNTaskCommon();
    // Shows the progress sheet and passes progress on.
    explicit ZNTaskCommon(ZNTaskDocument* document);
    ~ZNTaskCommon() override;
    ZNTaskCommon(const ZNTaskCommon&) = delete;
    ZNTaskCommon& operator=(const ZNTaskCommon&) = delete;

    // Main thread. Shows the sheet ("Start!"), makes the child context (see makeChildContext)
    // and queues the work; returns at once. Without a document the completion gets
    // the cancelled error. An earlier task's changes still being merged are taken in first;
    // from inside a slice of that merge the completion gets the object graph's refusal.
    void start() override;
    // Queues the end step on the main queue: the sheet ended, then the completion called.
    void finish() override;

    // Main thread. Cancels the tasks of the document that have started and not ended: those
    // showing its progress sheet (the sheet's Cancel), or all of them (the document closes).
    static void cancelTasksOf(const ZNTaskDocument* document, bool onlyShowingProgress);
    // Main thread. Whether a task of the document showing its progress sheet is running.
    static bool hasTasksShowingProgress(const ZNTaskDocument* document);
    // Main thread, as the application ends: cancels every task, has their documents take in no
    // more of their changes, and waits for their workers for at most patience. False when some
    // still run.
    static bool cancelAndWaitForAll(std::chrono::milliseconds patience);
    // Waits for every worker to end and every ended task's copy of its project to be let go, for
    // at most patience; false when some work is still left. For a process that ends without its
    // application's end, whose statics would go while a copy's objects still use them.
    static bool waitForLetGo(std::chrono::milliseconds patience);

    bool shouldShowProgress() const override { return m_shouldShowProgress; }
    void setShouldShowProgress(bool show) override { m_shouldShowProgress = show; }
    bool cancelled() const override { return m_cancelled; }
    void setCancelled(bool cancelled) override { m_cancelled = cancelled; }
    Completion completionBlock() const override { return m_completion; }
    void setCompletionBlock(Completion completion) override { m_completion = std::move(completion); }
    ZNTaskDocument* znDocument() const override { return m_document.data(); }
    void setZnDocument(ZNTaskDocument* document) override { m_document = document; }

    // The window carrying the progress sheet; when not set, or gone meanwhile, the document's
    // sheet window.
    QWidget* windowForSheet() const { return m_windowAlive ? m_windowForSheet : nullptr; }
    // A template: this library knows widgets by name only, and W* becomes a QObject* where W is known.
    template <class W> void setWindowForSheet(W* window)
    {
        m_windowForSheet = window;
        m_windowAlive = window;
    }

    bool success() const { return m_success; }
    const ZNError& lastError() const { return m_lastError; }
    void setLastError(ZNError error) { m_lastError = std::move(error); }

    // The task's copy of the document's graph: made by start(), used by the work step, let go
    // of (on a worker) once the completion has run. Null for a task that runs without one.
    ObjectContext* childManagedObjectContext() const { return m_child.get(); }

    // Any thread. Passed to the document only while shouldShowProgress() is set.
    void updateProgress(double fraction);
    void updateMessage(const QString& message);
    // Item i (from 0) of count, mapped into [lowerLimit, upperLimint]; the last item (and a
    // count of 0) reports the upper limit.
    void updateProgressWithItemIndex(qint64 index, qint64 count, double upperLimint, double lowerLimit);
    // The same for every interval-th item and the last one only, so long loops cost few
    // main-queue hops. An interval below 1 counts as 1.
    void updateProgressWithItemIndexReportInterval(qint64 index, qint64 count, double upperLimint, double lowerLimit,
                                                   qint64 reportInterval);

protected:
    // Main thread, in start(): the task's copy of the document's graph. Null for a task that
    // runs without one.
    virtual std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main);
    // Main thread, at start: a task that changes nothing and needs only some values of the
    // project copies them here into plain values of its own and answers true; it then runs
    // without a copy of the graph (childManagedObjectContext() is null). Edits made after the
    // start do not reach those values. Reading is on the main thread: keep it short.
    virtual bool readSnapshot(ObjectContext& main);
    // Main thread, in start(), after the child context is made.
    virtual void prepareChildContext(ObjectContext& child);
    // The name Edit ▸ Undo gives the step of the task's changes; none leaves the step nameless
    // (or to whoever started the task).
    virtual QString undoName() const { return {}; }
    // The worker's part; ends by queuing the next step on the main queue.
    virtual void runWorkStep() = 0;

    // Worker: the child project is a copy of its own whose in-memory timecode values would
    // start at the model's defaults; give it the document project's values instead.
    void seedChildProject();
    const ZNProjectTimingAccess* timingAccess() const { return m_timing.get(); }
    // The document's values when the task started; null without a project.
    const std::optional<ZNMasterTimingValues>& documentValuesAtStart() const { return m_documentValues; }
    // A task whose refresh of the project goes on in steps after its work: before another
    // task copies the same project, finishRefreshOf() ends it.
    static void addRefreshing(std::weak_ptr<ZNTaskCommon> task);
    virtual void finishRefreshOf(ObjectContext& main);

    void setSuccess(bool success) { m_success = success; }
    // taskMain with any escaping exception turned into a failure.
    bool runTaskMain();
    QWidget* sheetWindow() const;
    static ZNError documentClosedError();

private:
    void endStep();
    static void finishRefreshesOf(ObjectContext& main);

    // Reports waiting for the main thread; a report made while a batch waits joins it.
    struct PendingReports;
    void report(double fraction, const QString& message, bool isMessage);

    QPointer<ZNTaskDocument> m_document;
    QWidget* m_windowForSheet = nullptr; // not owned
    QPointer<QObject> m_windowAlive; // the same, null once it is gone
    bool m_shouldShowProgress = false;
    bool m_hadDocument = false;
    std::atomic_bool m_success{false};
    std::atomic_bool m_cancelled{false};
    ZNError m_lastError; // written on the worker, read on the main thread after the hand-over
    Completion m_completion;
    std::unique_ptr<ObjectContext> m_child;
    std::shared_ptr<const ZNProjectTimingAccess> m_timing;
    std::optional<ZNMasterTimingValues> m_documentValues; // read on the main thread at start
    std::shared_ptr<PendingReports> m_pendingReports;
};

} // namespace zn
