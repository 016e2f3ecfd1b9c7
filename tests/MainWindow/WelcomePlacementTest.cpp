#include "FakeDocument.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "Support/WindowPlacementCheck.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The welcome window as the application opens it, at launch without a project and again when the
// last project window closes: whole on the screen and in its middle.
TEST(ZN_DISPLAY_SUITE(WelcomePlacement), OpensWholeInTheMiddleOfTheScreen)
{
    const QRect area = primaryScreenArea();
    ASSERT_FALSE(area.isEmpty());

    installScriptedAlerts();
    FileDialogService::setInstance(std::make_unique<ScriptedFileDialogService>());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    ZNEULAManager::setUserDefaults(&defaults);
    ZNEULAManager::agree();
    auto factory = std::make_unique<FakeDocumentFactory>();
    factory->realWindows = true;
    auto delegate = std::make_unique<ZNAppDelegate>(std::move(factory), defaults);
    delegate->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
    delegate->setQuitHandler([] {});

    const auto expectPlaced = [&] {
        ZNWelcomeWindowController* welcome = delegate->welcomeWindowController();
        ASSERT_TRUE(welcome && welcome->isVisible());
        expectFrameInside(*welcome, area, area.center());
    };

    {
        SCOPED_TRACE("launched without a project");
        delegate->launch();
        expectPlaced();
    }
    {
        SCOPED_TRACE("the last project window closed");
        ZNWelcomeWindowController* welcome = delegate->welcomeWindowController();
        // Moved half off the screen by the user before a project replaced it.
        welcome->move(area.right() - welcome->width() / 2, area.bottom() - welcome->height() / 2);
        delegate->documentController()->newDocument();
        ASSERT_TRUE(runUntil([&] { return !welcome->isVisible(); }));
        delegate->documentController()->currentDocument()->mainWindow()->close();
        expectPlaced();
    }
    delegate.reset();
    LogFile::uninstall();
    ZNEULAManager::setUserDefaults(nullptr);
}

} // namespace
} // namespace zn::test
