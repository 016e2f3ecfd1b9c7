#include "Platform/DocumentLock.h"

#include "Platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zn {

namespace {

struct LockInfo {
    qint64 processId = 0;
    QString application;
    QString hostName;
    quint64 document = 0; // the document's file (its inode) when known: found again under a new name
};

// What a lock file says; nothing when it cannot be read as one (missing, empty, binary, no
// process number).
std::optional<LockInfo> readLock(const QString& lockFile)
{
    // A folder or a pipe under that name is no lock, and reading a pipe would wait for a writer.
    struct stat named { };
    if (::lstat(QFile::encodeName(lockFile).constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return std::nullopt;
    QFile file(lockFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(4096);
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    LockInfo info;
    info.processId = lines.value(0).toLongLong(&ok);
    if (!ok || lines.size() < 2 || bytes.contains('\0'))
        return std::nullopt;
    info.application = QString::fromUtf8(lines.value(1));
    info.hostName = QString::fromUtf8(lines.value(2));
    info.document = lines.value(5).toULongLong();
    return info;
}

// A number no process of this system can have: the process that wrote it has ended, whatever it
// was. (Cast to pid_t, 4294967296 would become 0, which kill() takes for our own process group.)
bool isPossibleProcessId(qint64 processId)
{
    return processId > 0 && processId <= std::numeric_limits<pid_t>::max();
}

// The process that wrote a lock of this machine still runs: its number not given since to
// another program.
bool isRunning(qint64 processId, const QString& application)
{
    if (!isPossibleProcessId(processId) || (::kill(pid_t(processId), 0) != 0 && errno == ESRCH))
        return false;
    // Ended, and not yet reaped by its parent: it holds nothing any more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.read(512);
        const qsizetype name = line.lastIndexOf(')');
        if (name >= 0 && name + 2 < line.size() && (line[name + 2] == 'Z' || line[name + 2] == 'X'))
            return false;
    }
    // A program replaced on disk while it runs is still that program.
    const QString running = QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget())
                                .fileName()
                                .remove(QStringLiteral(" (deleted)"));
    return running.isEmpty() || application.isEmpty() || running == QFileInfo(application).fileName();
}

// The copy a lock file stands for, unless it is this process or gone.
std::optional<DocumentLockHolder> standingHolder(const QString& lockFile)
{
    const std::optional<LockInfo> info = readLock(lockFile);
    if (!info || !isPossibleProcessId(info->processId))
        return std::nullopt;
    DocumentLockHolder holder;
    holder.processId = info->processId;
    holder.hostName = info->hostName;
    holder.onThisMachine = holder.hostName == QSysInfo::machineHostName();
    if (holder.onThisMachine) {
        if (holder.processId == QCoreApplication::applicationPid() || !isRunning(holder.processId, info->application))
            return std::nullopt;
    } else {
        const qint64 age = QFileInfo(lockFile).lastModified().msecsTo(QDateTime::currentDateTime());
        if (qAbs(age) > DocumentLock::kStaleMs)
            return std::nullopt;
    }
    holder.userName = QFileInfo(lockFile).owner();
    return holder;
}

// As QLockFile writes it, so that every copy reads every other's; then the document's file, at a
// fixed width so that it is rewritten in place when a save gives the document a new file.
QByteArray lockHeader()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() +
           '\n';
}

QByteArray documentLine(quint64 document)
{
    return QByteArray::number(document).rightJustified(20, '0') + '\n';
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The lock file made with this copy's name in it, open and flock()ed (no other copy removes it as
// stale while we live); -1 with errno set (EEXIST: there is one already).
int createLockFile(const QString& lockFile, quint64 document)
{
    const QByteArray name = QFile::encodeName(lockFile);
    const QByteArray contents = lockHeader() + documentLine(document);
    // Written whole under another name and linked into place: never seen empty or half written.
    QByteArray temp = name + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH); // every copy reads who holds it
    ::flock(fd, LOCK_EX | LOCK_NB);
    int failure = 0;
    if (!writeAll(fd, contents))
        failure = errno ? errno : EIO;
    else if (::link(temp.constData(), name.constData()) != 0)
        failure = errno;
    ::unlink(temp.constData());
    if (failure == EPERM || failure == ENOTSUP || failure == EOPNOTSUPP) {
        // A file system without hard links: made in place.
        ::close(fd);
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (writeAll(fd, contents))
            return fd;
        failure = errno ? errno : EIO;
        ::unlink(name.constData());
    }
    if (failure == 0)
        return fd;
    ::close(fd);
    errno = failure;
    return -1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file open as fd still has that name.
bool stillNamed(int fd, const QString& file)
{
    struct stat held {
    }, named{};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(file).constData(), &named) == 0 &&
           sameFile(held, named);
}

bool isFileAt(const QString& path, const struct stat& file)
{
    struct stat there { };
    return ::stat(QFile::encodeName(path).constData(), &there) == 0 && sameFile(there, file);
}

// Removes a lock file that stands for nobody, unless a live copy holds it open after all (it
// flock()s it) or it was replaced meanwhile. True when the name is free now.
bool removeStaleLock(const QString& lockFile)
{
    const QByteArray name = QFile::encodeName(lockFile);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        struct stat named { };
        // Not ours to read, so no copy of ours wrote it.
        return errno == EACCES && ::lstat(name.constData(), &named) == 0 && S_ISREG(named.st_mode) &&
               ::unlink(name.constData()) == 0;
    }
    struct stat held {
    }, named{};
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                         ::lstat(name.constData(), &named) == 0 && sameFile(held, named) &&
                         ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

// Lock files being handed over from a document closing to the same one read again, and those
// let go of meanwhile, still open and flock()ed.
struct Handovers {
    QStringList lockFiles;
    std::vector<std::pair<QString, int>> parked;
};

Handovers& handovers()
{
    static Handovers all;
    return all;
}

} // namespace

DocumentLock::Handover::Handover(const QString& documentPath) : m_lockFile(lockFilePath(documentPath))
{
    handovers().lockFiles.append(m_lockFile);
}

DocumentLock::Handover::~Handover()
{
    Handovers& all = handovers();
    all.lockFiles.removeOne(m_lockFile);
    if (all.lockFiles.contains(m_lockFile))
        return;
    std::erase_if(all.parked, [this](const std::pair<QString, int>& parked) {
        if (parked.first != m_lockFile)
            return false;
        if (stillNamed(parked.second, parked.first))
            ::unlink(QFile::encodeName(parked.first).constData());
        ::close(parked.second);
        return true;
    });
}

DocumentLock::DocumentLock() = default;

DocumentLock::~DocumentLock()
{
    unlock();
}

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
    if (std::optional<DocumentLockHolder> standing = standingHolder(lockFilePath(documentPath)))
        return standing;
    const QString earlier = lockUnderAnEarlierName(documentPath);
    return earlier.isEmpty() ? std::nullopt : standingHolder(earlier);
}

QString DocumentLock::lockUnderAnEarlierName(const QString& documentPath)
{
    struct stat document { };
    if (::stat(QFile::encodeName(documentPath).constData(), &document) != 0)
        return {};
    const QString own = lockFilePath(documentPath);
    const QDir folder = QFileInfo(own).dir();
    for (const QString& name : folder.entryList({QStringLiteral(".*.lock")}, QDir::Files | QDir::Hidden)) {
        const QString lockFile = folder.filePath(name);
        // A lock beside a document still at its name is that document's.
        if (lockFile == own || QFileInfo::exists(folder.filePath(name.mid(1, name.size() - 6))))
            continue;
        const std::optional<LockInfo> info = readLock(lockFile);
        if (info && info->document == quint64(document.st_ino) && standingHolder(lockFile))
            return lockFile;
    }
    return {};
}

quint64 DocumentLock::documentFile() const
{
    struct stat kept { };
    return m_documentFd >= 0 && ::fstat(m_documentFd, &kept) == 0 ? quint64(kept.st_ino) : 0;
}

bool DocumentLock::lock(const QString& documentPath)
{
    if (!m_documentPath.isEmpty() && documentPath == m_documentPath) {
        keepDocumentFile(); // a save put a new file there
        check();
        return isLocked();
    }
    // Held at another name (the document came back to a name it had, or was saved under
    // another): the new lock first, then the old one goes, so that no copy sees it free between.
    int heldFd = -1;
    QString heldFile;
    if (isLocked()) {
        heldFd = std::exchange(m_fd, -1);
        heldFile = std::exchange(m_lockFile, QString());
    }
    unlock();
    m_documentPath = documentPath;
    m_refusal = Refusal::None;
    keepDocumentFile();
    bool locked = false;
    if (heldFd >= 0 && heldFile == lockFilePath(documentPath)) {
        m_fd = std::exchange(heldFd, -1);
        m_lockFile = m_askedFor = heldFile;
        locked = true;
    } else {
        locked = tryLock();
    }
    if (heldFd >= 0) {
        if (stillNamed(heldFd, heldFile))
            ::unlink(QFile::encodeName(heldFile).constData());
        ::close(heldFd);
    }
    scheduleRefresh();
    return locked;
}

void DocumentLock::unlock()
{
    m_refresh.cancel();
    stopWatchingHolder();
    if (isLocked()) {
        if (handovers().lockFiles.contains(m_lockFile)) {
            // Kept for the same document read again.
            handovers().parked.emplace_back(std::exchange(m_lockFile, QString()), std::exchange(m_fd, -1));
        } else {
            ::unlink(QFile::encodeName(m_lockFile).constData());
        }
    }
    closeHeld();
    if (m_documentFd >= 0)
        ::close(m_documentFd);
    m_documentFd = -1;
    m_documentPath.clear();
    m_askedFor.clear();
    m_earlierLocks.clear();
    m_refusal = Refusal::None;
}

bool DocumentLock::isLocked() const
{
    return stillNamed(m_fd, m_lockFile);
}

bool DocumentLock::folderTakesNone() const
{
    return m_refusal == Refusal::ReadOnlyFolder || m_refusal == Refusal::NameTaken;
}

void DocumentLock::keepDocumentFile()
{
    const QByteArray name = QFile::encodeName(m_documentPath);
    struct stat there {
    }, kept{};
    if (::stat(name.constData(), &there) != 0)
        return; // gone: the file kept open is the one to find
    if (m_documentFd >= 0 && ::fstat(m_documentFd, &kept) == 0 && sameFile(there, kept))
        return;
    if (m_documentFd >= 0)
        ::close(m_documentFd);
    m_documentFd = ::open(name.constData(), O_PATH | O_CLOEXEC);
    // A save gave the document a new file: the lock names that one.
    if (isLocked()) {
        const QByteArray line = documentLine(documentFile());
        if (::pwrite(m_fd, line.constData(), size_t(line.size()), off_t(lockHeader().size())) != line.size())
            qCInfo(lcPlatform) << "The lock of" << m_documentPath << "could not name the document's new file";
    }
}

QString DocumentLock::whereDocumentIs() const
{
    struct stat kept { };
    if (m_documentFd < 0 || ::fstat(m_documentFd, &kept) != 0 || kept.st_nlink == 0)
        return {};
    // The system names the file where it is now.
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_documentFd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    const QString named = length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
    const QDir folder(QFileInfo(m_documentPath).absolutePath());
    if (!named.isEmpty() && isFileAt(named, kept)) {
        // Renamed in its folder: named as the folder was, through the links it was reached by.
        const QFileInfo found(named);
        return found.absolutePath() == folder.canonicalPath() ? folder.filePath(found.fileName()) : named;
    }
    // A shared folder renamed on another machine is not known here by its new name: looked for
    // in its folder, leaving out the names a share gives deleted files still open.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QLatin1String(".nfs")) || name.startsWith(QLatin1String(".fuse_hidden")))
            continue;
        if (isFileAt(folder.filePath(name), kept))
            return folder.filePath(name);
    }
    return {};
}

QString DocumentLock::followDocument()
{
    if (m_documentPath.isEmpty())
        return {};
    struct stat there { };
    if (::stat(QFile::encodeName(m_documentPath).constData(), &there) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
        keepDocumentFile();
        return m_documentPath;
    }
    const QString movedTo = whereDocumentIs();
    if (movedTo.isEmpty())
        return {};
    const QString movedFrom = std::exchange(m_documentPath, movedTo);
    const QString lockFile = lockFilePath(movedTo);
    if (lockFile == m_askedFor)
        return movedTo; // a link to it went: the lock is the one beside the file already
    if (stillNamed(m_fd, lockFile)) {
        // Its folder was moved or renamed, and the lock with it.
        m_lockFile = m_askedFor = lockFile;
        return movedTo;
    }
    if (!isLocked()) {
        // Only the holder moves the lock. Whoever holds it (at the old name until it sees the move)
        // keeps it: this copy asks at the new name only once no copy stands behind the old one.
        qCInfo(lcPlatform) << "The document" << movedFrom << "was moved to" << movedTo
                           << "- this copy holds no lock to follow it";
        if (!m_askedFor.isEmpty() && !m_earlierLocks.contains(m_askedFor))
            m_earlierLocks.append(m_askedFor);
        m_askedFor = lockFile;
        return movedTo;
    }
    qCInfo(lcPlatform) << "The document" << movedFrom << "was moved to" << movedTo << "- its lock follows it";
    // The new lock first, then the old one goes: a copy opening it meanwhile is told either way.
    const int heldFd = std::exchange(m_fd, -1);
    const QString heldFile = std::exchange(m_lockFile, QString());
    m_refusal = Refusal::None;
    tryLock();
    ::unlink(QFile::encodeName(heldFile).constData());
    ::close(heldFd);
    return movedTo;
}

bool DocumentLock::heldUnderAnEarlierName()
{
    m_earlierLocks.removeIf([this](const QString& lockFile) {
        if (!standingHolder(lockFile))
            return true;
        // Another document has that name now: the lock there is its own.
        const QFileInfo lock(lockFile);
        const QString named = lock.dir().filePath(lock.fileName().mid(1, lock.fileName().size() - 6));
        struct stat there { };
        return ::stat(QFile::encodeName(named).constData(), &there) == 0 && quint64(there.st_ino) != documentFile();
    });
    return !m_earlierLocks.isEmpty();
}

void DocumentLock::closeHeld()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lockFile.clear();
}

bool DocumentLock::tryLock()
{
    const QString lockFile = lockFilePath(m_documentPath);
    m_askedFor = lockFile;
    std::vector<std::pair<QString, int>>& parked = handovers().parked;
    const auto handed = std::find_if(parked.begin(), parked.end(), [&](const auto& p) { return p.first == lockFile; });
    if (handed != parked.end()) {
        const int fd = handed->second;
        parked.erase(handed);
        if (stillNamed(fd, lockFile)) {
            m_fd = fd;
            m_lockFile = lockFile;
            m_refusal = Refusal::None;
            stopWatchingHolder();
            return true;
        }
        ::close(fd);
    }
    // Renamed while its holder could not follow (held still, or on another machine): that lock
    // still stands for it.
    if (const QString earlier = lockUnderAnEarlierName(m_documentPath);
        !earlier.isEmpty() && !m_earlierLocks.contains(earlier))
        m_earlierLocks.append(earlier);
    if (heldUnderAnEarlierName()) {
        m_refusal = Refusal::HeldByAnother;
        watchHolder();
        return false;
    }
    // A stale lock removed, another copy may come first: then it holds the lock.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = createLockFile(lockFile, documentFile());
        if (fd >= 0) {
            m_fd = fd;
            m_lockFile = lockFile;
            m_refusal = Refusal::None;
            stopWatchingHolder();
            return true;
        }
        const int failure = errno;
        if (failure != EEXIST) {
            qCInfo(lcPlatform) << "No lock file beside" << m_documentPath << "-" << ::strerror(failure);
            m_refusal = failure == EACCES || failure == EPERM || failure == EROFS ? Refusal::ReadOnlyFolder
                                                                                  : Refusal::CannotWrite;
            return false;
        }
        struct stat named { };
        if (::lstat(QFile::encodeName(lockFile).constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
            qCInfo(lcPlatform) << "The name of the lock" << lockFile << "is taken by something that is no lock file";
            m_refusal = Refusal::NameTaken;
            return false;
        }
        m_refusal = Refusal::HeldByAnother;
        if (standingHolder(lockFile) || !removeStaleLock(lockFile)) {
            watchHolder();
            return false;
        }
        qCInfo(lcPlatform) << "The lock" << lockFile << "stood for no copy that is still open; replaced";
    }
    return false;
}

void DocumentLock::check()
{
    if (m_documentPath.isEmpty() || folderTakesNone())
        return;
    if (m_fd < 0) {
        tryLock();
        return;
    }
    if (isLocked()) {
        // Its time tells copies on other machines that we are still here.
        if (::futimens(m_fd, nullptr) != 0)
            qCInfo(lcPlatform) << "The lock of" << m_documentPath << "could not be refreshed";
        return;
    }
    // Removed by hand, or by a copy that took it for stale (a machine asleep past the stale time).
    closeHeld();
    if (tryLock()) {
        qCInfo(lcPlatform) << "The lock of" << m_documentPath << "was removed; written again";
        return;
    }
    const std::optional<DocumentLockHolder> taker = holder(m_documentPath);
    if (!taker)
        return;
    qCInfo(lcPlatform) << "The lock of" << m_documentPath << "was taken by process" << taker->processId << "on"
                       << taker->hostName;
    if (m_taken)
        m_taken(*taker);
}

void DocumentLock::watchHolder()
{
    if (m_documentPath.isEmpty())
        return;
    const QString folder = QFileInfo(m_askedFor).absolutePath();
    if (!m_folderWatch) {
        m_folderWatch = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_folderWatch.get(), &QFileSystemWatcher::directoryChanged,
                         [this] { holderMayBeGone(false); });
    }
    if (!m_folderWatch->directories().contains(folder)) {
        if (!m_folderWatch->directories().isEmpty())
            m_folderWatch->removePaths(m_folderWatch->directories());
        m_folderWatch->addPath(folder);
    }
    // The copy that stands in the way: under an earlier name, or at this one.
    std::optional<DocumentLockHolder> holder;
    for (const QString& lockFile : std::as_const(m_earlierLocks))
        if ((holder = standingHolder(lockFile)))
            break;
    if (!holder)
        holder = standingHolder(m_askedFor);
    const qint64 process = holder && holder->onThisMachine ? holder->processId : 0;
    if (process == m_watchedHolder)
        return;
    m_holderEnd.reset();
    if (m_holderFd >= 0)
        ::close(m_holderFd);
    m_holderFd = -1;
    m_watchedHolder = process;
    if (process == 0)
        return; // on another machine: its lock goes stale, seen at a refresh
    m_holderFd = int(::syscall(SYS_pidfd_open, pid_t(process), 0));
    if (m_holderFd < 0)
        return;
    ::fcntl(m_holderFd, F_SETFD, FD_CLOEXEC);
    m_holderEnd = std::make_unique<QSocketNotifier>(m_holderFd, QSocketNotifier::Read);
    QObject::connect(m_holderEnd.get(), &QSocketNotifier::activated, [this] {
        m_holderEnd->setEnabled(false);
        holderMayBeGone(true);
    });
}

void DocumentLock::stopWatchingHolder()
{
    m_folderWatch.reset();
    m_holderEnd.reset();
    if (m_holderFd >= 0)
        ::close(m_holderFd);
    m_holderFd = -1;
    m_watchedHolder = 0;
    m_lockFileSeen.clear();
}

void DocumentLock::holderMayBeGone(bool holderEnded)
{
    if (m_documentPath.isEmpty() || m_fd >= 0 || m_refusal != Refusal::HeldByAnother)
        return;
    // Trying writes in the folder, which is watched: tried again only once the lock file is
    // another (or gone), or its holder has ended.
    struct stat named { };
    const QString seen =
        ::lstat(QFile::encodeName(m_askedFor).constData(), &named) != 0
            ? QString()
            : QStringLiteral("%1:%2.%3").arg(named.st_ino).arg(named.st_mtim.tv_sec).arg(named.st_mtim.tv_nsec);
    if (!holderEnded && seen == m_lockFileSeen && !seen.isEmpty())
        return;
    m_lockFileSeen = seen;
    // Taken where the document is, and for a document that is somewhere.
    if (followDocument().isEmpty() || m_fd >= 0)
        return;
    if (heldUnderAnEarlierName() || standingHolder(m_askedFor)) {
        watchHolder(); // another copy may have taken it meanwhile
        return;
    }
    if (tryLock())
        qCInfo(lcPlatform) << "The lock of" << m_documentPath << "was let go of by the copy that held it; taken";
}

void DocumentLock::scheduleRefresh()
{
    m_refresh.schedule(kRefreshMs / 1000.0, [this] {
        followDocument();
        check();
        scheduleRefresh();
    });
}

} // namespace zn
