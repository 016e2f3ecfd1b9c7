#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace zn {

// Runs another program to its end: an argument list (no shell), its own process group so that
// whatever it starts goes with it, its output read and dropped as it comes, and the whole group
// killed when the time runs out or cancel is set. Blocks the calling thread; any thread.
struct ChildProcessResult {
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;
    bool crashed = false;
    int exitCode = -1;
    QString output; // the last part of what it wrote, for the log
    bool succeeded() const { return started && !timedOut && !cancelled && !crashed && exitCode == 0; }
};

ChildProcessResult runChildProcess(const QString& program, const QStringList& arguments, int timeoutMs,
                                   const std::atomic_bool* cancel = nullptr);

} // namespace zn
