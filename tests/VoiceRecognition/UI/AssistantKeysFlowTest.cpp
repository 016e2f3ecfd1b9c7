#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

enum class From { Window, StartSheet };

struct KeyCase {
    const char* name;
    From from;
    const char* item; // the main window's menu item whose key is pressed
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

// The application as it runs, with its key router: a new project and its detection assistant,
// whose start sheet is up over its window.
class AssistantKeys : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        ZNAutoDetectionAssistant::registerMaker();
        router = new ZNKeyEquivalentRouter(qApp);
        qApp->installEventFilter(router);
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([this] { ++quits; });
        app->launch();
        app->documentController()->setTiming({0.0, 0.01});
        drainEvents();
    }
    void TearDown() override
    {
        qApp->removeEventFilter(router);
        delete router;
        for (ZNControlledDocument* document : app->documentController()->documents())
            document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNAutoDetectionAssistantExtension));
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    ZNShellDocument* current() const
    {
        return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    ZNKeyEquivalentRouter* router = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    int quits = 0;
};

// Close, Save and Quit pressed in the assistant's window or on the sheet over it reach its project
// as from the project's window: the project closes (the assistant with it), is saved to the file
// the save panel names, or the application quits.
TEST_P(AssistantKeys, CloseSaveAndQuitReachTheProject)
{
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current() && current()->mainWindow() && current()->mainWindow()->isVisible(); }));
    ZNShellDocument* shell = current();
    ZNAutoDetectionAssistant* assistant = ZNAutoDetectionAssistant::of(*shell);
    ASSERT_TRUE(assistant);
    assistant->didClickImportAssistant();
    ZNAutoDetectionImportWindow* window = assistant->window();
    ASSERT_TRUE(window);
    ZNAutoDetectionImportAssetSelectWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] {
        sheet = window->findChild<ZNAutoDetectionImportAssetSelectWindowController*>();
        return sheet && sheet->isVisible();
    }));
    QWidget* target = GetParam().from == From::Window ? static_cast<QWidget*>(window) : sheet;
    const QString item = QString::fromLatin1(GetParam().item);
    const QString path = dir.filePath(QStringLiteral("saved.znproj"));
    if (item == QStringLiteral("saveMenuItem"))
        dialogs->enqueueSave(path);
    QAction* action = app->menuItem(item);
    ASSERT_TRUE(action);
    // The X11 desktop's keys, Ctrl+W and Ctrl+Q: the standard keys of a platform without a
    // desktop (offscreen) may lack them.
    QList<QKeySequence> keys = action->shortcuts();
    if (item == QStringLiteral("quitMenuItem") && keys.isEmpty()) {
        keys = {QKeySequence(QStringLiteral("Ctrl+Q"))};
        action->setShortcuts(keys);
    }
    if (item == QStringLiteral("closeMenuItem") && !keys.contains(QKeySequence(QStringLiteral("Ctrl+W")))) {
        keys.prepend(QKeySequence(QStringLiteral("Ctrl+W")));
        action->setShortcuts(keys);
    }

    // Where the user's key goes: the focused widget of that window.
    QTest::keySequence(target->focusWidget() ? target->focusWidget() : target, keys.front());

    if (item == QStringLiteral("closeMenuItem")) {
        EXPECT_TRUE(runUntil([&] { return app->documentController()->documents().empty(); }));
        EXPECT_FALSE(ZNAutoDetectionAssistant::of(*shell)); // gone with its project
    } else if (item == QStringLiteral("saveMenuItem")) {
        EXPECT_TRUE(runUntil([&] { return current() && current()->filePath() == path; }));
        EXPECT_TRUE(QFileInfo::exists(path));
    } else {
        EXPECT_TRUE(runUntil([&] { return quits == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, AssistantKeys,
                         ::testing::Values(KeyCase{"CloseFromTheWindow", From::Window, "closeMenuItem"},
                                           KeyCase{"CloseFromTheSheet", From::StartSheet, "closeMenuItem"},
                                           KeyCase{"SaveFromTheWindow", From::Window, "saveMenuItem"},
                                           KeyCase{"SaveFromTheSheet", From::StartSheet, "saveMenuItem"},
                                           KeyCase{"QuitFromTheWindow", From::Window, "quitMenuItem"},
                                           KeyCase{"QuitFromTheSheet", From::StartSheet, "quitMenuItem"}),
                         [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace zn::test
