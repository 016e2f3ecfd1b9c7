#include "Platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace zn {

namespace {

QString ensure(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// True when path is a real folder (not a link) owned by us and closed to everyone else.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st { };
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

QString AppPaths::applicationSupport()
{
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString AppPaths::caches()
{
    return ensure(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString AppPaths::privateTemporary()
{
    static const QString path = [] {
        const QString base =
            qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? qEnvironmentVariable("XDG_RUNTIME_DIR") : QDir::tempPath();
        const QString candidate = base + QStringLiteral("/zarnel-") + QString::number(getuid());
        const QByteArray encoded = QFile::encodeName(candidate);
        if (mkdir(encoded.constData(), 0700) == 0 || isPrivateFolder(encoded))
            if (isPrivateFolder(encoded))
                return candidate;
        // Somebody else holds that name (or it is a link): make a fresh folder of our own.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zarnel-XXXXXX"));
        if (mkdtemp(pattern.data()))
            return QFile::decodeName(pattern);
        return QString();
    }();
    return path;
}

std::int64_t HostClock::nowNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace zn
