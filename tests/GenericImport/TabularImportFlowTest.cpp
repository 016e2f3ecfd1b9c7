#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace zn::test {
namespace {

// File ▸ Import Text Script… in the application as it runs: panel, import sheet, project.
class TabularImportFlow : public ::testing::Test {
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
        ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNTabularImportExtension), [this](ZNShellDocument& d) {
            return std::make_unique<ZNTabularImportCommands>(d, &defaults);
        });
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
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNDocumentCommandsExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTabularImportExtension));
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
    ZNTabularImportCommands* commands()
    {
        return current() ? dynamic_cast<ZNTabularImportCommands*>(current()->tabularImport()) : nullptr;
    }
    ZNShellDocument* newProject()
    {
        app->menuItem("brandNewProjectMenuItem")->trigger();
        EXPECT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
        return current();
    }
    // File ▸ Import Text Script… of the file, its sheet confirmed as it comes, and the message that ends it.
    void importTable(const QString& path, const QString& message)
    {
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem("importTextScriptMenuItem")->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().message, message);
    }
    // A workbook made by openpyxl: rows is Python that fills the active sheet ws of the book wb.
    void makeWorkbook(const QString& path, const QString& rows)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n") + rows +
                          QStringLiteral("\nwb.save(sys.argv[1])\n"),
                      path});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    ZNCSVScriptImportWindowController* waitForLoadedSheet()
    {
        ZNCSVScriptImportWindowController* sheet = nullptr;
        EXPECT_TRUE(runUntil(
            [&] {
                sheet = commands() ? commands()->importSheet() : nullptr;
                return sheet && !sheet->isBusy() && !sheet->rowData().empty();
            },
            20000));
        return sheet;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
};

TEST_F(TabularImportFlow, ATwoLanguageTableBecomesLinesOfBothLanguages)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    QAction* item = app->menuItem("importTextScriptMenuItem");
    ASSERT_NE(item, nullptr);
    app->validateMenuItems();
    ASSERT_TRUE(item->isEnabled());
    const QByteArray table = "Character,Timecode In,Timecode Out,Dialogue (en),Dialogue (de)\n"
                             "ANNA,00:00:10:00,00:00:12:00,Good morning to you all.,Guten Morgen euch allen.\n"
                             "BEN,00:00:13:00,00:00:15:00,Where were you yesterday?,Wo warst du gestern?\n"
                             "ANNA,00:00:16:00,00:00:18:00,At home with the children.,Zu Hause mit den Kindern.\n";
    // An edit kept and one undone before the import: the import, unrecorded, leaves neither to
    // undo or redo.
    UndoManager* undo = shell->document().managedObjectContext()->undoManager();
    shell->document().project()->setName(QStringLiteral("Renamed"));
    drainEvents();
    shell->document().project()->setName(QStringLiteral("Renamed again"));
    drainEvents();
    undo->undo();
    ASSERT_TRUE(undo->canUndo());
    ASSERT_TRUE(undo->canRedo());
    dialogs->enqueueOpen({write(QStringLiteral("episode.csv"), table)});
    item->trigger();
    ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->firstLineAsHeader());
    EXPECT_EQ(sheet->rowData().size(), 3u);
    EXPECT_TRUE(sheet->isVisible());
    // Untick the last row: it stays out of the project.
    sheet->changeShouldImport(2, false);
    ASSERT_TRUE(sheet->canStartImport());
    sheet->confirmImport();
    ObjectContext* context = shell->document().managedObjectContext();
    ASSERT_TRUE(runUntil([&] { return context->fetch<ZNFilmedLine>().size() == 2; }, 20000));
    EXPECT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Import Finished"));
    EXPECT_EQ(alerts->requests().front().message, QStringLiteral("The import added 1 scene and 2 lines."));
    QStringList texts;
    for (const ZNSpokenLine* spoken : context->fetch<ZNSpokenLine>())
        texts.append(spoken->scriptText());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (QStringList{"Good morning to you all.", "Guten Morgen euch allen.", "Where were you yesterday?",
                                  "Wo warst du gestern?"}));
    // The import is no edit to undo.
    EXPECT_FALSE(context->undoManager()->canUndo());
    EXPECT_FALSE(context->undoManager()->canRedo());
    // Edit ▸ Undo says the import ended the history, before an edit after it and once that edit
    // is undone; undoing never reaches past it.
    QAction* undoItem = app->menuItem("undoMenuItem");
    const auto undoTitle = [&] {
        app->validateMenuItems();
        return undoItem->isEnabled() ? undoItem->text() : QStringLiteral("(disabled) ") + undoItem->text();
    };
    EXPECT_EQ(undoTitle(), "(disabled) Can't Undo Import Script Table");
    const size_t scenes = context->fetch<ZNScene>().size();
    context->insert<ZNScene>();
    undo->setActionName(QStringLiteral("Add Scene"));
    drainEvents();
    EXPECT_EQ(undoTitle(), "Undo Add Scene");
    undoItem->trigger();
    drainEvents();
    EXPECT_EQ(context->fetch<ZNScene>().size(), scenes);
    EXPECT_EQ(undoTitle(), "(disabled) Can't Undo Import Script Table");
    EXPECT_EQ(context->fetch<ZNFilmedLine>().size(), 2u);
    EXPECT_EQ(shell->document().project()->name(), QStringLiteral("Renamed"));
}

// A table imported again adds its scenes and lines once more, at the starts the first import
// gave them, and the scenes already there keep the starts the user gave them.
TEST_F(TabularImportFlow, ATableImportedAgainMovesNoSceneThatWasThere)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    ObjectContext* context = shell->document().managedObjectContext();
    const QString path = write(QStringLiteral("scenes.csv"), "Scene,Character,Timecode In,Timecode Out,Dialogue\n"
                                                             "HARBOUR,ANNA,00:00:05:00,00:00:07:00,Where is the boat?\n"
                                                             "PIER,BEN,00:00:25:00,00:00:27:00,It left an hour ago.\n"
                                                             "CABIN,ANNA,00:01:07:00,00:01:09:00,Then we wait here.\n");
    const auto import = [&] { importTable(path, QStringLiteral("The import added 3 scenes and 3 lines.")); };
    const auto starts = [](const std::vector<ZNScene*>& scenes) {
        QStringList out;
        for (const ZNScene* scene : scenes)
            out << QStringLiteral("%1@%2").arg(scene->scriptText()).arg(scene->startTime(), 0, 'f', 3);
        return out;
    };
    import();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<ZNScene*> before = project->allSortedScenes();
    const QStringList imported = starts(before);
    ASSERT_EQ(imported.size(), 3);
    // The user starts each scene a little before its first line.
    for (ZNScene* scene : before)
        scene->setStart(scene->startTime() - 0.5);
    const QStringList edited = starts(before);
    drainEvents();

    import();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(starts(before), edited);
    std::vector<ZNScene*> added;
    for (ZNScene* scene : project->allSortedScenes())
        if (std::find(before.begin(), before.end(), scene) == before.end())
            added.push_back(scene);
    EXPECT_EQ(starts(added), imported);
    EXPECT_EQ(context->fetch<ZNFilmedLine>().size(), 6u);
}

// The sheet opens at the project's own rate (25 fps while it has none), and an import at another
// rate says that it changed the project's.
TEST_F(TabularImportFlow, TheSheetProposesTheProjectsRateAndAChangeOfRateIsTold)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    struct Case {
        const char* name;
        int projectIndex; // -1: the project's rate is left as a new project has it
        QString proposed;
        int chosenIndex; // -1: the proposal is kept
        QString message;
    };
    const QString added = QStringLiteral("The import added 1 scene and 1 line.");
    const Case cases[] = {
        {"a new project", -1, "25 fps", -1, added},
        {"23.976 kept", 0, "23.976 fps", -1, added},
        {"29.97 drop frame kept", 4, "29.97 fps DF", -1, added},
        {"23.976 imported at 25", 0, "23.976 fps", 2,
         added + QStringLiteral(" The project's frame rate changed from 23.976 fps to 25 fps.")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.projectIndex >= 0)
            project->setSelectedCurrentFrameRateOptionIndex(c.projectIndex);
        alerts->clear();
        dialogs->enqueueOpen(
            {write(QStringLiteral("line%1.csv").arg(++n), "Scene,Character,Timecode In,Timecode Out,Dialogue\n"
                                                          "ROOF,ANNA,01:00:10:00,01:00:12:00,Who is there?\n")});
        app->menuItem("importTextScriptMenuItem")->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_GE(sheet->selectedFpsIndex(), 0);
        EXPECT_EQ(sheet->allFps().at(sheet->selectedFpsIndex()).name(), c.proposed);
        if (c.chosenIndex >= 0)
            sheet->setSelectedFpsIndex(c.chosenIndex);
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().message, c.message);
        EXPECT_EQ(project->framerateOption().name(),
                  c.chosenIndex >= 0 ? ZNFramesPerSecondOption::possibleFpsOptions().at(c.chosenIndex).name()
                                     : c.proposed);
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

TEST_F(TabularImportFlow, CancellingTheSheetChangesNothingAndSavesNoOption)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    dialogs->enqueueOpen({write(QStringLiteral("short.tsv"), "ANNA\tHello there, how are you?\nBEN\tFine, thanks.\n")});
    app->menuItem("importTextScriptMenuItem")->trigger();
    ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->shouldSplitSentences = true;
    sheet->cancelImport();
    EXPECT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    EXPECT_TRUE(shell->document().managedObjectContext()->fetch<ZNFilmedLine>().empty());
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("sentence_slice_enabled")));
}

TEST_F(TabularImportFlow, AFileThatIsNoTableIsRefusedWithAMessage)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    dialogs->enqueueOpen({write(QStringLiteral("notes.txt"), "just one line of prose")});
    alerts->enqueue(0);
    app->menuItem("importTextScriptMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Cannot Import"));
    EXPECT_EQ(commands()->importSheet(), nullptr);
}

TEST_F(TabularImportFlow, AWorkbookOfTwoSheetsOffersTheFirstAndImportsTheChosenOne)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    const QString path = dir.filePath(QStringLiteral("Ep 12.xlsx"));
    makeWorkbook(path, QStringLiteral(R"(
ws.append(['Notes']); ws.append(['not the script'])
script = wb.create_sheet('Script')
script.append(['TC', 'F2', 'Text'])
script.append(['10:00:05', 'ANNA', 'We should leave before dark.'])
script.append(['10:00:09', 'BEN', 'Then pack your bag quickly.'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    dialogs->enqueueOpen({path});
    app->menuItem("importOfficeScriptMenuItem")->trigger();
    ZNMultipleTableDataSelectWindowController* chooser = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            chooser = commands() ? commands()->tableChooser() : nullptr;
            return chooser && chooser->isVisible();
        },
        20000));
    EXPECT_EQ(chooser->indexOfSelectedTableDataSet(), 1);
    chooser->setIndexOfSelectedTableDataSet(2);
    chooser->confirmImport();
    ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
    ASSERT_NE(sheet, nullptr);
    // The table went through a private CSV file named after the workbook.
    EXPECT_EQ(QFileInfo(sheet->urlToImport()).fileName(), QStringLiteral("Ep 12.csv"));
    const QString folder = commands()->temporaryFolder();
    EXPECT_TRUE(sheet->urlToImport().startsWith(folder));
    // The sheet names the workbook the user chose, not the private copy.
    EXPECT_TRUE(sheet->pathToImport().endsWith(QStringLiteral("/Ep 12.xlsx"))) << sheet->pathToImport().toStdString();
    if (auto* label = sheet->findChild<QLabel*>(QStringLiteral("pathToImport")))
        EXPECT_EQ(label->text(), sheet->pathToImport());
    else
        ADD_FAILURE() << "no path label";
    ASSERT_EQ(sheet->rowData().size(), 2u);
    EXPECT_EQ(sheet->rowData()[0]->rowDataValues.at(0), QStringLiteral("10:00:05:00"));
    sheet->confirmImport();
    ObjectContext* context = shell->document().managedObjectContext();
    ASSERT_TRUE(runUntil([&] { return context->fetch<ZNFilmedLine>().size() == 2; }, 20000));
    ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A script saved as tab-separated text by LibreOffice Calc, which quotes the cells that hold a
// line end or a quote: every cell lands in its column, whole and without the file's quoting.
TEST_F(TabularImportFlow, AScriptSavedAsTabSeparatedTextByLibreOfficeKeepsItsQuotedCells)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    const QString book = dir.filePath(QStringLiteral("Episode 4.xlsx"));
    makeWorkbook(book, QStringLiteral(R"(
ws.append(['Timecode In', 'Character', 'Dialogue', 'Remarque'])
ws.append(['10:00:01:00', 'MARIE', 'Bonjour.\nTu es là ?', None])
ws.append(['10:00:04:00', 'JEAN', 'Il l\'a dit "deux" fois.', 'à voix basse'])
ws.append(['10:00:07:00', 'ÉLODIE', 'Cœur, 5 € et l’été.', '"en off"'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    // Calc's own defaults for tab-separated text: UTF-8, quotes only where a cell needs them.
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=file://%1/lo").arg(dir.path()), QStringLiteral("--convert-to"),
                  QStringLiteral("tsv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true"),
                  QStringLiteral("--outdir"), dir.path(), book});
    ASSERT_TRUE(office.waitForFinished(180000));
    const QString tsv = dir.filePath(QStringLiteral("Episode 4.tsv"));
    QFile saved(tsv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << office.readAllStandardError().toStdString();
    ASSERT_TRUE(saved.readAll().contains("\t\"Bonjour.\nTu es l"));

    importTable(tsv, QStringLiteral("The import added 1 scene and 3 lines."));
    ASSERT_FALSE(HasFatalFailure());
    ObjectContext* context = shell->document().managedObjectContext();
    QStringList made;
    for (const ZNScene* scene : shell->document().project()->allSortedScenes())
        for (const ZNFilmedLine* line : scene->sortedFilmedLine()) {
            QStringList texts;
            for (const ZNSpokenLine* spoken : line->spokenLines())
                texts << spoken->scriptText();
            made << QStringLiteral("%1|%2").arg(
                line->character() ? line->character()->name().value_or(QString()) : QString(), texts.join(u'|'));
        }
    // The cell's two rows make one line, joined by a blank as the import joins any cell's rows.
    EXPECT_EQ(made.join(u'\n').toStdString(), QStringLiteral("MARIE|Bonjour. Tu es l\u00E0 ?\n"
                                                             "JEAN|Il l'a dit \"deux\" fois.\n"
                                                             "\u00C9LODIE|C\u0153ur, 5 \u20AC et l\u2019\u00E9t\u00E9.")
                                                  .toStdString());
    QStringList characters;
    for (const ZNCharacter* character : context->fetch<ZNCharacter>())
        characters << character->name().value_or(QString());
    characters.sort();
    EXPECT_EQ(characters, (QStringList{"JEAN", "MARIE", "\u00C9LODIE"}));
}

TEST_F(TabularImportFlow, AnUnreadableWorkbookIsReportedAndNothingOpens)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    dialogs->enqueueOpen({write(QStringLiteral("broken.xlsx"), "PK\x03\x04 not really a zip")});
    app->menuItem("importOfficeScriptMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Failed to import"));
    EXPECT_TRUE(alerts->requests().front().message.contains(QStringLiteral("broken.xlsx")));
    EXPECT_EQ(commands()->importSheet(), nullptr);
    EXPECT_TRUE(shell->document().managedObjectContext()->fetch<ZNFilmedLine>().empty());
}

} // namespace
} // namespace zn::test
