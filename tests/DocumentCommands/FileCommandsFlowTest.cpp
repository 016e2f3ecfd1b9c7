#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNShellFileCommands.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuilderWindowController.h"
#include "Reports/LoopCountReport/ZNLoopCountReportConfigWindowController.h"
#include "Reports/SceneCharacterReport/ZNSceneCharacterReportWindowController.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// File ▸ Import, Export and Reports of the running application, through the real formats and
// reports.
class FileCommandsFlow : public ::testing::Test {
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
        ZNDocumentCommands::registerMaker();
        znSetDesktopOpener([this](const QString& path) { opened << path; });
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
        app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return shell() != nullptr; }, 20000));
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), context()));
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
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNDocumentCommandsExtension));
        znSetDesktopOpener([](const QString&) {});
    }
    ZNShellDocument* shell() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }
    ObjectContext* context() { return shell()->document().managedObjectContext(); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QAction* enabledItem(const char* name)
    {
        QAction* item = app->menuItem(name);
        EXPECT_NE(item, nullptr) << name;
        app->validateMenuItems();
        EXPECT_TRUE(item && item->isEnabled()) << name;
        return item;
    }
    template <typename Sheet> Sheet* waitForSheet()
    {
        Sheet* sheet = nullptr;
        runUntil([&] {
            sheet = shell()->mainWindow()->findChild<Sheet*>();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }
    QMenu* fileMenu()
    {
        for (QAction* top : shell()->mainWindow()->findChild<QMenuBar*>()->actions()) {
            if (top->text().remove(u'&') == QLatin1String("File"))
                return top->menu();
        }
        return nullptr;
    }
    QMenu* fileSubmenu(const QString& title)
    {
        for (QAction* entry : fileMenu()->actions()) {
            if (entry->menu() && entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.ini")) };
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    QStringList opened;
};

const QByteArray kSubRip = "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n"
                           "2\n00:00:03,000 --> 00:00:04,000\nGeneral Kenobi.\n\n";

TEST_F(FileCommandsFlow, EachImportExportAndReportSitsOnceInItsSubmenu)
{
    QStringList seen;
    for (const char* title : { "Import", "Export", "Reports" }) {
        QMenu* menu = fileSubmenu(QString::fromLatin1(title));
        ASSERT_NE(menu, nullptr) << title;
        for (QAction* item : menu->actions())
            seen << item->objectName();
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("importFinalDraftMenuItem")));
    EXPECT_TRUE(seen.contains(QStringLiteral("exportExcelMenuItem")));
    EXPECT_TRUE(seen.contains(QStringLiteral("scriptReportMenuItem")));
    EXPECT_EQ(seen.removeDuplicates(), 0);
    // And none of them is left at the top of the File menu.
    QStringList top;
    for (QAction* entry : fileMenu()->actions())
        top << entry->objectName();
    for (const QString& name : seen)
        EXPECT_FALSE(top.contains(name)) << name.toStdString();
}

TEST_F(FileCommandsFlow, ASubRipFileComesInThroughItsSheetAndUndoWorksAfterACancel)
{
    const QString path = write(QStringLiteral("episode.srt"), kSubRip);
    // Cancelled first: nothing comes in, and undo is recorded again.
    dialogs->enqueueOpen({ path });
    enabledItem("importSubRipMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->cancelImport();
    drainEvents();
    EXPECT_TRUE(context()->undoManager()->isUndoRegistrationEnabled());
    EXPECT_TRUE(context()->fetch<ZNFilmedLine>().empty());

    dialogs->enqueueOpen({ path });
    enabledItem("importSubRipMenuItem")->trigger();
    sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNFilmedLine>().size() == 2; }, 20000));
    // The lines arrive before the task's completion turns undo back on.
    EXPECT_TRUE(runUntil([&] { return context()->undoManager()->isUndoRegistrationEnabled(); }, 20000));
    EXPECT_FALSE(context()->undoManager()->canUndo()) << "the import is the snapshot's to take back";
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(FileCommandsFlow, AScriptReportIsWrittenAndOpenedAndTheLoopCountSheetShows)
{
    const QString out = dir.filePath(QStringLiteral("Untitled ZN2 Project Script Report.html"));
    dialogs->enqueueSave(out);
    enabledItem("scriptReportMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return opened == QStringList { out }; }, 20000)) << opened.join(u',').toStdString();
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Untitled ZN2 Project Script Report.html"));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<html"));

    enabledItem("loopCountReportMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNLoopCountReportConfigWindowController>(), nullptr);
    enabledItem("reportBuilderMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNAdvancedReportBuilderWindowController>(), nullptr);
    enabledItem("sceneCharacterMatrixMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNSceneCharacterReportWindowController>(), nullptr);
    enabledItem("exportAdvancedMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNAdvancedGenericExportWindowController>(), nullptr);
    // Dub blocks have not come yet.
    app->validateMenuItems();
    EXPECT_FALSE(app->menuItem("importDubBlocksMenuItem")->isEnabled());
}

} // namespace
} // namespace zn::test
