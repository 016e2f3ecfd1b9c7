#include "Platform/CrashTrace.h"
#include "Platform/LogFile.h"
#include "Platform/ProcessEnd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace zn;

// Named and exported so that the trace can be seen to carry symbols; kept out of line.
[[gnu::noinline]] void zarnelCrashTraceVictim(int signal);
void zarnelCrashTraceVictim(int signal)
{
    qWarning("the line before the end");
    if (signal == SIGABRT)
        std::abort();
    std::raise(signal);
    // Not a tail call, so that an optimised build keeps this frame in the trace.
    asm volatile("");
}

namespace {

void crashWithATrace(const QString& logPath, int signal)
{
    LogFile::install(logPath, 200);
    CrashTrace::install();
    qInfo("first line");
    // Past the file's limit: only the trace's own tail keeps these.
    for (int i = 0; i < 20; ++i)
        qInfo("filler line %d", i);
    zarnelCrashTraceVictim(signal);
}

// A sanitizer's own handler, which comes after the trace, ends the process with a status instead.
bool endedBy(int signal, int status)
{
#ifdef ZN_SANITIZED
    (void)signal;
    return (WIFSIGNALED(status)) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
#endif
}

} // namespace

TEST(CrashTrace, AFatalSignalOrAnAbortLeavesTheSignalABacktraceAndTheLastLinesInTheLog)
{
    // Forked where it stands, the child writes the log this process reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Zarnel.log"));
        EXPECT_EXIT(
            crashWithATrace(path, signal), [signal](int status) { return endedBy(signal, status); }, "");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        const QByteArray name = signal == SIGSEGV ? "(SIGSEGV)" : "(SIGABRT)";
        EXPECT_TRUE(log.startsWith(QByteArrayLiteral("20"))) << log.constData();
        EXPECT_TRUE(log.contains("first line")) << log.constData();
        const qsizetype trace = log.indexOf("*** Fatal signal " + QByteArray::number(signal) + ' ' + name);
        ASSERT_GE(trace, 0) << log.constData();
        const QByteArray after = log.mid(trace);
        EXPECT_TRUE(after.contains("Backtrace:\n")) << log.constData();
        EXPECT_TRUE(after.contains("zarnelCrashTraceVictim")) << log.constData();
        const qsizetype lines = after.indexOf("Last log lines:\n");
        ASSERT_GE(lines, 0) << log.constData();
        EXPECT_TRUE(after.mid(lines).contains("filler line 19")) << log.constData();
        EXPECT_TRUE(after.mid(lines).contains("the line before the end")) << log.constData();
        EXPECT_TRUE(after.endsWith("*** End of trace\n")) << log.constData();
    }
}
