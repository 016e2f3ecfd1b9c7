#include "Platform/DocumentLock.h"

#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// A lock file as a copy of the application writes it (process, program, machine), as old as given.
void writeLock(const QString& lockFile, qint64 processId, const QString& host, qint64 ageSeconds)
{
    QFile file(lockFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::number(processId) + "\nzarnel\n" + host.toUtf8() + "\n");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// Who holds a project's lock, as the opening copy reads it. A lock never tells a copy about
// itself, and a holder that went away counts as gone: on this machine when its process ended,
// from another machine once it stopped refreshing the lock.
TEST(DocumentLock, NamesTheCopyThatHoldsAProjectUnlessItIsGone)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Spot 12.znproj"));
    const QString lockFile = DocumentLock::lockFilePath(project);
    EXPECT_EQ(QFileInfo(lockFile).fileName(), QStringLiteral(".Spot 12.znproj.lock"));
    EXPECT_FALSE(DocumentLock::holder(project)) << "no lock file";

    const QString here = QSysInfo::machineHostName();
    const qint64 ours = QCoreApplication::applicationPid();
    struct Case {
        const char* what;
        qint64 processId;
        QString host;
        qint64 ageSeconds;
        bool held;
    };
    const Case cases[] = {
        {"this very process", ours, here, 0, false},
        {"a process of this machine that ended", 0x3fffffff, here, 0, false},
        {"another machine, refreshed a minute ago", 4242, QStringLiteral("studio-2"), 60, true},
        {"another machine, silent for longer than the stale time", 4242, QStringLiteral("studio-2"),
         DocumentLock::kStaleMs / 1000 + 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLock(lockFile, c.processId, c.host, c.ageSeconds);
        ASSERT_FALSE(HasFatalFailure());
        const std::optional<DocumentLockHolder> holder = DocumentLock::holder(project);
        ASSERT_EQ(holder.has_value(), c.held);
        if (!holder)
            continue;
        EXPECT_EQ(holder->processId, c.processId);
        EXPECT_EQ(holder->hostName, c.host);
        EXPECT_FALSE(holder->onThisMachine);
    }

    // A lock held by another machine is not taken; one gone stale is.
    writeLock(lockFile, 4242, QStringLiteral("studio-2"), 60);
    ASSERT_FALSE(HasFatalFailure());
    DocumentLock lock;
    EXPECT_FALSE(lock.lock(project));
    writeLock(lockFile, 4242, QStringLiteral("studio-2"), DocumentLock::kStaleMs / 1000 + 60);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(lock.lock(project));
    QFile taken(lockFile);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readLine().trimmed().toLongLong(), ours);
    taken.close();
    lock.unlock();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

} // namespace
} // namespace zn::test
