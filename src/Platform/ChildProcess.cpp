/*
 * Runs a program in a process group of its own and polls it every 100 ms, gathering output and
 * looking for a timeout or a cancel between the waits. Each way out after a successful start kills
 * the group.
 */
#include "Platform/ChildProcess.h"

#include <QElapsedTimer>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace zn {

ChildProcessResult runChildProcess(const QString& program, const QStringList& arguments, int timeoutMs,
                                   const std::atomic_bool* cancel)
{
    ChildProcessResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program does. The group's id then equals the child's pid, which
    // is what lets kill with -pid reach its helpers too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        result.output = process.errorString();
        return result;
    }
    result.started = true;
    const qint64 pid = process.processId();
    QElapsedTimer clock;
    clock.start();
    auto drain = [&] {
        result.output += QString::fromLocal8Bit(process.readAll());
        // Keeps the tail: 4000 characters and 200 new ones lose the first 104.
        if (result.output.size() > 4096)
            result.output = result.output.right(4096);
    };
    while (!process.waitForFinished(100)) {
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        const bool expired = clock.elapsed() > timeoutMs;
        const bool stopped = cancel && cancel->load();
        if (expired || stopped) {
            // A cancel wins when both hold, so at most one of the two flags is set.
            result.timedOut = expired && !stopped;
            result.cancelled = stopped;
            if (pid > 0)
                ::kill(-pid_t(pid), SIGKILL);
            process.kill();
            process.waitForFinished(5000);
            drain();
            return result;
        }
    }
    drain();
    // Helpers it left behind in its group go with it.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace zn
