#pragma once

// Running background tasks from a benchmark: start, turn the main loop until the completion,
// and let large results go between iterations, outside the timing.

#include "BackgroundTask/ZNTaskCommon.h"
#include "Document/Document.h"
#include "Document/ZNDataImportFromJSONTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace zn::bench {

// Starts the task and turns the main loop until it completes; answers its success. With
// worstStall, the longest stretch the main thread could not turn meanwhile is kept there (a 1 ms
// timer measures the gaps between its ticks).
inline bool runTask(const std::shared_ptr<ZNTaskCommon>& task, double* worstStall = nullptr)
{
    bool done = false, ok = false;
    task->setCompletionBlock([&](bool success, const ZNError&) {
        done = true;
        ok = success;
    });
    QElapsedTimer sinceTick;
    QTimer ticker;
    if (worstStall) {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            *worstStall = std::max(*worstStall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
    }
    task->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ok;
}

// Such work comes minutes apart: the last run's copy is let go meanwhile, untimed.
template <typename T> void letGoUntimed(benchmark::State& state, T& object)
{
    state.PauseTiming();
    object.reset();
    QThread::sleep(1);
    state.ResumeTiming();
}

// One timed import of a project-data file into a new, empty document.
inline void timeImportIntoNewDocument(benchmark::State& state, const QString& path, UserDefaults& defaults)
{
    state.PauseTiming();
    auto target = std::make_unique<Document>(&defaults);
    target->findOrCreateProject();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    auto task = std::make_shared<ZNDataImportFromJSONTask>(target.get());
    task->setImportFileURL(path);
    if (!runTask(task))
        state.SkipWithError("import failed");
    task.reset();
    letGoUntimed(state, target);
}

} // namespace zn::bench
