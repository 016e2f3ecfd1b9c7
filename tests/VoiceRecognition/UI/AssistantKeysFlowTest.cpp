#include "MainWindow/ZNApplication.h"
#include "Support/LaunchedShell.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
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
        ZNAutoDetectionAssistant::registerMaker();
        router = new ZNKeyEquivalentRouter(qApp);
        qApp->installEventFilter(router);
        shell.launch();
    }
    void TearDown() override
    {
        qApp->removeEventFilter(router);
        delete router;
    }
    ~AssistantKeys() override
    {
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNAutoDetectionAssistantExtension));
    }

    LaunchedShell shell;
    ZNKeyEquivalentRouter* router = nullptr;
};

// Close, Save and Quit pressed in the assistant's window or on the sheet over it reach its project
// as from the project's window: the project closes (the assistant with it), is saved to the file
// the save panel names, or the application quits.
TEST_P(AssistantKeys, CloseSaveAndQuitReachTheProject)
{
    shell.app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] {
        return shell.current() && shell.current()->mainWindow() && shell.current()->mainWindow()->isVisible();
    }));
    ZNShellDocument* project = shell.current();
    ZNAutoDetectionAssistant* assistant = ZNAutoDetectionAssistant::of(*project);
    ASSERT_TRUE(assistant);
    assistant->didClickImportAssistant();
    const QPointer<ZNAutoDetectionImportWindow> window = assistant->window();
    ASSERT_TRUE(window);
    ZNAutoDetectionImportAssetSelectWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] {
        sheet = window->findChild<ZNAutoDetectionImportAssetSelectWindowController*>();
        return sheet && sheet->isVisible();
    }));
    QWidget* target = GetParam().from == From::Window ? static_cast<QWidget*>(window.data()) : sheet;
    const QString item = QString::fromLatin1(GetParam().item);
    const QString path = shell.dir.filePath(QStringLiteral("saved.znproj"));
    if (item == QStringLiteral("saveMenuItem"))
        shell.dialogs->enqueueSave(path);
    QAction* action = shell.app->menuItem(item);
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
        EXPECT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }));
        EXPECT_TRUE(!window || !window->isVisible()); // gone with its project
    } else if (item == QStringLiteral("saveMenuItem")) {
        EXPECT_TRUE(runUntil([&] { return shell.current() && shell.current()->filePath() == path; }));
        EXPECT_TRUE(QFileInfo::exists(path));
    } else {
        EXPECT_TRUE(runUntil([&] { return shell.quits == 1; }));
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
