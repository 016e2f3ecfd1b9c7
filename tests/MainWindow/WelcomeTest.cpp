/*
 * Checks the welcome window against a real document controller that makes fake documents and keeps
 * its recent list in a temporary defaults file. Projects noted with the controller become rows of
 * the window, and clearing the list or double-clicking a row acts back on the controller. The
 * window also listens for the notification that a project has loaded and closes itself on it. The
 * cloud button depends on hooks provided from outside, which have to be there before the window is
 * made and are withdrawn afterwards.
 */
#include "FakeDocument.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellNotifications.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The order of the members matters: the controller holds on to the defaults, and the defaults use
// a file in the directory, so they are destroyed in the reverse order.
class Welcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        controller = std::make_unique<ZNDocumentController>(std::make_unique<FakeDocumentFactory>(), *defaults);
        controller->setTiming({0.0, 0.01});
    }
    // A project file that exists and is in the recent list.
    QString rememberedProject()
    {
        // The file has to exist by the time a welcome window reads the list, since entries without
        // a file are left out.
        const QString path = dir.filePath("Kept.znproj");
        writeFakeProject(path);
        controller->noteNewRecentDocumentURL(path);
        return path;
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ZNDocumentController> controller;
};

TEST_F(Welcome, ListsRecentProjectsThatStillExist)
{
    const QString kept = rememberedProject();
    controller->noteNewRecentDocumentURL(dir.filePath("Moved.znproj")); // never written: gone
    ZNWelcomeWindowController welcome;
    welcome.setDocumentController(controller.get());
    // Two paths were noted, but only the one with a file behind it makes a row.
    ASSERT_EQ(welcome.recentDocuments().size(), 1);
    const QVariantMap row = welcome.recentDocuments()[0];
    EXPECT_EQ(row.value("name"), "Kept.znproj");
    EXPECT_EQ(row.value("fileName"), "Kept.znproj");
    EXPECT_EQ(row.value("url"), kept);
    EXPECT_EQ(row.value("pathName"), dir.path());
    EXPECT_EQ(welcome.recentDocumentTableView()->model()->rowCount(), 1);
    EXPECT_EQ(welcome.welcomeTitleLabel()->font().pointSizeF(), 42.0);
    // No cloud hooks are provided in this test, so the button has nothing to call.
    EXPECT_FALSE(welcome.importCloudProjectButton()->isEnabled());
}

TEST_F(Welcome, LastOpenedIsTheTimeOfOpeningAndOlderEntriesShowTheAccessTime)
{
    // A mount that does not move the access time on every read: it stays a year back.
    const QDateTime yearAgo = QDateTime::currentDateTime().addYears(-1);
    const QString opened = dir.filePath("Opened.znproj");
    const QString older = dir.filePath("Older.znproj");
    for (const QString& path : {opened, older}) {
        writeFakeProject(path);
        QFile file(path);
        // Qt changes a file's times only while the file is open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(yearAgo, QFileDevice::FileAccessTime));
    }
    // One second early, so that an opening time stored without its fraction of a second still
    // counts as later.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    controller->noteNewRecentDocumentURL(opened);
    // Noted before opening times were kept: in the list, with no time of its own.
    defaults->setObject("ZNRecentDocumentURLs", QStringList{opened, older});

    ZNWelcomeWindowController welcome;
    welcome.setDocumentController(controller.get());
    ASSERT_EQ(welcome.recentDocuments().size(), 2);
    EXPECT_GE(welcome.recentDocuments()[0].value("date").toDateTime(), before);
    // Compared in whole seconds, because a file system may keep access times more coarsely than
    // QDateTime does.
    EXPECT_EQ(welcome.recentDocuments()[1].value("date").toDateTime().toSecsSinceEpoch(), yearAgo.toSecsSinceEpoch());

    // Kept across runs, and gone with the list.
    UserDefaults reread(dir.filePath("defaults.ini"));
    // A new controller over newly read defaults has nothing in memory, so the opening time must
    // come from what was stored.
    ZNDocumentController again(std::make_unique<FakeDocumentFactory>(), reread);
    EXPECT_GE(again.recentDocumentOpenedDate(opened), before);
    controller->clearRecentDocuments();
    EXPECT_FALSE(controller->recentDocumentOpenedDate(opened).isValid());
}

TEST_F(Welcome, OpenCloudProjectAsksTheCloudClientForItsList)
{
    int shown = 0;
    ZNAppDelegate::CloudHooks hooks;
    hooks.showProjectList = [&] { ++shown; };
    // Comes before the window is made: the button is expected to be enabled as soon as the window
    // exists.
    providePart(kZNCloudHooks, hooks);
    {
        ZNWelcomeWindowController welcome;
        ASSERT_TRUE(welcome.importCloudProjectButton()->isEnabled());
        welcome.importCloudProjectButton()->click();
    }
    // The hooks refer to a local counter and would outlive this test otherwise. The window is
    // already gone by then, thanks to the inner scope.
    withdrawPart(kZNCloudHooks);
    EXPECT_EQ(shown, 1);
}

TEST_F(Welcome, ClearingTheListEmptiesTheTableAtOnce)
{
    rememberedProject();
    ZNWelcomeWindowController welcome;
    welcome.setDocumentController(controller.get());
    ASSERT_EQ(welcome.recentDocuments().size(), 1);
    // The same window stays in use, so both its list and its table have to follow the change
    // without being made again.
    welcome.clearRecentListButton()->click();
    EXPECT_TRUE(welcome.recentDocuments().isEmpty());
    EXPECT_EQ(welcome.recentDocumentTableView()->model()->rowCount(), 0);
}

TEST_F(Welcome, DoubleClickOpensARowAndBelowTheLastDoesNothing)
{
    const QString kept = rememberedProject();
    ZNWelcomeWindowController welcome;
    welcome.setDocumentController(controller.get());
    welcome.show();
    // With a single row only 0 is valid. Row 3 lies past the end, and -1 is the row of an invalid
    // model index, which Qt gives for a click on empty space.
    welcome.didDoubleClickRecentTableView(3);
    welcome.didDoubleClickRecentTableView(-1);
    EXPECT_TRUE(controller->documents().empty());
    welcome.didDoubleClickRecentTableView(0);
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->currentDocument()->filePath(), kept);
    // The project's load closes the window, whoever opened it.
    ASSERT_TRUE(runUntil([&] { return !welcome.isVisible(); }));
}

TEST_F(Welcome, ClosesWhenAnyProjectHasLoaded)
{
    ZNWelcomeWindowController welcome;
    welcome.setDocumentController(controller.get());
    welcome.show();
    int userCloses = 0;
    QObject::connect(&welcome, &ZNWelcomeWindowController::closedByUser, [&] { ++userCloses; });
    int sender = 0;
    // The sender is the address of a plain int, unknown to the window and its controller, which
    // shows that the window does not filter by sender.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentDidLoadNotification), &sender);
    EXPECT_FALSE(welcome.isVisible());
    // A close caused by a load must not pass for the user's own; only the close() below emits
    // closedByUser, which brings the count to 1.
    EXPECT_EQ(userCloses, 0);
    welcome.show();
    welcome.close();
    EXPECT_EQ(userCloses, 1);
}

} // namespace
} // namespace zn::test
