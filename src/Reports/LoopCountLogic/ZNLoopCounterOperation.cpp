/*
 * Runs a loop count on a pool thread and brings its result back to the main thread. start() copies
 * the project's graph on the main thread, main() drives a ZNLoopGenerator over that copy, and
 * finish() posts the outcome to the finish block. The queued closures hold the operation, so it
 * outlives its own work. The service at the end wraps this for the line popover: it turns a
 * request into an operation and the generator's answers into a plain result.
 */
#include "Reports/LoopCountLogic/ZNLoopCounterOperation.h"

#include "Models/ZNSpokenLine.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"

#include <QSet>
#include <QThreadPool>

namespace zn {

ZNLoopCounterOperation::ZNLoopCounterOperation() = default;

// The count's copy holds every line it read: freeing it took the main thread several
// milliseconds on a long project, so the popover's release hands it to a pool thread.
ZNLoopCounterOperation::~ZNLoopCounterOperation()
{
    // With nothing to free, or already off the main thread, the members simply die here.
    if ((!m_moc && !m_generator) || !MainQueue::isMainThread())
        return;
    // A shared_ptr makes the closure copyable, which a captured unique_ptr would not.
    std::shared_ptr<ObjectContext> copy(m_moc.release());
    QThreadPool::globalInstance()->start([generator = std::move(m_generator), moc = std::move(copy)]() mutable {
        generator.reset(); // before the copy its records were read from
        moc.reset();
    });
}

void ZNLoopCounterOperation::setShouldCancel(bool cancel)
{
    m_shouldCancel.store(cancel);
    // Before the generator is published only the flag above records the cancel, and main() reads
    // it at its own checks.
    if (ZNLoopGenerator* generator = m_liveGenerator.load())
        generator->setCancelled(cancel);
}

void ZNLoopCounterOperation::cancel()
{
    // Kept apart from m_shouldCancel because main() treats the two differently: this one makes a
    // queued count return silently, while setShouldCancel alone lets it finish as not completed.
    m_cancelledBeforeStart.store(true);
    setShouldCancel(true);
}

void ZNLoopCounterOperation::start(QThreadPool* pool)
{
    Q_ASSERT(MainQueue::isMainThread());
    // With an input missing no copy is made, and main() takes the absent copy as its sign to
    // finish at once as not completed.
    if (m_parent && !m_characterNames.isEmpty() && !m_sceneUUIDs.isEmpty() && !m_languageCode.isEmpty()) {
        m_parentLifetime = m_parent->lifetime();
        m_moc = ZNLoopGenerator::childContextForCounting(*m_parent);
    }
    (pool ? pool : QThreadPool::globalInstance())->start([self = shared_from_this()] { self->main(); });
}

void ZNLoopCounterOperation::main()
{
    if (m_cancelledBeforeStart.load())
        return;
    if (shouldCancel() || !m_moc) {
        finish();
        return;
    }
    m_generator = std::make_shared<ZNLoopGenerator>();
    m_generator->setStrict(false);
    m_generator->setUseReel(true);
    m_generator->setLanguageCode(m_languageCode);
    m_generator->setCharacterNames(QSet<QString>(m_characterNames.begin(), m_characterNames.end()));
    m_generator->setSceneUUIDs(m_sceneUUIDs);
    m_generator->setManagedObjectContext(m_moc.get());
    m_liveGenerator.store(m_generator.get());
    // Nothing to count still reaches the finish block, with completed false and the generator that
    // holds the error.
    if (!m_generator->prepare()) {
        finish();
        return;
    }
    // A cancel that came while preparing ends it without a word.
    if (shouldCancel())
        return;
    m_generator->setCancelled(shouldCancel());
    m_generator->startGeneratingLoopCount();
    finish();
}

void ZNLoopCounterOperation::finish()
{
    const bool completed = m_generator && m_generator->isCompleted();
    // The popover's results belong to its document: once that has closed, nobody waits for them.
    const bool guarded = m_moc != nullptr;
    mainQueue().post([self = shared_from_this(), completed, guarded] {
        if (guarded && self->m_parentLifetime.expired())
            return;
        if (self->m_finishBlock)
            self->m_finishBlock(completed, self->m_generator);
    });
}

namespace {

class RunningCount final : public ZNLoopCounting::Operation {
public:
    // Holding the operation keeps its copy of the project alive as long as the caller keeps this
    // handle.
    explicit RunningCount(std::shared_ptr<ZNLoopCounterOperation> operation) : m_operation(std::move(operation)) { }
    void cancel() override { m_operation->cancel(); }

private:
    std::shared_ptr<ZNLoopCounterOperation> m_operation;
};

class ZNLoopCounterService final : public ZNLoopCounting {
public:
    std::shared_ptr<Operation> start(const Request& request, Finish finish) override
    {
        auto operation = std::make_shared<ZNLoopCounterOperation>();
        operation->setParentManagedObjectContext(request.parentContext);
        operation->setLanguageCode(request.languageCode);
        operation->setCharacterNames(request.characterNames);
        operation->setSceneUUIDs(request.sceneUUIDs);
        // The requested line belongs to the parent context, so only its uuid travels on; the
        // finish block looks up its counterpart in the operation's copy.
        const QString uuid = request.line ? request.line->uuid().value_or(QString()) : QString();
        ZNLoopCounterOperation* raw = operation.get(); // the block runs while the operation lives
        operation->setFinishBlock(
            [finish = std::move(finish), uuid, raw](bool completed, std::shared_ptr<ZNLoopGenerator> generator) {
                Result result;
                result.completed = completed;
                if (completed && generator && raw->moc()) {
                    ZNSpokenLine* line = ZNSpokenLine::spokenLineWithUUID(uuid, raw->moc());
                    // The scene's position from 1, even though the count uses reel numbers. A line
                    // that is not found gives 0 here and no loop numbers below.
                    result.sceneNumber = qint64(generator->sceneNumberOfSelectedLine(line));
                    for (const quint64 number : generator->loopNumbersOfSelectedLine(line))
                        result.loopNumbers << QString::number(number);
                }
                finish(result);
            });
        operation->start();
        return std::make_shared<RunningCount>(operation);
    }
};

} // namespace

void registerLoopCounter()
{
    // One service serves all requests: it keeps no state, and each start makes an operation of its
    // own.
    providePart(kZNLoopCounting, std::make_shared<ZNLoopCounterService>());
}

} // namespace zn
