#include "Platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zn {

namespace {

ZNError readError(const QString& path, const QString& why)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.file"), 1, QStringLiteral("%1: %2").arg(path, why));
}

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
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : to.left(slash);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace zn
