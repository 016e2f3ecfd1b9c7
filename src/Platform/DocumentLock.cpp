#include "Platform/DocumentLock.h"

#include "Platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>

namespace zn {

namespace {

std::unique_ptr<QLockFile> lockFileFor(const QString& documentPath)
{
    auto lock = std::make_unique<QLockFile>(DocumentLock::lockFilePath(documentPath));
    lock->setStaleLockTime(DocumentLock::kStaleMs);
    return lock;
}

// The process that wrote a lock of this machine still runs: its number not given since to
// another program.
bool isRunning(qint64 processId, const QString& application)
{
    if (processId <= 0 || (::kill(pid_t(processId), 0) != 0 && errno == ESRCH))
        return false;
    // A program replaced on disk while it runs is still that program.
    const QString running = QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget())
                                .fileName()
                                .remove(QStringLiteral(" (deleted)"));
    return running.isEmpty() || application.isEmpty() || running == QFileInfo(application).fileName();
}

} // namespace

DocumentLock::DocumentLock()
{
    m_refresh.setInterval(kRefreshMs);
    QObject::connect(&m_refresh, &QTimer::timeout, [this] { refresh(); });
}

DocumentLock::~DocumentLock() = default;

QString DocumentLock::lockFilePath(const QString& documentPath)
{
    // Copies reaching the document through different links agree on one lock.
    const QFileInfo document(documentPath);
    const QString canonical = document.canonicalFilePath();
    const QFileInfo target(canonical.isEmpty() ? document.absoluteFilePath() : canonical);
    return target.dir().filePath(QStringLiteral(".%1.lock").arg(target.fileName()));
}

std::optional<DocumentLockHolder> DocumentLock::holder(const QString& documentPath)
{
    // Read, never taken: taken and given back, the lock would vanish for a moment under another
    // copy that looks at it meanwhile.
    const QLockFile lockFile(lockFilePath(documentPath));
    DocumentLockHolder holder;
    QString application;
    if (!lockFile.getLockInfo(&holder.processId, &holder.hostName, &application))
        return std::nullopt;
    holder.onThisMachine = holder.hostName == QSysInfo::machineHostName();
    if (holder.onThisMachine) {
        if (holder.processId == QCoreApplication::applicationPid() || !isRunning(holder.processId, application))
            return std::nullopt;
    } else {
        const qint64 age = QFileInfo(lockFile.fileName()).lastModified().msecsTo(QDateTime::currentDateTime());
        if (qAbs(age) > kStaleMs)
            return std::nullopt;
    }
    holder.userName = QFileInfo(lockFile.fileName()).owner();
    return holder;
}

bool DocumentLock::lock(const QString& documentPath)
{
    if (documentPath == m_documentPath && isLocked())
        return true;
    unlock();
    m_documentPath = documentPath;
    m_refresh.start();
    return tryLock();
}

void DocumentLock::unlock()
{
    m_refresh.stop();
    m_documentPath.clear();
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool DocumentLock::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

bool DocumentLock::tryLock()
{
    std::unique_ptr<QLockFile> lock = lockFileFor(m_documentPath);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            qCInfo(lcPlatform) << "No lock file beside" << m_documentPath << "- its folder takes none";
            m_refresh.stop(); // nor will it later
        }
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

void DocumentLock::refresh()
{
    if (!isLocked()) {
        tryLock();
        return;
    }
    // Its time tells copies on other machines that we are still here.
    if (::utimensat(AT_FDCWD, QFile::encodeName(m_lock->fileName()).constData(), nullptr, 0) != 0)
        qCInfo(lcPlatform) << "The lock of" << m_documentPath << "could not be refreshed";
}

} // namespace zn
