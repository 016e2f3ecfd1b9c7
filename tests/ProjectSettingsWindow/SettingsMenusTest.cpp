/*
 * Runs the application inside the test process and drives the preferences and the project settings
 * sheet through the menu items. Alerts and file dialogs are scripted, so answers are queued before
 * the step that asks for them. A test usually makes a project with newProject(), triggers a menu
 * item and then reaches the window through its host: an application-wide extension for the
 * preferences, an extension of the document for the sheet. The user defaults and the registrations
 * are shared by the process, so SetUp() and TearDown() have to stay a matching pair.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/Document.h"
#include "Document/ZNAutoSaveManager.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "PreferencesWindow/ZNPreferenceWindowController.h"
#include "PreferencesWindow/ZNPreferencesWindowHost.h"
#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsDocumentExtension.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "ProjectSettingsWindow/ZNSettingsWindows.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The running application with the settings windows registered, as a user reaches them.
class SettingsMenus : public ::testing::Test {
public:
    // The order counts: the agreement is given and the settings windows are registered before the
    // delegate is made and launched, so the launch already finds both. Events left over from an
    // earlier test are served first, before anything new could receive them.
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        registerSettingsWindows();
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        // Puts nothing in the place of quitting, so a quit request leaves the test process
        // running.
        app->setQuitHandler([] {});
        app->launch();
        app->documentController()->setTiming({0.0, 0.01});
        drainEvents();
    }
    // Documents are closed and their events served while the delegate still exists; then the
    // windows are unregistered and the delegate is destroyed. State that outlives the fixture is
    // reset last, so that the next test does not start with this one's log file or user settings.
    void TearDown() override
    {
        for (ZNControlledDocument* document : app->documentController()->documents())
            document->close();
        drainEvents();
        unregisterSettingsWindows();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        ZNProjectSetting::removeUserSettings();
    }

    // Triggers the menu item and serves events until another document is current and its main
    // window is visible. Returns null if that does not happen in time or the document is of
    // another type, so callers check the result before using it. The queued answer stays behind
    // when no close question came up; a test that queues answers of its own has to clear it first.
    ZNShellDocument* newProject()
    {
        // Guarded: the new document may be made at the address the closed one had.
        const QPointer<ZNControlledDocument> before = app->documentController()->currentDocument();
        alerts->enqueue(1); // "Don't Save", should a close ask
        app->menuItem("brandNewProjectMenuItem")->trigger();
        // Once the earlier document is deleted the guard is null and a new document at the same
        // address counts as different. With a raw pointer the two would compare equal and the wait
        // would run out.
        if (!runUntil([&] {
                ZNControlledDocument* now = app->documentController()->currentDocument();
                return now && now != before.data() && now->mainWindow() && now->mainWindow()->isVisible();
            }))
            return nullptr;
        drainEvents(5);
        return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
    }

    ZNPreferencesWindowHost* preferences()
    {
        return dynamic_cast<ZNPreferencesWindowHost*>(ZNAppExtensions::get(QLatin1String(kZNPreferencesExtension)));
    }

    // Declared first, so it is in place before the standard defaults are asked for and is
    // destroyed after the members below.
    ScopedHome home;
    QTemporaryDir dir;
    // A reference to the shared defaults, not a copy: what a test sets here is what the
    // application was given to read.
    UserDefaults& defaults = UserDefaults::standard();
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
};

TEST_F(SettingsMenus, PreferencesOpenFromTheEditMenuWithAndWithoutAProject)
{
    QAction* item = app->menuItem("preferencesMenuItem");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    app->validateMenuItems();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ZNPreferenceWindowController* window = preferences()->preferenceWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QList<QAction*> panes = window->toolbar()->actions();
    ASSERT_EQ(panes.size(), 2);
    EXPECT_EQ(panes[0]->text(), QStringLiteral("Global"));
    EXPECT_EQ(panes[1]->text(), QStringLiteral("Project"));
    EXPECT_EQ(preferences()->projectPane()->currentSetting(), nullptr);
    EXPECT_FALSE(preferences()->globalPane()->removeProjectSnapshotsButton()->isEnabled()) << "no project";

    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    item->trigger();
    // The window made without a project is made again for the project, then kept.
    window = preferences()->preferenceWindowController();
    // Showing again for the same project has to keep the window. The profile list checked below
    // still has one entry after these shows, so reading it again replaces the list instead of
    // adding to it.
    item->trigger();
    EXPECT_EQ(preferences()->preferenceWindowController(), window);
    EXPECT_EQ(window->parentWidget(), shell->mainWindow()) << "kept above its project's window";
    EXPECT_EQ(preferences()->projectPane()->currentSetting(), shell->document().project()->currentSetting());
    // The built-in profile entry is read again on every show.
    EXPECT_EQ(preferences()->globalPane()->profileItems().size(), 1);
}

// The window belongs to its project: closing the project closes it, and the next project gets
// a window of its own, so nothing is left offering to act on a project that is gone.
TEST_F(SettingsMenus, PreferencesCloseWithTheirProject)
{
    ZNShellDocument* first = newProject();
    ASSERT_NE(first, nullptr);
    app->menuItem("preferencesMenuItem")->trigger();
    // Held weakly, because the end of the project may delete the window or just hide it, and the
    // check after the close accepts both.
    QPointer<ZNPreferenceWindowController> window = preferences()->preferenceWindowController();
    ASSERT_TRUE(window && window->isVisible());
    alerts->enqueue(1); // "Don't Save", should the close ask
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return app->documentController()->documents().empty(); }));
    drainEvents(5);
    EXPECT_TRUE(window.isNull() || !window->isVisible()) << "closed with its project";
    // Whatever became of the window object, the host must not hand it out any more.
    EXPECT_EQ(preferences()->preferenceWindowController(), nullptr);

    ZNShellDocument* second = newProject();
    ASSERT_NE(second, nullptr);
    app->menuItem("preferencesMenuItem")->trigger();
    ASSERT_NE(preferences()->preferenceWindowController(), nullptr);
    // The setting and the parent window both have to be the second project's; a window carried
    // over from the first would fail here.
    EXPECT_EQ(preferences()->projectPane()->currentSetting(), second->document().project()->currentSetting());
    EXPECT_EQ(preferences()->preferenceWindowController()->parentWidget(), second->mainWindow());
}

TEST_F(SettingsMenus, ProjectSettingsOpenFromTheFileMenuOverTheProjectWindow)
{
    QAction* item = app->menuItem("projectSettingsMenuItem");
    ASSERT_NE(item, nullptr);
    // The enabled state is brought up to date by validation, so it is asked for before both
    // checks: off without a project, on with one.
    app->validateMenuItems();
    EXPECT_FALSE(item->isEnabled());
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    app->validateMenuItems();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    // The extension belongs to the document and is found by name and type, so the controller
    // reached through it acts on this project and not on whichever is current.
    auto* extension = shell->extension<ZNProjectSettingsDocumentExtension>(QLatin1String(kZNProjectSettingsExtension));
    ASSERT_NE(extension, nullptr);
    ZNProjectSettingsWindowController* window = extension->projectSettingsController().windowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), shell->mainWindow());
    // A new project is expected to start with one language.
    EXPECT_EQ(window->projectLanguageViewController()->listedLanguages().size(), 1u);
    window->closeSheet();
    // Checked without serving events in between, so the window has to be hidden by the time
    // closeSheet() returns.
    EXPECT_FALSE(window->isVisible());
}

// Looking is no change: a saved project stays clean through the settings sheet and the
// preferences opened and closed without a change.
TEST_F(SettingsMenus, SettingsOpenedAndClosedWithoutAChangeLeaveTheProjectClean)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    const QString path = dir.filePath(QStringLiteral("clean.znproj"));
    // Queued before Save As is triggered, as the scripted dialog takes its answer from here
    // instead of asking.
    dialogs->enqueueSave(path);
    app->menuItem("saveAsMenuItem")->trigger();
    // Waits for the path and the clean state together. The checks below mean something only if the
    // project starts out without edits.
    ASSERT_TRUE(runUntil([&] { return shell->filePath() == path && !shell->isDocumentEdited(); }));

    app->menuItem("projectSettingsMenuItem")->trigger();
    auto* extension = shell->extension<ZNProjectSettingsDocumentExtension>(QLatin1String(kZNProjectSettingsExtension));
    ZNProjectSettingsWindowController* sheet = extension->projectSettingsController().windowController();
    ASSERT_NE(sheet, nullptr);
    // Events are served with the sheet open and again after it closes, so that a change registered
    // late still shows up in the checks.
    drainEvents(5);
    sheet->closeSheet();
    drainEvents(5);
    EXPECT_FALSE(shell->isDocumentEdited()) << "the settings sheet";
    EXPECT_FALSE(shell->mainWindow()->isWindowModified());

    app->menuItem("preferencesMenuItem")->trigger();
    ZNPreferenceWindowController* window = preferences()->preferenceWindowController();
    ASSERT_NE(window, nullptr);
    // The panes are shown one after the other, because filling a pane could mark the project as
    // edited just as well as opening the window.
    for (QAction* pane : window->toolbar()->actions()) {
        pane->trigger();
        drainEvents(3);
    }
    window->close();
    drainEvents(5);
    EXPECT_FALSE(shell->isDocumentEdited()) << "the preferences";
}

TEST_F(SettingsMenus, PullUpInTheSheetRetimesTheProjectsScenes)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ObjectContext& context = *shell->document().managedObjectContext();
    ZNProject* project = shell->document().project();
    auto* scene = context.insert<ZNScene>();
    // The line sits under the scene, and both belong to the project, so the retiming has a small
    // tree to work on rather than a lone object.
    scene->setProject(project);
    scene->setStart(100.0);
    auto* line = context.insert<ZNFilmedLine>();
    line->setProject(project);
    line->setParent(scene);
    line->setStart(200.0);
    // Settles the inserted objects and their relations before the sheet opens, so they are no
    // longer pending when the retiming looks for them.
    context.processPendingChanges();

    app->menuItem("projectSettingsMenuItem")->trigger();
    auto* extension = shell->extension<ZNProjectSettingsDocumentExtension>(QLatin1String(kZNProjectSettingsExtension));
    ZNProjectSettingsController& controller = extension->projectSettingsController();
    bool applied = false;
    bool ok = false;
    // Connected before the sheet is closed, so the signal is caught whether it comes during
    // closeSheet() or later from the event loop. The result is kept apart from the fact of
    // finishing, as a failed retiming would end the wait too.
    QObject::connect(&controller, &ZNProjectSettingsController::settingChangesApplied, [&](bool result) {
        applied = true;
        ok = result;
    });
    QCheckBox* pullUp = controller.windowController()->mediaManagementViewController()->pullUpCheckBox();
    ASSERT_TRUE(pullUp->isEnabled()) << "the retiming task is there in the running application";
    pullUp->setChecked(true);
    controller.windowController()->closeSheet();
    ASSERT_TRUE(runUntil([&] { return applied; }));
    EXPECT_TRUE(ok);
    // Nothing was asked or reported since the fixture was set up, neither while the project was
    // made nor by the retiming.
    EXPECT_TRUE(alerts->requests().empty());
    // The line started at 200, and pull-up alone gives 200 × 1.001 = 200.2.
    EXPECT_DOUBLE_EQ(line->startTime(), 200.2);
    EXPECT_TRUE(project->pullUp());
}

TEST_F(SettingsMenus, ThePreferencesDeleteTheCurrentProjectsSnapshotsAfterItsQuestion)
{
    ZNDocumentCommands::registerMaker(); // the project's own question comes with its commands
    // The guard unregisters even when an ASSERT leaves the test early; a registration left behind
    // would reach the documents of later tests. The maker has to be registered before
    // newProject(), so that the new document is made with it in place.
    const auto unregister =
        qScopeGuard([] { ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNDocumentCommandsExtension)); });
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNAutoSaveManager* snapshots = shell->document().autoSaveManager();
    ASSERT_NE(snapshots, nullptr);
    snapshots->saveSnapshotWithName(QStringLiteral("Before_Test"));
    // The snapshot must be listed before the question is tried. Otherwise the round that cancels
    // could not tell a kept snapshot from one that was never there.
    ASSERT_TRUE(runUntil([&] { return !snapshots->snapshotsOfCurrentProject().isEmpty(); }));

    app->menuItem("preferencesMenuItem")->trigger();
    ZNGlobalSettingPreferenceViewController* pane = preferences()->globalPane();
    QPushButton* button = pane->removeProjectSnapshotsButton();
    ASSERT_TRUE(button->isEnabled());
    // A leftover 1 would be taken first and would answer Delete in the round meant for Cancel.
    alerts->clear(); // the answer newProject() left for a close question
    for (int answer : {0, 1}) { // Cancel, then Delete
        // Cancel has to come first, while there is still a snapshot to keep: with 0 the list stays
        // filled, with 1 it becomes empty.
        alerts->enqueue(answer);
        button->click();
        drainEvents();
        ASSERT_FALSE(alerts->requests().empty());
        EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Delete snapshots"));
        EXPECT_EQ(snapshots->snapshotsOfCurrentProject().isEmpty(), answer == 1);
    }
}

TEST_F(SettingsMenus, TheDefaultProfileReachesTheNextNewProject)
{
    ZNShellDocument* first = newProject();
    ASSERT_NE(first, nullptr);
    app->menuItem("preferencesMenuItem")->trigger();
    ZNProjectSetting* setting = preferences()->projectPane()->currentSetting();
    ASSERT_NE(setting, nullptr);
    // The scroll speed belongs to the project's setting and the waveform colour to the user
    // defaults. The profile has to carry both, so one of each is changed before it is saved.
    setting->setVideoScrollTextSpeed(321.0f);
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#336699"));
    preferences()->globalPane()->makeCurrentProfileAsDefault();
    drainEvents();
    ASSERT_FALSE(alerts->requests().empty());
    EXPECT_EQ(alerts->requests().back().title,
              QStringLiteral(
                  "The current settings have been saved and will be used as default for new projects in the future."));
    // The saved preset is not one of the listed profiles.
    preferences()->globalPane()->loadPresets();
    EXPECT_EQ(preferences()->globalPane()->profileItems().size(), 1);

    // Changed away after the profile was saved. Reading #336699 at the end therefore shows that
    // making the new project wrote the colour back, not that it was simply left there.
    defaults.setString(QStringLiteral("zn_waveform_color_hex"), QStringLiteral("#ffffff"));
    // The first document may be deleted while the second is made. The guard then turns null, and
    // the comparison does not depend on an address that may have been used again.
    const QPointer<ZNShellDocument> firstGuard = first;
    ZNShellDocument* second = newProject();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, firstGuard.data());
    EXPECT_EQ(second->document().project()->currentSetting()->videoScrollTextSpeed(), 321.0f);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_waveform_color_hex")), QStringLiteral("#336699"));
}

} // namespace
} // namespace zn::test
