// The built application, started as a user would with a fresh home, asked to end by the session
// (SIGTERM) while a long import runs: it ends as its Quit does, soon, and loses nothing.

#include "QuitWhileWorking.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace zn::test;

// How soon it quits is measured in the benchmark QuitWhileWorkingBench (Release); here the
// bound only tells a quit from a hang on any machine, loaded and in Debug: far above what
// quitting takes, below the 30 s the application's end would wait for a task.
constexpr int kHangMilliseconds = 20000;

TEST(QuitWhileWorking, TheSessionsEndDuringAnImportQuitsSoonAndLosesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("large-project-data.json"));
    const QByteArray data = largeProjectData(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    ASSERT_FALSE(data.isEmpty());
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const QuitWhileImporting::Quit quit =
        QuitWhileImporting::run(QStringLiteral(ZN_APPLICATION_PATH), source, kHangMilliseconds);
    ASSERT_TRUE(quit.started) << quit.log.toStdString();
    ASSERT_TRUE(quit.ended) << "still running 20 s after it was asked to quit";
    RecordProperty("quit_ms", int(quit.milliseconds));
    std::printf("Quit took %lld ms\n", static_cast<long long>(quit.milliseconds));
    EXPECT_EQ(quit.status, QProcess::NormalExit) << "ended by the signal, not by quitting";
    EXPECT_EQ(quit.code, 0);
    EXPECT_TRUE(quit.log.contains(QLatin1String("Document Closing"))) << quit.log.toStdString();
    EXPECT_FALSE(quit.log.contains(QLatin1String("Task ended\n"))) << "the import ended before the quit came";
    QFile after(source);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == data) << "the imported file changed";
}

} // namespace
