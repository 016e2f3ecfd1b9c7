/*
 * Drives the snapshot manager with a hand-moved clock and a fake document, and checks when
 * snapshots are written, how they are named, where they go and which old ones are deleted. The
 * manager schedules its work on FakeClock, asks FakeHost to write, and hears of the result through
 * the main queue. A test therefore moves time with advance(), which also empties that queue, or
 * calls drainEvents() itself after a direct request. Settings go through a UserDefaults file in
 * the test's own temporary folder. What happened is read from host.written, the files on disk and
 * the number of timers still waiting.
 */
#include "QtPrinters.h"
#include "Document/ZNAutoSaveManager.h"

#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace zn::test {
namespace {

// Time moves only when the test says so.
class FakeClock : public ZNSnapshotClock {
public:
    QDateTime now() const override { return m_now; }
    // Hands back a function that cancels the callback by setting a shared flag. The entry stays in
    // the list until its time comes and is then dropped without being run.
    std::function<void()> after(double seconds, std::function<void()> fn) override
    {
        auto cancelled = std::make_shared<bool>(false);
        m_pending.push_back({m_now.addMSecs(qint64(seconds * 1000)), std::move(fn), cancelled});
        return [cancelled] { *cancelled = true; };
    }
    void advance(double seconds)
    {
        const QDateTime end = m_now.addMSecs(qint64(seconds * 1000));
        for (;;) {
            // Takes the earliest entry each time round, because a callback may have added new
            // ones. With equal times the one scheduled first wins.
            auto due = std::min_element(m_pending.begin(), m_pending.end(),
                                        [](const Pending& a, const Pending& b) { return a.at < b.at; });
            if (due == m_pending.end() || due->at > end)
                break;
            // The entry is moved out and erased before it runs: the callback may call after(),
            // which can reallocate the list and leave this iterator dangling.
            Pending p = std::move(*due);
            m_pending.erase(due);
            // The clock stands at the due time while the callback runs, so a snapshot taken in the
            // middle of a long advance() is named after its own moment and not after the end.
            m_now = p.at;
            if (!*p.cancelled)
                p.fn();
            // Draining inside the loop lets a completion schedule the next timer in time for it to
            // fire within the same advance().
            drainEvents(); // writes complete on the main queue
        }
        m_now = end;
    }
    // Cancelled entries may still be in the list, so they are left out of the count.
    int pendingCount() const
    {
        return static_cast<int>(
            std::count_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return !*p.cancelled; }));
    }

private:
    struct Pending {
        QDateTime at;
        std::function<void()> fn;
        std::shared_ptr<bool> cancelled;
    };
    // Expected file names are built on this start time: after 60 seconds a snapshot is stamped
    // 09-31-00.
    QDateTime m_now{QDate(2024, 5, 1), QTime(9, 30, 0)};
    std::vector<Pending> m_pending;
};

// Writes a small file for each snapshot, answering on the next turn as a task would.
class FakeHost : public ZNSnapshotHost {
public:
    QString projectNameForPrint() const override { return name; }
    QString projectFilePath() const override { return filePath; }
    bool isDocumentEdited() const override { return edited; }
    // The path is noted and the file written during the call, but the completion waits in the main
    // queue. A test can check written right away and has to drain the queue for whatever follows
    // the completion.
    void writeProjectData(const QString& path, std::function<void(bool, const ZNError&)> completion) override
    {
        // Noted before the outcome is decided, so written counts failed attempts as well.
        written << path;
        const bool ok = !failWrites;
        if (ok) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
            f.write("{}");
        }
        mainQueue().post(
            [completion, ok] { completion(ok, ok ? ZNError() : ZNError(90001, QStringLiteral("disk full"))); });
    }
    const void* notificationSender() const override { return this; }

    QString name = QStringLiteral("My Show");
    QString filePath;
    bool edited = true;
    bool failWrites = false;
    QStringList written;
};

class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the main queue, so that completions posted by an earlier test do not run in the
        // middle of this one.
        drainEvents();
        host.filePath = dir.filePath(QStringLiteral("My Show.znproj"));
        // Puts the snapshots into a Snapshots folder beside the project, and so inside the
        // temporary folder.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_under_same_dir"), true);
        defaults.setInteger(QStringLiteral("zn_autosave_snapshot_interval"), 60);
        manager.setZnDocument(&host);
    }
    QString snapshotDir() const { return dir.filePath(QStringLiteral("Snapshots")); }
    // Lists folders as well as files, sorted by name; the tests sort their expected lists to
    // match.
    QStringList namesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    void touch(const QString& path)
    {
        // A failed ASSERT leaves just this helper, not the test that called it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeHost host;
    // Declared last so that it is destroyed first, while the clock, the defaults and the host it
    // points to still exist.
    ZNAutoSaveManager manager{clock, &defaults};
};

TEST_F(Snapshots, NamesFilesFromProjectDateAndSuffix)
{
    const QDateTime moment(QDate(2024, 5, 1), QTime(9, 30, 0));
    EXPECT_EQ(manager.snapshotFileName(moment, {}), QStringLiteral("My_Show_2024-05-01_09-30-00.json"));
    EXPECT_EQ(manager.snapshotFileName(moment, QStringLiteral("Before_Import_TextFile")),
              QStringLiteral("My_Show_2024-05-01_09-30-00_Before_Import_TextFile.json"));
    host.name = QStringLiteral("Untitled ZN2 Project");
    // Going back 9 h 30 min 1 s from 09:30:00 crosses midnight, so the date in the name has to
    // change along with the time.
    EXPECT_EQ(manager.snapshotFileName(moment.addSecs(-(9 * 3600 + 30 * 60 + 1)), {}),
              QStringLiteral("Untitled_ZN2_Project_2024-04-30_23-59-59.json"));
}

TEST_F(Snapshots, KeepsIntervalAndLimitWithinTheirFloors)
{
    struct Case {
        const char* what;
        QVariant interval, limit;
        double expectedInterval;
        int expectedLimit;
    };
    const Case cases[] = {
        {"factory values when unset", QVariant(), QVariant(), 300, 10},
        {"an interval of 5 counts as 10, a limit of 0 as 1", 5, 0, 10, 1},
        {"negative limit", 30, -4, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one file, so the case without settings has to stay first; after the
        // others it could find their values.
        UserDefaults d(dir.filePath(QStringLiteral("case.ini")));
        if (c.interval.isValid())
            d.setObject(QStringLiteral("zn_autosave_snapshot_interval"), c.interval);
        if (c.limit.isValid())
            d.setObject(QStringLiteral("zn_autosave_snapshot_limit"), c.limit);
        ZNAutoSaveManager m(clock, &d);
        m.setZnDocument(&host);
        m.startAutoSave();
        EXPECT_EQ(m.autoSaveInterval(), c.expectedInterval);
        EXPECT_EQ(m.maxNumberOfSnapshots(), c.expectedLimit);
        EXPECT_TRUE(m.isEnabled());
        m.stopAutoSave();
    }
}

TEST_F(Snapshots, TakesTimedSnapshotsOnlyOfEditedProjects)
{
    std::vector<Notification> notes;
    ScopedObserver observer(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNDidChangeSnapshotNotification), nullptr,
                                                        [&](const Notification& n) { notes.push_back(n); }));
    manager.startAutoSave();
    EXPECT_EQ(manager.snapshotPath(), snapshotDir());
    // One second short of the interval nothing may be written; the next second completes the 60.
    clock->advance(59);
    EXPECT_TRUE(host.written.isEmpty());
    clock->advance(1);
    ASSERT_EQ(host.written.size(), 1);
    EXPECT_EQ(host.written[0], QDir(snapshotDir()).filePath(QStringLiteral("My_Show_2024-05-01_09-31-00.json")));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].sender, &host);
    EXPECT_EQ(notes[0].userInfo.value(QStringLiteral("snapshot")).toString(), host.written[0]);

    host.edited = false;
    // Two intervals pass without an edit. The timer is set again each time, so a later edit is
    // picked up without another startAutoSave().
    clock->advance(120);
    EXPECT_EQ(host.written.size(), 1) << "a clean project gets no timed snapshot";
    EXPECT_EQ(clock->pendingCount(), 1) << "but the timer keeps going";
    host.edited = true;
    clock->advance(60);
    EXPECT_EQ(host.written.size(), 2);
}

TEST_F(Snapshots, PlaybackHoldsSnapshotsBackAndRetriesEveryFiveSeconds)
{
    manager.startAutoSave();
    manager.setCanSaveSnapshot(false);
    // The snapshot is due at 60 seconds and held back, then tried again at 65 and 70. The next try
    // is at 75.
    clock->advance(60 + 5 + 5);
    EXPECT_TRUE(host.written.isEmpty());
    manager.setCanSaveSnapshot(true);
    // Lifting the hold does not write by itself: at 74 seconds there is still nothing, and the try
    // at 75 gives the stamp 09-31-15.
    clock->advance(4);
    EXPECT_TRUE(host.written.isEmpty());
    clock->advance(1);
    ASSERT_EQ(host.written.size(), 1);
    EXPECT_TRUE(host.written[0].endsWith(QStringLiteral("_09-31-15.json"))) << host.written[0].toStdString();
}

// A named snapshot must hold the project before the command that asked for it, so it is
// written at once even when the project is clean or playback holds timed snapshots back.
TEST_F(Snapshots, WritesNamedSnapshotsAtOnce)
{
    manager.startAutoSave();
    host.edited = false;
    manager.setCanSaveSnapshot(false);
    manager.saveSnapshotWithName(QStringLiteral("Before_Merge"));
    // Checked without moving the clock or draining the queue, so the write has to start inside the
    // call above.
    ASSERT_EQ(host.written.size(), 1);
    EXPECT_EQ(QFileInfo(host.written[0]).fileName(), QStringLiteral("My_Show_2024-05-01_09-30-00_Before_Merge.json"));
    // The suffix is used up by this one snapshot; if it stayed, later timed snapshots would carry
    // it too.
    EXPECT_TRUE(manager.nameSuffix().isEmpty());
}

TEST_F(Snapshots, PrunesOnlyThisProjectsOldestSnapshots)
{
    defaults.setInteger(QStringLiteral("zn_autosave_snapshot_limit"), 3);
    ASSERT_TRUE(QDir().mkpath(snapshotDir()));
    const QDir snaps(snapshotDir());
    const QStringList mine = {QStringLiteral("My_Show_2024-01-01_00-00-00.json"),
                              QStringLiteral("My_Show_2024-02-01_00-00-00_Before_Merge.json"),
                              QStringLiteral("My_Show_2024-03-01_00-00-00.json")};
    // Near misses that have to survive. Several share the prefix "My_Show_", so matching the
    // prefix is not enough: a date and time must follow it directly.
    const QStringList others = {
        QStringLiteral("My_Show_2_2023-01-01_00-00-00.json"), // project "My Show 2"
        QStringLiteral("My_Show-autoexport.json"),
        QStringLiteral("My_Show.znproj"),
        QStringLiteral("My_Show_notes.json"),
    };
    for (const QString& n : mine + others)
        touch(snaps.filePath(n));
    // A folder that looks like a snapshot is not one.
    ASSERT_TRUE(snaps.mkdir(QStringLiteral("My_Show_2020-01-01_00-00-00.json")));

    manager.startAutoSave();
    manager.saveSnapshotWithName(QStringLiteral("Before_Import_TextFile"));
    drainEvents();
    // With the new snapshot there are four against a limit of 3, so the oldest, mine[0], is
    // deleted. One with a suffix counts like the others.
    QStringList expected = others;
    expected << QStringLiteral("My_Show_2020-01-01_00-00-00.json") << mine[1] << mine[2]
             << QStringLiteral("My_Show_2024-05-01_09-30-00_Before_Import_TextFile.json");
    expected.sort();
    EXPECT_EQ(namesIn(snapshotDir()), expected);

    // Deletes the three that remain, whatever their suffix, before it returns; the other files and
    // the folder stay.
    manager.removeAllSnapshotsOfCurrentProject();
    expected = others;
    expected << QStringLiteral("My_Show_2020-01-01_00-00-00.json");
    expected.sort();
    EXPECT_EQ(namesIn(snapshotDir()), expected);
}

// Falling back to the folder above would put snapshots beside the project, where pruning
// could reach the project's own files.
TEST_F(Snapshots, TakesNoSnapshotWhenItsFolderCannotBeMade)
{
    touch(snapshotDir()); // a file where the folder should be
    touch(host.filePath);
    manager.startAutoSave();
    manager.saveSnapshotWithName(QStringLiteral("Before_Merge"));
    // The named request has already been refused; this lets the timer come due as well, and it
    // must not write either.
    clock->advance(60);
    EXPECT_TRUE(host.written.isEmpty());
    EXPECT_TRUE(manager.snapshotPath().isEmpty());
    EXPECT_EQ(namesIn(dir.path()), (QStringList{QStringLiteral("My Show.znproj"), QStringLiteral("Snapshots"),
                                                QStringLiteral("defaults.ini")}));
}

TEST_F(Snapshots, AnUnsavedProjectUsesTheDefaultFolder)
{
    // Without a project path there is no folder to sit beside, so the default one is used even
    // though SetUp asks for the project's folder. startAutoSave() has to leave it existing.
    host.filePath.clear();
    manager.startAutoSave();
    ASSERT_TRUE(ZNAutoSaveManager::defaultSnapshotPath().has_value());
    EXPECT_EQ(manager.snapshotPath(), *ZNAutoSaveManager::defaultSnapshotPath());
    EXPECT_TRUE(QFileInfo(manager.snapshotPath()).isDir());
}

TEST_F(Snapshots, FollowsTheUserDefaultsWithoutARestart)
{
    manager.startAutoSave();
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    EXPECT_FALSE(manager.isEnabled());
    clock->advance(600);
    EXPECT_TRUE(host.written.isEmpty());
    // Switching off cancels the timer, unlike an unedited project, where it keeps running.
    EXPECT_EQ(clock->pendingCount(), 0);

    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), true);
    // The timer was just started again with 60 seconds, so the new interval has to replace it for
    // a snapshot to come after 20.
    defaults.setInteger(QStringLiteral("zn_autosave_snapshot_interval"), 20);
    clock->advance(20);
    EXPECT_EQ(host.written.size(), 1);
}

TEST_F(Snapshots, AFailedSnapshotStopsTheTimer)
{
    host.failWrites = true;
    manager.startAutoSave();
    clock->advance(60);
    EXPECT_EQ(host.written.size(), 1);
    // Ten more intervals pass without another attempt; as the host notes failed writes too, a
    // retry would show up here.
    clock->advance(600);
    EXPECT_EQ(host.written.size(), 1);
}

TEST_F(Snapshots, ExportsBesideTheProjectWhateverTheTimerDoes)
{
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    manager.startAutoSave();
    manager.setCanSaveSnapshot(false);
    const QString autoexport = dir.filePath(QStringLiteral("My Show-autoexport.json"));
    manager.exportSnapshotToURL(autoexport);
    drainEvents();
    // An export goes to exactly the path it was given, with no date added, and neither the
    // disabled setting nor the hold stops it.
    EXPECT_EQ(host.written, QStringList{autoexport});
    EXPECT_TRUE(QFileInfo::exists(autoexport));
}

} // namespace
} // namespace zn::test
