#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "BackgroundTask/ZNBaseTask.h"

#include "Platform/MainQueue.h"
#include "Support/TaskTestSupport.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <stdexcept>

namespace zn::test {
namespace {

// A task whose work is a closure; the closure runs on the task's worker.
template <typename Base> class ClosureTask : public Base {
public:
    using Base::Base;
    std::function<bool(ClosureTask&)> work = [](ClosureTask&) { return true; };
    bool taskMain() override { return work(*this); }
};
using WriteTask = ClosureTask<ZNBaseTask>;
using ReadTask = ClosureTask<ZNBaseReadOnlyTask>;

struct Outcome {
    bool called = false;
    bool success = false;
    ZNError error;
};

template <typename T>
void startAndWait(const std::shared_ptr<T>& task, Outcome& outcome, FakeDocument* document = nullptr)
{
    task->setCompletionBlock([&outcome, document](bool success, const ZNError& error) {
        EXPECT_TRUE(MainQueue::isMainThread());
        outcome = {true, success, error};
        if (document)
            document->events << QStringLiteral("completion");
    });
    task->start();
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
}

class TaskFramework : public ::testing::Test {
protected:
    void SetUp() override { drainEvents(); }
    std::unique_ptr<FakeDocument> document = std::make_unique<FakeDocument>();
};

// Item progress with an interval: n = 250, k = 10, limits 0.1 … 0.9.
TEST_F(TaskFramework, ReportsEveryTenthItemAndTheLast)
{
    auto task = std::make_shared<WriteTask>(document.get());
    for (int i = 0; i < 250; ++i)
        task->updateProgressWithItemIndexReportInterval(i, 250, 0.9, 0.1, 10);
    drainEvents();
    ASSERT_EQ(document->events.size(), 26); // items 0, 10, …, 240 and 249
    EXPECT_EQ(document->events.front(), QStringLiteral("progress:0.1032")); // 0.8 × 1/250 + 0.1
    EXPECT_EQ(document->events.at(1), QStringLiteral("progress:0.1352")); // 0.8 × 11/250 + 0.1
    EXPECT_EQ(document->events.at(24), QStringLiteral("progress:0.8712")); // item 240: 0.8 × 241/250 + 0.1
    EXPECT_EQ(document->events.back(), QStringLiteral("progress:0.9"));
}

// Reports come far faster than the main thread turns: all of them arrive, in order, those made
// while the main thread was busy as well as those made after it took the first ones.
TEST_F(TaskFramework, ReportsMadeFasterThanTheMainThreadTurnsAllArriveInOrder)
{
    QStringList expected{QStringLiteral("show:Start!")};
    for (int i = 0; i < 400; ++i) {
        expected << QStringLiteral("progress:") + QString::number(i / 400.0, 'g', 10);
        if (i % 50 == 49)
            expected << QStringLiteral("message:Part %1").arg(i / 50);
    }
    expected << QStringLiteral("hide") << QStringLiteral("completion");
    auto task = std::make_shared<WriteTask>(document.get());
    task->work = [](WriteTask& t) {
        for (int i = 0; i < 400; ++i) {
            t.updateProgress(i / 400.0);
            if (i % 50 == 49)
                t.updateMessage(QStringLiteral("Part %1").arg(i / 50));
            if (i == 199)
                QThread::msleep(100); // the main thread takes what has come meanwhile
        }
        return true;
    };
    Outcome outcome;
    startAndWait(task, outcome, document.get());
    EXPECT_EQ(document->events, expected);
}

TEST_F(TaskFramework, ItemProgressMapsIntoTheLimits)
{
    struct Case {
        const char* what;
        qint64 index, count;
        double upper, lower;
        const char* reported;
    };
    const Case cases[] = {
        {"no items report the upper limit", 0, 0, 0.7, 0.2, "progress:0.7"},
        {"the last item reports the upper limit", 4, 5, 0.7, 0.2, "progress:0.7"},
        {"an index past the end too", 9, 5, 0.7, 0.2, "progress:0.7"},
        {"first of four", 0, 4, 1.0, 0.0, "progress:0.25"},
        {"second of four within 0.2 … 0.6", 1, 4, 0.6, 0.2, "progress:0.4"},
    };
    auto task = std::make_shared<WriteTask>(document.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document->events.clear();
        task->updateProgressWithItemIndex(c.index, c.count, c.upper, c.lower);
        drainEvents();
        EXPECT_EQ(document->events, QStringList{QString::fromLatin1(c.reported)});
    }
    // Outside the contract, but it must not divide by zero.
    document->events.clear();
    task->updateProgressWithItemIndexReportInterval(3, 10, 1.0, 0.0, 0);
    drainEvents();
    EXPECT_EQ(document->events, QStringList{QStringLiteral("progress:0.4")});
}

TEST_F(TaskFramework, APlainTaskShowsNoSheetAndReportsNothing)
{
    auto task = std::make_shared<WriteTask>();
    task->setZnDocument(document.get());
    task->work = [](WriteTask& t) {
        t.updateProgress(0.5);
        t.updateMessage(QStringLiteral("Working"));
        t.updateProgressWithItemIndex(0, 1, 1.0, 0.0);
        return true;
    };
    Outcome outcome;
    startAndWait(task, outcome, document.get());
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(document->events, QStringList{QStringLiteral("completion")});
}

TEST_F(TaskFramework, CompletionComesAtLeastTwoTurnsAfterTaskMain)
{
    QStringList order;
    auto task = std::make_shared<WriteTask>(document.get());
    task->work = [&order](WriteTask&) {
        // Queued just before taskMain returns: the turn marked 1 starts the count.
        mainQueue().post([&order] {
            order << QStringLiteral("turn 1");
            mainQueue().post([&order] { order << QStringLiteral("turn 2"); });
        });
        return true;
    };
    Outcome outcome;
    task->setCompletionBlock([&](bool, const ZNError&) {
        order << QStringLiteral("completion");
        outcome.called = true;
    });
    task->start();
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("turn 1"), QStringLiteral("turn 2"), QStringLiteral("completion")}));
}

TEST_F(TaskFramework, AReadWriteTaskSavesIntoTheMainContextNotToDisk)
{
    auto task = std::make_shared<WriteTask>(document.get());
    task->work = [](WriteTask& t) {
        t.updateMessage(QStringLiteral("Adding"));
        t.childManagedObjectContext()->insert<FakeLine>()->set(FakeLine::Text,
                                                               std::optional<QString>(QStringLiteral("Hi")));
        t.updateProgress(1.0);
        return true;
    };
    Outcome outcome;
    startAndWait(task, outcome, document.get());
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.error.isNull());
    const auto lines = document->context->fetch<FakeLine>();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front()->get(FakeLine::Text), QStringLiteral("Hi"));
    EXPECT_TRUE(document->context->storePath().isEmpty());
    EXPECT_TRUE(document->context->hasChanges());
    EXPECT_EQ(document->events,
              (QStringList{QStringLiteral("show:Start!"), QStringLiteral("message:Adding"),
                           QStringLiteral("progress:1"), QStringLiteral("hide"), QStringLiteral("completion")}));
    EXPECT_EQ(document->timing->refreshes, 1);
}

TEST_F(TaskFramework, AFailedTaskSavesNothing)
{
    struct Case {
        const char* what;
        std::function<bool(WriteTask&)> work;
        bool cancelBeforeStart;
        int code;
    };
    const Case cases[] = {
        {"taskMain answers false with an error",
         [](WriteTask& t) {
             t.setLastError(ZNError(50003, QStringLiteral("Import failed")));
             return false;
         },
         false, 50003},
        // The framework never looks at the flag: a task that sees it gives up.
        {"cancelled", [](WriteTask& t) { return !t.cancelled(); }, true, 0},
        {"an exception escapes taskMain", [](WriteTask&) -> bool { throw std::runtime_error("boom"); }, false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = std::make_shared<WriteTask>(document.get());
        task->work = [w = c.work](WriteTask& t) {
            t.childManagedObjectContext()->insert<FakeLine>();
            return w(t);
        };
        task->setCancelled(c.cancelBeforeStart);
        Outcome outcome;
        startAndWait(task, outcome);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.code, c.code);
        EXPECT_TRUE(document->context->fetch<FakeLine>().empty());
    }
}

// The child save fails when the graph it was copied from is gone (the document reverted).
TEST_F(TaskFramework, AFailingChildSaveFailsTheTaskWithTheSaveError)
{
    QSemaphore mayFinish;
    auto task = std::make_shared<WriteTask>(document.get());
    task->work = [&](WriteTask& t) {
        t.childManagedObjectContext()->insert<FakeLine>();
        mayFinish.acquire();
        return true;
    };
    Outcome outcome;
    task->setCompletionBlock([&](bool success, const ZNError& error) { outcome = {true, success, error}; });
    task->start();
    document->replaceContext();
    document->context->processPendingChanges();
    mayFinish.release();
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.code, static_cast<int>(ObjectGraphError::ParentGone));
    EXPECT_TRUE(document->context->fetch<FakeLine>().empty());
}

TEST_F(TaskFramework, ACompletionStillComesWhenTheDocumentClosedMeanwhile)
{
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        document = std::make_unique<FakeDocument>();
        QSemaphore mayFinish;
        std::shared_ptr<ZNTaskCommon> task;
        if (readOnly) {
            auto t = std::make_shared<ReadTask>(document.get());
            t->work = [&](ReadTask&) { return mayFinish.acquire(), true; };
            task = t;
        } else {
            auto t = std::make_shared<WriteTask>(document.get());
            t->work = [&](WriteTask&) { return mayFinish.acquire(), true; };
            task = t;
        }
        Outcome outcome;
        task->setCompletionBlock([&](bool success, const ZNError& error) { outcome = {true, success, error}; });
        task->start();
        document.reset();
        mayFinish.release();
        ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.code, kZNTaskCancelledErrorCode);
    }
}

// The application's end waits for the tasks on a main thread that no longer turns: a task handing
// its changes back then must not wait for that thread, whether its project is still open, was
// closed or has gone.
TEST_F(TaskFramework, TheApplicationsEndIsNotHeldUpByATaskHandingBackItsChanges)
{
    enum class Project { StaysOpen, Closed, Gone };
    const std::pair<const char*, Project> cases[] = {
        {"project still open", Project::StaysOpen},
        {"project closed", Project::Closed},
        {"project gone", Project::Gone},
    };
    for (const auto& [what, project] : cases) {
        SCOPED_TRACE(what);
        document = std::make_unique<FakeDocument>();
        QSemaphore mayFinish;
        auto task = std::make_shared<WriteTask>(document.get());
        // Past its last look at the cancel: it hands its changes back whatever comes.
        task->work = [&mayFinish](WriteTask& t) {
            t.childManagedObjectContext()->insert<FakeLine>()->set(FakeLine::Text,
                                                                   std::optional<QString>(QStringLiteral("late")));
            mayFinish.acquire();
            return true;
        };
        Outcome outcome;
        task->setCompletionBlock([&](bool success, const ZNError& error) { outcome = {true, success, error}; });
        task->start();
        mayFinish.release();
        if (project == Project::Closed)
            document->context->refuseChildSaves(); // as the document's close does
        else if (project == Project::Gone)
            document.reset();
        // From here the main thread does not turn, as once its run loop has ended.
        EXPECT_TRUE(ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(20)));
        ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
        EXPECT_FALSE(outcome.success);
        if (document) {
            EXPECT_TRUE(document->context->fetch<FakeLine>().empty());
        }
    }
}

// A task's copy of the project is let go on a worker after its completion: a process that ends
// right after (a fuzz run) waits for that, or the copy's objects outlive the statics they use.
TEST_F(TaskFramework, WaitingForTheLetGoOutlastsTheCopyOfAnEndedTask)
{
    // Shared with the copy's objects, so that it is alone again once the copy is gone. The task
    // fails, so nothing of it reaches the document.
    QString text = QStringLiteral("kept by the copy ") + QString::number(1);
    auto task = std::make_shared<WriteTask>(document.get());
    task->work = [&text](WriteTask& t) {
        for (int i = 0; i < 50000; ++i)
            t.childManagedObjectContext()->insert<FakeLine>()->set(FakeLine::Text, std::optional<QString>(text));
        return false;
    };
    Outcome outcome;
    startAndWait(task, outcome);
    ASSERT_TRUE(outcome.called);
    ASSERT_FALSE(outcome.success);
    task.reset();
    EXPECT_TRUE(ZNTaskCommon::waitForLetGo(std::chrono::seconds(20)));
    EXPECT_TRUE(text.isDetached());
}

TEST_F(TaskFramework, StartWithoutADocumentCompletesWithTheCancelledError)
{
    auto task = std::make_shared<WriteTask>();
    Outcome outcome;
    startAndWait(task, outcome);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.code, kZNTaskCancelledErrorCode);
}

// The project's master values are in memory only; the child starts from the document's
// values and hands back only what it changed, and only when it succeeded.
TEST_F(TaskFramework, CarriesTheMasterTimecodeValuesOnlyBackFromASuccess)
{
    const ZNMasterTimingValues ntscDropFrame{29.97f, true, false, false, true, 3600.0};
    struct Case {
        const char* what;
        std::optional<float> childRate; // what taskMain sets
        bool succeeds;
        std::optional<float> userRate; // set on the document while the task works
        float expected;
    };
    const Case cases[] = {
        {"a task that leaves them alone keeps 29.97 DF", std::nullopt, true, std::nullopt, 29.97f},
        {"a task that sets 23.976 hands it back", 23.976f, true, std::nullopt, 23.976f},
        {"a failed task hands nothing back", 30.0f, false, std::nullopt, 29.97f},
        {"a rate chosen meanwhile outlasts a task that left the rate alone", std::nullopt, true, 25.0f, 25.0f},
        {"a task that sets the rate has the last word", 23.976f, true, 25.0f, 23.976f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeProjectIn(*document->context)->timing = ntscDropFrame;
        const int refreshesBefore = document->timing->refreshes;
        std::optional<ZNMasterTimingValues> seen;
        QSemaphore working;
        QSemaphore mayFinish;
        auto task = std::make_shared<WriteTask>(document.get());
        task->work = [&](WriteTask& t) {
            FakeProject* p = fakeProjectIn(*t.childManagedObjectContext());
            seen = p->timing;
            EXPECT_EQ(p->timeCodeReloads, 1) << "the child's option is rebuilt from the seeded values";
            if (c.childRate)
                p->timing.frameRate = *c.childRate;
            working.release();
            mayFinish.acquire();
            return c.succeeds;
        };
        Outcome outcome;
        task->setCompletionBlock([&](bool success, const ZNError& error) { outcome = {true, success, error}; });
        task->start();
        working.acquire();
        if (c.userRate)
            fakeProjectIn(*document->context)->timing.frameRate = *c.userRate;
        mayFinish.release();
        ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
        EXPECT_EQ(seen, ntscDropFrame);
        const ZNMasterTimingValues after = fakeProjectIn(*document->context)->timing;
        EXPECT_EQ(after.frameRate, c.expected);
        EXPECT_TRUE(after.dropFrames);
        EXPECT_TRUE(after.pullDown);
        EXPECT_EQ(after.startOffsetTime, 3600.0);
        EXPECT_EQ(document->timing->refreshes, refreshesBefore + 1);
    }
}

TEST_F(TaskFramework, AReadOnlyTaskEndsTheSheetBeforeItsCompletionAndSavesNothing)
{
    fakeProjectIn(*document->context)->timing.frameRate = 24.0f;
    auto task = std::make_shared<ReadTask>(document.get());
    float seenRate = 0;
    bool childHadUndo = true;
    task->work = [&](ReadTask& t) {
        ObjectContext& child = *t.childManagedObjectContext();
        childHadUndo = child.undoManager() != nullptr;
        seenRate = fakeProjectIn(child)->timing.frameRate;
        child.insert<FakeLine>();
        return true;
    };
    Outcome outcome;
    bool childUnsaved = false;
    task->setCompletionBlock([&](bool success, const ZNError& error) {
        childUnsaved = task->childManagedObjectContext()->hasChanges();
        outcome = {true, success, error};
        document->events << QStringLiteral("completion");
    });
    task->start();
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(childUnsaved) << "the child is left unsaved";
    EXPECT_FALSE(childHadUndo);
    EXPECT_EQ(seenRate, 24.0f) << "exports write timecodes at the project's rate";
    EXPECT_TRUE(document->context->fetch<FakeLine>().empty());
    EXPECT_EQ(document->timing->refreshes, 0);
    EXPECT_EQ(document->events,
              (QStringList{QStringLiteral("show:Start!"), QStringLiteral("hide"), QStringLiteral("completion")}));
}

// A task that takes its own snapshot at the start reads the project as it was then, on the
// main thread, and runs without a copy of the graph; the sheet and completion are as for any
// task, and a read-write task still refreshes the project after it.
template <class Base> struct SnapshotTask : Base {
    using Base::Base;
    bool readOnMainThread = false;
    qsizetype linesAtStart = -1;
    bool hadCopy = true;
    bool readSnapshot(ObjectContext& main) override
    {
        readOnMainThread = MainQueue::isMainThread();
        linesAtStart = qsizetype(main.fetch<FakeLine>().size());
        return true;
    }
    bool taskMain() override
    {
        hadCopy = this->childManagedObjectContext() != nullptr;
        return true;
    }
};

template <class Base> void expectSnapshotRun(FakeDocument& document, int refreshesAfter)
{
    SCOPED_TRACE(refreshesAfter ? "read-write base" : "read-only base");
    document.events.clear();
    document.timing->refreshes = 0;
    const qsizetype linesBefore = qsizetype(document.context->fetch<FakeLine>().size());
    auto task = std::make_shared<SnapshotTask<Base>>(&document);
    Outcome outcome;
    task->setCompletionBlock([&](bool success, const ZNError& error) {
        outcome = {true, success, error};
        document.events << QStringLiteral("completion");
    });
    task->start();
    // Made after the start: not in the snapshot.
    document.context->template insert<FakeLine>();
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(task->readOnMainThread);
    EXPECT_EQ(task->linesAtStart, linesBefore);
    EXPECT_FALSE(task->hadCopy);
    EXPECT_EQ(document.timing->refreshes, refreshesAfter);
    EXPECT_EQ(document.events,
              (QStringList{QStringLiteral("show:Start!"), QStringLiteral("hide"), QStringLiteral("completion")}));
}

TEST_F(TaskFramework, ATaskWithItsOwnSnapshotGetsNoCopy)
{
    document->context->insert<FakeLine>();
    expectSnapshotRun<ZNBaseReadOnlyTask>(*document, 0);
    expectSnapshotRun<ZNBaseTask>(*document, 1);
}

// A refresh of many steps, one per call when there is a deadline: the main thread gets its
// turns between them.
class SteppedTimingAccess : public FakeTimingAccess {
public:
    bool refreshAfterTaskStep(ObjectContext&, ZNTaskRefreshProgress& progress,
                              std::optional<std::chrono::steady_clock::time_point> deadline) const override
    {
        progress.started = true;
        do
            ++steps;
        while (!deadline && steps < kSteps);
        return steps >= kSteps;
    }
    static constexpr int kSteps = 200;
    mutable int steps = 0;
};

// The refresh after a task goes on in steps on the main thread, and the task completes after
// the last one. A save or another task's start between steps takes the rest of it first; a
// close ends it, and the task fails as closed.
TEST_F(TaskFramework, TheRefreshAfterATaskIsFinishedBeforeASaveOrAnotherTaskAndEndsWithAClose)
{
    enum class Between { Nothing, Save, AnotherTask, Close };
    QTemporaryDir dir;
    for (Between when : {Between::Nothing, Between::Save, Between::AnotherTask, Between::Close}) {
        SCOPED_TRACE(static_cast<int>(when));
        document = std::make_unique<FakeDocument>();
        auto stepped = std::make_shared<SteppedTimingAccess>();
        document->timing = stepped;
        auto task = std::make_shared<WriteTask>(document.get());
        task->work = [](WriteTask& t) {
            t.childManagedObjectContext()->insert<FakeLine>();
            return true;
        };
        Outcome outcome;
        int stepsAtCompletion = -1;
        task->setCompletionBlock([&](bool success, const ZNError& error) {
            outcome = {true, success, error};
            stepsAtCompletion = stepped->steps;
        });
        task->start();
        // A turn at a time, so as to act between two steps.
        QDeadlineTimer limit(20000);
        while (stepped->steps == 0 && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(1);
        }
        ASSERT_LT(stepped->steps, SteppedTimingAccess::kSteps) << "the refresh ran in one go";
        EXPECT_FALSE(outcome.called) << "completed before its refresh";
        std::shared_ptr<WriteTask> second;
        Outcome secondOutcome;
        switch (when) {
        case Between::Nothing:
            break;
        case Between::Save: {
            ZNError error;
            ASSERT_TRUE(
                document->context->saveAs(dir.filePath(QStringLiteral("saved.znproj")), StoreFormat::SQLite, &error));
            EXPECT_EQ(stepped->steps, SteppedTimingAccess::kSteps) << "saved before the refresh was over";
            break;
        }
        case Between::AnotherTask:
            second = std::make_shared<WriteTask>(document.get());
            second->setCompletionBlock([&](bool success, const ZNError& error) {
                secondOutcome = {true, success, error};
            });
            second->start();
            EXPECT_EQ(stepped->steps, SteppedTimingAccess::kSteps) << "copied before the refresh was over";
            break;
        case Between::Close:
            document.reset();
            break;
        }
        const int stepsAfterAct = stepped->steps;
        ASSERT_TRUE(runUntil([&] { return outcome.called && (!second || secondOutcome.called); }, 20000));
        if (when == Between::Close) {
            EXPECT_FALSE(outcome.success);
            EXPECT_EQ(outcome.error.code, kZNTaskCancelledErrorCode);
            EXPECT_EQ(stepped->steps, stepsAfterAct) << "refreshed a closed document";
            continue;
        }
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(stepsAtCompletion, SteppedTimingAccess::kSteps);
        EXPECT_EQ(document->context->fetch<FakeLine>().size(), 1u);
    }
}

// A task that works from its own snapshot hands nothing back: the project's refresh runs on
// the main thread while the work runs, and the completion waits for whichever ends last.
class RefreshBesideWork : public FakeTimingAccess {
public:
    bool refreshAfterTaskStep(ObjectContext&, ZNTaskRefreshProgress& progress,
                              std::optional<std::chrono::steady_clock::time_point> deadline) const override
    {
        progress.started = true;
        ++steps;
        done = !deadline || (waitForWork ? workEnded.load() : steps >= 3);
        return done;
    }
    bool waitForWork = false; // else the work waits for the refresh
    mutable std::atomic_int steps{0};
    mutable std::atomic_bool done{false};
    std::atomic_bool workEnded{false};
};

struct SnapshotWriteTask : WriteTask {
    using WriteTask::WriteTask;
    bool readSnapshot(ObjectContext&) override { return true; }
};

TEST_F(TaskFramework, ASnapshotTasksRefreshRunsBesideItsWorkAndTheCompletionWaitsForBoth)
{
    for (bool waitForWork : {false, true}) {
        SCOPED_TRACE(waitForWork ? "the refresh ends after the work" : "the work ends after the refresh");
        document = std::make_unique<FakeDocument>();
        auto refresh = std::make_shared<RefreshBesideWork>();
        refresh->waitForWork = waitForWork;
        document->timing = refresh;
        auto task = std::make_shared<SnapshotWriteTask>(document.get());
        task->work = [refresh](WriteTask&) {
            QDeadlineTimer limit(10000);
            while (!refresh->waitForWork && !refresh->done && !limit.hasExpired())
                QThread::msleep(1);
            const bool sawRefresh = refresh->waitForWork || refresh->done;
            refresh->workEnded = true;
            return sawRefresh;
        };
        Outcome outcome;
        bool refreshDone = false, workEnded = false;
        task->setCompletionBlock([&](bool success, const ZNError& error) {
            outcome = {true, success, error};
            refreshDone = refresh->done;
            workEnded = refresh->workEnded;
        });
        task->start();
        ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
        EXPECT_TRUE(outcome.success) << "the refresh did not run while the work waited for it";
        EXPECT_TRUE(refreshDone);
        EXPECT_TRUE(workEnded);
    }
}

// A task started while another one's changes are still being merged starts from all of them,
// whether it copies the graph or reads a snapshot. Started from inside a slice of that merge
// (an observer of a value the merge sets), where the merge cannot be finished, it fails with an
// error saying so; the first task is not disturbed.
TEST_F(TaskFramework, ATaskStartsFromAllOfAnotherTasksMergeOrIsRefusedInsideItsSlice)
{
    enum class When { BetweenSlices, InsideASlice };
    enum class How { Copy, Snapshot };
    struct Case {
        When when;
        How how;
    };
    constexpr int kMade = 50000;
    for (const Case c : {Case{When::BetweenSlices, How::Copy}, Case{When::BetweenSlices, How::Snapshot},
                         Case{When::InsideASlice, How::Snapshot}}) {
        SCOPED_TRACE(static_cast<int>(c.when) * 2 + static_cast<int>(c.how));
        document = std::make_unique<FakeDocument>();
        ObjectContext& main = *document->context;
        auto* watched = main.insert<FakeLine>();
        main.processPendingChanges();
        const qint64 watchedId = watched->idNumber();
        auto first = std::make_shared<WriteTask>(document.get());
        first->work = [watchedId](WriteTask& t) {
            ObjectContext& child = *t.childManagedObjectContext();
            for (FakeLine* line : child.fetch<FakeLine>())
                if (line->idNumber() == watchedId)
                    line->set(FakeLine::Text, std::optional(QStringLiteral("set by the first task")));
            for (int i = 0; i < kMade; ++i)
                child.insert<FakeLine>();
            return true;
        };
        std::atomic<qsizetype> copied = -1;
        std::shared_ptr<ZNTaskCommon> second;
        std::shared_ptr<SnapshotTask<ZNBaseReadOnlyTask>> snapshot;
        if (c.how == How::Copy) {
            auto t = std::make_shared<ReadTask>(document.get());
            t->work = [&copied](ReadTask& r) {
                copied = qsizetype(r.childManagedObjectContext()->count<FakeLine>());
                return true;
            };
            second = t;
        } else {
            second = snapshot = std::make_shared<SnapshotTask<ZNBaseReadOnlyTask>>(document.get());
        }
        Outcome firstOutcome, secondOutcome;
        first->setCompletionBlock([&](bool success, const ZNError& error) { firstOutcome = {true, success, error}; });
        second->setCompletionBlock([&](bool success, const ZNError& error) { secondOutcome = {true, success, error}; });
        bool started = false;
        const quint64 token =
            main.addObserver(watched, FakeLine::Text.name(), [&](ManagedObject&, const QString&, ChangePhase phase) {
                if (c.when == When::InsideASlice && phase == ChangePhase::Did && !started) {
                    started = true;
                    second->start();
                }
            });
        first->start();
        // A turn at a time, so as to start between two slices of the first task's merge.
        QDeadlineTimer limit(60000);
        while (!firstOutcome.called && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const std::size_t lines = main.count<FakeLine>();
            if (c.when == When::BetweenSlices && !started && lines > 1 && lines < std::size_t(kMade) + 1) {
                started = true;
                second->start();
            }
            QThread::msleep(1);
        }
        main.removeObserver(token);
        ASSERT_TRUE(started) << "the merge was never seen under way";
        ASSERT_TRUE(runUntil([&] { return firstOutcome.called && secondOutcome.called; }, 60000));
        EXPECT_TRUE(firstOutcome.success) << firstOutcome.error.message.toStdString();
        EXPECT_EQ(main.count<FakeLine>(), std::size_t(kMade) + 1);
        if (c.when == When::InsideASlice) {
            EXPECT_FALSE(secondOutcome.success);
            EXPECT_EQ(secondOutcome.error.code, static_cast<int>(ObjectGraphError::MergeUnderWay));
            EXPECT_FALSE(secondOutcome.error.message.isEmpty());
            continue;
        }
        EXPECT_TRUE(secondOutcome.success) << secondOutcome.error.message.toStdString();
        EXPECT_EQ(c.how == How::Copy ? copied.load() : snapshot->linesAtStart, qsizetype(kMade) + 1)
            << "started from half a merge";
    }
}

TEST_F(TaskFramework, TheOwnerNeedNotKeepTheTask)
{
    Outcome outcome;
    {
        auto task = std::make_shared<WriteTask>(document.get());
        task->setCompletionBlock([&](bool success, const ZNError& error) { outcome = {true, success, error}; });
        task->start();
    }
    ASSERT_TRUE(runUntil([&] { return outcome.called; }, 20000));
    EXPECT_TRUE(outcome.success);
}

// The end of the process would otherwise destroy what a task still running is using.
TEST(TaskFrameworkDeathTest, TheApplicationWaitsAtItsEndForATaskStillRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic_bool finished{false};
            auto* document = new FakeDocument; // the process ends before anything is let go
            auto task = std::make_shared<ReadTask>(document);
            task->work = [](ReadTask&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                finished = true;
                return true;
            };
            task->start();
            // What leaving main does to the application, without the rest of the exit.
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(finished ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zn::test
