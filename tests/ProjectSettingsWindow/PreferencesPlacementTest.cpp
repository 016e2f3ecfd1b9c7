/*
 * Launches the application shell, opens the preferences from their menu item and checks the
 * window's frame against the screen area and the point it should lie over. One shell runs both
 * cases in order: first without a project, then with a new project whose window is moved partly
 * below the screen.
 */
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "Models/ZNProjectSetting.h"
#include "PreferencesWindow/ZNPreferenceWindowController.h"
#include "PreferencesWindow/ZNPreferencesWindowHost.h"
#include "ProjectSettingsWindow/ZNSettingsWindows.h"
#include "Support/LaunchedShell.h"
#include "Support/TestUtil.h"
#include "Support/WindowPlacementCheck.h"

#include <QAction>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// Preferences as the Edit menu opens them, without a project and over a project's window
// wherever that sits: whole on the screen.
TEST(ZN_DISPLAY_SUITE(PreferencesPlacement), OpenWholeOnTheScreenOverTheProjectsWindow)
{
    const QRect area = primaryScreenArea();
    ASSERT_FALSE(area.isEmpty());
    ScopedHome home;
    registerSettingsWindows();
    // Declared before the shell and after the home, so it runs once the shell is gone but while
    // the scoped home still exists.
    const auto unregister = qScopeGuard([] {
        unregisterSettingsWindows();
        ZNProjectSetting::removeUserSettings();
    });
    LaunchedShell shell;
    shell.launch();
    ZNAppDelegate* app = shell.app.get();
    ScriptedAlertService* alerts = shell.alerts;
    const auto preferences = [&] {
        auto* host =
            dynamic_cast<ZNPreferencesWindowHost*>(ZNAppExtensions::get(QLatin1String(kZNPreferencesExtension)));
        return host ? host->preferenceWindowController() : nullptr;
    };

    struct Case {
        const char* name;
        std::optional<QRect> projectWindow; // none: no project is open
    };
    // The project window starts 300 above the bottom edge and is 500 high, so about 200 of it lies
    // off the screen. Its centre is some 50 above the edge, where a centred preferences window
    // would hang over unless it is moved up.
    const Case cases[] = {
        {"no project", std::nullopt},
        {"at the bottom left corner", QRect(area.left(), area.bottom() - 300, 900, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* project = nullptr;
        if (c.projectWindow) {
            alerts->enqueue(1); // "Don't Save", should a close ask
            app->menuItem("brandNewProjectMenuItem")->trigger();
            ASSERT_TRUE(runUntil([&] {
                ZNControlledDocument* now = app->documentController()->currentDocument();
                return now && now->mainWindow() && now->mainWindow()->isVisible();
            }));
            project = app->documentController()->currentDocument()->mainWindow();
            project->setGeometry(*c.projectWindow);
            // A widget has a window handle only after its native window is created, so the handle
            // is tested before isExposed().
            ASSERT_TRUE(
                runUntil([&] { return project->windowHandle() && project->windowHandle()->isExposed(); }, 60000));
            drainEvents(5);
        }
        // A disabled QAction ignores trigger(), so the menu states are brought up to date first.
        app->validateMenuItems();
        app->menuItem("preferencesMenuItem")->trigger();
        ZNPreferenceWindowController* window = preferences();
        ASSERT_TRUE(window && window->isVisible());
        expectFrameOver(*window, area, project ? project->frameGeometry().center() : area.center());
    }
}

} // namespace
} // namespace zn::test
