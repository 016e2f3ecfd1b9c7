/*
 * Checks a log that takes Qt's messages between install and uninstall: it replaces an earlier
 * file, keeps to a byte limit and reports a path it cannot open.
 */
#include "Platform/LogFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(LogFile, StartsAfreshAndNeverGrowsPastTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Zarnel.log");
    {
        // The inner scope closes the file, so the old text is on disk before install.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous session\n");
    }
    ASSERT_TRUE(LogFile::install(path, 400));
    qInfo("first line");
    // These lines alone need at least 1,490 bytes, well over the limit of 400.
    for (int i = 0; i < 100; ++i)
        qWarning("filler line %d", i);
    LogFile::uninstall();

    const QByteArray text = readAll(path);
    EXPECT_LE(text.size(), 400);
    EXPECT_GT(text.size(), 300); // filled up to the limit, whole lines only
    EXPECT_FALSE(text.contains("previous session"));
    EXPECT_TRUE(text.contains("first line"));
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains("filler line 99"));
}

TEST(LogFile, FailsOnAnUnwritablePath)
{
    EXPECT_FALSE(LogFile::install("/nonexistent-folder/zarnel.log"));
}
