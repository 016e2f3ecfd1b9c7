/*
 * Walks the application shell through two consecutive sessions on one temporary profile, once with
 * fake documents and once with the project document. Both sessions share a defaults file, a
 * project path and scripted alert and dialog services, so what the first leaves behind decides
 * what the second shows. A new delegate is built for each session and destroyed at the end of its
 * block, which stands in for quitting and restarting. Steps that finish on a later event loop turn
 * are waited for with runUntil before the next one relies on them.
 */
#include "FakeDocument.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNMainViewController.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// With ZN_SHELL_SCREENSHOTS set to a folder, each window of the flow is saved there as it looks.
void snapshot(QWidget* window, const char* name)
{
    // A parameterised test is named like "FreshProfileToSavedProjectAndBack/Fakes". Only the part
    // after the last slash is kept, because a slash would be taken as a folder in the path; the
    // first picture is then "Fakes-1-terms.png".
    const QString folder = qEnvironmentVariable("ZN_SHELL_SCREENSHOTS");
    if (!folder.isEmpty() && window)
        window->grab().save(
            QStringLiteral("%1/%2-%3.png")
                .arg(folder,
                     QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                         .section(u'/', -1),
                     QLatin1String(name)));
}

// The documents the flow runs on: recording fakes, or the project document itself.
struct FlowCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest demands.
    const char* name;
    // A function instead of a ready factory: the delegate takes ownership of its factory, and the
    // flow builds two delegates.
    std::function<std::unique_ptr<ZNDocumentFactory>()> factory;
};

class ShellFlow : public ::testing::TestWithParam<FlowCase> { };

// A new user's first session and the next start with scripted dialogs: terms → agree →
// welcome → New Project → main window → Save As → quit → start again → the welcome window
// lists the project → open it.
TEST_P(ShellFlow, FreshProfileToSavedProjectAndBack)
{
    // Declared first so that it is destroyed last: the defaults, the log and the saved project
    // live in this folder.
    QTemporaryDir dir;
    ScriptedAlertService* alerts = installScriptedAlerts();
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    // One object serves both sessions and is handed to each delegate by reference, so it has to
    // outlive them. The agreement given in the first session is found again through it.
    UserDefaults defaults(dir.filePath("defaults.ini"));
    ZNEULAManager::setUserDefaults(&defaults);
    // A fixed serial number keeps the agreement independent of the machine the test runs on.
    ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    const QString demo = dir.filePath("demo.znproj");

    // The log path and the quit handler are set before launch so that they already hold while it
    // runs. The empty handler lets the quit command go through without ending the test process.
    auto start = [&] {
        auto delegate = std::make_unique<ZNAppDelegate>(GetParam().factory(), defaults);
        delegate->setLogFilePath(dir.filePath("Zarnel.log"));
        delegate->setQuitHandler([] {});
        delegate->launch();
        delegate->documentController()->setTiming({0.0, 0.01});
        return delegate;
    };

    {
        std::unique_ptr<ZNAppDelegate> app = start();
        // The terms appear on a later turn of the event loop, not within launch itself.
        ASSERT_TRUE(runUntil([&] { return app->eulaAgreementWindowController() != nullptr; }));
        ZNEULAAgreementWindowController* terms = app->eulaAgreementWindowController();
        ASSERT_TRUE(terms->agreeButton()->isEnabled());
        snapshot(terms, "1-terms");
        terms->agreeButton()->click();
        EXPECT_TRUE(ZNEULAManager::agreed());

        ZNWelcomeWindowController* welcome = app->welcomeWindowController();
        ASSERT_TRUE(welcome->isVisible());
        EXPECT_TRUE(welcome->recentDocuments().isEmpty());
        snapshot(welcome, "2-welcome");
        welcome->createNewProjectButton()->click();
        ZNControlledDocument* document = app->documentController()->currentDocument();
        ASSERT_NE(document, nullptr);
        // The cast gives null for any other kind of window, so the next check covers the type as
        // well as the presence of the window.
        auto* window = qobject_cast<ZNMainWindow*>(document->mainWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        ASSERT_TRUE(runUntil([&] { return !welcome->isVisible(); }));
        ASSERT_NE(window->menuBar(), nullptr);
        auto* root = window->findChild<ZNMainViewController*>();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->childKeys(), (QStringList{"ZNScriptEditorCharacterEditorContainerSplitViewController",
                                                  "ZNTimelineEditorViewController", "ZNMainToolbarController"}));
        EXPECT_GE(window->width(), 1250);
        snapshot(window, "3-main-window");

        // The answer has to be queued before the menu item is triggered, because the scripted
        // dialog takes its reply from the queue.
        dialogs->enqueueSave(demo);
        app->menuItem("saveAsMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return document->filePath() == demo; }));
        EXPECT_TRUE(window->windowTitle().startsWith("demo"));

        app->menuItem("quitMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return app->documentController()->documents().empty(); }));
        EXPECT_TRUE(alerts->requests().empty()); // saved: nothing to review
    }

    {
        std::unique_ptr<ZNAppDelegate> app = start();
        // An absence cannot be waited for, so a few turns are run first to give a deferred terms
        // window the chance to appear.
        drainEvents(5);
        EXPECT_EQ(app->eulaAgreementWindowController(), nullptr); // accepted on this machine
        ZNWelcomeWindowController* welcome = app->welcomeWindowController();
        ASSERT_TRUE(welcome->isVisible());
        ASSERT_EQ(welcome->recentDocuments().size(), 1);
        EXPECT_EQ(welcome->recentDocuments()[0].value("name"), "demo.znproj");
        snapshot(welcome, "4-welcome-again");
        welcome->didDoubleClickRecentTableView(0);
        ZNControlledDocument* document = app->documentController()->currentDocument();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->filePath(), demo);
        EXPECT_TRUE(document->mainWindow()->isVisible());
        ASSERT_TRUE(runUntil([&] { return !welcome->isVisible(); }));
    }
    // Both delegates are gone by now. The manager is shared by the whole process and still points
    // at the local defaults, so the pointer is cleared before they go out of scope.
    LogFile::uninstall();
    ZNEULAManager::setUserDefaults(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Documents, ShellFlow,
                         ::testing::Values(FlowCase{"Fakes",
                                                    [] {
                                                        auto factory = std::make_unique<FakeDocumentFactory>();
                                                        // The flow casts the document's window to
                                                        // ZNMainWindow and looks for its child controllers,
                                                        // so the fakes need real windows here.
                                                        factory->realWindows = true;
                                                        return std::unique_ptr<ZNDocumentFactory>(std::move(factory));
                                                    }},
                                           FlowCase{"ProjectDocument",
                                                    [] {
                                                        return std::unique_ptr<ZNDocumentFactory>(
                                                            std::make_unique<ZNShellDocumentFactory>());
                                                    }}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace zn::test
