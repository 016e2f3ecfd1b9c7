#include "Document/Document.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNScene.h"
#include "Platform/Clock.h"
#include "Platform/DocumentLock.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "QuitWhileWorking.h"
#include "ScriptedCopy.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"
#include "Support/ProjectOnDisk.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>

namespace zn::test {
namespace {

// The process named on the first line of a lock file; 0 when there is none.
qint64 lockHolder(const QString& lockFile)
{
    return readAll(lockFile).section(u'\n', 0, 0).toLongLong();
}

// The built application as another copy a user started on the project, with a home of its own.
class OtherCopy {
public:
    explicit OtherCopy(const QString& project)
    {
        m_process.setProcessEnvironment(freshHomeEnvironment(m_home));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(ZN_APPLICATION_PATH), {project});
        m_process.waitForStarted(30000);
    }
    ~OtherCopy() { crash(); }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Ended by the system, leaving behind whatever it held.
    void crash()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Asked to end, as the session does: it quits as its Quit does.
    void quit()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            crash();
    }
    // What it wrote to its output so far: the lines logged as it starts come before its log file.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_output;
};

// Another project altogether, with the scenes given, written where a copy saving it writes: beside
// file, then renamed over it.
void saveAnotherProject(const QString& file, const QStringList& scenes)
{
    ObjectContext built(ZNProjectModel::sharedModel());
    built.insert<ZNProject>();
    for (const QString& name : scenes)
        built.insert<ZNScene>()->setName(name);
    const QString beside = file + QStringLiteral(".saving");
    ZNError error;
    ASSERT_TRUE(built.saveAs(beside, StoreFormat::SQLite, &error)) << error.message.toStdString();
    ASSERT_TRUE(QFile::rename(beside, file) || (QFile::remove(file) && QFile::rename(beside, file)));
}

class TwoCopies : public ::testing::Test {
protected:
    void SetUp() override { shell.launch(); }
    ZNShellDocument* current() const { return shell.current(); }
    bool projectWindowShown() const
    {
        return current() && current()->filePath() == path && current()->mainWindow() &&
               current()->mainWindow()->isVisible();
    }
    bool noProject() const { return shell.app->documentController()->documents().empty(); }
    // File ▸ Open on the project, any question about it answered with the button given.
    void open(int answer)
    {
        shell.alerts->clear();
        shell.alerts->enqueue(answer);
        shell.dialogs->enqueueOpen({path});
        shell.app->validateMenuItems();
        shell.app->menuItem("openProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty() || projectWindowShown(); }, 20000));
        drainEvents(10);
    }
    void close()
    {
        shell.app->validateMenuItems();
        shell.app->menuItem("closeMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return noProject(); }, 20000));
    }
    // The project saved here and closed, then opened by another copy, which holds its lock; null
    // when that did not come about.
    std::unique_ptr<OtherCopy> projectHeldByAnotherCopy()
    {
        saveNewProject(path, {QStringLiteral("S1")});
        if (HasFatalFailure())
            return nullptr;
        close();
        if (HasFatalFailure())
            return nullptr;
        auto other = std::make_unique<OtherCopy>(path);
        if (!runUntil([&] { return lockHolder(lockFile) == other->pid(); }, 60000)) {
            ADD_FAILURE() << other->output().toStdString();
            return nullptr;
        }
        return other;
    }
    // A new project saved at file with scenes of the names given, left open.
    void saveNewProject(const QString& file, const QStringList& scenes)
    {
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
        addScenes(scenes);
        shell.dialogs->enqueueSave(file);
        shell.app->validateMenuItems();
        shell.app->menuItem("saveMenuItem")->trigger();
        ASSERT_TRUE(runUntil(
            [&] { return current() && current()->filePath() == file && !current()->isDocumentEdited(); }, 20000));
    }
    void addScenes(const QStringList& scenes)
    {
        for (const QString& name : scenes)
            current()->document().managedObjectContext()->insert<ZNScene>()->setName(name);
        drainEvents();
    }
    // A File menu command, every question it asks answered with the buttons given, in turn.
    void choose(const char* item, std::initializer_list<int> answers, const QString& savePanelAnswer = {})
    {
        shell.alerts->clear();
        for (int answer : answers)
            shell.alerts->enqueue(answer);
        if (!savePanelAnswer.isEmpty())
            shell.dialogs->enqueueSave(savePanelAnswer);
        shell.app->validateMenuItems();
        shell.app->menuItem(item)->trigger();
        ASSERT_TRUE(runUntil([&] { return shell.alerts->requests().size() >= answers.size(); }, 20000));
        drainEvents(10);
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const AlertRequest& request : shell.alerts->requests())
            titles << request.title;
        return titles;
    }

    LaunchedShell shell;
    QString path = shell.dir.filePath(QStringLiteral("spot.znproj"));
    QString lockFile = DocumentLock::lockFilePath(path);
};

// A user opens a project that another copy of the application, started before, has open: the
// opening says so, naming that copy, and opens only when asked to anyway. The copy gone without
// a word (killed), the project opens at once, and the other copy started then is the one told.
TEST_F(TwoCopies, OpeningAProjectAnotherCopyHasOpenSaysSoFirst)
{
    shell.app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
    shell.dialogs->enqueueSave(path);
    shell.app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown() && !current()->isDocumentEdited(); }));
    EXPECT_EQ(lockHolder(lockFile), QCoreApplication::applicationPid()) << "held while the project is open here";
    close();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(QFileInfo::exists(lockFile)) << "and given up with it";

    auto other = std::make_unique<OtherCopy>(path);
    ASSERT_TRUE(runUntil([&] { return lockHolder(lockFile) == other->pid(); }, 60000)) << other->output().toStdString();

    open(0); // Cancel
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell.alerts->requests().size(), 1u) << other->output().toStdString();
    const AlertRequest asked = shell.alerts->requests().front();
    EXPECT_EQ(asked.title, QStringLiteral("“spot.znproj” is open in another copy of Zarnel."));
    EXPECT_TRUE(asked.message.contains(QStringLiteral("this computer (process %1)").arg(other->pid())))
        << asked.message.toStdString();
    EXPECT_TRUE(asked.message.contains(QStringLiteral("asks you before a save of its own would replace")))
        << asked.message.toStdString();
    EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Open Anyway"}));
    EXPECT_TRUE(noProject());

    open(1); // Open Anyway
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }, 20000));
    EXPECT_FALSE(current()->document().store().holdsFileLock());
    EXPECT_EQ(lockHolder(lockFile), other->pid()) << "the other copy keeps its lock";
    close();
    ASSERT_FALSE(HasFatalFailure());

    other->crash();
    open(0);
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }, 20000));
    EXPECT_TRUE(shell.alerts->requests().empty()) << shell.alerts->requests().front().title.toStdString();
    EXPECT_EQ(lockHolder(lockFile), QCoreApplication::applicationPid()) << "the stale lock taken over";

    // The application started now meets this copy's lock, and asks its user (who does not answer).
    other = std::make_unique<OtherCopy>(path);
    const QString told = QStringLiteral("is open in process %1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(runUntil([&] { return other->output().contains(told) || !other->running(); }, 60000))
        << other->output().toStdString();
    EXPECT_TRUE(other->running());
    EXPECT_EQ(lockHolder(lockFile), QCoreApplication::applicationPid());
}

// A project is open here when the user opens one another copy has open: the question comes
// before the open project closes, so that Cancel leaves it open as it was; Open Anyway closes it
// and opens the other, asking nothing more.
TEST_F(TwoCopies, OpeningAProjectAnotherCopyHasOpenAsksBeforeTheOpenOneCloses)
{
    const std::unique_ptr<OtherCopy> held = projectHeldByAnotherCopy();
    ASSERT_TRUE(held);
    OtherCopy& other = *held;
    const QString mine = shell.dir.filePath(QStringLiteral("mine.znproj"));
    saveNewProject(mine, {QStringLiteral("M1")});
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<ZNShellDocument> open = current();

    shell.alerts->clear();
    shell.alerts->enqueue(0); // Cancel
    shell.dialogs->enqueueOpen({path});
    shell.app->validateMenuItems();
    shell.app->menuItem("openProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty() || !open; }, 20000));
    drainEvents(20);
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” is open in another copy of Zarnel."});
    ASSERT_TRUE(open) << "the open project was closed before the question";
    EXPECT_EQ(current(), open.data());
    EXPECT_TRUE(open->mainWindow() && open->mainWindow()->isVisible());

    this->open(1); // Open Anyway
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }, 20000));
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” is open in another copy of Zarnel."}) << "asked once";
    EXPECT_EQ(lockHolder(lockFile), other.pid());
}

// Copy C has ep1 open; this copy, on ep2, chooses Save As onto ep1. Before anything is
// replaced it says who holds ep1 and what replacing means, Cancel the default answer. Cancelled,
// ep1 stays C's project; replaced, it holds this project, C keeps its lock, and C's next save asks
// before it would put its version back over this one.
TEST_F(TwoCopies, SaveAsOntoAProjectAnotherCopyHasOpenSaysWhoHoldsItFirst)
{
    ZN_REQUIRE_TOOL("sqlite3");
    const QString ep1 = shell.dir.filePath(QStringLiteral("ep1.znproj"));
    const QString ep2 = shell.dir.filePath(QStringLiteral("ep2.znproj"));
    saveNewProject(ep1, {QStringLiteral("C1")});
    ASSERT_FALSE(HasFatalFailure());
    close();
    ASSERT_FALSE(HasFatalFailure());
    OtherCopy c(ep1);
    const QString ep1Lock = DocumentLock::lockFilePath(ep1);
    ASSERT_TRUE(runUntil([&] { return lockHolder(ep1Lock) == c.pid(); }, 60000)) << c.output().toStdString();
    // What C's own save checks before it writes: the version it read.
    ZNDocumentStore cStore;
    ZNError error;
    ASSERT_TRUE(cStore.readFromURL(ep1, &error)) << error.message.toStdString();

    saveNewProject(ep2, {QStringLiteral("B1")});
    ASSERT_FALSE(HasFatalFailure());
    addScenes({QStringLiteral("B2")});
    choose("saveAsMenuItem", {0}, ep1); // Cancel
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell.alerts->requests().size(), 1u) << alertTitles().join('|').toStdString();
    const AlertRequest asked = shell.alerts->requests().front();
    EXPECT_EQ(asked.title, QStringLiteral("“ep1.znproj” is open in another copy of Zarnel."));
    EXPECT_TRUE(asked.message.contains(
        QStringLiteral("by %1 on this computer (process %2)").arg(QFileInfo(ep1Lock).owner()).arg(c.pid())))
        << asked.message.toStdString();
    EXPECT_TRUE(asked.message.contains(QStringLiteral("If you replace it"))) << asked.message.toStdString();
    EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Replace"})) << "Cancel first: the default";
    EXPECT_EQ(sceneNamesOnDisk(ep1), QStringList{"C1"});
    EXPECT_EQ(sceneNamesOnDisk(ep2), QStringList{"B1"});
    EXPECT_EQ(current()->filePath(), ep2);
    EXPECT_TRUE(current()->isDocumentEdited());
    EXPECT_EQ(lockHolder(ep1Lock), c.pid());
    EXPECT_EQ(lockHolder(DocumentLock::lockFilePath(ep2)), QCoreApplication::applicationPid());

    choose("saveAsMenuItem", {1}, ep1); // Replace
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == ep1 && !current()->isDocumentEdited(); }, 20000));
    EXPECT_EQ(alertTitles(), QStringList{asked.title}) << "asked once";
    EXPECT_EQ(sceneNamesOnDisk(ep1), (QStringList{"B1", "B2"}));
    EXPECT_EQ(sceneNamesOnDisk(ep2), QStringList{"B1"});
    EXPECT_EQ(lockHolder(ep1Lock), c.pid()) << "C still has the project open";
    EXPECT_FALSE(current()->document().store().holdsFileLock());
    EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(ep2))) << "this copy left ep2";
    EXPECT_TRUE(c.running());

    shell.alerts->clear();
    shell.alerts->enqueue(0); // Cancel
    cStore.managedObjectContext()->insert<ZNScene>()->setName(QStringLiteral("C2"));
    bool done = false, saved = true;
    cStore.saveDocument([&](bool ok, const ZNError&) {
        done = true;
        saved = ok;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(saved);
    // What is there now is this copy's project, not a version of C's: C's question says so.
    ASSERT_EQ(shell.alerts->requests().size(), 1u);
    EXPECT_EQ(shell.alerts->requests().front().title, QStringLiteral("“ep1.znproj” now holds a different project."));
    EXPECT_EQ(shell.alerts->requests().front().buttons, (QStringList{"Cancel", "Replace", "Save As…"}));
    EXPECT_EQ(sceneNamesOnDisk(ep1), (QStringList{"B1", "B2"}));
}

// The lock beside a project is removed while this copy has it open (by hand here; a machine
// asleep past the stale time is the real case). This copy writes it again at its next refresh, so
// that a copy started then is told; removed again and taken by another copy B meanwhile, this copy
// says so, and closing leaves B's lock in place, so that a third copy is still told it is open.
TEST_F(TwoCopies, ALockRemovedUnderItsHolderIsWrittenAgainOrTheTakingIsToldAndNeverRemoved)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    auto refresh = [&] {
        clock.advance(std::chrono::milliseconds(DocumentLock::kRefreshMs));
        drainEvents(5);
    };
    saveNewProject(path, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    ASSERT_EQ(lockHolder(lockFile), ours);

    ASSERT_TRUE(QFile::remove(lockFile));
    refresh();
    EXPECT_EQ(lockHolder(lockFile), ours) << "written again";
    EXPECT_TRUE(shell.alerts->requests().empty()) << alertTitles().join('|').toStdString();
    {
        OtherCopy late(path);
        const QString told = QStringLiteral("is open in process %1").arg(ours);
        ASSERT_TRUE(runUntil([&] { return late.output().contains(told) || !late.running(); }, 60000))
            << late.output().toStdString();
        EXPECT_EQ(lockHolder(lockFile), ours);
    }

    ASSERT_TRUE(QFile::remove(lockFile));
    OtherCopy b(path);
    ASSERT_TRUE(runUntil([&] { return lockHolder(lockFile) == b.pid(); }, 60000)) << b.output().toStdString();
    refresh();
    ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Another copy of Zarnel has taken “spot.znproj”.")});
    EXPECT_TRUE(shell.alerts->requests().front().message.contains(QStringLiteral("(process %1)").arg(b.pid())))
        << shell.alerts->requests().front().message.toStdString();
    refresh();
    EXPECT_EQ(shell.alerts->requests().size(), 1u) << "told once";
    EXPECT_EQ(lockHolder(lockFile), b.pid());

    close();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(lockHolder(lockFile), b.pid()) << "B's lock is not this copy's to remove";
    OtherCopy third(path);
    const QString told = QStringLiteral("is open in process %1").arg(b.pid());
    ASSERT_TRUE(runUntil([&] { return third.output().contains(told) || !third.running(); }, 60000))
        << third.output().toStdString();
    EXPECT_TRUE(third.running());
}

// The project is renamed, then moved to another folder, while open here (in a file manager). Each
// time this copy says where it went, and its lock goes along, so that a copy opening the project
// there is told it is open here, and none stays at the old name. Its next save writes where the
// project is now, leaving nothing at the old names; one saved there meanwhile by another program
// is asked about first.
TEST_F(TwoCopies, AProjectMovedWhileOpenTakesItsLockAlongAndItsSaveWritesWhereItIs)
{
    ZN_REQUIRE_TOOL("sqlite3");
    saveNewProject(path, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    const QString told = QStringLiteral("is open in process %1").arg(ours);
    ASSERT_TRUE(QDir(shell.dir.path()).mkdir(QStringLiteral("moved")));
    const QString renamed = shell.dir.filePath(QStringLiteral("spot (take 2).znproj"));
    const QString moved = shell.dir.filePath(QStringLiteral("moved/spot renamed.znproj"));
    const QString movedLock = DocumentLock::lockFilePath(moved);
    // Waits for what this copy says about its file, answering it.
    const auto toldAbout = [&]() -> AlertRequest {
        if (!runUntil([&] { return !shell.alerts->requests().empty(); }, 20000))
            return {};
        drainEvents(10);
        return shell.alerts->requests().front();
    };
    struct Move {
        QString from;
        QString to;
        QString title;
    };
    // Named where it went as the system names that folder.
    const auto movedTo = [](const QString& name, const QString& to) {
        return QStringLiteral("“%1” was moved to “%2”.").arg(name, QFileInfo(to).canonicalFilePath());
    };
    for (const Move& move : {Move{path, renamed, QStringLiteral("“spot.znproj” was renamed “spot (take 2).znproj”.")},
                             Move{renamed, moved, QString()}}) {
        SCOPED_TRACE(move.to.toStdString());
        shell.alerts->clear();
        ASSERT_TRUE(QFile::rename(move.from, move.to));
        const AlertRequest said = toldAbout();
        EXPECT_EQ(alertTitles(), QStringList{move.title.isEmpty() ? movedTo("spot.znproj", move.to) : move.title});
        EXPECT_TRUE(said.message.contains(QStringLiteral("another copy of Zarnel that opens it there is told")))
            << said.message.toStdString();
        EXPECT_EQ(lockHolder(DocumentLock::lockFilePath(move.to)), ours);
        EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(move.from))) << "none left at the old name";
        EXPECT_EQ(current()->filePath(), path);
        OtherCopy other(move.to);
        ASSERT_TRUE(runUntil([&] { return other.output().contains(told) || !other.running(); }, 60000))
            << other.output().toStdString();
        EXPECT_TRUE(other.running());
    }
    addScenes({QStringLiteral("S2")});

    // Save writes where the project is now, as its close would, asking nothing.
    shell.alerts->clear();
    shell.app->validateMenuItems();
    shell.app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == moved && !current()->isDocumentEdited(); }, 20000))
        << alertTitles().join('|').toStdString();
    EXPECT_TRUE(shell.alerts->requests().empty()) << alertTitles().join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(path)) << "no stale copy where it was";
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_EQ(sceneNamesOnDisk(moved), (QStringList{"S1", "S2"}));
    EXPECT_EQ(lockHolder(movedLock), ours);
    EXPECT_FALSE(QFileInfo::exists(lockFile)) << "the lock left the old name";

    // Moved once more, and saved there by another program meanwhile: Save asks before it
    // replaces that version.
    const QString away = shell.dir.filePath(QStringLiteral("away.znproj"));
    shell.alerts->clear();
    ASSERT_TRUE(QFile::rename(moved, away));
    EXPECT_EQ(toldAbout().title, movedTo("spot renamed.znproj", away));
    EXPECT_EQ(lockHolder(DocumentLock::lockFilePath(away)), ours);
    {
        ZNDocumentStore elsewhere;
        ZNError error;
        ASSERT_TRUE(elsewhere.readFromURL(away, &error)) << error.message.toStdString();
        elsewhere.managedObjectContext()->insert<ZNScene>()->setName(QStringLiteral("X1"));
        bool done = false;
        elsewhere.saveDocument([&](bool, const ZNError&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }
    addScenes({QStringLiteral("S3")});
    choose("saveMenuItem", {0}); // Cancel
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertTitles().last(), QStringLiteral("The project “away.znproj” was changed by another copy of Zarnel or "
                                                   "another application."));
    EXPECT_EQ(sceneNamesOnDisk(away), (QStringList{"S1", "S2", "X1"}));
    choose("saveMenuItem", {1}); // Save Anyway
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return !current()->isDocumentEdited(); }, 20000));
    EXPECT_EQ(current()->filePath(), away);
    EXPECT_EQ(sceneNamesOnDisk(away), (QStringList{"S1", "S2", "S3"}));
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_EQ(lockHolder(DocumentLock::lockFilePath(away)), ours);
}

// Copy A has the project open; this copy opened it all the same and holds no lock. The project
// is renamed in a file manager, and back again, and this copy sees each rename first (A is held
// still meanwhile): it takes no lock at either name and still holds none; A moves its own there.
// A copy C opening the new name is told of A, and so is a copy D opening the first name once this
// copy has closed the project.
TEST_F(TwoCopies, OnlyTheHolderTakesItsLockAlongWhenTheProjectIsRenamedAndBack)
{
    const std::unique_ptr<OtherCopy> held = projectHeldByAnotherCopy();
    ASSERT_TRUE(held);
    OtherCopy& a = *held;
    open(1); // Open Anyway
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }, 20000));
    ASSERT_FALSE(current()->document().store().holdsFileLock());

    const QString renamed = shell.dir.filePath(QStringLiteral("spot (take 2).znproj"));
    const QString renamedLock = DocumentLock::lockFilePath(renamed);
    shell.alerts->clear();
    ::kill(pid_t(a.pid()), SIGSTOP);
    ASSERT_TRUE(QFile::rename(path, renamed));
    const bool seen = runUntil([&] { return !shell.alerts->requests().empty(); }, 20000);
    ::kill(pid_t(a.pid()), SIGCONT);
    ASSERT_TRUE(seen);
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” was renamed “spot (take 2).znproj”."});
    // This copy holds no lock to take along: another copy is told of A there, not of this one.
    EXPECT_TRUE(shell.alerts->requests().front().message.contains(
        QStringLiteral("is told of the copy that had it open before this one, not of this one")))
        << shell.alerts->requests().front().message.toStdString();
    EXPECT_FALSE(current()->document().store().holdsFileLock());
    EXPECT_EQ(current()->fileLockRefusal(), DocumentLock::Refusal::HeldByAnother);
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(lockFile); }, 60000)) << a.output().toStdString();
    EXPECT_EQ(lockHolder(renamedLock), a.pid()) << a.output().toStdString();

    const QString toldOfA = QStringLiteral("is open in process %1").arg(a.pid());
    {
        OtherCopy c(renamed);
        ASSERT_TRUE(runUntil([&] { return c.output().contains(toldOfA) || !c.running(); }, 60000))
            << c.output().toStdString();
        EXPECT_TRUE(c.running());
    }

    // The window shows the project edited while its file is gone from its name; no longer once
    // this copy has seen it back.
    EXPECT_TRUE(current()->mainWindow()->isWindowModified());
    ::kill(pid_t(a.pid()), SIGSTOP);
    ASSERT_TRUE(QFile::rename(renamed, path));
    const bool seenBack = runUntil([&] { return !current()->mainWindow()->isWindowModified(); }, 20000);
    ::kill(pid_t(a.pid()), SIGCONT);
    ASSERT_TRUE(seenBack);
    EXPECT_FALSE(current()->document().store().holdsFileLock());
    EXPECT_NE(lockHolder(lockFile), QCoreApplication::applicationPid());
    // A, its notice of the first rename still up, moves its lock back as soon as it sees the file
    // back, long before its next refresh would.
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(renamedLock) && lockHolder(lockFile) == a.pid(); },
                         DocumentLock::kRefreshMs / 4))
        << a.output().toStdString();

    close();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(lockHolder(lockFile), a.pid());
    OtherCopy d(path);
    ASSERT_TRUE(runUntil([&] { return d.output().contains(toldOfA) || !d.running(); }, 60000))
        << d.output().toStdString();
    EXPECT_TRUE(d.running());
    EXPECT_EQ(lockHolder(lockFile), a.pid());
}

// Copy A has the project open and is held still (stopped) while the project is renamed, so that
// its lock stays at the first name. A copy D opening the new name is told of A all the same, and
// takes no lock there; A, going on, moves its lock to the new name.
TEST_F(TwoCopies, AProjectRenamedWhileItsHolderIsHeldStillIsStillToldOfIt)
{
    const std::unique_ptr<OtherCopy> held = projectHeldByAnotherCopy();
    ASSERT_TRUE(held);
    OtherCopy& a = *held;
    const QString renamed = shell.dir.filePath(QStringLiteral("spot (take 2).znproj"));
    const QString renamedLock = DocumentLock::lockFilePath(renamed);
    ::kill(pid_t(a.pid()), SIGSTOP);
    ASSERT_TRUE(QFile::rename(path, renamed));
    OtherCopy d(renamed);
    const QString toldOfA = QStringLiteral("is open in process %1").arg(a.pid());
    const bool told = runUntil([&] { return d.output().contains(toldOfA) || !d.running(); }, 60000);
    const qint64 heldBeforeA = lockHolder(renamedLock);
    ::kill(pid_t(a.pid()), SIGCONT);
    EXPECT_TRUE(told) << d.output().toStdString();
    EXPECT_TRUE(d.running());
    EXPECT_EQ(heldBeforeA, 0) << "D took the lock";
    EXPECT_TRUE(runUntil([&] { return lockHolder(renamedLock) == a.pid() && !QFileInfo::exists(lockFile); }, 60000))
        << a.output().toStdString();
}

// A project kept where no lock file can be made opens all the same, and this copy says that
// other copies cannot be told it is open here, and why: something else has the lock file's name
// (a folder here), or the folder is read-only for this user.
TEST_F(TwoCopies, AProjectWhoseFolderTakesNoLockOpensAndSaysItCannotBeProtected)
{
    ASSERT_TRUE(QDir(shell.dir.path()).mkdir(QStringLiteral("shared")));
    const QString folder = shell.dir.filePath(QStringLiteral("shared"));
    const QString project = QDir(folder).filePath(QStringLiteral("spot.znproj"));
    saveNewProject(project, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    close();
    ASSERT_FALSE(HasFatalFailure());
    const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Case {
        const char* what;
        std::function<bool()> prepare; // false: cannot be made on this machine
        std::function<void()> undo;
        QString why;
    };
    const Case cases[] = {
        {"a folder where the lock file goes", [&] { return QDir().mkdir(DocumentLock::lockFilePath(project)); },
         [&] { QDir().rmdir(DocumentLock::lockFilePath(project)); },
         QStringLiteral("“.spot.znproj.lock”, is taken in the folder")},
        {"a read-only folder",
         [&] {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
             const bool refused = !probe.open(QIODevice::WriteOnly);
             probe.remove();
             return refused;
         },
         [&] { QFile::setPermissions(folder, writable); }, QStringLiteral("is read-only for you")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.prepare()) {
            c.undo();
            std::cout << "[ SKIPPED  ] " << c.what << ": this user writes in read-only folders\n";
            continue;
        }
        shell.alerts->clear();
        shell.dialogs->enqueueOpen({project});
        shell.app->validateMenuItems();
        shell.app->menuItem("openProjectMenuItem")->trigger();
        ASSERT_TRUE(
            runUntil([&] { return current() && current()->filePath() == project && current()->mainWindow(); }, 20000));
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 20000));
        drainEvents(10);
        ASSERT_EQ(alertTitles(), QStringList{"“spot.znproj” cannot be protected from other copies of Zarnel."});
        const QString message = shell.alerts->requests().front().message;
        EXPECT_TRUE(message.contains(c.why)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("can open this project without being told that it is open here")))
            << message.toStdString();
        EXPECT_TRUE(current()->mainWindow()->isVisible());
        EXPECT_FALSE(current()->document().store().holdsFileLock());
        close();
        c.undo();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// This copy holds the project, with an edit not saved; copy B opened it all the same. The project
// is renamed in a file manager, and another project is then saved under its first name, where
// copy C has it open. That project is not this one come back: this copy keeps its lock where its
// project is, C holds the lock of its own, B goes on showing the project it had, and this copy's
// Close ▸ Save names where its file is now and writes there, leaving C's project as it is; B
// takes the lock this copy lets go of.
TEST_F(TwoCopies, AnotherProjectSavedUnderARenamedProjectsFirstNameIsNotItComeBack)
{
    ZN_REQUIRE_TOOL("sqlite3");
    saveNewProject(path, {QStringLiteral("A1")});
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    ScriptedCopy b(path);
    ASSERT_EQ(b.take(QStringLiteral("opened")), QStringLiteral("opened")) << b.output();
    addScenes({QStringLiteral("A2")});

    const QString renamed = shell.dir.filePath(QStringLiteral("spot-old.znproj"));
    const QString renamedLock = DocumentLock::lockFilePath(renamed);
    shell.alerts->clear();
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” was renamed “spot-old.znproj”."});
    ASSERT_TRUE(runUntil([&] { return lockHolder(renamedLock) == ours; }, 20000));

    saveAnotherProject(path, {QStringLiteral("C1")});
    ASSERT_FALSE(HasFatalFailure());
    OtherCopy c(path);
    ASSERT_TRUE(runUntil([&] { return lockHolder(lockFile) == c.pid(); }, 60000)) << c.output().toStdString();
    drainEvents(20);
    EXPECT_EQ(lockHolder(renamedLock), ours) << "this copy's lock stays with its project";
    EXPECT_EQ(alertTitles().size(), 1) << alertTitles().join('|').toStdString();
    EXPECT_TRUE(current()->isDocumentEdited());
    // B, unedited, had nothing to lose by showing C's project: it does not, that is not its project.
    EXPECT_FALSE(runUntil([&] { return b.ask("scenes", "scenes:") != QStringLiteral("scenes: A1"); }, 3000))
        << b.output();

    shell.alerts->clear();
    shell.alerts->enqueue(0); // Save
    shell.app->validateMenuItems();
    shell.app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return noProject(); }, 20000)) << alertTitles().join('|').toStdString();
    ASSERT_EQ(alertTitles(), QStringList{"Do you want to save the changes made to the project “spot”?"});
    EXPECT_TRUE(shell.alerts->requests().front().message.contains(QStringLiteral("renamed “spot-old.znproj”")))
        << shell.alerts->requests().front().message.toStdString();
    EXPECT_EQ(sceneNamesOnDisk(renamed), (QStringList{"A1", "A2"}));
    EXPECT_EQ(sceneNamesOnDisk(path), QStringList{"C1"}) << "C's project is left as it is";
    EXPECT_EQ(lockHolder(lockFile), c.pid());
    // B, which has that project open still, holds its lock now.
    EXPECT_TRUE(runUntil([&] { return lockHolder(renamedLock) != 0 && lockHolder(renamedLock) != ours; }, 20000));
}

// Another copy saves the project this copy has open, unedited: this copy reads it again, and its
// lock stands all the while, as the window that showed it goes and the one that shows it comes.
TEST_F(TwoCopies, AProjectReadAgainKeepsItsLockAllTheWhile)
{
    saveNewProject(path, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    QStringList lapses;
    auto look = [&](const char* when) {
        if (lockHolder(lockFile) != ours)
            lapses << QString::fromLatin1(when);
    };
    ZNDocumentController* controller = shell.app->documentController();
    QObject::connect(controller, &ZNDocumentController::documentRemoved, controller, [&] { look("closed"); });
    QObject::connect(controller, &ZNDocumentController::documentAdded, controller, [&] { look("read"); });
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    const QPointer<ZNShellDocument> before = current();
    other.send(QStringLiteral("rename S1|S2"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    ASSERT_TRUE(runUntil(
        [&] { return !before && projectWindowShown() && current()->document().store().holdsFileLock(); }, 30000));
    EXPECT_TRUE(lapses.isEmpty()) << "none held when " << lapses.join(", ").toStdString();
    EXPECT_EQ(lockHolder(lockFile), ours);
}

// Copy X has the project open; this copy opened it all the same. X ends (killed, or asked to quit)
// while this copy still has the project open: this copy takes the lock at once, long before a
// refresh would, so that a copy opening the project then is told it is open here.
TEST_F(TwoCopies, ACopyThatOpenedAnywayTakesTheLockAtOnceWhenItsHolderEnds)
{
    ManualClock clock; // no refresh comes by itself
    ScopedClock useClock(clock);
    saveNewProject(path, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    close();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        OtherCopy x(path);
        ASSERT_TRUE(runUntil([&] { return lockHolder(lockFile) == x.pid(); }, 60000)) << x.output().toStdString();
        open(1); // Open Anyway
        ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }, 20000));
        ASSERT_FALSE(current()->document().store().holdsFileLock());
        if (killed)
            x.crash();
        else
            x.quit();
        ASSERT_TRUE(runUntil([&] { return lockHolder(lockFile) == ours; }, 20000)) << x.output().toStdString();
        EXPECT_TRUE(current()->document().store().holdsFileLock());
        OtherCopy late(path);
        const QString told = QStringLiteral("is open in process %1").arg(ours);
        ASSERT_TRUE(runUntil([&] { return late.output().contains(told) || !late.running(); }, 60000))
            << late.output().toStdString();
        EXPECT_TRUE(late.running());
        late.crash();
        close();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The project's file is deleted, or replaced by one that is no project, while open here: no lock
// stays beside it, since no project is there to be open; the project back in its place, its lock
// is back too.
TEST_F(TwoCopies, ALockStandsOnlyWhereItsProjectIs)
{
    saveNewProject(path, {QStringLiteral("S1")});
    ASSERT_FALSE(HasFatalFailure());
    const qint64 ours = QCoreApplication::applicationPid();
    const QString kept = shell.dir.filePath(QStringLiteral("kept.znproj"));
    ASSERT_TRUE(QFile::copy(path, kept));
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"deleted", [&] { QFile::remove(path); }},
        {"replaced by text",
         [&] {
             QFile text(path);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
             text.write("Scene 1\nINT. KITCHEN\n");
         }},
    };
    for (const auto& [what, happen] : cases) {
        SCOPED_TRACE(what);
        shell.alerts->clear();
        happen();
        ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(lockFile); }, 20000)) << lockHolder(lockFile);
        EXPECT_FALSE(current()->document().store().holdsFileLock());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(kept, path));
        // Unedited, this copy may read it again too: looked at once that is over.
        EXPECT_TRUE(runUntil(
            [&] {
                return lockHolder(lockFile) == ours && shell.app->documentController()->reopenFilePath().isEmpty() &&
                       current() && current()->document().store().holdsFileLock() && !current()->isDocumentEdited();
            },
            20000));
        drainEvents(20);
    }
}

} // namespace
} // namespace zn::test
