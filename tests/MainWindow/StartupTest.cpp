/*
 * Checks what the application delegate does from construction through launch, activation, menu
 * validation and quitting. The fixture supplies scripted alerts, a temporary defaults file and a
 * delegate whose quit and log-in actions only raise counters, so the tests can observe them
 * without leaving the process. Tests usually prepare the stored defaults and the agreement first,
 * then create and launch the delegate, and then look at windows, menu items and counters. Work
 * that the delegate defers is awaited with runUntil, while things that should not happen are
 * checked after draining some events.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "FakeDocument.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Holds the state that the delegate's callbacks write to. The callbacks capture the fixture, so
// the delegate must not outlive it.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        // No answers are queued here, since these tests drive no file dialog.
        FileDialogService::setInstance(std::make_unique<ScriptedFileDialogService>());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        ZNEULAManager::setUserDefaults(defaults.get());
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    }
    void TearDown() override
    {
        // The order matters: the delegate refers to the defaults and has its log in the temporary
        // folder, so it goes first. The manager's pointer is cleared last, before the fixture's
        // members, the defaults among them, are destroyed.
        delegate.reset();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
    }
    ZNAppDelegate& makeDelegate()
    {
        auto f = std::make_unique<FakeDocumentFactory>();
        // Ownership moves to the delegate on the next line; this plain pointer is good only as
        // long as that delegate keeps the factory.
        factory = f.get();
        delegate = std::make_unique<ZNAppDelegate>(std::move(f), *defaults);
        delegate->setLogFilePath(dir.filePath("Zarnel.log"));
        delegate->setQuitHandler([this] { ++quits; });
        // The first hook tells whether the user is logged in, the second asks for the log-in. Both
        // read the fixture when called, so a test can change loggedIn after the delegate is built.
        delegate->setCloudHooks({[this] { return loggedIn; }, [this] { ++logInPrompts; }});
        return *delegate;
    }

    QTemporaryDir dir;
    ScriptedAlertService* alerts = nullptr;
    // Declared before the delegate, so that it is also destroyed after it.
    std::unique_ptr<UserDefaults> defaults;
    FakeDocumentFactory* factory = nullptr;
    std::unique_ptr<ZNAppDelegate> delegate;
    bool loggedIn = false;
    int logInPrompts = 0;
    int quits = 0;
};

TEST_F(Startup, FactoryDefaultsAreRegisteredBeforeAnythingReadsThem)
{
    // Checked before the delegate exists, which shows that the values found below come from its
    // constructor and not from SetUp.
    EXPECT_FALSE(defaults->objectForKey("showWelcomeDialog").isValid()); // a fresh profile knows nothing
    makeDelegate();
    EXPECT_EQ(defaults->registrationDomain(),
              ZNPreferenceExportManager::userDefaultsKeyAndFactoryDefaultValuesDictionary());
    EXPECT_TRUE(defaults->userValues().isEmpty()); // registered, not written as the user's
    // With the terms still open the launch would ask for agreement and leave out the log-in prompt
    // that this test waits for.
    ZNEULAManager::agree();
    delegate->launch();
    // Every reader of the launch saw the factory values: the welcome window (showWelcomeDialog)
    // and, on the next turn, the log-in prompt (zn_prompt_login_at_launch).
    ASSERT_NE(delegate->welcomeWindowController(), nullptr);
    EXPECT_TRUE(delegate->welcomeWindowController()->isVisible());
    ASSERT_TRUE(runUntil([&] { return logInPrompts == 1; }));
}

TEST_F(Startup, FirstLaunchShowsTheTermsOnTheNextTurnAndNoLogInPrompt)
{
    // Leaves a file at the very path makeDelegate gives to the log, so that the launch has
    // something to replace.
    QFile old(dir.filePath("Zarnel.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("line of the previous launch\n");
    old.close();

    makeDelegate().launch();
    EXPECT_EQ(delegate->eulaAgreementWindowController(), nullptr); // deferred: launch finishes first
    EXPECT_TRUE(delegate->welcomeWindowController()->isVisible());
    ASSERT_TRUE(runUntil([&] { return delegate->eulaAgreementWindowController() != nullptr; }));
    ZNEULAAgreementWindowController* terms = delegate->eulaAgreementWindowController();
    EXPECT_TRUE(terms->isVisible());
    EXPECT_EQ(terms->windowModality(), Qt::ApplicationModal);
    // Further turns after the terms appeared, so that a log-in prompt that was merely late would
    // be counted.
    drainEvents();
    EXPECT_EQ(logInPrompts, 0);

    QFile log(dir.filePath("Zarnel.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("previous launch")); // each launch starts a new file
}

TEST_F(Startup, LogInPromptOnlyWhenWantedAndNotLoggedIn)
{
    ZNEULAManager::agree();
    struct Case {
        bool prompt;
        bool loggedIn;
        int prompts;
    };
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        // Labels a failure with the case: 10 for prompt wanted and logged out, 11 for wanted and
        // logged in, 0 for neither.
        SCOPED_TRACE(c.prompt * 10 + c.loggedIn);
        defaults->setBool("zn_prompt_login_at_launch", c.prompt);
        loggedIn = c.loggedIn;
        // The counter belongs to the fixture and would otherwise carry the first case's prompt
        // into the second.
        logInPrompts = 0;
        makeDelegate().launch();
        drainEvents(5);
        EXPECT_EQ(logInPrompts, c.prompts);
        EXPECT_EQ(delegate->eulaAgreementWindowController(), nullptr);
        // Assigning a new delegate builds it before the old one is destroyed. Resetting here keeps
        // two of them from existing side by side on the same defaults and log.
        delegate.reset();
    }
}

TEST_F(Startup, WelcomeWindowOnActivationOnlyWhileNoProjectIsOpen)
{
    ZNEULAManager::agree();
    makeDelegate().launch();
    ZNWelcomeWindowController* welcome = delegate->welcomeWindowController();
    ASSERT_TRUE(welcome->isVisible());
    delegate->documentController()->newDocument();
    ASSERT_TRUE(runUntil([&] { return !welcome->isVisible(); })); // closed when the project loaded
    // The default is still on at this point, so it is the open project alone that keeps the window
    // away.
    delegate->applicationDidBecomeActive();
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_FALSE(delegate->shouldShowWelcomeDialog());

    // Off, activations do not show it; but when the last project window goes it comes back
    // anyway, since nothing else of the application would be left on the screen.
    defaults->setBool("showWelcomeDialog", false);
    EXPECT_FALSE(delegate->shouldShowWelcomeDialog());
    // The fake document is unedited, so the review asks nothing and no alert answer has to be
    // queued.
    delegate->documentController()->closeAllDocumentsWithReview({});
    EXPECT_TRUE(welcome->isVisible());
    // Hidden and not closed: closing the welcome window with no project open would end the
    // application, as the next test shows.
    welcome->hide();
    delegate->applicationDidBecomeActive();
    EXPECT_FALSE(welcome->isVisible());
    defaults->setBool("showWelcomeDialog", true);
    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(welcome->isVisible());
}

TEST_F(Startup, ClosingTheProjectWindowBringsBackTheWelcomeWindow)
{
    ZNEULAManager::agree();
    factory = nullptr;
    // Built by hand instead of with makeDelegate, because this test needs fakes with real windows
    // that can be closed like a user would.
    auto f = std::make_unique<FakeDocumentFactory>();
    f->realWindows = true;
    delegate = std::make_unique<ZNAppDelegate>(std::move(f), *defaults);
    delegate->setLogFilePath(dir.filePath("Zarnel.log"));
    delegate->setQuitHandler([this] { ++quits; });
    delegate->launch();
    delegate->documentController()->newDocument();
    QWidget* window = delegate->documentController()->currentDocument()->mainWindow();
    ASSERT_TRUE(runUntil([&] { return !delegate->welcomeWindowController()->isVisible(); }));
    window->close(); // the title bar's close button
    EXPECT_TRUE(delegate->documentController()->documents().empty());
    EXPECT_TRUE(delegate->welcomeWindowController()->isVisible());
    // The project's window was the last one, yet the application goes on, because the welcome
    // window took its place.
    EXPECT_EQ(quits, 0);
    delegate->welcomeWindowController()->close(); // nothing left open: the application ends
    EXPECT_EQ(quits, 1);
}

TEST_F(Startup, CustomShortcutsReplaceTheLayoutsKeys)
{
    // Stored before awakeFromNib, which sets up the menu and applies the custom keys. No launch is
    // needed to see the result.
    defaults->setString("short_cut_zn_sc_play", "Ctrl+Shift+P");
    defaults->setString("short_cut_zn_sc_tl_zoom_out", "Num+5"); // a keypad key has no menu key
    makeDelegate().awakeFromNib();
    EXPECT_EQ(delegate->menuItem("playMenuItem")->shortcut(), QKeySequence("Ctrl+Shift+P"));
    EXPECT_EQ(delegate->menuItem("timelineZoomInMenuItem")->shortcut(), QKeySequence("Ctrl+]")); // none stored
    // The stored keypad key is passed over and the layout's own key stays, just as for an item
    // with nothing stored.
    EXPECT_EQ(delegate->menuItem("timelineZoomOutMenuItem")->shortcut(), QKeySequence("Ctrl+["));
    EXPECT_EQ(delegate->keyEquivalentItems().play, delegate->menuItem("playMenuItem"));
    // The first playback's note names this key for high performance playback.
    EXPECT_EQ(delegate->menuItem("highPerformanceModeMenuItem")->shortcut(), QKeySequence("Ctrl+2"));
}

TEST_F(Startup, NoDebugMenuAndTheVideoOutputItemShownDisabledWithoutADocument)
{
    makeDelegate().awakeFromNib();
    for (const QString& title : delegate->menuTitles(ZNAppDelegate::MenuPlace::MainWindow))
        EXPECT_FALSE(title.contains("Debug"));
    EXPECT_EQ(delegate->menuItem("debugMenuItem"), nullptr);
    EXPECT_TRUE(delegate->menuItem("videoOutputConfigurationMenuItem")->isVisible());
    EXPECT_FALSE(delegate->menuItem("videoOutputConfigurationMenuItem")->isEnabled());
    // The cloud client's hooks: Log In while logged out, Log Out while logged in.
    delegate->validateMenuItems();
    EXPECT_TRUE(delegate->menuItem("loginMenuItem")->isEnabled());
    EXPECT_TRUE(delegate->menuItem("loginMenuItem")->isVisible());
    EXPECT_FALSE(delegate->menuItem("logoutMenuItem")->isVisible());
    loggedIn = true;
    delegate->validateMenuItems();
    EXPECT_FALSE(delegate->menuItem("loginMenuItem")->isVisible());
    EXPECT_TRUE(delegate->menuItem("logoutMenuItem")->isVisible());
    EXPECT_FALSE(delegate->menuItem("importProjectFromCloudMenuItem")->isEnabled())
        << "no project list without a client";
    // Only the seven characters of the scheme are compared, so the test does not depend on the
    // address itself.
    EXPECT_EQ(ZNAppDelegate::helpAddress("showHelpContactSupportPage:").left(7), "mailto:");
}

TEST_F(Startup, FileMenuFollowsTheController)
{
    ZNEULAManager::agree();
    makeDelegate().launch();
    // The actions are fetched once and kept: the menu updates them in place, so the same pointers
    // show each later state.
    QAction* newItem = delegate->menuItem("brandNewProjectMenuItem");
    QAction* save = delegate->menuItem("saveMenuItem");
    EXPECT_TRUE(newItem->isEnabled());
    EXPECT_FALSE(save->isEnabled()); // no project
    delegate->documentController()->newDocument();
    // No call to validateMenuItems comes before this, so opening a document has to refresh the
    // menu by itself.
    EXPECT_TRUE(save->isEnabled());
    delegate->documentController()->setNewFileOpenFileMenuEnabled(false);
    EXPECT_FALSE(newItem->isEnabled());
    EXPECT_FALSE(delegate->menuItem("openRecentMenuItem")->isEnabled());
}

TEST_F(Startup, QuitReviewsUnsavedChanges)
{
    ZNEULAManager::agree();
    makeDelegate().launch();
    delegate->documentController()->newDocument();
    // The cast holds because makeDelegate installs the factory of fakes. The flag makes the
    // document count as changed, which is what brings up the review.
    static_cast<FakeDocument*>(delegate->documentController()->currentDocument())->edited = true;
    // Queued before terminate, since the review takes its answer from here. The number picks the
    // button.
    alerts->enqueue(2); // Cancel
    delegate->terminate();
    drainEvents(5);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(delegate->documentController()->documents().size(), 1u);
    alerts->enqueue(1); // Don't Save
    // A second attempt has to work after a cancelled one, so cancelling must leave no quit
    // pending. The count of exactly one also shows that the first attempt did not finish late.
    delegate->terminate();
    ASSERT_TRUE(runUntil([&] { return quits == 1; }));
    EXPECT_TRUE(delegate->documentController()->documents().empty());
}

} // namespace
} // namespace zn::test
