#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/DocumentLock.h"
#include "QuitWhileWorking.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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

} // namespace
} // namespace zn::test
