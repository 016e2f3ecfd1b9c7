#include "BackgroundTask/ZNTaskCommon.h"

#include "BackgroundTask/BackgroundTaskLog.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace zn {

namespace {

// Tasks get a pool of their own: a task's child save waits for the main thread, and must not
// hold up (or be held up by) unrelated work on the global pool.
QThreadPool* g_taskPool = nullptr;

// A task still running when the application ends would go on using objects that the end of the
// process is destroying (a project copy being let go, the model's descriptions): the application
// waits for them first, while it still exists to take their last posts.
void waitForTasksAtApplicationEnd()
{
    if (!ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(30)))
        qCWarning(lcBackgroundTask) << "Tasks still running when the application ended";
}

QThreadPool& taskPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        g_taskPool = p;
        qAddPostRoutine(waitForTasksAtApplicationEnd);
        return p;
    }();
    return *pool;
}

// The tasks started and not yet ended, with their documents; main thread.
struct RunningTask {
    std::weak_ptr<ZNTaskCommon> task;
    const ZNTaskDocument* document = nullptr;
};
std::vector<RunningTask>& runningTasks()
{
    static std::vector<RunningTask> tasks;
    return tasks;
}

} // namespace

struct ZNTaskCommon::PendingReports {
    struct Report {
        double fraction = 0;
        QString message;
        bool isMessage = false;
    };
    std::mutex lock;
    std::vector<Report> reports; // in the order made
    bool posted = false; // a batch is on its way to the main thread
};

ZNTaskCommon::ZNTaskCommon() : m_pendingReports(std::make_shared<PendingReports>())
{
}

ZNTaskCommon::ZNTaskCommon(ZNTaskDocument* document)
    : m_document(document), m_shouldShowProgress(true), m_pendingReports(std::make_shared<PendingReports>())
{
}

ZNTaskCommon::~ZNTaskCommon() = default;

ZNError ZNTaskCommon::documentClosedError()
{
    return ZNError(kZNTaskCancelledErrorCode, QStringLiteral("The project was closed before the task finished."));
}

QWidget* ZNTaskCommon::sheetWindow() const
{
    if (QWidget* window = windowForSheet())
        return window;
    return m_document ? m_document->windowForSheet() : nullptr;
}

void ZNTaskCommon::start()
{
    Q_ASSERT_X(MainQueue::isMainThread(), "ZNTask::start", "tasks start on the main thread");
    std::shared_ptr<ZNTaskCommon> self = shared_from_this();
    ZNTaskDocument* document = m_document.data();
    m_hadDocument = true;
    if (!document || !document->managedObjectContext()) {
        qCWarning(lcBackgroundTask) << "Task started without a document";
        finish();
        return;
    }
    runningTasks().push_back({self, document});
    qCInfo(lcBackgroundTask, "Task started");
    if (m_shouldShowProgress)
        document->showProgressSheetForWindow(sheetWindow(), QStringLiteral("Start!"));
    ObjectContext& main = *document->managedObjectContext();
    // The task starts from the whole of an earlier one's changes, whether it copies the graph
    // or reads a snapshot of it.
    if (ZNError error; !main.finishMerging(&error)) {
        qCWarning(lcBackgroundTask) << "Task refused:" << error.message;
        m_lastError = std::move(error);
        finish();
        return;
    }
    m_timing = document->projectTimingAccess();
    if (m_timing)
        m_documentValues = m_timing->read(main);
    finishRefreshesOf(main);
    m_child = makeChildContext(main);
    if (m_child) {
        m_child->setUndoActionName(undoName());
        prepareChildContext(*m_child);
    }
    taskPool().start([self] { self->runWorkStep(); });
}

namespace {

std::vector<std::weak_ptr<ZNTaskCommon>>& refreshing()
{
    static std::vector<std::weak_ptr<ZNTaskCommon>> tasks; // main thread
    return tasks;
}

} // namespace

void ZNTaskCommon::addRefreshing(std::weak_ptr<ZNTaskCommon> task)
{
    refreshing().push_back(std::move(task));
}

void ZNTaskCommon::finishRefreshOf(ObjectContext&)
{
}

void ZNTaskCommon::finishRefreshesOf(ObjectContext& main)
{
    auto& tasks = refreshing();
    std::erase_if(tasks, [](const std::weak_ptr<ZNTaskCommon>& t) { return t.expired(); });
    // Finishing may end a task; iterate over a copy.
    const auto now = tasks;
    for (const auto& weak : now)
        if (auto task = weak.lock())
            task->finishRefreshOf(main);
}

bool ZNTaskCommon::readSnapshot(ObjectContext&)
{
    return false;
}

std::unique_ptr<ObjectContext> ZNTaskCommon::makeChildContext(ObjectContext& main)
{
    // Copying the whole graph costs far more than reading the few values most tasks need.
    if (readSnapshot(main))
        return nullptr;
    return main.createChildContext();
}

void ZNTaskCommon::prepareChildContext(ObjectContext&)
{
}

void ZNTaskCommon::seedChildProject()
{
    if (!m_timing || !m_child)
        return;
    // The copy shares the project's values: it mostly has them already, and rebuilding the
    // option redoes every line's timecodes.
    if (!m_documentValues || m_timing->read(*m_child) == m_documentValues)
        return;
    m_timing->write(*m_child, *m_documentValues);
    m_timing->reloadTimeCodeOption(*m_child);
}

bool ZNTaskCommon::runTaskMain()
{
    try {
        return taskMain();
    } catch (const std::exception& e) {
        qCWarning(lcBackgroundTask) << "Task failed with an exception:" << e.what();
        m_lastError = ZNError(QString::fromLatin1(kZNErrorDomain2), 10000,
                              QStringLiteral("The task failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        qCWarning(lcBackgroundTask) << "Task failed with an unknown exception";
        m_lastError = ZNError(QString::fromLatin1(kZNErrorDomain2), 10000, QStringLiteral("The task failed."));
    }
    return false;
}

void ZNTaskCommon::finish()
{
    mainQueue().post([self = shared_from_this()] { self->endStep(); });
}

void ZNTaskCommon::cancelTasksOf(const ZNTaskDocument* document, bool onlyShowingProgress)
{
    Q_ASSERT(MainQueue::isMainThread());
    for (const RunningTask& running : runningTasks())
        if (auto task = running.task.lock();
            task && running.document == document && (!onlyShowingProgress || task->shouldShowProgress()))
            task->setCancelled(true);
}

bool ZNTaskCommon::cancelAndWaitForAll(std::chrono::milliseconds patience)
{
    Q_ASSERT(MainQueue::isMainThread());
    // Their results would be thrown away with the documents: quitting need not wait for a run,
    // nor a run for the main thread, which takes no more of their changes.
    for (const RunningTask& running : runningTasks())
        if (auto task = running.task.lock()) {
            task->setCancelled(true);
            if (ZNTaskDocument* document = task->znDocument(); document && document->managedObjectContext())
                document->managedObjectContext()->refuseChildSaves();
        }
    return waitForLetGo(patience);
}

bool ZNTaskCommon::waitForLetGo(std::chrono::milliseconds patience)
{
    return !g_taskPool || g_taskPool->waitForDone(int(patience.count()));
}

bool ZNTaskCommon::hasTasksShowingProgress(const ZNTaskDocument* document)
{
    Q_ASSERT(MainQueue::isMainThread());
    const auto& tasks = runningTasks();
    return std::any_of(tasks.begin(), tasks.end(), [document](const RunningTask& running) {
        const auto task = running.task.lock();
        return task && running.document == document && task->shouldShowProgress();
    });
}

void ZNTaskCommon::endStep()
{
    std::erase_if(runningTasks(), [this](const RunningTask& running) {
        const auto task = running.task.lock();
        return !task || task.get() == this;
    });
    if (m_hadDocument)
        qCInfo(lcBackgroundTask, "Task ended%s", m_cancelled ? " (cancelled)" : m_success ? "" : " (failed)");
    ZNTaskDocument* document = m_document.data();
    if (document && m_shouldShowProgress)
        document->hideProgressSheetForWindow(sheetWindow());
    if ((!document || document->isClosed()) && m_hadDocument) {
        // The caller still has to restore what it turned off before start (undo, menus).
        m_success = false;
        m_lastError = documentClosedError();
    }
    if (Completion completion = std::exchange(m_completion, {}))
        completion(m_success, m_lastError);
    // Letting go of a large copy takes as long as making it: do it off the main thread.
    if (m_child) {
        auto child = std::make_shared<std::unique_ptr<ObjectContext>>(std::move(m_child));
        taskPool().start([child] { child->reset(); });
    }
}

void ZNTaskCommon::updateProgress(double fraction)
{
    if (m_shouldShowProgress)
        report(fraction, QString(), false);
}

void ZNTaskCommon::updateMessage(const QString& message)
{
    if (m_shouldShowProgress)
        report(0, message, true);
}

// A loop reports far faster than the main thread turns: every report still arrives, in order,
// but those made while a batch waits go with it, one main-thread turn and wake-up for them all.
void ZNTaskCommon::report(double fraction, const QString& message, bool isMessage)
{
    PendingReports& pending = *m_pendingReports;
    {
        std::lock_guard<std::mutex> hold(pending.lock);
        pending.reports.push_back({fraction, message, isMessage});
        if (std::exchange(pending.posted, true))
            return;
    }
    // The document may go away meanwhile: look at it on the main thread only.
    mainQueue().post([document = m_document, batch = m_pendingReports] {
        std::vector<PendingReports::Report> reports;
        {
            std::lock_guard<std::mutex> hold(batch->lock);
            reports.swap(batch->reports);
            batch->posted = false;
        }
        for (const PendingReports::Report& r : reports) {
            if (!document)
                return;
            if (r.isMessage)
                document->updateProgressMessage(r.message);
            else
                document->updateProgress(r.fraction);
        }
    });
}

void ZNTaskCommon::updateProgressWithItemIndex(qint64 index, qint64 count, double upperLimint, double lowerLimit)
{
    if (!m_shouldShowProgress)
        return;
    const qint64 item = index + 1;
    if (item < count)
        updateProgress((upperLimint - lowerLimit) * (static_cast<double>(item) / static_cast<double>(count)) +
                       lowerLimit);
    else
        updateProgress(upperLimint);
}

void ZNTaskCommon::updateProgressWithItemIndexReportInterval(qint64 index, qint64 count, double upperLimint,
                                                             double lowerLimit, qint64 reportInterval)
{
    if (!m_shouldShowProgress)
        return;
    if (index + 1 >= count)
        updateProgress(upperLimint);
    else if (index % std::max<qint64>(1, reportInterval) == 0)
        updateProgressWithItemIndex(index, count, upperLimint, lowerLimit);
}

} // namespace zn
