#pragma once

#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <memory>

namespace zn::test {

// The application's delegate launched as the application launches it, for tests that go the
// user's way through its menus: alerts and file panels scripted, the licence agreed, no
// autosave, the log in a folder of its own. Make the subsystems' makers known before launch();
// the documents still open are closed on the way out.
class LaunchedShell {
public:
    LaunchedShell()
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
    }
    ~LaunchedShell()
    {
        if (app)
            for (ZNControlledDocument* document : app->documentController()->documents())
                document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    LaunchedShell(const LaunchedShell&) = delete;
    LaunchedShell& operator=(const LaunchedShell&) = delete;

    void launch()
    {
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([this] { ++quits; });
        app->launch();
        app->documentController()->setTiming({0.0, 0.01});
        drainEvents();
    }
    ZNShellDocument* current() const
    {
        return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    int quits = 0; // the application's Quit, which ends the event loop in the application
};

} // namespace zn::test
