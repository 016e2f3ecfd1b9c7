/*
 * Copies takes into a hidden staging folder beside their destination off the main thread, and
 * leaves it to the main thread to land them. A save collects the folder with takeCopies as a
 * preparation, which lands the copies when kept and deletes them when dropped; adopt instead
 * starts a task whose completion lands them itself. Whoever holds a non-empty m_staging owns the
 * folder on disk, so handing it over means emptying the old holder's path. taskMain reads the
 * destination to skip names already there but does not write to it.
 */
#include "DialogueRecording/ZNTakeFolderMoveTask.h"

#include "BackgroundTask/ZNTask.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QWidget>

namespace zn {

namespace {

// Copies waiting beside their destination.
class StagedCopies final : public ZNDocumentStore::FileMovePreparation {
public:
    StagedCopies(QString from, QString staging, QString to, bool move)
        : m_from(std::move(from)), m_staging(std::move(staging)), m_to(std::move(to)), m_move(move)
    {
    }
    ~StagedCopies() override
    {
        // An empty path means the folder has been handed on. The test matters, as QDir takes an
        // empty path for the current directory.
        if (!m_staging.isEmpty())
            QDir(m_staging).removeRecursively();
    }

    void keep() override
    {
        // The originals go only after land has succeeded; when it fails, the user is told and they
        // are left in place.
        ZNError error;
        if (!ZNTakeFolderMove::land(m_from, m_staging, m_to, &error))
            ZNTakeFolderMove::sayTakesStayedBehind(error);
        else if (m_move)
            ZNTakeFolderMove::dropLanded(m_from, m_to);
        // Cleared on success and failure alike, because removing the staging folder is part of
        // land.
        m_staging.clear();
    }

private:
    QString m_from;
    QString m_staging;
    QString m_to;
    bool m_move = false;
};

} // namespace

ZNTakeFolderMoveTask::ZNTakeFolderMoveTask(ZNTaskDocument* document, QString from, QString to,
                                           std::optional<QStringList> names)
    : ZNBaseReadOnlyTask(document), m_from(std::move(from)), m_to(std::move(to)), m_names(std::move(names))
{
    // Beside where the destination really is (it may be a link to another disk), so that the
    // copies land there by renames.
    const QFileInfo destination(QFileInfo::exists(m_to) ? QFileInfo(m_to).canonicalFilePath() : m_to);
    // A destination /r/Takes gives /r/.Takes.incoming-1a2b3c4d. The eight random hex digits keep
    // two tasks for the same destination out of each other's folder.
    m_staging = QDir(destination.absolutePath())
                    .filePath(QStringLiteral(".%1.incoming-%2")
                                  .arg(destination.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8)));
}

ZNTakeFolderMoveTask::~ZNTakeFolderMoveTask()
{
    if (!m_staging.isEmpty())
        QDir(m_staging).removeRecursively();
}

bool ZNTakeFolderMoveTask::taskMain()
{
    updateMessage(QStringLiteral("Copying the takes..."));
    const QDir source(m_from);
    const QDir destination(m_to);
    QStringList names;
    qint64 total = 0;
    for (const QString& name : m_names.value_or(ZNTakeFolderMove::filesToCarry(m_from))) {
        if (destination.exists(name))
            continue;
        // Names already in the destination count neither here nor in total, so the progress
        // measures just the bytes to be copied.
        names << name;
        total += QFileInfo(source.filePath(name)).size();
    }
    if (!QDir().mkpath(m_staging)) {
        setLastError(ZNTakeFolderMove::carryError(
            QStringLiteral("The recording folder %1 cannot be made.").arg(QFileInfo(m_to).absolutePath())));
        return false;
    }
    qint64 done = 0;
    for (const QString& name : names) {
        QString error;
        const QString copy = QDir(m_staging).filePath(name);
        // A name may lie in a subfolder, so the folder of the copy is made before its data is
        // written.
        const bool whole = QDir().mkpath(QFileInfo(copy).absolutePath()) &&
                           copyFileData(
                               source.filePath(name), copy,
                               [this, done, total](qint64 copied) {
                                   // done is captured by value and stays the sum of the earlier
                                   // files while this one is copied: 300 done, 100 copied of 800
                                   // gives 0.5. A total of 0 (empty files) would divide by zero,
                                   // hence the test.
                                   updateProgress(total > 0 ? double(done + copied) / double(total) : 1.0);
                                   return !cancelled();
                               },
                               &error);
        // Asked before whole, since a Cancel stops the copy through the callback above and would
        // otherwise be reported as a failed copy.
        if (cancelled())
            break;
        if (!whole) {
            qCWarning(lcRecording) << error;
            setLastError(ZNTakeFolderMove::carryError(
                QStringLiteral("The takes could not be copied to %1: %2 They stay in %3.").arg(m_to, error, m_from)));
            return false;
        }
        done += QFileInfo(source.filePath(name)).size();
    }
    if (cancelled()) {
        setLastError(ZNError(ZNDocumentStore::kCancelledCode, QStringLiteral("The save was cancelled.")));
        return false;
    }
    updateProgress(1.0);
    return true;
}

std::shared_ptr<ZNTakeFolderMoveTask> ZNTakeFolderMoveTask::adopt(ZNTaskDocument* document,
                                                                  const ZNTakeAdoption& adoption, QWidget* window,
                                                                  std::function<void(bool landed)> ended)
{
    auto task = std::make_shared<ZNTakeFolderMoveTask>(document, adoption.origin, adoption.folder, adoption.names);
    task->setWindowForSheet(window);
    // The task holds this block, so the block holds the task weakly; a strong pointer would keep
    // both alive for good.
    task->setCompletionBlock(
        [task = std::weak_ptr(task), adoption, ended = std::move(ended)](bool ok, const ZNError& error) {
            const auto self = task.lock();
            // The path is taken out of the task so that its destructor does not remove the folder
            // as well.
            const QString staging = self ? std::exchange(self->m_staging, QString()) : QString();
            const bool landed = ok && self && !self->cancelled();
            if (landed) {
                ZNTakeFolderMove::landAdoption(adoption, staging);
            } else {
                QDir(staging).removeRecursively();
                // Cancelled, or the project closed: the takes stay where they were, as they are.
                if (self && !self->cancelled() && error.code != kZNTaskCancelledErrorCode)
                    ZNTakeFolderMove::sayTakesStayedBehind(error);
            }
            if (ended)
                ended(landed);
        });
    task->start();
    return task;
}

std::unique_ptr<ZNDocumentStore::FileMovePreparation> ZNTakeFolderMoveTask::takeCopies(bool move)
{
    // The task can be destroyed before the copies land: its path is empty from here on, and the
    // preparation owns the folder.
    return std::make_unique<StagedCopies>(m_from, std::exchange(m_staging, QString()), m_to, move);
}

} // namespace zn
