// Edit ▸ Find… in the application with every part registered, offscreen and on a real X display
// under a window manager.

#include "App/ZNApplicationParts.h"
#include "ScriptEditor/Find/ZNTextSearchWindowController.h"
#include "Support/LaunchedShell.h"
#include "Support/WindowPlacementCheck.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

ZNTextSearchWindowController* findWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* find = qobject_cast<ZNTextSearchWindowController*>(window); find && find->isVisible())
            return find;
    return nullptr;
}

// Over a project's window low on the screen, the Find window opens whole on the screen, centred
// over the project's window as far as that allows; Escape closes it, and Find brings it back.
TEST(ZN_DISPLAY_SUITE(FindWindow), OpensWholeOverTheProjectsWindowAndEscapeClosesIt)
{
    const QRect area = primaryScreenArea();
    ASSERT_FALSE(area.isEmpty());
    registerApplicationParts();
    LaunchedShell shell;
    shell.launch();
    shell.app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] {
        ZNShellDocument* document = shell.current();
        return document && document->mainWindow() && document->mainWindow()->isVisible();
    }));
    QWidget* project = shell.current()->mainWindow();
    project->move(area.left(), area.bottom() - 300);
    ASSERT_TRUE(runUntil([&] { return project->windowHandle() && project->windowHandle()->isExposed(); }, 60000));
    drainEvents(5);

    shell.app->validateMenuItems();
    shell.app->menuItem("findMenuItem")->trigger();
    ZNTextSearchWindowController* find = nullptr;
    ASSERT_TRUE(runUntil([&] { return (find = findWindow()) != nullptr; }));
    expectFrameOver(*find, area, project->frameGeometry().center());

    find->activateWindow();
    QTest::keyClick(find->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible()) << "Escape closes the Find window";
    shell.app->validateMenuItems();
    shell.app->menuItem("findMenuItem")->trigger();
    EXPECT_TRUE(runUntil([&] { return findWindow() == find; }));
}

} // namespace
} // namespace zn::test
