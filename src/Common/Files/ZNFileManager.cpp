/*
 * Copies one file at a time in the background and reports progress and outcome. A request claims
 * the manager's copying flag, then starts two pool tasks that share a CopyJob: one moves the
 * bytes, the other polls the job on a schedule. The polling task alone ends a copy: it reports the
 * last progress, clears the flag and posts the completion to the main queue.
 */
#include "Common/Files/ZNFileManager.h"

#include "Common/Files/NNFileUtils.h"
#include "Platform/MainQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <atomic>

namespace zn {

namespace {

// Also the largest step by which the written count can grow: 1,048,576 bytes.
constexpr qint64 kChunkBytes = 1 << 20;
// The progress schedule's interval: 0.1 s held as a single-precision number.
constexpr double kProgressInterval = static_cast<double>(0.1f);

ZNError copyError(ZNFileManager::ErrorCode code, const QString& message)
{
    return ZNError(QString::fromLatin1(kZNFileManagerErrorDomain), code, message);
}

// Copies into a destination that must not exist yet, counting the bytes written. A failure after
// the destination was created removes it, so no partial copy is ever mistaken for a good one.
bool copyFile(const QString& sourcePath, const QString& destinationPath, std::atomic<qint64>& written, ZNError* error)
{
    QFile source(sourcePath);
    if (!QFileInfo(sourcePath).isFile() || !source.open(QIODevice::ReadOnly))
        return fail(error,
                    copyError(ZNFileManager::CannotReadSource,
                              QStringLiteral("The file %1 cannot be read: %2").arg(sourcePath, source.errorString())));
    QFile destination(destinationPath);
    // NewOnly makes the open fail if the file exists. This returns without abandon, which would
    // delete that existing file.
    if (!destination.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(
            error,
            copyError(
                ZNFileManager::CannotCreateDestination,
                QStringLiteral("The copy %1 cannot be created: %2").arg(destinationPath, destination.errorString())));
    auto abandon = [&](const QString& reason) {
        destination.close();
        QFile::remove(destinationPath);
        return fail(error,
                    copyError(ZNFileManager::CopyFailed,
                              QStringLiteral("Copying %1 to %2 failed: %3").arg(sourcePath, destinationPath, reason)));
    };
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0)
            return abandon(source.errorString());
        if (n == 0)
            break;
        // Flushing each chunk brings a write error out here, before the chunk is counted as
        // written.
        if (destination.write(buffer.constData(), n) != n || !destination.flush())
            return abandon(destination.errorString());
        written += n;
    }
    destination.setPermissions(source.permissions());
    destination.close();
    // Closing can fail too, so success is decided only afterwards.
    if (destination.error() != QFileDevice::NoError)
        return abandon(destination.errorString());
    return true;
}

// Held by both pool tasks and the posted completion through shared pointers, so it lasts until the
// last of them is done.
struct CopyJob {
    std::atomic<qint64> written{0};
    std::atomic_bool finished{false};
    bool ok = false; // with error: written by the copy before finished is set
    ZNError error;
};

} // namespace

// Kept apart from the manager so that a running schedule can clear the flag even after the manager
// is destroyed.
struct ZNFileManager::State {
    std::atomic_bool copying{false};
};

ZNFileManager& ZNFileManager::defaultManager()
{
    static ZNFileManager manager;
    return manager;
}

ZNFileManager::ZNFileManager() : m_state(std::make_shared<State>())
{
}

ZNFileManager::~ZNFileManager() = default;

bool ZNFileManager::isCopying() const
{
    return m_state->copying.load();
}

// Completion goes through the main queue, but progress is called on a pool thread.
void ZNFileManager::copyFileAtURL(const QString& sourcePath, const QString& destinationPath, Completion completion,
                                  Progress progress)
{
    bool idle = false;
    // Tests and claims the flag in one step, so two simultaneous callers cannot both start.
    if (!m_state->copying.compare_exchange_strong(idle, true)) {
        mainQueue().post([completion = std::move(completion)] {
            if (completion)
                completion(
                    false,
                    copyError(Busy, QStringLiteral("Another file is being copied; try again when it has finished.")));
        });
        return;
    }
    const qint64 size = QFileInfo(sourcePath).size();
    auto job = std::make_shared<CopyJob>();
    // Queued before the schedule: with a single free pool thread, a schedule that went first would
    // hold it while waiting for this copy.
    QThreadPool::globalInstance()->start([job, sourcePath, destinationPath] {
        job->ok = copyFile(sourcePath, destinationPath, job->written, &job->error);
        job->finished.store(true, std::memory_order_release);
    });
    // The schedule owns the end of the copy: it reports the last fraction after the copy has
    // finished, then frees the manager and hands the outcome to the main thread.
    dispatch_repeated(
        [job, size, state = m_state, completion = std::move(completion), progress = std::move(progress)](bool& stop) {
            // Read before written, so once it is true the fraction below uses the final count.
            const bool finished = job->finished.load(std::memory_order_acquire);
            if (progress) {
                // With 3,145,728 of 4,194,304 bytes written, progress is 0.75. The cap at 1.0
                // covers a source that grew after its size was read.
                if (size > 0)
                    progress(std::min(
                        1.0, static_cast<double>(static_cast<float>(job->written.load()) / static_cast<float>(size))));
                else
                    progress(finished ? 1.0 : 0.0);
            }
            if (!finished)
                return;
            stop = true;
            // Cleared before the completion is posted, so the completion can start the next copy
            // without getting Busy.
            state->copying = false;
            mainQueue().post([job, completion] {
                if (completion)
                    completion(job->ok, job->error);
            });
        },
        kProgressInterval);
}

} // namespace zn
