#include "Platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace zn;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// A copy lands byte for byte over whatever was at its place, telling its progress up to the
// whole size; stopped by its progress or refused, it leaves nothing at its place.
TEST(CopyFileData, CopiesWholeOrLeavesNothing)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("take.wav"));
    const QString to = dir.filePath(QStringLiteral("copy.wav"));
    QByteArray content(20 << 20, Qt::Uninitialized); // more than one chunk
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + (i >> 12));
    {
        QFile file(from);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        QFile old(to);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(30 << 20, 'x')); // longer than the copy
    }

    std::vector<qint64> told;
    QString error;
    ASSERT_TRUE(copyFileData(
        from, to, [&told](qint64 copied) { return told.push_back(copied), true; }, &error))
        << error.toStdString();
    EXPECT_EQ(bytesOf(to), content);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), content.size());

    QFile::remove(to);
    EXPECT_FALSE(copyFileData(
        from, to, [](qint64) { return false; }, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(to));

    for (const QString& source : {dir.path(), dir.filePath(QStringLiteral("missing.wav"))}) {
        error.clear();
        EXPECT_FALSE(copyFileData(source, to, {}, &error));
        EXPECT_TRUE(error.contains(source)) << error.toStdString();
        EXPECT_FALSE(QFile::exists(to));
    }
}
