/*
 * Reads, renames and copies files through plain system calls. Reading opens the path once, checks
 * the open descriptor and then reads under a byte limit. The rename is followed by a flush of the
 * folder. The copy tries a clone, then kernel chunks, then a read and write loop, and removes the
 * target unless all of it was flushed and closed. Failures travel as errno, which has to be turned
 * into text or saved before another call can overwrite it.
 */
#include "Platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zn {

namespace {

ZNError readError(const QString& path, const QString& why)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.file"), 1, QStringLiteral("%1: %2").arg(path, why));
}

// Small enough that a cancel or a progress report is never far off.
constexpr qint64 kChunk = qint64(8) << 20;

// Closes what it holds when it goes out of scope, so an early return leaks nothing. release()
// hands the descriptor on and leaves -1, which the destructor skips.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

Expected<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return unexpected(readError(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return unexpected(readError(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The check is on the open descriptor, not the path, so it holds for the very file the loop
    // below reads.
    if (!S_ISREG(info.st_mode))
        return unexpected(readError(path, QStringLiteral("not a regular file")));
    if (info.st_size > maximumBytes)
        return unexpected(readError(path, QStringLiteral("larger than %1 bytes").arg(maximumBytes)));
    // The file may grow while it is read: never more than the limit.
    QByteArray content;
    content.reserve(static_cast<qsizetype>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unexpected(readError(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        // With a limit of 100000 and a file grown to 120000, the first read can give 65536 and the
        // second 54464; the sum of 120000 is refused before the second chunk is kept.
        if (content.size() + n > maximumBytes)
            return unexpected(readError(path, QStringLiteral("larger than %1 bytes").arg(maximumBytes)));
        content.append(chunk, static_cast<qsizetype>(n));
    }
    return content;
}

bool renameDurably(const QByteArray& from, const QByteArray& to)
{
    if (::rename(from.constData(), to.constData()) != 0)
        return false;
    const int slash = to.lastIndexOf('/');
    // For a/b the folder is a, for /b it is / and for a bare b it is the current one.
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : to.left(slash);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has taken effect by now, so the answer stays true whatever the flush gives.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

namespace {

bool said(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Chunks through the kernel; read and write where it cannot (another file system on old kernels).
// -1 with errno on failure, -2 when stopped.
int copyChunks(int in, int out, qint64 size, const std::function<bool(qint64)>& progress)
{
    qint64 copied = 0;
    bool kernel = true;
    QByteArray buffer;
    while (copied < size) {
        ssize_t n = -1;
        if (kernel) {
            // Null offsets make the kernel move both file positions, so the fallback goes on where
            // this stopped. A 20 MiB file is asked for in steps of 8, 8 and 4 MiB.
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min(kChunk, size - copied)), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), size_t(std::min<qint64>(buffer.size(), size - copied)));
            // write may take less than it is given, so the rest is offered again until all n bytes
            // are out.
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return -1;
                written += w;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break; // the file shrank under us: what was there is copied
        copied += n;
        if (progress && !progress(copied))
            return -2;
    }
    return 0;
}

} // namespace

bool copyFileData(const QString& from, const QString& to, const std::function<bool(qint64 copied)>& progress,
                  QString* error)
{
    FileDescriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0)
        return said(error, QStringLiteral("%1 cannot be read: %2").arg(from, reason(errno)));
    if (!S_ISREG(info.st_mode))
        return said(error, QStringLiteral("%1 is not a file.").arg(from));
    const QByteArray target = QFile::encodeName(to);
    // Only the permission bits go along, and they count only when the target is made here.
    FileDescriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
    if (out.get() < 0)
        return said(error, QStringLiteral("%1 cannot be written: %2").arg(to, reason(errno)));
    int result = 0;
    // A clone takes the whole file at once, so progress hears the full size a single time and can
    // still stop the copy.
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) {
        if (progress && !progress(qint64(info.st_size)))
            result = -2;
    } else {
        result = copyChunks(in.get(), out.get(), qint64(info.st_size), progress);
    }
    // On the disk before anyone relies on it (a move removes the original next), and so that a
    // later flush of another file does not have to wait for these blocks.
    if (result == 0 && ::fdatasync(out.get()) != 0)
        result = -1;
    // Kept before close and unlink can change errno.
    const int code = errno;
    // Closed by hand because close can report a late write error, which the destructor would drop.
    const bool closed = ::close(out.release()) == 0;
    if (result == 0 && closed)
        return true;
    ::unlink(target.constData());
    if (result == -2)
        return said(error, QStringLiteral("The copy of %1 was stopped.").arg(from));
    return said(error, QStringLiteral("%1 cannot be copied to %2: %3").arg(from, to, reason(result ? code : errno)));
}

} // namespace zn
