#include "ScriptFormats/ZNReplacingFile.h"

#include "Platform/RegularFile.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zn {

ZNReplacingFile::ZNReplacingFile(const QString& destination) : m_destination(destination)
{
    QTemporaryFile temporary(m_destination.absolutePath() + QStringLiteral("/.") + m_destination.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        m_openError = temporary.errorString();
        return;
    }
    temporary.setAutoRemove(false);
    // Readable as any file the user saves, not only by its owner.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    m_temporaryPath = QFile::encodeName(temporary.fileName());
}

ZNReplacingFile::~ZNReplacingFile()
{
    if (!m_committed && !m_temporaryPath.isEmpty())
        QFile::remove(QFile::decodeName(m_temporaryPath));
}

std::optional<QString> ZNReplacingFile::commit()
{
    if (m_temporaryPath.isEmpty())
        return m_openError.value_or(QString());
    // The content on the disk before the name: after a crash, the destination is the old file
    // or the new one whole, never an empty or partial one.
    const int fd = ::open(m_temporaryPath.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const bool synced = ::fdatasync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        return QString::fromLocal8Bit(std::strerror(syncError));
    if (!renameDurably(m_temporaryPath, QFile::encodeName(m_destination.absoluteFilePath())))
        return QString::fromLocal8Bit(std::strerror(errno));
    m_committed = true;
    return std::nullopt;
}

} // namespace zn
