#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Open… of a text script and File ▸ Export Script as Text… in the application as it runs.
class TextScriptFlow : public ::testing::Test {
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
        ZNScriptFormatCommands::registerMaker();
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
    }
    void TearDown() override
    {
        if (ZNControlledDocument* document = app->documentController()->currentDocument())
            document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNScriptFormatsExtension));
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    ZNShellDocument* current() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
};

TEST_F(TextScriptFlow, OpeningATextScriptShowsAProjectHoldingItsLinesAndExportWritesThemBack)
{
    const QByteArray script = "%!Zarnel/25\ten\n"
                              "***Opening\t00:00:10:00\n"
                              "ANNA\t00:00:10:00\t00:00:12:12\tHello.\n"
                              "BEN\t00:00:13:00\t00:00:14:00\tHi.\n";
    dialogs->enqueueOpen({write(QStringLiteral("spot.txt"), script)});
    app->menuItem("openProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] {
        ZNShellDocument* shell = current();
        return shell && shell->document().managedObjectContext()->fetch<ZNFilmedLine>().size() == 2;
    }, 20000));
    ZNShellDocument* shell = current();
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(runUntil([&] { return shell->mainWindow()->isVisible(); }));
    EXPECT_TRUE(alerts->requests().empty());
    // The import is no edit to undo.
    EXPECT_FALSE(shell->document().managedObjectContext()->undoManager()->canUndo());

    QAction* exportItem = app->menuItem("exportTextMenuItem");
    ASSERT_NE(exportItem, nullptr);
    app->validateMenuItems();
    ASSERT_TRUE(exportItem->isEnabled());
    const QString out = dir.filePath(QStringLiteral("back"));
    dialogs->enqueueSave(out);
    exportItem->trigger();
    QFile written(out + QStringLiteral(".txt"));
    ASSERT_TRUE(runUntil([&] { return written.exists(); }, 20000));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), script);
}

TEST_F(TextScriptFlow, ATableIsStillRefusedWithAMessageAndNoProject)
{
    dialogs->enqueueOpen({write(QStringLiteral("table.csv"), "Character,Text\nANNA,Hello\nBEN,Hi\n")});
    alerts->enqueue(0);
    app->menuItem("openProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().front().title.contains(QStringLiteral("table.csv")));
    EXPECT_EQ(app->documentController()->currentDocument(), nullptr);
}

} // namespace
} // namespace zn::test
