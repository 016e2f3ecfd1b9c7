#include "Platform/DocumentLock.h"

#include "Platform/Clock.h"
#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <vector>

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

QByteArray contentsOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// A lock file no copy can stand behind is no reason to wait: empty or binary (a copy that died
// as it wrote it, a file system that lost it), or naming a process no system can have (cast to
// pid_t, 4294967296 was process 0, which kill() answers for our own process group). Fresh as
// they are, none names a holder and each is replaced at once with this copy's.
TEST(DocumentLock, ReplacesAtOnceALockNoCopyCanHaveWritten)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("ep1.znproj"));
    const QString lockFile = DocumentLock::lockFilePath(project);
    const QByteArray here = QSysInfo::machineHostName().toUtf8();
    const qint64 ours = QCoreApplication::applicationPid();
    struct Case {
        const char* what;
        QByteArray contents;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"binary", QByteArray("\x00\x01\xfe\xff\x89PNG\r\n\x1a\n", 12)},
        {"text without a process number", "zarnel\n" + here + "\n"},
        {"a process number out of range", "4294967296\nzarnel\n" + here + "\n"},
        {"the same out of range, from another machine", "4294967296\nzarnel\nstudio-2\n"},
        {"a negative process number", "-4\nzarnel\n" + here + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(lockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        EXPECT_FALSE(DocumentLock::holder(project));
        DocumentLock lock;
        EXPECT_TRUE(lock.lock(project));
        EXPECT_EQ(contentsOf(lockFile).split('\n').value(0).toLongLong(), ours) << contentsOf(lockFile).toStdString();
        lock.unlock();
        EXPECT_FALSE(QFileInfo::exists(lockFile));
    }
}

// The holder's lock file goes from under it (removed by hand, or by a copy that took it for
// stale while this machine slept): the holder writes it again at its next refresh; should
// another copy have taken its place meanwhile, the holder says so, and on its way out leaves
// that copy's lock where it is.
TEST(DocumentLock, AHolderWritesItsLockAgainOrHearsItWasTakenAndNeverRemovesAnothersLock)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("ep1.znproj"));
    const QString lockFile = DocumentLock::lockFilePath(project);
    const qint64 ours = QCoreApplication::applicationPid();
    auto refresh = [&] { clock.advance(std::chrono::milliseconds(DocumentLock::kRefreshMs)); };
    std::vector<DocumentLockHolder> told;
    DocumentLock lock;
    lock.setTakenHandler([&](const DocumentLockHolder& taker) { told.push_back(taker); });
    ASSERT_TRUE(lock.lock(project));

    ASSERT_TRUE(QFile::remove(lockFile));
    EXPECT_FALSE(lock.isLocked()) << "no longer held, whatever this copy last did";
    refresh();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(contentsOf(lockFile).split('\n').value(0).toLongLong(), ours);
    EXPECT_TRUE(told.empty());

    ASSERT_TRUE(QFile::remove(lockFile));
    writeLock(lockFile, 4242, QStringLiteral("studio-2"), 0);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray theirs = contentsOf(lockFile);
    refresh();
    EXPECT_FALSE(lock.isLocked());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().processId, 4242);
    EXPECT_EQ(told.front().hostName, QStringLiteral("studio-2"));
    refresh();
    EXPECT_EQ(told.size(), 1u) << "told once";
    EXPECT_EQ(contentsOf(lockFile), theirs);

    lock.unlock();
    EXPECT_EQ(contentsOf(lockFile), theirs) << "the other copy's lock stays";

    // Asked for again (a save), a lock that was taken is not taken back from a holder still there.
    EXPECT_FALSE(lock.lock(project));
    EXPECT_FALSE(lock.lock(project));
    EXPECT_EQ(contentsOf(lockFile), theirs);
}

// The project is renamed or moved while open (in a file manager, or by another machine on a
// shared folder): the lock follows it, so that a copy opening it at its new name is told it is
// open, and none is left at the old name. Deleted, it is nowhere to follow.
TEST(DocumentLock, FollowsTheDocumentWhereverItIsMovedOrRenamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    QString project = dir.filePath(QStringLiteral("ep1.znproj"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const qint64 ours = QCoreApplication::applicationPid();
    DocumentLock lock;
    ASSERT_TRUE(lock.lock(project));
    EXPECT_EQ(lock.followDocument(), project) << "still there";

    for (const QString& to : {dir.filePath(QStringLiteral("ep1 (final) \"1\".znproj")),
                              dir.filePath(QStringLiteral("elsewhere/épisode 1.znproj"))}) {
        SCOPED_TRACE(to.toStdString());
        ASSERT_TRUE(QFile::rename(project, to));
        EXPECT_EQ(lock.followDocument(), to);
        EXPECT_EQ(contentsOf(DocumentLock::lockFilePath(to)).split('\n').value(0).toLongLong(), ours);
        EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(project))) << "none left behind";
        EXPECT_TRUE(lock.isLocked());
        project = to;
    }

    ASSERT_TRUE(QFile::remove(project));
    EXPECT_TRUE(lock.followDocument().isEmpty());
    lock.unlock();
    EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(project)));
}

// Another copy holds the project (from another machine here) and this one opened it all the same.
// The project is renamed: this copy takes no lock at the new name, neither as it sees the move nor
// at its refreshes, while the holder's lock stands at the old name or, once the holder followed, at
// the new one; and it leaves the holder's lock alone. Once the holder has closed the project, this
// copy asks for it where the project is now, as it would have where it was.
TEST(DocumentLock, OnlyTheHolderMovesTheLockWithTheDocument)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    auto refresh = [&] { clock.advance(std::chrono::milliseconds(DocumentLock::kRefreshMs)); };
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("spot.znproj"));
    const QString renamed = dir.filePath(QStringLiteral("spot (take 2).znproj"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString theirLock = DocumentLock::lockFilePath(project);
    const QString lockThere = DocumentLock::lockFilePath(renamed);
    writeLock(theirLock, 4242, QStringLiteral("studio-2"), 0);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray theirs = contentsOf(theirLock);
    DocumentLock lock;
    ASSERT_FALSE(lock.lock(project));

    ASSERT_TRUE(QFile::rename(project, renamed));
    EXPECT_EQ(lock.followDocument(), renamed);
    EXPECT_EQ(contentsOf(lockThere), "<none>") << "taken at the new name";
    EXPECT_EQ(contentsOf(theirLock), theirs);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(lock.refusal(), DocumentLock::Refusal::HeldByAnother);
    refresh();
    EXPECT_EQ(contentsOf(lockThere), "<none>") << "taken while the holder has not seen the move yet";

    ASSERT_TRUE(QFile::rename(theirLock, lockThere)); // the holder follows
    refresh();
    EXPECT_EQ(contentsOf(lockThere), theirs);
    EXPECT_FALSE(lock.isLocked());

    ASSERT_TRUE(QFile::remove(lockThere)); // the holder closes
    refresh();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(contentsOf(lockThere).split('\n').value(0).toLongLong(), QCoreApplication::applicationPid());
    EXPECT_FALSE(QFileInfo::exists(theirLock));
}

// Where no lock file can be made, the lock says why: something that is no lock file has its name
// (a folder here), or the folder is read-only.
TEST(DocumentLock, SaysWhyAFolderTakesNoLock)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("ep1.znproj"));
    ASSERT_TRUE(QDir().mkdir(DocumentLock::lockFilePath(project)));
    DocumentLock lock;
    EXPECT_FALSE(lock.lock(project));
    EXPECT_EQ(lock.refusal(), DocumentLock::Refusal::NameTaken);
    EXPECT_FALSE(DocumentLock::holder(project)) << "a folder names no holder";

    QTemporaryDir readOnly;
    const QString locked = readOnly.filePath(QStringLiteral("ep2.znproj"));
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QFile probe(readOnly.filePath(QStringLiteral("probe")));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QFile::setPermissions(readOnly.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        std::cout << "[ SKIPPED  ] the read-only folder: this user writes in read-only folders\n";
        return;
    }
    EXPECT_FALSE(lock.lock(locked));
    EXPECT_EQ(lock.refusal(), DocumentLock::Refusal::ReadOnlyFolder);
    QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
} // namespace zn::test
