#pragma once

// Runs one script import task over a file holding the input, in a fresh project document, and
// checks the promise every import keeps: a failure changes nothing.

#include "BackgroundTask/ZNTaskCommon.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "FuzzSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <tuple>

namespace zn::fuzz {

// Starts the task and turns the event loop until it completes; answers its success. A failure
// always says why.
inline bool runTaskToCompletion(const std::shared_ptr<ZNTaskCommon>& task)
{
    bool done = false;
    bool ok = false;
    task->setCompletionBlock([&](bool success, const ZNError& error) {
        done = true;
        ok = success;
        if (!success)
            ZN_FUZZ_CHECK(!error.message.isEmpty());
    });
    task->start();
    QElapsedTimer clock;
    clock.start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (clock.elapsed() > 60000)
            violated("the task never finished");
    }
    // Its copy of the project is let go on a worker: done before the next input, and before the
    // process's end destroys the statics (the notification centre) that the copy's objects use.
    if (!ZNTaskCommon::waitForLetGo(std::chrono::seconds(60)))
        violated("the task's copy was never let go");
    return ok;
}

// prepare: sets the task's file (and options) from the scratch path.
template <typename Task>
void runImportTask(QByteArrayView bytes, const QString& fileName,
                   const std::function<void(Task&, const QString&)>& prepare)
{
    static UserDefaults defaults(scratchPath(QStringLiteral("defaults.ini")));
    Document document(&defaults);
    document.findOrCreateProject();
    ObjectContext* context = document.managedObjectContext();
    const std::size_t characters = context->fetch<ZNCharacter>().size();
    // An import that takes its file's rate takes it only with its lines.
    const auto rate = [&document] {
        const ZNProject* project = document.project();
        return project ? std::make_tuple(project->masterFrameRate(), project->masterDropFrames(),
                                         project->timeCodeOption()->asFeetAndFrames())
                       : std::make_tuple(0.0f, false, false);
    };
    const auto rateBefore = rate();

    auto task = std::make_shared<Task>(&document);
    task->setShouldShowProgress(false);
    prepare(*task, writeScratchFile(fileName, bytes));
    if (!runTaskToCompletion(task)) {
        ZN_FUZZ_CHECK(context->fetch<ZNFilmedLine>().empty());
        ZN_FUZZ_CHECK(context->fetch<ZNScene>().empty());
        ZN_FUZZ_CHECK(context->fetch<ZNCharacter>().size() == characters);
        ZN_FUZZ_CHECK(rate() == rateBefore);
    }
    settle();
}

} // namespace zn::fuzz
