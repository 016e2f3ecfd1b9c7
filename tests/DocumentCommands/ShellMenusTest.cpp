/*
 * Drives the menus and shortcuts of the real application shell while the commands of its project
 * window read a fake document. SetUp registers a maker that builds the command set around a
 * FakeCommandDocument, and openProject launches the application, creates a project and returns its
 * window. A test then changes the fake, opens a menu through its signals or sends a key, and looks
 * at the menu items and at what the fake recorded.
 */
#include "CommandFakes.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/LogFile.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A project window of the real shell whose commands read a fake document: menus are validated
// when they open and keys just before they fire.
class ShellMenus : public ::testing::Test {
public:
    void SetUp() override
    {
        // Events still queued from an earlier test are handled now, before this test has windows
        // of its own.
        drainEvents();
        installScriptedAlerts();
        dialogs = installScriptedDialogs();
        // Settings live in the temporary directory, so a test neither reads nor changes the user's
        // own.
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        defaults->setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ZNEULAManager::setUserDefaults(defaults.get());
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        router = new ZNKeyEquivalentRouter(qApp);
        // A filter on the application object sees a key press before the window does, which lets
        // the router bring an item up to date before its shortcut fires.
        qApp->installEventFilter(router);
        // The maker runs when the shell creates a document, not here. The command set takes
        // ownership of the fake, so doc is a borrowed pointer that is good only while that
        // document exists.
        maker = std::make_unique<ScopedDocumentExtensionMaker>(
            QString::fromLatin1(kZNDocumentCommandsExtension), [this](ZNShellDocument&) {
                auto owned = std::make_unique<FakeCommandDocument>();
                doc = owned.get();
                // Set before the command set is built, so the set never sees the fake in another
                // state. One flag governs both transport and timeline.
                doc->hasTransport = withTransport;
                doc->hasTimeline = withTransport;
                return std::make_unique<ZNDocumentCommands>(std::move(owned), defaults.get());
            });
    }
    void TearDown() override
    {
        // The application is null when a test ended without opening a project.
        if (app) {
            for (ZNControlledDocument* document : app->documentController()->documents())
                document->close();
        }
        app.reset();
        // Work queued by closing the documents runs while the router, the maker and the defaults
        // still exist.
        drainEvents();
        qApp->removeEventFilter(router);
        delete router;
        maker.reset();
        LogFile::uninstall();
        // The manager was given a plain pointer to defaults, which the fixture is about to
        // destroy, so the pointer must be taken back first.
        ZNEULAManager::setUserDefaults(nullptr);
        installScriptedAlerts();
    }
    // Starts the application and creates a project through the menu item, as a user would, then
    // waits for the window. Whatever the maker reads, such as withTransport, has to be set before
    // this call.
    QWidget* openProject()
    {
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), *defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        // Does nothing, so that a quit request cannot end the test program.
        app->setQuitHandler([] {});
        app->launch();
        app->documentController()->setTiming({0.0, 0.01});
        app->menuItem("brandNewProjectMenuItem")->trigger();
        EXPECT_TRUE(runUntil([&] {
            ZNControlledDocument* d = app->documentController()->currentDocument();
            return d && d->mainWindow() && d->mainWindow()->isVisible();
        }));
        QWidget* window = app->documentController()->currentDocument()->mainWindow();
        // Shortcuts belong to the active window, and the tests send keys straight after this.
        window->activateWindow();
        return window;
    }
    // Titles are compared without the ampersands that mark mnemonics, so &File is found as File.
    // The result is null when there is no such menu, which the debug menu test relies on.
    QMenu* topMenu(QWidget* window, const QString& title)
    {
        for (QAction* action : window->findChild<QMenuBar*>()->actions())
            if (action->text().remove(u'&') == title)
                return action->menu();
        return nullptr;
    }
    // Sends the signals of a menu that opens and closes without showing it. Items are validated on
    // aboutToShow, so a test that changes the fake calls this before looking at them.
    void openAndClose(QMenu* menu)
    {
        emit menu->aboutToShow();
        emit menu->aboutToHide();
    }

    // Declared first and therefore destroyed last, after the objects that keep their files in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ZNAppDelegate> app;
    std::unique_ptr<ScopedDocumentExtensionMaker> maker;
    ZNKeyEquivalentRouter* router = nullptr;
    FakeCommandDocument* doc = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    bool withTransport = false;
};

TEST_F(ShellMenus, WithoutATransportPlaybackItemsAreDisabledAndKeysInert)
{
    QWidget* window = openProject();
    ASSERT_NE(doc, nullptr);
    // Opening the menu validates its items, and the outlets listed below must then all be
    // disabled.
    openAndClose(topMenu(window, QStringLiteral("Playback")));
    for (const char* outlet : {"playMenuItem", "rateHalfMenuItem", "loopSelectedLinesMenuItem", "gotoTimecodeMenuItem",
                               "locateToStartMenuItem", "timelineZoomInMenuItem"})
        EXPECT_FALSE(app->menuItem(QString::fromLatin1(outlet))->isEnabled()) << outlet;
    // Keys are tried separately because a shortcut can arrive without its menu having been opened.
    // Neither may reach the fake.
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(doc->transportFake.calls.isEmpty());
    EXPECT_EQ(doc->timeCodeFocus, 0);
}

TEST_F(ShellMenus, WithATransportEachKeyFiresOnceAndTitlesFollowTheState)
{
    withTransport = true;
    QWidget* window = openProject();
    ASSERT_NE(doc, nullptr);
    // Enabled only now: the key itself brings the item up to date.
    QTest::keyClick(window, Qt::Key_Space);
    // One press gives one entry. A key handled by both the router and the item would give two.
    EXPECT_EQ(doc->transportFake.calls, QStringList{"play"});
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(doc->transportFake.calls, (QStringList{"play", "stop"}));
    // Enabled when last validated, but playback may no longer start: the key does nothing.
    doc->playbackAllowed = false;
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(doc->transportFake.calls.size(), 2);
    doc->playbackAllowed = true;

    // While playing, go-to-timecode is disabled: its key does nothing.
    doc->transportFake.playing = true;
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(doc->timeCodeFocus, 0);
    doc->transportFake.playing = false;
    QMenu* playback = topMenu(window, QStringLiteral("Playback"));
    // Needed after the transport stops: the item was disabled while playing, and triggering a
    // disabled action has no effect.
    openAndClose(playback);
    app->menuItem("gotoTimecodeMenuItem")->trigger();
    EXPECT_EQ(doc->timeCodeFocus, 1);

    auto* commands =
        dynamic_cast<ZNDocumentCommands*>(app->documentController()->currentDocument()->documentCommands());
    ASSERT_NE(commands, nullptr);
    commands->setLocalRecordingMode(true);
    openAndClose(playback);
    EXPECT_EQ(playback->title(), QStringLiteral("Record"));
    EXPECT_EQ(app->menuItem("playMenuItem")->text(), QStringLiteral("Record selected line(s)/Stop"));
    EXPECT_FALSE(app->menuItem("rateDoubleMenuItem")->isEnabled());

    // The third rate checks itself and plays faster.
    commands->setLocalRecordingMode(false);
    // Recording mode had disabled the rates, so they have to be validated again before one can be
    // triggered.
    openAndClose(playback);
    app->menuItem("rateOneAndHalfMenuItem")->trigger();
    EXPECT_EQ(doc->rate, 1.5f);
    // Read without opening the menu again, so triggering the item must itself have moved the mark
    // away from the normal rate.
    EXPECT_TRUE(app->menuItem("rateOneAndHalfMenuItem")->isChecked());
    EXPECT_FALSE(app->menuItem("rateNormalMenuItem")->isChecked());
}

TEST_F(ShellMenus, OverlayMarksAreSetWhenTheMenuOpens)
{
    withTransport = true;
    QWidget* window = openProject();
    ASSERT_NE(doc, nullptr);
    app->menuItem("overlay1034MenuItem")->trigger();
    // The stored mode is the distance from the first of the four tags: 1034 - 1031 = 3.
    EXPECT_EQ(doc->fixtureProject->currentSetting()->videoStreamerLineMode(), 3);
    // Overlays is a submenu of View, so topMenu, which looks only at the menu bar, cannot find it.
    QMenu* overlays = nullptr;
    for (QAction* a : topMenu(window, QStringLiteral("View"))->actions())
        if (a->menu() && a->text() == QStringLiteral("Overlays"))
            overlays = a->menu();
    ASSERT_NE(overlays, nullptr);
    openAndClose(overlays);
    // Exactly one of the four may be marked, so the other three are checked for being clear.
    for (int tag : {1031, 1032, 1033, 1034})
        EXPECT_EQ(app->menuItem(QStringLiteral("overlay%1MenuItem").arg(tag))->isChecked(), tag == 1034) << tag;
}

TEST_F(ShellMenus, ExportsAndMergesAreEnabledExactlyWhenTheyCanRun)
{
    QWidget* window = openProject();
    ASSERT_NE(doc, nullptr);
    QMenu* file = topMenu(window, QStringLiteral("File"));
    QMenu* project = topMenu(window, QStringLiteral("Project"));
    openAndClose(project);
    // Merging needs only the project; its item asks for the file to merge.
    QAction* merge = app->menuItem("mergeSubProjectMenuItem");
    ASSERT_TRUE(merge->isEnabled());
    merge->trigger();
    // ASSERT, because back() below must not be called on an empty list.
    ASSERT_EQ(dialogs->openRequests().size(), 1u);
    EXPECT_EQ(dialogs->openRequests().back().title, QStringLiteral("Merge Project"));
    EXPECT_TRUE(app->menuItem("mergeOoonaProjectMenuItem")->isEnabled());

    // No movie exporter in this program: the movie and sound exports stay disabled.
    openAndClose(file);
    // The command set alone would enable exportVideo: for a document with media, as the validation
    // table shows. The item is disabled because the shell also considers whether anything can
    // carry the export out.
    EXPECT_FALSE(app->menuItem("exportVideoMenuItem")->isEnabled());
    EXPECT_FALSE(app->menuItem("exportAudioOnlyMenuItem")->isEnabled());

    EXPECT_TRUE(app->menuItem("validateProjectMenuItem")->isEnabled());
    doc->hasProject = false;
    // Validates again now that the project is gone. The same two items that were enabled above
    // must turn off.
    openAndClose(project);
    EXPECT_FALSE(merge->isEnabled());
    EXPECT_FALSE(app->menuItem("validateProjectMenuItem")->isEnabled());
}

TEST_F(ShellMenus, ScriptItemsFollowTheCommandSetAndAFocusedTextFieldTakesClipboardItemsFirst)
{
    QWidget* window = openProject();
    ASSERT_NE(doc, nullptr);
    using Q = ZNScriptQuery;
    using S = ZNScriptAction;
    // Only these queries are answered yes, so the rows below mix enabled and disabled items, and a
    // shell that enabled everything would fail.
    doc->scriptFake.yes = {Q::CanDeleteScene, Q::CanCopy, Q::OnlyOneItemSelected};
    QMenu* edit = topMenu(window, QStringLiteral("Edit"));
    QMenu* script = topMenu(window, QStringLiteral("Script"));
    openAndClose(edit);
    openAndClose(script);
    struct Row {
        const char* outlet;
        bool enabled;
        S action;
    };
    for (const Row& row :
         {Row{"deleteSceneMenuItem", true, S::DeleteScene}, Row{"deleteLineMenuItem", false, S::DeleteLine},
          Row{"copyMenuItem", true, S::Copy}, Row{"cutMenuItem", false, S::Cut}, Row{"pasteMenuItem", false, S::Paste},
          Row{"toggleDetailEditorMenuItem", true, S::ToggleDetailEditor},
          Row{"doneSelectedLinesMenuItem", false, S::MarkSelectedLinesDone}}) {
        SCOPED_TRACE(row.outlet);
        QAction* item = app->menuItem(QString::fromLatin1(row.outlet));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isEnabled(), row.enabled);
        if (!row.enabled)
            continue;
        // Emptied for each row, so the list afterwards holds just this item's action, and holds it
        // once.
        doc->scriptFake.actions.clear();
        item->trigger();
        EXPECT_EQ(doc->scriptFake.actions, std::vector<S>{row.action});
    }

    // A text being typed takes Copy and Paste itself; the script's lines are left alone. With
    // nothing selected in it there is nothing to copy, whatever the script would copy.
    QApplication::clipboard()->setText(QStringLiteral("held"));
    // The window is the parent and deletes the field.
    auto* field = new QLineEdit(window);
    field->setText(QStringLiteral("typed"));
    field->show();
    field->setFocus();
    // Focus arrives through events. Until the field has it, the clipboard items would still follow
    // the script.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; }));
    field->deselect();
    openAndClose(edit);
    EXPECT_FALSE(app->menuItem("copyMenuItem")->isEnabled());
    EXPECT_FALSE(app->menuItem("cutMenuItem")->isEnabled());
    // The script does not answer yes to CanPaste, so only the field and the text on the clipboard
    // can have enabled this item.
    EXPECT_TRUE(app->menuItem("pasteMenuItem")->isEnabled());
    field->setReadOnly(true);
    openAndClose(edit);
    EXPECT_FALSE(app->menuItem("pasteMenuItem")->isEnabled()) << "a read-only field takes nothing";
    field->setReadOnly(false);
    field->selectAll();
    EXPECT_TRUE(app->menuItem("copyMenuItem")->isEnabled()) << "follows the field's selection";
    openAndClose(edit);
    EXPECT_TRUE(app->menuItem("pasteMenuItem")->isEnabled());
    doc->scriptFake.actions.clear();
    app->menuItem("copyMenuItem")->trigger();
    // The script saw no copy, and the clipboard changed from held to typed, so the field alone
    // carried it out.
    EXPECT_TRUE(doc->scriptFake.actions.empty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("typed"));
}

TEST_F(ShellMenus, TheDebugMenuIsThereOnlyWhenAskedFor)
{
    // Cleared before the application is launched, so that a value from the surrounding environment
    // cannot bring the menu in.
    qunsetenv("ZN_DEBUG_MENU");
    QWidget* window = openProject();
    EXPECT_EQ(topMenu(window, QStringLiteral("Debug")), nullptr);
    // The item is absent altogether, not merely hidden or disabled.
    EXPECT_EQ(app->menuItem("debugStreamerMenuItem"), nullptr);
}

} // namespace
} // namespace zn::test
