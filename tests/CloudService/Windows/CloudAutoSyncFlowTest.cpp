// Automatic synchronisation in the running application: the document in its window with every
// part registered (the timeline and the script editor store their state at each save), the cloud
// service's own synchronisation and auto-sync manager, against the loopback service.

#include "App/ZNApplicationParts.h"
#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "CloudService/Client/ZNCloudAutoSyncServiceManager.h"
#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Client/ZNCloudSync.h"
#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNProgressSheet.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/Network/HttpClient.h"
#include "Platform/NotificationService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zn::test {
namespace {

// Other long work of the project (a translation, say): its bar and Cancel on the project's
// window until it is released or cancelled.
class LongTask final : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;
    static constexpr const char* kMessage = "Translating 40 lines...";
    bool taskMain() override
    {
        updateMessage(QString::fromLatin1(kMessage));
        updateProgress(0.25);
        while (!released && !cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return !cancelled();
    }
    std::atomic_bool released{false};
};

class CloudAutoSyncFlow : public testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setBool(QStringLiteral("zn_cloud_ask_saving"), false);
        defaults.setBool(QString::fromLatin1(kZNCloudAutoSyncEnabledKey), true);
        service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", false, ""});
        ASSERT_TRUE(service.start());
        const QString authorities = dir.filePath(QStringLiteral("ca.pem"));
        QFile pem(authorities);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        for (const QSslCertificate& certificate : service.server().trustedCertificates())
            pem.write(certificate.toPem());
        pem.close();
        defaults.setString(QString::fromLatin1(kZNCloudCertificateFileKey), authorities);
        defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), service.root());
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        registerApplicationParts();

        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built)->setName(QStringLiteral("Spot 12"));
        const QString path = dir.filePath(QStringLiteral("spot.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();

        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([this] { ++quits; });
        app->launch();
        app->documentController()->openDocumentWithContentsOfURL(path, true, {});
        ASSERT_TRUE(runUntil([&] { return shell() && shell()->document().project(); }, 30000));
        drainEvents(10);

        cloud = ZNCloudServiceShell::instance();
        ASSERT_TRUE(cloud);
        logIn();
    }
    void logIn()
    {
        bool done = false;
        cloud->client().mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString(),
                                 [&](const ZNCloudResponse& r) {
                                     if (r.success)
                                         cloud->client().mfaLogInFor(QStringLiteral("ann"), r.answer.toMap());
                                     done = true;
                                 });
        ASSERT_TRUE(runUntil([&] { return done; }, 60000));
        ASSERT_TRUE(cloud->client().loggedIn());
    }
    void TearDown() override
    {
        if (ZNControlledDocument* document = app ? app->documentController()->currentDocument() : nullptr)
            document->close();
        app.reset();
        drainEvents();
        ZNEULAManager::setUserDefaults(nullptr);
        installScriptedAlerts();
    }
    ZNShellDocument* shell() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }
    Document& document() { return shell()->document(); }
    void waitForTheSync()
    {
        ASSERT_TRUE(runUntil([&] { return !cloud->sync().isSynchronising(document()); }, 60000));
        drainEvents(10);
    }
    int pushes() const
    {
        int count = 0;
        for (const MockRequest& request : service.server().requestLog())
            count += request.method == "POST" && request.path == "/api/v1/project/sync";
        return count;
    }
    int version() { return service.project(document().project()->cloudUUID()->toStdString())->version; }
    // Attempts of the document's own auto-sync manager, each run to its end.
    void attempts(int count)
    {
        ZNCloudAutoSyncServiceManager* manager = cloud->autoSyncOf(document());
        ASSERT_TRUE(manager);
        for (int i = 0; i < count; ++i) {
            manager->startCloudAutoSync();
            waitForTheSync();
        }
    }

    QTemporaryDir dir;
    UserDefaults& defaults = UserDefaults::standard();
    ScriptedAlertService* alerts = nullptr;
    CloudMockService service;
    std::unique_ptr<ZNAppDelegate> app;
    ZNCloudServiceShell* cloud = nullptr;
    int quits = 0;
};

TEST_F(CloudAutoSyncFlow, IntervalsWithNobodyEditingPushNothingAfterASaveNorAfterSaveNow)
{
    // The first upload saves the project at once (no question): the save stores the timeline's and
    // the script editor's state, which is no edit.
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(pushes(), 1);
    ASSERT_EQ(version(), 1);
    attempts(3);
    EXPECT_EQ(pushes(), 1) << "no interval pushes an unedited project";
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(document().project()->localVersion(), document().project()->remoteVersion());

    // An edit goes up once; saved with "Save now", it stays up to date too (once the last save
    // lets the next one through).
    ASSERT_TRUE(runUntil([&] { return document().validateSaveMenuItem(); }, 30000));
    defaults.setBool(QStringLiteral("zn_cloud_ask_saving"), true);
    document().project()->setName(QStringLiteral("Spot 12 (final)"));
    drainEvents(10);
    alerts->clear();
    alerts->enqueue(0); // Save now
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(pushes(), 2);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().buttons.value(0), QStringLiteral("Save now"));
    EXPECT_TRUE(runUntil([&] { return !document().isDocumentEdited(); }, 30000)) << "saved";
    attempts(3);
    EXPECT_EQ(pushes(), 2);
    EXPECT_EQ(version(), 2);
}

// The hand sync's sheet blocks the window's menu while the service keeps its answer: the Quit and
// Close keys stop the sync and then quit or close as they would without it, with no failure told.
TEST_F(CloudAutoSyncFlow, QuitAndCloseKeysDuringAHandSyncStopItAndGoOn)
{
    struct Case {
        const char* outlet;
        bool quits;
    };
    const Case cases[] = {{"quitMenuItem", true}, {"closeMenuItem", false}};
    // Desktops without a theme give Quit no key; the ones users have give it Ctrl+Q.
    QAction* quit = app->menuItem(QStringLiteral("quitMenuItem"));
    ASSERT_TRUE(quit);
    if (quit->shortcut().isEmpty())
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outlet);
        if (!shell()) {
            app->documentController()->openDocumentWithContentsOfURL(dir.filePath(QStringLiteral("spot.znproj")), true,
                                                                     {});
            ASSERT_TRUE(runUntil([&] { return shell() && shell()->document().project(); }, 30000));
            drainEvents(10);
        }
        quits = 0;
        alerts->clear();
        service.server().failNext({TlsMockServer::Fault::Kind::Hold});
        QPointer<Document> syncing(&document());
        auto* sheet = shell()->mainWindow()->findChild<QDialog*>(QStringLiteral("progressSheet"));
        cloud->sync().startSyncWithCloudProject(document());
        ASSERT_TRUE(runUntil(
            [&] {
                sheet = shell()->mainWindow()->findChild<QDialog*>(QStringLiteral("progressSheet"));
                return sheet && sheet->isVisible() && !service.server().requestLog().empty() &&
                       service.server().requestLog().back().path.find("/project") != std::string::npos;
            },
            30000));
        drainEvents(5);
        QAction* command = app->menuItem(QLatin1String(c.outlet));
        ASSERT_TRUE(command && !command->shortcut().isEmpty());
        QTest::keySequence(sheet, command->shortcut());
        EXPECT_TRUE(runUntil([&] { return !syncing || syncing->isClosed(); }, 30000)) << "the project closed";
        EXPECT_TRUE(runUntil([&] { return !syncing || !cloud->sync().isSynchronising(*syncing); }, 30000));
        service.server().releaseHeld();
        drainEvents(10);
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        for (const AlertRequest& request : alerts->requests())
            EXPECT_FALSE(request.title.contains(QStringLiteral("did not answer"))) << "the sync was stopped, not lost";
    }
}

// The service refusing the access token of a synchronisation by hand: the request is sent again
// once the session is renewed. The sheet's Cancel ends the synchronisation at once wherever it
// is, while the service still holds the renewal or the request sent again.
TEST_F(CloudAutoSyncFlow, CancelStopsAHandSyncWhileItsSessionIsRenewedAndAfter)
{
    // Hand synchronisations only: an automatic attempt coming due on a slow run would take the
    // session's renewal, or keep the hand one from starting.
    defaults.setBool(QString::fromLatin1(kZNCloudAutoSyncEnabledKey), false);
    drainEvents(5);
    ASSERT_FALSE(cloud->autoSyncOf(document())->isEnabled());
    service.setClock(QDateTime::currentSecsSinceEpoch()); // tokens the client takes as current
    logIn();
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    const std::string check = "/api/v1/project/" + document().project()->cloudUUID()->toStdString() + "/sync";
    const auto count = [&](const std::string& path) {
        std::size_t found = 0;
        for (const MockRequest& request : service.server().requestLog())
            found += request.path == path;
        return found;
    };
    // Only the Cancel may end what the service holds.
    cloud->client().http().setDefaultTimeout(std::chrono::minutes(10));
    const bool cases[] = {false, true};
    for (const bool sentAgain : cases) {
        SCOPED_TRACE(sentAgain ? "once sent again" : "while the session is renewed");
        service.advanceClock(2 * 3600); // the access token is refused, the refresh token is still good
        alerts->clear();
        const std::size_t checks = count(check);
        const std::size_t refreshes = count("/api/v1/jwt/refresh");
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/api/v1/jwt/refresh"});
        cloud->sync().startSyncWithCloudProject(document());
        ASSERT_TRUE(runUntil([&] { return count("/api/v1/jwt/refresh") > refreshes; }, 60000));
        if (sentAgain) {
            service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, check});
            service.server().releaseHeld();
            ASSERT_TRUE(runUntil([&] { return count(check) == checks + 2; }, 60000));
        }
        drainEvents(5);
        auto* sheet = shell()->mainWindow()->findChild<QDialog*>(QStringLiteral("progressSheet"));
        ASSERT_TRUE(sheet && sheet->isVisible());
        auto* cancel = sheet->findChild<QPushButton*>();
        ASSERT_TRUE(cancel && cancel->isVisible());
        cancel->click();
        EXPECT_TRUE(runUntil([&] { return !cloud->sync().isSynchronising(document()); }, 60000))
            << "ended with the service still holding it";
        // A held renewal is answered when released, with tokens of the service's clock then: it
        // must be in before the clock moves on for the next case.
        const QDateTime expiry = cloud->client().authTokenExpiry();
        service.server().releaseHeld();
        if (!sentAgain) {
            EXPECT_TRUE(runUntil([&] { return cloud->client().authTokenExpiry() != expiry; }, 60000));
        }
        drainEvents(10);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().title.toStdString();
        EXPECT_TRUE(cloud->client().loggedIn());
        EXPECT_EQ(count(check), checks + (sentAgain ? 2 : 1));
    }
    cloud->client().http().setDefaultTimeout(std::chrono::seconds(30));
}

// A project downloaded from the Open Cloud Project window and saved at once under a name is
// called by that name in its window, with no edit needed first.
TEST_F(CloudAutoSyncFlow, ADownloadedProjectSavedUnderANameIsCalledByIt)
{
    // The name the save panel proposes is the cloud project's, its slashes made fit for a file name.
    document().project()->setName(QStringLiteral("Spot 12/13"));
    drainEvents(5);
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(pushes(), 1);

    // With the save question and without it (the save panel then comes at once).
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "saved at once");
        ZNControlledDocument* before = shell();
        defaults.setBool(QStringLiteral("zn_cloud_ask_saving"), asked);
        ScriptedFileDialogService* panels = installScriptedDialogs();
        const QString name = asked ? QStringLiteral("Recording day") : QStringLiteral("Recording night");
        const QString saved = dir.filePath(name + QStringLiteral(".znproj"));
        panels->enqueueSave(saved);
        alerts->clear();
        if (asked)
            alerts->enqueue(0); // Save now
        cloud->showProjectList();
        QPointer<ZNCloudProjectImportWindowController> list = cloud->projectListWindow();
        ASSERT_TRUE(list);
        ASSERT_TRUE(runUntil([&] { return !list->isLoading() && !list->arrangedItems().empty(); }, 60000));
        list->tableView()->selectRow(0);
        list->downloadButton()->click();
        ASSERT_TRUE(runUntil([&] { return shell() && shell() != before && QFile::exists(saved); }, 60000));
        ASSERT_TRUE(runUntil([&] { return !shell()->document().isDocumentEdited(); }, 30000));
        drainEvents(10);
        EXPECT_TRUE(shell()->mainWindow()->windowTitle().startsWith(name))
            << shell()->mainWindow()->windowTitle().toStdString();
        ASSERT_EQ(panels->saveRequests().size(), 1u);
        EXPECT_EQ(panels->saveRequests().front().suggestedName.toStdString(), "Spot 12_13.znproj");
    }
    installScriptedDialogs();
}

// The Cloud menu's Sync while an automatic synchronisation waits for the service: the user is told
// that one is under way, and it goes on.
TEST_F(CloudAutoSyncFlow, SyncByHandDuringAnAutomaticOneSaysSo)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(pushes(), 1);
    const std::size_t before = service.server().requestLog().size();
    service.server().failNext({TlsMockServer::Fault::Kind::Hold});
    ZNCloudAutoSyncServiceManager* manager = cloud->autoSyncOf(document());
    ASSERT_TRUE(manager);
    manager->startCloudAutoSync();
    ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 30000));
    alerts->clear();
    QAction* command = app->menuItem(QStringLiteral("cloudPushMenuItem"));
    ASSERT_TRUE(command);
    shell()->mainWindow()->activateWindow();
    drainEvents(5);
    command->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 30000));
    EXPECT_EQ(alerts->requests().front().title,
              QStringLiteral("The project is already being synchronised with the cloud."));
    EXPECT_TRUE(cloud->sync().isSynchronising(document()));
    service.server().releaseHeld();
    waitForTheSync();
}

// Log Out from the Cloud menu sends the open project's changes before the session ends; when they
// cannot be sent, the user is told and the session stays unless they log out anyway.
TEST_F(CloudAutoSyncFlow, LogOutSendsTheOpenProjectsChangesFirstOrAsks)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    QAction* logOut = app->menuItem(QStringLiteral("logoutMenuItem"));
    ASSERT_TRUE(logOut);
    const auto edit = [&](const QString& name) {
        ASSERT_TRUE(runUntil([&] { return document().validateSaveMenuItem(); }, 30000));
        document().project()->setName(name);
        drainEvents(10);
    };
    const auto asked = [&] {
        for (const AlertRequest& request : alerts->requests())
            if (request.title == QStringLiteral("Not every change is on the cloud"))
                return true;
        return false;
    };

    // The service fails the push: the user is asked, and Cancel keeps the session.
    edit(QStringLiteral("Spot 12 (take 2)"));
    alerts->clear();
    alerts->enqueue(0); // Logout
    alerts->enqueue(1); // Cancel, or closes the failure's notice
    alerts->enqueue(1);
    service.answerNext("/api/v1/project/sync", {500, R"({"message":"Storage is full"})"});
    app->validateMenuItems();
    ASSERT_TRUE(logOut->isEnabled());
    logOut->trigger();
    ASSERT_TRUE(runUntil(asked, 60000));
    drainEvents(10);
    EXPECT_TRUE(cloud->client().loggedIn());
    EXPECT_EQ(version(), 1);
    ASSERT_TRUE(cloud->logOutProgress()) << "the upload was shown";
    EXPECT_FALSE(cloud->logOutProgress()->isProgressSheetVisible()) << "gone when the question comes";

    // The push goes through: the change is on the cloud, then the session ends.
    alerts->clear();
    alerts->enqueue(0); // Logout
    logOut->trigger();
    ASSERT_TRUE(runUntil([&] { return !cloud->client().loggedIn(); }, 60000));
    drainEvents(10);
    EXPECT_EQ(version(), 2) << "the edit went up before the log-out";
    EXPECT_FALSE(asked());
    ASSERT_FALSE(alerts->requests().empty());
    EXPECT_EQ(alerts->requests().back().message,
              QStringLiteral("You has been successfully logged out from Zarnel Cloud."));
}

// While Log Out saves the open project to a slow service, a window names the project and offers
// Cancel: Cancel keeps the session (the upload under way ends as an automatic one would); left
// alone, the window goes once the service has answered and the session has ended.
TEST_F(CloudAutoSyncFlow, LogOutShowsTheProjectItSavesAndCancelKeepsTheSession)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    QAction* logOut = app->menuItem(QStringLiteral("logoutMenuItem"));
    ASSERT_TRUE(logOut);
    const auto window = [&]() -> QDialog* {
        return cloud->logOutProgress() ? cloud->logOutProgress()->progressSheet() : nullptr;
    };
    const auto shown = [&] { return window() && window()->isVisible(); };
    const QString name = QStringLiteral("\u201c%1\u201d").arg(document().projectNameForPrint());
    // Log Out with an edit whose upload the service holds, up to the window.
    const auto logOutWhileHeld = [&](const QString& edit) {
        ASSERT_TRUE(runUntil([&] { return document().validateSaveMenuItem(); }, 30000));
        document().project()->setName(edit);
        drainEvents(10);
        alerts->clear();
        alerts->enqueue(0); // Logout
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/api/v1/project/sync"});
        const int before = pushes();
        app->validateMenuItems();
        ASSERT_TRUE(logOut->isEnabled());
        logOut->trigger();
        ASSERT_TRUE(runUntil([&] { return pushes() > before; }, 60000));
        drainEvents(10);
        ASSERT_TRUE(shown());
        EXPECT_TRUE(cloud->logOutProgress()->progressMessage()->text().contains(name))
            << cloud->logOutProgress()->progressMessage()->text().toStdString();
        ASSERT_TRUE(cloud->logOutProgress()->cancelButton()->isVisible());
    };
    const auto told = [&](const QString& title) {
        for (const AlertRequest& request : alerts->requests())
            if (request.title == title)
                return true;
        return false;
    };

    logOutWhileHeld(QStringLiteral("Spot 12 (take 3)"));
    cloud->logOutProgress()->cancelButton()->click();
    drainEvents(10);
    EXPECT_FALSE(shown());
    service.server().releaseHeld();
    waitForTheSync();
    EXPECT_TRUE(cloud->client().loggedIn());
    EXPECT_EQ(version(), 2) << "the upload under way went on";
    EXPECT_EQ(alerts->requests().size(), 1u) << alerts->requests().back().title.toStdString();
    EXPECT_FALSE(shown());

    logOutWhileHeld(QStringLiteral("Spot 12 (take 4)"));
    EXPECT_TRUE(cloud->client().loggedIn()) << "not before the project is saved";
    service.server().releaseHeld();
    ASSERT_TRUE(runUntil([&] { return !cloud->client().loggedIn(); }, 60000));
    drainEvents(10);
    EXPECT_FALSE(shown());
    EXPECT_EQ(version(), 3);
    EXPECT_FALSE(told(QStringLiteral("Not every change is on the cloud")));
    ASSERT_FALSE(alerts->requests().empty());
    EXPECT_EQ(alerts->requests().back().message,
              QStringLiteral("You has been successfully logged out from Zarnel Cloud."));
}

// A translation runs with its bar and Cancel on the project's window when an automatic
// synchronisation comes due: however that ends, the bar, its text and its Cancel stay for the
// translation, and Cancel still stops it.
TEST_F(CloudAutoSyncFlow, AnAutomaticSyncLeavesTheBarOfOtherWorkOnTheWindow)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    auto* notices = new RecordingNotificationService;
    NotificationService::setInstance(std::unique_ptr<NotificationService>(notices));
    const std::string check = "/api/v1/project/" + document().project()->cloudUUID()->toStdString() + "/sync";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool notified;
    };
    const Case cases[] = {
        {"nothing to do", [] {}, false},
        {"the service failing",
         [&] {
             service.answerNext(check, {500, R"({"message":"Disk full"})"});
         },
         true},
        {"an answer cut off",
         [&] {
             service.server().failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0, check});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = std::make_shared<LongTask>(&document());
        auto ended = std::make_shared<bool>(false);
        task->setCompletionBlock([ended](bool, const ZNError&) { *ended = true; });
        task->start();
        // A failed assertion leaves no worker waiting for ever.
        const std::shared_ptr<void> release(nullptr, [task](void*) { task->released = true; });
        QDialog* sheet = nullptr;
        QLabel* text = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                sheet = shell()->mainWindow()->findChild<QDialog*>(QStringLiteral("progressSheet"));
                text = sheet ? sheet->findChild<QLabel*>() : nullptr;
                return sheet && sheet->isVisible() && text && text->text() == QLatin1String(LongTask::kMessage);
            },
            30000));
        notices->clear();
        c.arrange();
        cloud->autoSyncOf(document())->startCloudAutoSync();
        ASSERT_TRUE(cloud->sync().isSynchronising(document()));
        waitForTheSync();
        EXPECT_EQ(notices->delivered().empty(), !c.notified);
        EXPECT_TRUE(sheet->isVisible()) << "the translation's bar is still there";
        EXPECT_EQ(text->text(), QLatin1String(LongTask::kMessage));
        auto* cancel = sheet->findChild<QPushButton*>();
        ASSERT_TRUE(cancel && cancel->isVisible());
        cancel->click();
        EXPECT_TRUE(runUntil([&] { return *ended; }, 30000)) << "Cancel stopped the translation";
        EXPECT_TRUE(runUntil([&] { return !sheet->isVisible(); }, 30000));
    }
    EXPECT_EQ(version(), 1);
    NotificationService::setInstance(std::make_unique<LoggedNotificationService>());
}

// What the Cloud menu's Sync tells when the service's answer is cut off half-way, or when the
// project was removed from the service meanwhile; the automatic synchronisation tells the same.
TEST_F(CloudAutoSyncFlow, ACutAnswerAndAProjectRemovedFromTheCloudAreToldAsSuch)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    const std::string uuid = document().project()->cloudUUID()->toStdString();
    const std::string check = "/api/v1/project/" + uuid + "/sync";
    const QString name = QStringLiteral("\u201c%1\u201d").arg(document().projectNameForPrint());
    auto* notices = new RecordingNotificationService;
    NotificationService::setInstance(std::unique_ptr<NotificationService>(notices));
    QAction* command = app->menuItem(QStringLiteral("cloudPushMenuItem"));
    ASSERT_TRUE(command);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString title;
        QString says;
    };
    const Case cases[] = {
        {"cut off",
         [&] {
             service.server().failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0, check});
         },
         QStringLiteral("Failed"), QStringLiteral("was cut off before its end")},
        // Last: the project stays off the service.
        {"removed", [&] { service.removeProject(uuid); }, QStringLiteral("The project is no longer on the cloud"),
         name + QStringLiteral(" was removed from Zarnel Cloud")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool automatic : {false, true}) {
            SCOPED_TRACE(automatic ? "automatic" : "by hand");
            c.arrange();
            alerts->clear();
            notices->clear();
            if (automatic) {
                cloud->autoSyncOf(document())->startCloudAutoSync();
            } else {
                shell()->mainWindow()->activateWindow();
                app->validateMenuItems();
                ASSERT_TRUE(command->isEnabled());
                command->trigger();
            }
            waitForTheSync();
            ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty() || !notices->delivered().empty(); }, 30000));
            const QString title = automatic ? notices->delivered().front().title : alerts->requests().front().title;
            const QString message =
                automatic ? notices->delivered().front().message : alerts->requests().front().message;
            EXPECT_EQ(title, c.title);
            EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("Could not reach"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("status 404"))) << message.toStdString();
        }
    }
    EXPECT_EQ(document().project()->remoteVersion(), 1) << "the project on this computer is kept";
    NotificationService::setInstance(std::make_unique<LoggedNotificationService>());
}

// While a project comes down from the cloud, New and Open are refused in the Welcome window and
// the File menu, so that no other project is open when it arrives; they come back once it has
// arrived, failed or been cancelled.
TEST_F(CloudAutoSyncFlow, NoOtherProjectOpensWhileADownloadRuns)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    const std::string uuid = document().project()->cloudUUID()->toStdString();
    const std::string download = "/api/v1/project/" + uuid + "/sync";
    ScriptedFileDialogService* panels = installScriptedDialogs(); // the downloaded project's save is put off
    QAction* newProject = app->menuItem(QStringLiteral("brandNewProjectMenuItem"));
    QAction* open = app->menuItem(QStringLiteral("openProjectMenuItem"));
    ASSERT_TRUE(newProject && open);
    // Whether New and Open are offered, in the menu and in the Welcome window alike.
    const auto opening = [&] {
        app->validateMenuItems();
        const bool enabled = newProject->isEnabled();
        EXPECT_EQ(open->isEnabled(), enabled);
        if (ZNWelcomeWindowController* welcome = app->welcomeWindowController()) {
            EXPECT_EQ(welcome->createNewProjectButton()->isEnabled(), enabled);
            EXPECT_EQ(welcome->openProjectButton()->isEnabled(), enabled);
        }
        return enabled;
    };
    const auto told = [&](const QString& title) {
        for (const AlertRequest& request : alerts->requests())
            if (request.title == title)
                return true;
        return false;
    };
    enum class End { Cancelled, Arrived, Failed };
    for (const End end : {End::Cancelled, End::Arrived, End::Failed}) {
        SCOPED_TRACE(int(end));
        alerts->clear();
        if (shell() && shell()->document().isDocumentEdited())
            alerts->enqueue(1); // Don't Save: the downloaded copy is still on the cloud
        cloud->showProjectList();
        QPointer<ZNCloudProjectImportWindowController> list = cloud->projectListWindow();
        ASSERT_TRUE(list);
        ASSERT_TRUE(runUntil([&] { return !list->isLoading() && !list->arrangedItems().empty(); }, 60000));
        list->tableView()->selectRow(0);
        const std::size_t before = service.server().requestLog().size();
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, download});
        list->downloadButton()->click();
        ASSERT_TRUE(runUntil(
            [&] {
                const std::vector<MockRequest> log = service.server().requestLog();
                return !shell() && log.size() > before && log.back().path == download;
            },
            60000));
        ASSERT_TRUE(runUntil(
            [&] { return app->welcomeWindowController() && app->welcomeWindowController()->isVisible(); }, 30000));
        drainEvents(10);
        EXPECT_FALSE(opening()) << "New and Open wait for the download";
        EXPECT_FALSE(app->welcomeWindowController()->recentDocumentTableView()->isEnabled());
        switch (end) {
        case End::Cancelled:
            list->close();
            EXPECT_TRUE(opening());
            service.server().releaseHeld();
            drainEvents(20);
            EXPECT_FALSE(shell()) << "a cancelled download opens nothing";
            break;
        case End::Arrived:
            service.server().releaseHeld();
            ASSERT_TRUE(runUntil([&] { return shell() && shell()->document().project(); }, 60000));
            // The project's own import of what came down holds them back too, until it has ended.
            EXPECT_TRUE(runUntil(
                [&] {
                    app->validateMenuItems();
                    return newProject->isEnabled();
                },
                60000));
            drainEvents(10);
            EXPECT_EQ(app->documentController()->documents().size(), 1u);
            EXPECT_TRUE(opening());
            break;
        case End::Failed:
            service.removeProject(uuid);
            service.server().releaseHeld();
            ASSERT_TRUE(runUntil([&] { return told(QStringLiteral("The project is no longer on the cloud")); }, 60000));
            drainEvents(10);
            EXPECT_FALSE(shell());
            EXPECT_TRUE(opening());
            break;
        }
    }
    EXPECT_TRUE(panels->saveRequests().size() <= 1u);
    installScriptedDialogs();
}

// File ▸ Save, an edit, and an automatic synchronisation right after it: the synchronisation's save
// is not lost behind the one just made. What it pushed is then on disk, and the project is no
// longer edited.
TEST_F(CloudAutoSyncFlow, AnAutomaticSyncRightAfterASaveStillSavesWhatItPushed)
{
    cloud->sync().startSyncWithCloudProject(document());
    waitForTheSync();
    ASSERT_EQ(version(), 1);
    ASSERT_TRUE(runUntil([&] { return document().validateSaveMenuItem(); }, 30000));
    QAction* save = app->menuItem(QStringLiteral("saveMenuItem"));
    ASSERT_TRUE(save);
    document().project()->setName(QStringLiteral("Spot 12 (mix)"));
    drainEvents(10);
    app->validateMenuItems();
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    drainEvents(5);
    ASSERT_FALSE(document().isDocumentEdited());
    // A save just ended refuses no other: the next one is taken at once.
    ASSERT_TRUE(document().validateSaveMenuItem());
    document().project()->setName(QStringLiteral("Spot 12 (final mix)"));
    drainEvents(10);
    ASSERT_TRUE(document().isDocumentEdited());
    cloud->autoSyncOf(document())->startCloudAutoSync();
    ASSERT_TRUE(runUntil([&] { return document().project()->remoteVersion() == 2; }, 60000)) << "pushed";
    drainEvents(10);
    waitForTheSync();
    ASSERT_EQ(version(), 2);
    EXPECT_FALSE(document().isDocumentEdited());
    ZNError error;
    auto onDisk =
        ObjectContext::open(dir.filePath(QStringLiteral("spot.znproj")), ZNProjectModel::sharedModel(), &error);
    ASSERT_TRUE(onDisk) << error.message.toStdString();
    const std::vector<ZNProject*> projects = onDisk->fetch<ZNProject>({}, {}, 1);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects.front()->name(), QStringLiteral("Spot 12 (final mix)"));
    EXPECT_EQ(projects.front()->remoteVersion(), 2);
}

} // namespace
} // namespace zn::test
