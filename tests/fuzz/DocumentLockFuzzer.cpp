// A lock file beside a project, as another copy of the application (on this machine or another
// one sharing the folder), a crash or another program left it. Whatever it holds, it names a
// holder only when that is a process still running that is not this one, or a copy on another
// machine; a lock that names one is never taken, and one that names none is taken and given up
// again without a trace. "%self%" and "%host%" in an input stand for this process's number and
// this machine's name, so that the seeds reach the holders of this machine too.

#include "FuzzSupport.h"
#include "Platform/DocumentLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include <signal.h>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

bool isRunning(qint64 processId)
{
    return processId > 0 && processId <= std::numeric_limits<pid_t>::max() &&
           (::kill(pid_t(processId), 0) == 0 || errno != ESRCH);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 self = QCoreApplication::applicationPid();
    const QString host = QSysInfo::machineHostName();
    bytes.replace("%self%", QByteArray::number(self));
    bytes.replace("%host%", host.toUtf8());

    const QString project = zn::fuzz::scratchPath(QStringLiteral("spot.znproj"));
    const QString lockFile = zn::DocumentLock::lockFilePath(project);
    ZN_FUZZ_CHECK(QFileInfo(lockFile).fileName() == QLatin1String(".spot.znproj.lock"));
    zn::fuzz::writeScratchFile(QFileInfo(lockFile).fileName(), bytes);

    const std::optional<zn::DocumentLockHolder> holder = zn::DocumentLock::holder(project);
    if (holder) {
        ZN_FUZZ_CHECK(holder->onThisMachine == (holder->hostName == host));
        if (holder->onThisMachine)
            ZN_FUZZ_CHECK(holder->processId != self && isRunning(holder->processId));
        else
            ZN_FUZZ_CHECK(holder->processId > 0 && holder->processId <= std::numeric_limits<pid_t>::max());
    }

    zn::DocumentLock lock;
    const bool locked = lock.lock(project);
    ZN_FUZZ_CHECK(locked == !holder);
    if (holder) {
        ZN_FUZZ_CHECK(lock.refusal() == zn::DocumentLock::Refusal::HeldByAnother);
        ZN_FUZZ_CHECK(contentsOf(lockFile) == bytes);
    } else {
        ZN_FUZZ_CHECK(lock.isLocked());
        ZN_FUZZ_CHECK(contentsOf(lockFile).split('\n').value(0).toLongLong() == self);
        ZN_FUZZ_CHECK(!zn::DocumentLock::holder(project));
    }
    lock.unlock();
    ZN_FUZZ_CHECK(QFileInfo::exists(lockFile) == bool(holder));
    QFile::remove(lockFile);
    zn::fuzz::settle();
    return 0;
}
