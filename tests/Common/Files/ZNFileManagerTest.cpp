/*
 * Runs real file copies through ZNFileManager in a temporary folder and checks their outcome,
 * progress and leftovers. copyFileAtURL() returns while the copy is still under way, so each test
 * hands it the callbacks of a CopyRecord and then spins test::runUntil() until that record is
 * finished. The manager takes one copy at a time and refuses a second with Busy. A record must
 * outlive its copy, because both callbacks write into it.
 */
#include "Common/Files/ZNFileManager.h"

#include "Platform/MainQueue.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace zn;

namespace {

// The fixed seed gives the same bytes on each run. fillRange() counts 32-bit words, hence size /
// 4; size must be a multiple of 4, or the last bytes stay uninitialised.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// Tests that care about the difference ask QFile::exists().
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one copy reported: its progress values in order, and its outcome.
struct CopyRecord {
    // Guards progress only, which may be appended to on another thread. The outcome fields go
    // without it because completion is expected on the main thread, where finished() is polled.
    std::mutex mutex;
    std::vector<double> progress;
    // Stays empty until completion arrives, which is how finished() tells a running copy from a
    // failed one.
    std::optional<bool> ok;
    ZNError error;
    bool completedOnMainThread = false;

    ZNFileManager::Completion completion()
    {
        // Captures this, so the record has to stay in place until the completion has run.
        return [this](bool success, const ZNError& e) {
            ok = success;
            error = e;
            completedOnMainThread = MainQueue::isMainThread();
        };
    }
    ZNFileManager::Progress progressSink()
    {
        return [this](double fraction) {
            std::lock_guard lock(mutex);
            progress.push_back(fraction);
        };
    }
    bool finished() const { return ok.has_value(); }
};

class ZNFileManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so the manager is destroyed before the folder is deleted.
    ZNFileManager manager;
    QString at(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(ZNFileManagerTest, CopiesWithRisingProgressEndingAtOneThenCompletesOnTheMainThread)
{
    const QByteArray content = randomBytes(24 << 20);
    writeBytes(at("source.mov"), content);
    CopyRecord record;
    manager.copyFileAtURL(at("source.mov"), at("copy.mov"), record.completion(), record.progressSink());
    // No event has been processed since the request, so the flag must have been set by the call
    // itself.
    EXPECT_TRUE(manager.isCopying());
    ASSERT_TRUE(test::runUntil([&] { return record.finished(); }, 30000));

    EXPECT_TRUE(*record.ok);
    EXPECT_TRUE(record.error.isNull());
    EXPECT_TRUE(record.completedOnMainThread);
    EXPECT_FALSE(manager.isCopying());
    EXPECT_EQ(readFile(at("copy.mov")), content);
    std::lock_guard lock(record.mutex);
    ASSERT_FALSE(record.progress.empty());
    EXPECT_DOUBLE_EQ(record.progress.back(), 1.0); // reported after the copy had finished
    // Starts at 1 to compare each value with the one before it; equal neighbours are allowed.
    for (size_t i = 1; i < record.progress.size(); ++i)
        EXPECT_LE(record.progress[i - 1], record.progress[i]);
}

TEST_F(ZNFileManagerTest, ARequestWhileCopyingIsAnsweredAtOnceWithBusy)
{
    // 48 MiB keeps the first copy busy while the second request is made directly after it.
    writeBytes(at("big.bin"), randomBytes(48 << 20));
    writeBytes(at("small.bin"), "small");
    CopyRecord first;
    CopyRecord second;
    manager.copyFileAtURL(at("big.bin"), at("big-copy.bin"), first.completion(), first.progressSink());
    manager.copyFileAtURL(at("small.bin"), at("small-copy.bin"), second.completion(), second.progressSink());
    ASSERT_TRUE(test::runUntil([&] { return second.finished(); }));
    EXPECT_FALSE(*second.ok);
    EXPECT_EQ(second.error.code, ZNFileManager::Busy);
    EXPECT_TRUE(second.completedOnMainThread);
    // A refused request must not even create its destination.
    EXPECT_FALSE(QFile::exists(at("small-copy.bin")));
    // Needed for more than the check below: the running copy still holds callbacks into first,
    // which is a local variable.
    ASSERT_TRUE(test::runUntil([&] { return first.finished(); }, 30000));
    EXPECT_TRUE(*first.ok); // the running copy is not disturbed
    std::lock_guard lock(second.mutex);
    EXPECT_TRUE(second.progress.empty());
}

TEST_F(ZNFileManagerTest, FailuresAreReportedAndAnExistingFileIsLeftAlone)
{
    writeBytes(at("source.bin"), "payload");
    writeBytes(at("existing.bin"), "keep me");
    // An existing destination is never overwritten, and a missing destination folder is not
    // created on the way.
    const struct {
        const char* source;
        const char* destination;
        ZNFileManager::ErrorCode code;
    } cases[] = {
        {"missing.bin", "out1.bin", ZNFileManager::CannotReadSource},
        {"source.bin", "existing.bin", ZNFileManager::CannotCreateDestination},
        {"source.bin", "no-such-folder/out.bin", ZNFileManager::CannotCreateDestination},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        // The record is new for each case but the manager is shared, so a failed copy has to
        // release it; otherwise the next case would be answered with Busy.
        CopyRecord record;
        manager.copyFileAtURL(at(c.source), at(c.destination), record.completion(), record.progressSink());
        ASSERT_TRUE(test::runUntil([&] { return record.finished(); }));
        EXPECT_FALSE(*record.ok);
        EXPECT_EQ(record.error.code, c.code);
        EXPECT_FALSE(record.error.message.isEmpty());
    }
    EXPECT_EQ(readFile(at("existing.bin")), QByteArray("keep me"));
    EXPECT_FALSE(QFile::exists(at("out1.bin")));
}

TEST_F(ZNFileManagerTest, AWriteThatFailsHalfWayLeavesNoPartialCopy)
{
    // Written before the limit is lowered, as 4 MiB would not fit under the 1 MiB cap set below.
    writeBytes(at("source.bin"), randomBytes(4 << 20));
    // Cap the size of files this process may write, so the copy fails after its first chunk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write over the
    // limit fails with an error that the copy can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    // Only the soft limit drops. The hard limit stays as it was, so the process may raise the soft
    // one again afterwards.
    capped.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);

    CopyRecord record;
    manager.copyFileAtURL(at("source.bin"), at("partial.bin"), record.completion(), record.progressSink());
    // Kept in a variable instead of asserted here: a failing ASSERT would return before the limit
    // and the handler are restored, and later tests in this process would run under the cap.
    const bool finished = test::runUntil([&] { return record.finished(); }, 30000);
    // The limit goes back before the handler, so no write can meet the cap with the default action
    // in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(finished);
    EXPECT_FALSE(*record.ok);
    EXPECT_EQ(record.error.code, ZNFileManager::CopyFailed);
    EXPECT_FALSE(QFile::exists(at("partial.bin")));
    EXPECT_FALSE(manager.isCopying());
}

TEST_F(ZNFileManagerTest, AnEmptyFileCopiesAndReportsCompletion)
{
    writeBytes(at("empty.txt"), QByteArray());
    CopyRecord record;
    manager.copyFileAtURL(at("empty.txt"), at("empty-copy.txt"), record.completion(), record.progressSink());
    ASSERT_TRUE(test::runUntil([&] { return record.finished(); }));
    EXPECT_TRUE(*record.ok);
    EXPECT_TRUE(QFile::exists(at("empty-copy.txt")));
    std::lock_guard lock(record.mutex);
    ASSERT_FALSE(record.progress.empty());
    // With no bytes to count there is no fraction to work out, yet the last report must still be
    // 1.0.
    EXPECT_DOUBLE_EQ(record.progress.back(), 1.0);
}
