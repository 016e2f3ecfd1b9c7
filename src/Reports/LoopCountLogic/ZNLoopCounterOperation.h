#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

namespace zn {

class ObjectContext;
class ZNLoopGenerator;

// One loop count in the background for the script editor's line popover: adaptive windows and
// reel numbers, in a copy of the project of its own. Made with std::make_shared and started on
// the main thread; the finish block runs on the main thread, unless the count was cancelled
// before it started counting or the project's context has gone meanwhile.
class ZNLoopCounterOperation : public std::enable_shared_from_this<ZNLoopCounterOperation> {
public:
    // completed, and the generator (none when the inputs were missing); the generator's model
    // look-ups read the operation's context, so call them before letting go of the operation.
    using FinishBlock = std::function<void(bool completed, std::shared_ptr<ZNLoopGenerator> generator)>;

    ZNLoopCounterOperation();
    ~ZNLoopCounterOperation();
    ZNLoopCounterOperation(const ZNLoopCounterOperation&) = delete;
    ZNLoopCounterOperation& operator=(const ZNLoopCounterOperation&) = delete;

    void setParentManagedObjectContext(ObjectContext* context) { m_parent = context; }
    ObjectContext* parentManagedObjectContext() const { return m_parent; }
    void setLanguageCode(const QString& code) { m_languageCode = code; }
    void setCharacterNames(const QStringList& names) { m_characterNames = names; }
    void setSceneUUIDs(const QStringList& uuids) { m_sceneUUIDs = uuids; }
    void setFinishBlock(FinishBlock block) { m_finishBlock = std::move(block); }
    // Any thread: reaches a running count at its next check.
    void setShouldCancel(bool cancel);
    bool shouldCancel() const { return m_shouldCancel.load(); }
    // The queue's cancel: a count not begun yet never runs and never finishes.
    void cancel();

    // Main thread: copies the parent's graph (the copy is the operation's own) and queues main().
    void start(QThreadPool* pool = nullptr);
    // The body, on the pool's thread.
    void main();

    ObjectContext* moc() const { return m_moc.get(); }
    std::shared_ptr<ZNLoopGenerator> generator() const { return m_generator; }

private:
    void finish();

    ObjectContext* m_parent = nullptr;
    std::weak_ptr<void> m_parentLifetime;
    QString m_languageCode;
    QStringList m_characterNames;
    QStringList m_sceneUUIDs;
    FinishBlock m_finishBlock;
    std::atomic<bool> m_shouldCancel{false};
    std::atomic<bool> m_cancelledBeforeStart{false};
    std::unique_ptr<ObjectContext> m_moc;
    std::shared_ptr<ZNLoopGenerator> m_generator; // set on the pool's thread before its flag is read
    std::atomic<ZNLoopGenerator*> m_liveGenerator{nullptr};
};

// Registers the application's loop counter with the script editor's line popover.
void registerLoopCounter();

} // namespace zn
