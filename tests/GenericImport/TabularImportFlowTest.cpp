#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "GenericImport/Sheet/ZNCSVScriptImportTypeSelectPopoverViewController.h"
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
#include "Support/Python.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    // File ▸ Import Text Script… (or another import of tables) of the file, its sheet confirmed
    // as it comes, and the message that ends it.
    void importTable(const QString& path, const QString& message, const char* item = "importTextScriptMenuItem")
    {
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem(item)->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().message.toStdString(), message.toStdString());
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
    // A workbook converted by LibreOffice Calc to text with its filter options (separator,
    // quote, character set: 76 UTF-8, 65535 UTF-16, 1 Windows-1252).
    QString convertWithCalc(const QString& book, const QString& name, const QString& options)
    {
        const QString folder = dir.filePath(name + QStringLiteral(".out"));
        QDir().mkpath(folder);
        QProcess office;
        office.start(QStringLiteral("soffice"),
                     {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("-env:UserInstallation=file://%1/lo").arg(dir.path()),
                      QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):") + options,
                      QStringLiteral("--outdir"), folder, book});
        EXPECT_TRUE(office.waitForFinished(180000));
        const QString converted = QDir(folder).filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".csv"));
        EXPECT_TRUE(QFileInfo::exists(converted)) << office.readAllStandardError().toStdString();
        const QString path = dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::rename(converted, path));
        return path;
    }
    // Every line as "character|start|text", the start as the project's timecode, in script order.
    QStringList lines()
    {
        QStringList made;
        ZNProject* project = current()->document().project();
        for (const ZNScene* scene : project->allSortedScenes())
            for (const ZNFilmedLine* line : scene->sortedFilmedLine()) {
                QStringList texts;
                for (const ZNSpokenLine* spoken : line->spokenLines())
                    texts << spoken->scriptText();
                made << QStringLiteral("%1|%2|%3")
                            .arg(line->character() ? line->character()->name().value_or(QString()) : QString(),
                                 project->timeCodeOption()->timeCodeStringFromTimeInterval(line->startTime()),
                                 texts.join(u'|'));
            }
        return made;
    }
    void clearScript(ZNProject& project)
    {
        ObjectContext* context = current()->document().managedObjectContext();
        for (ZNScene* scene : project.allSortedScenes()) {
            ZNError error;
            EXPECT_TRUE(context->deleteObject(scene, &error)) << error.message.toStdString();
        }
        drainEvents();
    }
    // Every line's start lies on a frame of the project's rate.
    void expectStartsOnFrames()
    {
        ZNProject* project = current()->document().project();
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        for (const ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering()) {
            const double frames = line->startTime() * option.exactFrameRate();
            EXPECT_NEAR(frames, std::round(frames), 1e-6) << line->startTimeCode().toStdString();
        }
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

// The sheet opens at the project's own rate, whatever it is (25 fps while it has none), and an
// import at another rate says that it changed the project's, and Edit ▸ Undo gives the project
// its rate back, with every line where the import put it on the picture.
TEST_F(TabularImportFlow, TheSheetProposesTheProjectsRateAndAChangeOfRateIsToldAndUndone)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    UndoManager* undo = shell->document().managedObjectContext()->undoManager();
    QAction* undoItem = app->menuItem("undoMenuItem");
    struct Case {
        const char* name;
        float projectRate; // 0: left as a new project has it
        bool projectDrop;
        QString proposed;
        QString chosen; // empty: the proposal is kept
        QString line; // where the table's line lands, at the rate the import leaves
    };
    const Case cases[] = {
        {"a new project", 0.0f, false, "25 fps", {}, "01:00:10:00"},
        {"23.976 kept", 23.976f, false, "23.976 fps", {}, "01:00:10:00"},
        {"29.97 drop frame kept", 29.97f, true, "29.97 fps DF", {}, "01;00;10;00"},
        {"50 kept", 50.0f, false, "50.000 fps", {}, "01:00:10:00"},
        {"59.94 kept", 59.94f, false, "59.940 fps", {}, "01:00:10:00"},
        {"60 kept", 60.0f, false, "60 fps", {}, "01:00:10:00"},
        {"23.976 imported at 25", 23.976f, false, "23.976 fps", "25 fps", "01:00:10:00"},
        {"59.94 imported at 25", 59.94f, false, "59.940 fps", "25 fps", "01:00:10:00"},
        {"50 imported at 29.97 drop frame", 50.0f, false, "50.000 fps", "29.97 fps DF", "01;00;10;00"},
    };
    const QString added = QStringLiteral("The import added 1 scene and 1 line.");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearScript(*project);
        if (c.projectRate > 0.0f)
            project->setTimeCodeOptionWithFramerate(c.projectRate, c.projectDrop);
        const QString before = project->framerateOption().name();
        alerts->clear();
        dialogs->enqueueOpen(
            {write(QStringLiteral("line%1.csv").arg(++n), "Scene,Character,Timecode In,Timecode Out,Dialogue\n"
                                                          "ROOF,ANNA,01:00:10:00,01:00:12:00,Who is there?\n")});
        app->menuItem("importTextScriptMenuItem")->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        // The pop-up as the user sees it: its entries and the one it shows.
        auto* popUp = sheet->findChild<QComboBox*>(QStringLiteral("framerate"));
        ASSERT_NE(popUp, nullptr);
        EXPECT_EQ(popUp->currentText(), c.proposed);
        if (!c.chosen.isEmpty()) {
            const int chosen = popUp->findText(c.chosen);
            ASSERT_GE(chosen, 0);
            popUp->setCurrentIndex(chosen);
            emit popUp->activated(chosen);
        }
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        const QString after = c.chosen.isEmpty() ? c.proposed : c.chosen;
        EXPECT_EQ(alerts->requests().front().message.toStdString(),
                  (c.chosen.isEmpty() ? added
                                      : added + QStringLiteral(" The project's frame rate changed from %1 to %2. "
                                                               "Edit ▸ Undo Change Frame Rate gives it %1 again.")
                                                    .arg(before, after))
                      .toStdString());
        EXPECT_EQ(project->framerateOption().name(), after);
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
        ASSERT_EQ(project->sortedFilmedLinesWithoutFiltering().size(), 1u);
        ZNFilmedLine* line = project->sortedFilmedLinesWithoutFiltering().front();
        EXPECT_EQ(line->startTimeCode(), c.line);
        app->validateMenuItems();
        if (c.chosen.isEmpty()) {
            EXPECT_FALSE(undoItem->isEnabled());
            continue;
        }
        ASSERT_TRUE(undoItem->isEnabled());
        EXPECT_EQ(undoItem->text(), QStringLiteral("Undo Change Frame Rate"));
        const double seconds = line->startTime();
        undoItem->trigger();
        drainEvents();
        EXPECT_EQ(project->framerateOption().name(), before);
        EXPECT_EQ(line->startTime(), seconds) << "the line keeps its place on the picture";
        ASSERT_TRUE(undo->canRedo());
        undo->redo();
        EXPECT_EQ(project->framerateOption().name(), after);
        undo->undo();
        EXPECT_EQ(project->framerateOption().name(), before);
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

// Script tables as French and German adapters make them, in a project whose picture starts at
// 10:00:00:00: LibreOffice's text exports (UTF-16 with tabs, Windows-1252 with semicolons or
// commas), a python-docx table and an openpyxl workbook with a title above its header, dates and
// clock times. Every line lands on its frame with its character.
TEST_F(TabularImportFlow, FrenchAndGermanScriptTablesLandEveryLineOnItsFrameWithItsCharacter)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    project->setSelectedCurrentFrameRateOptionIndex(2); // 25 fps
    project->setMasterStartOffsetTimecode(QStringLiteral("10:00:00:00"));
    const QString french = dir.filePath(QStringLiteral("Episode 7.xlsx"));
    makeWorkbook(french, QStringLiteral(R"(
ws.append(['N°', 'Rôle', 'TC Début', 'TC Fin', 'Texte'])
ws.append([1, 'MARIE', '10:00:01:00', '10:00:03:12', 'Tu es déjà là ?'])
ws.append([2, 'JEAN', '10:00:04:05', '10:00:06:00', 'Depuis une heure, à t’attendre.'])
ws.append([3, 'MARIE', '10:00:07:10', '10:00:09:00', 'Désolée, le métro était bloqué.'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList frenchLines = {QStringLiteral("MARIE|10:00:01:00|Tu es déjà là ?"),
                                     QStringLiteral("JEAN|10:00:04:05|Depuis une heure, à t’attendre."),
                                     QStringLiteral("MARIE|10:00:07:10|Désolée, le métro était bloqué.")};
    const QString added = QStringLiteral("The import added 1 scene and 3 lines.");
    const QString tables[] = {convertWithCalc(french, QStringLiteral("utf16.txt"), QStringLiteral("9,34,65535")),
                              convertWithCalc(french, QStringLiteral("semicolons.csv"), QStringLiteral("59,34,1")),
                              convertWithCalc(french, QStringLiteral("commas.csv"), QStringLiteral("44,34,1"))};
    for (const QString& table : tables) {
        SCOPED_TRACE(QFileInfo(table).fileName().toStdString());
        ASSERT_FALSE(HasFatalFailure());
        clearScript(*project);
        importTable(table, added);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(lines(), frenchLines);
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }

    // A Word table headed by the start and the end alone, as python-docx writes it.
    clearScript(*project);
    const QString word = test::writeWithPython(dir.filePath(QStringLiteral("Episode 7.docx")), QStringLiteral(R"(
import sys, docx
d = docx.Document()
t = d.add_table(rows=1, cols=4)
for cell, text in zip(t.rows[0].cells, ['Personnage', 'Début', 'Fin', 'Réplique']):
    cell.text = text
for row in [['MARIE', '10:00:01:00', '10:00:03:12', 'Tu es déjà là ?'],
            ['JEAN', '10:00:04:05', '10:00:06:00', 'Depuis une heure, à t’attendre.'],
            ['MARIE', '10:00:07:10', '10:00:09:00', 'Désolée, le métro était bloqué.']]:
    for cell, text in zip(t.add_row().cells, row):
        cell.text = text
d.save(sys.argv[1])
)"));
    importTable(word, added, "importOfficeScriptMenuItem");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(lines(), frenchLines);
    ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));

    // German: a merged title above the header, a date column, two starts typed as Excel times in
    // a column of typed labels.
    clearScript(*project);
    const QString german = dir.filePath(QStringLiteral("Folge 12.xlsx"));
    makeWorkbook(german, QStringLiteral(R"(
import datetime
ws.append(['Folge 12 – Deutsche Fassung'])
ws.merge_cells('A1:F1')
ws.append(['Nr.', 'Rolle', 'Anfang', 'Ende', 'Text', 'Datum'])
ws.append([1, 'LENA', '10:00:02:00', '10:00:04:00', 'Bist du schon wach?', datetime.date(2026, 12, 17)])
ws.append([2, 'JONAS', datetime.time(10, 50, 0), '10:50:03:00', 'Seit einer Stunde.', datetime.date(2026, 12, 17)])
ws.append([3, 'LENA', datetime.time(10, 52, 30), '10:52:33:00', 'Dann lass uns gehen.', datetime.date(2026, 12, 18)])
ws.append([4, 'JONAS', '10:53:00:00', '10:53:02:00', 'Wohin denn?', datetime.date(2026, 12, 18)])
ws.append([5, 'LENA', '10:54:00:00', '10:54:02:00', 'Zum Bahnhof.', datetime.date(2026, 12, 18)])
for row in ws.iter_rows(min_row=3, min_col=6, max_col=6):
    row[0].number_format = 'dd.mm.yyyy'
)"));
    ASSERT_FALSE(HasFatalFailure());
    dialogs->enqueueOpen({german});
    alerts->clear();
    app->menuItem("importOfficeScriptMenuItem")->trigger();
    ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->firstLineAsHeader());
    ASSERT_EQ(sheet->rowData().size(), 5u);
    EXPECT_EQ(sheet->rowData()[0]->rowDataValues.at(5), QStringLiteral("17.12.2026"));
    EXPECT_EQ(sheet->rowData()[1]->rowDataValues.at(2), QStringLiteral("10:50:00"));
    std::vector<ZNImportColumnType> kinds;
    for (const auto& column : sheet->detectedColumns())
        kinds.push_back(column.kind());
    using Kind = ZNImportColumnType;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Include, Kind::Ignore, Kind::Character, Kind::TimecodeIn,
                                        Kind::TimecodeOut, Kind::Script, Kind::Ignore}));
    // The title and the header become rows when the box is unticked, and ticked again, the
    // header is the header again.
    for (const bool header : {false, true}) {
        sheet->setFirstLineAsHeader(header);
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy() && sheet->rowData().size() == (header ? 5u : 7u); }, 20000));
    }
    EXPECT_EQ(sheet->rowData()[0]->rowDataValues.at(1), QStringLiteral("LENA"));
    // The enclosures the import takes notes out by are named as such.
    const auto* pairs = sheet->findChild<QLabel*>(QStringLiteral("extractNoteString"));
    ASSERT_NE(pairs, nullptr);
    EXPECT_TRUE(pairs->text().startsWith(QStringLiteral("Pairs in use: "))) << pairs->text().toStdString();
    ASSERT_TRUE(sheet->canStartImport());
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().front().message, QStringLiteral("The import added 1 scene and 5 lines."));
    EXPECT_EQ(lines(), (QStringList{"LENA|10:00:02:00|Bist du schon wach?", "JONAS|10:50:00:00|Seit einer Stunde.",
                                    "LENA|10:52:30:00|Dann lass uns gehen.", "JONAS|10:53:00:00|Wohin denn?",
                                    "LENA|10:54:00:00|Zum Bahnhof."}));
}

// Rows whose times cannot be read, and lines before the picture's start, are told, not left to
// be found ten hours before the picture.
TEST_F(TabularImportFlow, TimesThatCannotBeReadOrLieBeforeTheProjectsStartAreTold)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    project->setSelectedCurrentFrameRateOptionIndex(2);
    project->setMasterStartOffsetTimecode(QStringLiteral("10:00:00:00"));
    importTable(write(QStringLiteral("early.csv"), "Character,Start,End,Dialogue\n"
                                                   "ANNA,00:00:01:00,00:00:02:00,Too early by ten hours.\n"
                                                   "ANNA,00:00:03:00,00:00:04:00,Still too early.\n"
                                                   "BEN,soon,later,No time to read here.\n"),
                QStringLiteral("The import added 1 scene and 3 lines. The times of 1 row could not be read (row 3): "
                               "its line follows the line before it. 3 lines start before the project's start, "
                               "10:00:00:00 (rows 1, 2 and 3)."));
    ASSERT_FALSE(HasFatalFailure());
    importTable(write(QStringLiteral("fine.csv"), "Character,Start,End,Dialogue\n"
                                                  "ANNA,10:00:11:00,10:00:12:00,All is well.\n"),
                QStringLiteral("The import added 1 scene and 1 line."));
}

// Script tables at every rate a broadcaster counts at, from 10:00:00:00, with headers in the
// languages they are dubbed into: an openpyxl workbook whose starts include an Excel time, the
// same workbook saved as text by LibreOffice Calc, and a python-docx table. Frames up to the
// rate's last are frames; a clock time names its label; a row whose start cannot be read lies
// between the lines around it, or before the first line, on a frame, and keeps the end the table
// gives it.
TEST_F(TabularImportFlow, ScriptTablesAtEveryBroadcastRateLandEveryLineOnItsFrame)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ZNProject* project = shell->document().project();
    struct Rate {
        const char* name;
        float fps;
        bool drop;
        int lastFrame;
        QStringList header; // character, start, end, dialogue
    };
    const Rate rates[] = {
        {"23.976", 23.976f, false, 23, {"Personaje", "Entrada", "Salida", "Diálogo"}},
        {"29.97 DF", 29.97f, true, 29, {"Personaggio", "Inizio", "Fine", "Battuta"}},
        {"50", 50.0f, false, 49, {"Postać", "Początek", "Koniec", "Tekst"}},
        {"59.94", 59.94f, false, 59, {"Personagem", "Entrada", "Saída", "Fala"}},
        {"60", 60.0f, false, 59, {"Personage", "Begin", "Eind", "Tekst"}},
    };
    const QString added = QStringLiteral(
        "The import added 1 scene and 5 lines. The times of 1 row could not be read (row 4): its line follows the "
        "line before it. The start of 1 row could not be read before any other (row 1): its line comes before the "
        "first line whose start could be read.");
    // The rows whose starts cannot be read are placed, not timed: their starts show as "…".
    const QStringList placed = {QStringLiteral("Wait for me."), QStringLiteral("Then close them.")};
    const auto timedLines = [&] {
        QStringList made;
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        for (const ZNScene* scene : project->allSortedScenes())
            for (const ZNFilmedLine* line : scene->sortedFilmedLine()) {
                const QString text = line->spokenLines().front()->scriptText();
                made << QStringLiteral("%1|%2|%3|%4")
                            .arg(line->character() ? line->character()->name().value_or(QString()) : QString(),
                                 placed.contains(text) ? QStringLiteral("…")
                                                       : option.timeCodeStringFromTimeInterval(line->startTime()),
                                 option.timeCodeStringFromTimeInterval(line->end()), text);
            }
        return made;
    };
    std::vector<QString> books;
    for (const Rate& rate : rates) {
        const QString book = dir.filePath(QStringLiteral("%1.xlsx").arg(QString::fromLatin1(rate.name)));
        const QString last = QStringLiteral("%1").arg(rate.lastFrame, 2, 10, QLatin1Char('0'));
        const QString half = QStringLiteral("%1").arg(rate.lastFrame / 2, 2, 10, QLatin1Char('0'));
        // An unreadable first start with an end before the first line; a clock time as an Excel
        // time; an unreadable start between two lines with its own end; the last frame of a second.
        makeWorkbook(
            book,
            QStringLiteral(R"(
import datetime
ws.append([%1])
ws.append(['ANNA', 'pronto', '10:00:00:%2', 'Wait for me.'])
ws.append(['BEN', '10:00:01:%2', '10:00:03:00', 'Who is there at this hour?'])
ws.append(['ANNA', datetime.time(10, 0, 5), '10:00:07:%3', 'Only the wind in the shutters.'])
ws.append(['BEN', '??', '10:00:09:00', 'Then close them.'])
ws.append(['ANNA', '10:00:07:00', '10:00:10:%2', 'Then we wait.'])
ws['B4'].number_format = '[h]:mm:ss'
)")
                .arg(QStringLiteral("'") + rate.header.join(QStringLiteral("', '")) + QStringLiteral("'"), last, half));
        ASSERT_FALSE(HasFatalFailure());
        books.push_back(book);
    }
    // Calc saves every workbook as UTF-8 text with semicolons, in one run.
    const QString calcFolder = dir.filePath(QStringLiteral("calc"));
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                             QStringLiteral("-env:UserInstallation=file://%1/lo").arg(dir.path()),
                             QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76"),
                             QStringLiteral("--outdir"), calcFolder} +
                     QStringList(books.begin(), books.end()));
    ASSERT_TRUE(office.waitForFinished(180000));

    for (size_t r = 0; r < std::size(rates); ++r) {
        const Rate& rate = rates[r];
        SCOPED_TRACE(rate.name);
        const QString last = QStringLiteral("%1").arg(rate.lastFrame, 2, 10, QLatin1Char('0'));
        const QString half = QStringLiteral("%1").arg(rate.lastFrame / 2, 2, 10, QLatin1Char('0'));
        // As the project writes labels: a drop-frame count with semicolons throughout.
        const auto label = [&](const char* text, const QString& frame) {
            const QString written = QString::fromLatin1(text) + u':' + frame;
            return rate.drop ? QString(written).replace(u':', u';') : written;
        };
        const QStringList expected = {
            QStringLiteral("ANNA|…|%1|Wait for me.").arg(label("10:00:00", last)),
            QStringLiteral("BEN|%1|%2|Who is there at this hour?")
                .arg(label("10:00:01", last), label("10:00:03", "00")),
            QStringLiteral("ANNA|%1|%2|Only the wind in the shutters.")
                .arg(label("10:00:05", "00"), label("10:00:07", half)),
            QStringLiteral("BEN|…|%1|Then close them.").arg(label("10:00:09", "00")),
            QStringLiteral("ANNA|%1|%2|Then we wait.").arg(label("10:00:07", "00"), label("10:00:10", last)),
        };
        const auto prepare = [&] {
            clearScript(*project);
            project->setTimeCodeOptionWithFramerate(rate.fps, rate.drop, false);
            project->setMasterStartOffsetTimecode(label("10:00:00", "00"));
            drainEvents();
        };

        prepare();
        importTable(books[r], added, "importOfficeScriptMenuItem");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(timedLines().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        expectStartsOnFrames();
        EXPECT_EQ(project->masterStartOffsetTimecode(), label("10:00:00", "00"));
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));

        prepare();
        const QString csv = dir.filePath(QStringLiteral("%1.csv").arg(QString::fromLatin1(rate.name)));
        QFile::remove(csv);
        ASSERT_TRUE(QFile::rename(QDir(calcFolder).filePath(QFileInfo(books[r]).completeBaseName() + ".csv"), csv))
            << office.readAllStandardError().toStdString();
        importTable(csv, added);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(timedLines().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        expectStartsOnFrames();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));

        prepare();
        const QString word = test::writeWithPython(
            dir.filePath(QStringLiteral("%1.docx").arg(QString::fromLatin1(rate.name))),
            QStringLiteral(R"(
import sys, docx
d = docx.Document()
t = d.add_table(rows=0, cols=4)
for row in [[%1],
            ['ANNA', 'pronto', '10:00:00:%2', 'Wait for me.'],
            ['BEN', '10:00:01:%2', '10:00:03:00', 'Who is there at this hour?'],
            ['ANNA', '10:00:05', '10:00:07:%3', 'Only the wind in the shutters.'],
            ['BEN', '??', '10:00:09:00', 'Then close them.'],
            ['ANNA', '10:00:07:00', '10:00:10:%2', 'Then we wait.']]:
    for cell, text in zip(t.add_row().cells, row):
        cell.text = text
d.save(sys.argv[1])
)")
                .arg(QStringLiteral("'") + rate.header.join(QStringLiteral("', '")) + QStringLiteral("'"), last, half));
        importTable(word, added, "importOfficeScriptMenuItem");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(timedLines().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));

        // The sheet marks the frames beyond the rate's last, however many digits they have,
        // and leaves the import to the user's choice of rate.
        alerts->clear();
        dialogs->enqueueOpen(
            {write(QStringLiteral("frames %1.csv").arg(QString::fromLatin1(rate.name)),
                   (rate.header.join(u';') +
                    QStringLiteral("\nANNA;10:00:01:%1;10:00:02:00;Hello.\nBEN;10:00:03:%2;10:00:04:%3;Goodbye.\n")
                        .arg(last, QString::number(rate.lastFrame + 1), QStringLiteral("99999999999999999999")))
                       .toUtf8())});
        app->menuItem("importTextScriptMenuItem")->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        const QTableView* table = sheet->findChild<QTableView*>();
        ASSERT_NE(table, nullptr);
        const auto marked = [&](int row, int cell) {
            const QModelIndex index = table->model()->index(row, cell + 1);
            return table->model()->data(index, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red)
                       ? table->model()->data(index, Qt::ToolTipRole).toString().toStdString()
                       : std::string();
        };
        const std::string outOfRange = "Frame value seems to be out of range.";
        EXPECT_EQ(marked(0, 1), "");
        EXPECT_EQ(marked(0, 2), "");
        EXPECT_EQ(marked(1, 1), outOfRange);
        EXPECT_EQ(marked(1, 2), outOfRange);
        EXPECT_FALSE(sheet->canStartImport());
        sheet->cancelImport();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// Subtitles given to the imports of tables are refused with the import that reads them.
TEST_F(TabularImportFlow, SubtitlesGivenToTheTableImportsAreRefusedWithTheImportThatReadsThem)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    const QString vtt =
        write(QStringLiteral("episode.vtt"), "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello there.\n\n"
                                             "2\n00:00:03.000 --> 00:00:04.000\nGeneral Kenobi.\n");
    const QString srt = write(QStringLiteral("episode.srt"), "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n");
    const QString csv = write(QStringLiteral("episode.csv"), "Character,Dialogue\nANNA,Hello there.\n");
    const QString noImport = QStringLiteral(
        "The file looks like WebVTT subtitles, which no import reads: convert it to SubRip or TTML first.");
    struct Case {
        const char* item;
        QString file;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"importTextScriptMenuItem", vtt, QStringLiteral("Cannot Import"),
         QStringLiteral("Text Script… reads tables, not subtitles. ") + noImport},
        {"importTextScriptMenuItem", srt, QStringLiteral("Cannot Import"),
         QStringLiteral("Text Script… reads tables, not subtitles. The file looks like SubRip subtitles, which File ▸ "
                        "Import ▸ SubRip… reads.")},
        {"importOfficeScriptMenuItem", srt, QStringLiteral("Failed to import"),
         QStringLiteral("Couldn't import “episode.srt”: Excel or Word Script… reads Excel workbooks and Word "
                        "documents. The file looks like SubRip subtitles, which File ▸ Import ▸ SubRip… reads.")},
        {"importOfficeScriptMenuItem", csv, QStringLiteral("Failed to import"),
         QStringLiteral("Couldn't import “episode.csv”: Excel or Word Script… reads Excel workbooks and Word "
                        "documents. The file looks like a table of text, which File ▸ Import ▸ Text Script… reads.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item + (u' ' + QFileInfo(c.file).fileName()).toStdString());
        alerts->clear();
        dialogs->enqueueOpen({c.file});
        alerts->enqueue(0);
        app->menuItem(c.item)->trigger();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().title, c.title);
        EXPECT_EQ(alerts->requests().front().message.toStdString(), c.message.toStdString());
        EXPECT_EQ(commands()->importSheet(), nullptr);
        EXPECT_TRUE(shell->document().managedObjectContext()->fetch<ZNFilmedLine>().empty());
    }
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

// A German project, a one-row workbook and the sheet set to English: without a dialogue column
// the project keeps its default language; with one, the message says the default changed.
TEST_F(TabularImportFlow, AnImportSaysWhenItChangesTheDefaultLanguageAndOneWithoutDialogueKeepsIt)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    ObjectContext* context = shell->document().managedObjectContext();
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("de"), context));
    const auto defaultCode = [&] {
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        return language ? language->code().value_or(QString()) : QString();
    };
    ASSERT_EQ(defaultCode(), QStringLiteral("de"));
    const QString book = dir.filePath(QStringLiteral("One row.xlsx"));
    makeWorkbook(book, QStringLiteral("ws.append(['Character', 'Timecode In', 'Dialogue'])\n"
                                      "ws.append(['ANNA', '00:00:10:00', 'Hello there.'])"));

    for (const bool dialogue : {false, true}) {
        SCOPED_TRACE(dialogue ? "with its dialogue" : "its dialogue ignored");
        alerts->clear();
        dialogs->enqueueOpen({book});
        app->menuItem("importOfficeScriptMenuItem")->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->setSelectedLanguageTemplate(ZNLanguageTemplate(QStringLiteral("en")));
        ASSERT_EQ(sheet->detectedColumns()[3].kind(), ZNImportColumnType::Script);
        if (!dialogue) {
            sheet->tableColumnHeaderDidSelect(3, QPoint());
            sheet->typePopover()->setSelectedTypeIndex(0);
            sheet->typePopover()->confirmSelect();
            ASSERT_EQ(sheet->titleOfColumn(3), QStringLiteral("Ignore"));
        }
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Import Finished"));
        EXPECT_EQ(alerts->requests().front().message.toStdString(),
                  dialogue ? "The import added 1 scene and 1 line. The project's default language changed from "
                             "German to English."
                           : "The import added 1 scene and 1 line.");
        EXPECT_EQ(defaultCode(), dialogue ? QStringLiteral("en") : QStringLiteral("de"));
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// Files read without fault that hold nothing to import: the message names what is missing.
TEST_F(TabularImportFlow, AWordDocumentWithoutATableAndAWorkbookWithoutRowsAreRefusedNamingTheCause)
{
    ZNShellDocument* shell = newProject();
    ASSERT_NE(shell, nullptr);
    const QString noTable = QStringLiteral(
        "The document holds no table: Zarnel reads a script from a table with a column for each part of a line "
        "(character, dialogue, times).");
    const struct {
        const char* name;
        const char* python; // writes the file at sys.argv[1]
        QString cause;
    } cases[] = {
        {"Prose.docx", "d = docx.Document()\nd.add_paragraph('ANNA')\nd.add_paragraph('Hello there.')\n", noTable},
        {"Blank.docx", "d = docx.Document()\n", noTable},
        {"Empty.xlsx", "d = openpyxl.Workbook()\n",
         QStringLiteral("The workbook has no rows: every sheet of it is empty.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            test::writeWithPython(dir.filePath(QString::fromLatin1(c.name)),
                                  QStringLiteral("import sys, docx, openpyxl\n") + QString::fromLatin1(c.python) +
                                      QStringLiteral("d.save(sys.argv[1])\n"));
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem("importOfficeScriptMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 60000));
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Failed to import"));
        EXPECT_EQ(alerts->requests().front().message.toStdString(),
                  QStringLiteral("Couldn't import MS Office file at %1. %2").arg(path, c.cause).toStdString());
        EXPECT_EQ(commands()->importSheet(), nullptr);
    }
    EXPECT_TRUE(shell->document().managedObjectContext()->fetch<ZNFilmedLine>().empty());

    // Lines with tabs between their parts stand in for a table.
    const QString tabs =
        test::writeWordParagraphs(dir.filePath(QStringLiteral("Tabs.docx")),
                                  {QStringLiteral("Character\tDialogue"), QStringLiteral("ANNA\tHello there.")});
    alerts->clear();
    dialogs->enqueueOpen({tabs});
    app->menuItem("importOfficeScriptMenuItem")->trigger();
    ASSERT_NE(waitForLoadedSheet(), nullptr);
    EXPECT_TRUE(alerts->requests().empty());
}

// The rates a broadcaster counts at, each from 10:00:00:00.
struct BroadcastRate {
    const char* name;
    float fps;
    bool drop;
    int lastFrame;
};
constexpr BroadcastRate kBroadcastRates[] = {
    {"23.976", 23.976f, false, 23}, {"29.97 DF", 29.97f, true, 29}, {"50", 50.0f, false, 49},
    {"59.94", 59.94f, false, 59},   {"60", 60.0f, false, 59},
};

class TabularImportTimes : public TabularImportFlow {
protected:
    // A label as the project writes it: a drop-frame count with semicolons throughout.
    static QString label(const BroadcastRate& rate, const char* text)
    {
        const QString written = QString::fromUtf8(text);
        return rate.drop ? QString(written).replace(u':', u';') : written;
    }
    void startAt(const BroadcastRate& rate)
    {
        ZNProject* project = current()->document().project();
        clearScript(*project);
        project->setTimeCodeOptionWithFramerate(rate.fps, rate.drop, false);
        project->setMasterStartOffsetTimecode(label(rate, "10:00:00:00"));
        drainEvents();
    }
    // Every line as "character|start|end|text", as the project's timecodes, in script order.
    QStringList timedLines()
    {
        QStringList made;
        ZNProject* project = current()->document().project();
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        for (const ZNScene* scene : project->allSortedScenes())
            for (const ZNFilmedLine* line : scene->sortedFilmedLine())
                made << QStringLiteral("%1|%2|%3|%4")
                            .arg(line->character() ? line->character()->name().value_or(QString()) : QString(),
                                 option.timeCodeStringFromTimeInterval(line->startTime()),
                                 option.timeCodeStringFromTimeInterval(line->end()),
                                 line->spokenLines().front()->scriptText());
        return made;
    }
    // Every line's end lies on a frame of the project's rate, the estimated ones too.
    void expectEndsOnFrames()
    {
        ZNProject* project = current()->document().project();
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        for (const ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering()) {
            const double frames = line->end() * option.exactFrameRate();
            EXPECT_NEAR(frames, std::round(frames), 1e-6) << line->endTimeCode().toStdString();
        }
    }
    // The red cells of the sheet of an openpyxl workbook at the rate, the sheet then cancelled.
    QString redCellsOfWorkbook(const QString& name, const QString& rows, const BroadcastRate& rate)
    {
        const QString book = dir.filePath(name);
        if (!QFileInfo::exists(book))
            makeWorkbook(book, rows);
        startAt(rate);
        ZNCSVScriptImportWindowController* sheet = openSheet(book, "importOfficeScriptMenuItem");
        if (!sheet)
            return QStringLiteral("no sheet");
        const QString red = redCells(*sheet).join(u'\n');
        sheet->cancelImport();
        EXPECT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
        return red;
    }
    // The file opened by the menu item, its sheet loaded.
    ZNCSVScriptImportWindowController* openSheet(const QString& path, const char* item)
    {
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem(item)->trigger();
        return waitForLoadedSheet();
    }
    // The cells the sheet shows red, as "row:cell tool tip".
    static QStringList redCells(const ZNCSVScriptImportWindowController& sheet)
    {
        QStringList red;
        const QAbstractItemModel* model = sheet.tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 1; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (model->data(index, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red))
                    red << QStringLiteral("%1:%2 %3")
                               .arg(row)
                               .arg(column - 1)
                               .arg(model->data(index, Qt::ToolTipRole).toString());
            }
        return red;
    }
};

// A "TC In"/"TC Out" column of Excel clock times ([h]:mm:ss day fractions), as openpyxl writes
// them and as LibreOffice saves the workbook as UTF-16 text: each clock time names its label at
// the project's rate, and a typed timecode among them keeps its frames. A timecode in a note is
// no time of the table: it neither turns red nor holds the import back.
TEST_F(TabularImportTimes, AColumnOfExcelClockTimesLandsEachLineOnTheLabelItNames)
{
    ASSERT_NE(newProject(), nullptr);
    const QString book = dir.filePath(QStringLiteral("clock times.xlsx"));
    makeWorkbook(book, QStringLiteral(R"(
import datetime
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue', 'Notes'])
ws.append(['ANNA', datetime.time(10, 0, 1), datetime.time(10, 0, 3), 'Who left the door open?'])
ws.append(['BEN', '10:00:06:12', datetime.time(10, 0, 9), 'Not me, I came in through the garden.', 'was 10:00:07:75'])
ws.append(['ANNA', datetime.time(10, 1, 0), datetime.time(10, 1, 2), 'Then who did?'])
ws.append(['BEN', datetime.time(10, 30, 0), datetime.time(10, 30, 4), 'Ask the dog.'])
ws.append(['ANNA', datetime.time(10, 59, 59), datetime.time(11, 0, 2), 'Very funny. Really.'])
for row in ws.iter_rows(min_row=2, min_col=2, max_col=3):
    for cell in row:
        if not isinstance(cell.value, str):
            cell.number_format = '[h]:mm:ss'
)"));
    ASSERT_FALSE(HasFatalFailure());
    const QString calc = convertWithCalc(book, QStringLiteral("clock times.csv"), QStringLiteral("44,34,65535"));
    ASSERT_FALSE(HasFatalFailure());
    for (const BroadcastRate& rate : kBroadcastRates) {
        SCOPED_TRACE(rate.name);
        // At 29.97 DF the first labels of 10:01 are dropped: 10:01:00 names the minute's first.
        const QStringList expected = {
            label(rate, "ANNA|10:00:01:00|10:00:03:00|Who left the door open?"),
            label(rate, "BEN|10:00:06:12|10:00:09:00|Not me, I came in through the garden."),
            label(rate, rate.drop ? "ANNA|10:01:00:02|10:01:02:00|Then who did?"
                                  : "ANNA|10:01:00:00|10:01:02:00|Then who did?"),
            label(rate, "BEN|10:30:00:00|10:30:04:00|Ask the dog."),
        };
        // Split into sentences, the row's span is shared out between its labels: 0.7 of it by
        // length (11 and 7 characters), 0.3 in equal parts. The workbook's "TC Out" column is read
        // by frames, its "TC In" column by clock times, whose seconds are written for the second.
        const QStringList whole = {label(rate, "ANNA|10:59:59:00|11:00:02:00|Very funny. Really.")};
        const ZNTimeCodeOption option(rate.fps, rate.drop);
        const double from = *option.timeCodeStringToTimeInterval(label(rate, "10:59:59:00"));
        const double span = *option.timeCodeStringToTimeInterval(label(rate, "11:00:02:00")) - from;
        const QString firstEnd =
            option.timeCodeStringFromTimeInterval(from + 0.7 * span * 11.0 / 18.0 + 0.3 * span / 2.0);
        const QStringList split = {label(rate, "ANNA|10:59:59:00|") + firstEnd + QStringLiteral("|Very funny."),
                                   label(rate, "ANNA|11:00:00:00|11:00:02:00|Really.")};
        struct Case {
            QString path;
            const char* item;
            bool split;
        };
        for (const Case& c :
             {Case{book, "importOfficeScriptMenuItem", false}, Case{calc, "importTextScriptMenuItem", false},
              Case{book, "importOfficeScriptMenuItem", true}}) {
            SCOPED_TRACE(QFileInfo(c.path).fileName().toStdString() + (c.split ? " split" : ""));
            startAt(rate);
            ZNCSVScriptImportWindowController* sheet = openSheet(c.path, c.item);
            ASSERT_NE(sheet, nullptr);
            auto* splitBox = sheet->findChild<QCheckBox*>(QStringLiteral("splitSentences"));
            ASSERT_NE(splitBox, nullptr);
            if (splitBox->isChecked() != c.split)
                splitBox->click();
            // The sheet blocks nothing it does not show red.
            EXPECT_EQ(redCells(*sheet).join(u'\n').toStdString(), "");
            EXPECT_TRUE(sheet->canStartImport()) << sheet->fpsToolTip().toStdString();
            sheet->confirmImport();
            ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
            EXPECT_EQ(alerts->requests().front().message.toStdString(),
                      c.split ? "The import added 1 scene and 6 lines." : "The import added 1 scene and 5 lines.");
            EXPECT_EQ(timedLines().join(u'\n').toStdString(),
                      (expected + (c.split ? split : whole)).join(u'\n').toStdString());
            expectStartsOnFrames();
            ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
        }
    }
}

// A frames field at or beyond the rate's last frame is red in the sheet; Force import takes it as
// a time the table does not give (the start placed between the lines around it, the end
// estimated) rather than carrying it into the next second, and "Import Finished" says so.
TEST_F(TabularImportTimes, AFrameBeyondTheRateIsNotCarriedIntoTheNextSecondAndIsTold)
{
    ASSERT_NE(newProject(), nullptr);
    ZNProject* project = current()->document().project();
    for (const BroadcastRate& rate : kBroadcastRates) {
        SCOPED_TRACE(rate.name);
        const QString beyond = QString::number(rate.lastFrame + 1);
        const QString book = dir.filePath(QStringLiteral("beyond %1.xlsx").arg(QString::fromLatin1(rate.name)));
        makeWorkbook(book, QStringLiteral(R"(
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue'])
ws.append(['ANNA', '10:01:30:00', '10:01:32:00', 'Good evening.'])
ws.append(['BEN', '10:01:38:%1', '10:01:40:00', 'You are late.'])
ws.append(['ANNA', '10:01:41:00', '10:01:42:75', 'The bus was late.'])
ws.append(['BEN', '10:01:45:00', '10:01:46:00', 'It always is.'])
)")
                               .arg(beyond));
        ASSERT_FALSE(HasFatalFailure());
        startAt(rate);
        ZNCSVScriptImportWindowController* sheet = openSheet(book, "importOfficeScriptMenuItem");
        ASSERT_NE(sheet, nullptr);
        const QString outOfRange = QStringLiteral("Frame value seems to be out of range.");
        EXPECT_EQ(redCells(*sheet),
                  (QStringList{QStringLiteral("1:1 ") + outOfRange, QStringLiteral("2:2 ") + outOfRange}));
        EXPECT_FALSE(sheet->canStartImport());
        alerts->enqueue(0);
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return alerts->requests().size() >= 2; }, 20000));
        // Both name the rows the red cells are in, as the sheet numbers them.
        EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Validation failed"));
        EXPECT_TRUE(alerts->requests()[0].message.endsWith(
            QStringLiteral(" Rows 2 and 3 name a frame beyond %1, the last of a second at %2.")
                .arg(rate.lastFrame)
                .arg(project->framerateOption().name())))
            << alerts->requests()[0].message.toStdString();
        EXPECT_EQ(alerts->requests()[0].buttons.value(0), QStringLiteral("Force import"));
        EXPECT_EQ(alerts->requests()[1].title, QStringLiteral("Import Finished"));
        EXPECT_EQ(alerts->requests()[1].message.toStdString(),
                  QStringLiteral("The import added 1 scene and 4 lines. 2 rows name a frame beyond %1, the last of a "
                                 "second at %2 (rows 2 and 3): those times count as not given.")
                      .arg(rate.lastFrame)
                      .arg(project->framerateOption().name())
                      .toStdString());
        const std::vector<ZNFilmedLine*> made = project->sortedFilmedLinesWithoutFiltering();
        ASSERT_EQ(made.size(), 4u);
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        const auto at = [&](const char* text) { return *option.timeCodeStringToTimeInterval(label(rate, text)); };
        EXPECT_EQ(made[0]->startTimeCode(), label(rate, "10:01:30:00"));
        // BEN's start lies between ANNA's first line and his own end, not in 10:01:39.
        EXPECT_GT(made[1]->startTime(), made[0]->startTime());
        EXPECT_LT(made[1]->startTime(), at("10:01:38:00")) << made[1]->startTimeCode().toStdString();
        EXPECT_EQ(option.timeCodeStringFromTimeInterval(made[1]->end()), label(rate, "10:01:40:00"));
        // ANNA's end is estimated from her text, not carried into the next second.
        EXPECT_EQ(made[2]->startTimeCode(), label(rate, "10:01:41:00"));
        EXPECT_LT(made[2]->end(), at("10:01:43:00"))
            << option.timeCodeStringFromTimeInterval(made[2]->end()).toStdString();
        EXPECT_EQ(made[3]->startTimeCode(), label(rate, "10:01:45:00"));
        expectStartsOnFrames();
        expectEndsOnFrames();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// A frames field of twenty digits is no timecode at any rate: the sheet says why it will not
// import and offers no Force import; the row unticked, the rest imports.
TEST_F(TabularImportTimes, AFramesFieldOfTwentyDigitsIsNotOfferedForceImport)
{
    ASSERT_NE(newProject(), nullptr);
    ZNProject* project = current()->document().project();
    const QString book = dir.filePath(QStringLiteral("twenty digits.xlsx"));
    makeWorkbook(book, QStringLiteral(R"(
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue'])
ws.append(['ANNA', '10:00:01:00', '10:00:02:00', 'Hello.'])
ws.append(['BEN', '10:00:03:00', '10:00:04:99999999999999999999', 'Goodbye.'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    for (const BroadcastRate& rate : kBroadcastRates) {
        SCOPED_TRACE(rate.name);
        startAt(rate);
        ZNCSVScriptImportWindowController* sheet = openSheet(book, "importOfficeScriptMenuItem");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(redCells(*sheet), QStringList{QStringLiteral("1:2 Frame value seems to be out of range.")});
        EXPECT_FALSE(sheet->canStartImport());
        const QString why = QStringLiteral(
            "Row 2 has a frames field of more than two digits, which no frame rate counts to: correct the cell or "
            "untick the row.");
        EXPECT_EQ(sheet->fpsToolTip().toStdString(), why.toStdString());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        drainEvents();
        ASSERT_EQ(alerts->requests().size(), 1u);
        EXPECT_EQ(alerts->requests()[0].title.toStdString(), "Cannot Import");
        EXPECT_EQ(alerts->requests()[0].message.toStdString(), why.toStdString());
        EXPECT_FALSE(alerts->requests()[0].buttons.contains(QStringLiteral("Force import")));
        EXPECT_TRUE(project->sortedFilmedLinesWithoutFiltering().empty());
        ASSERT_EQ(commands()->importSheet(), sheet);

        // The row unticked, or its cell corrected in the table.
        alerts->clear();
        const bool untick = &rate - kBroadcastRates < 2;
        if (untick) {
            sheet->changeShouldImport(1, false);
        } else {
            QAbstractItemModel* model = sheet->tableView()->model();
            ASSERT_TRUE(model->setData(model->index(1, 3), QStringLiteral("10:00:04:00"), Qt::EditRole));
            EXPECT_EQ(redCells(*sheet), QStringList());
        }
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().message.toStdString(),
                  untick ? "The import added 1 scene and 1 line." : "The import added 1 scene and 2 lines.");
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// A "Start" column whose cells are one digit, as a table of cue numbers under the wrong header
// has: no line goes fifty hours away, and the user is told; a start the table gives a day after
// the project's is told as a start before it is.
TEST_F(TabularImportTimes, OneDigitStartsAreNotReadAsHoursAndAStartADayAwayIsTold)
{
    ASSERT_NE(newProject(), nullptr);
    ZNProject* project = current()->document().project();
    const QString book = dir.filePath(QStringLiteral("one digit.xlsx"));
    makeWorkbook(book, QStringLiteral(R"(
ws.append(['Character', 'Start', 'Dialogue'])
ws.append(['ANNA', '10:00:01:00', 'Good morning.'])
ws.append(['BEN', 5, 'Morning.'])
ws.append(['ANNA', -5, 'Coffee?'])
ws.append(['BEN', 7, 'Please.'])
ws.append(['ANNA', '34:00:02:00', 'Here you are.'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    for (const BroadcastRate& rate : kBroadcastRates) {
        SCOPED_TRACE(rate.name);
        startAt(rate);
        importTable(book,
                    QStringLiteral("The import added 1 scene and 5 lines. The times of 3 rows could not be read (rows "
                                   "2, 3 and 4): their lines follow the lines before them. 1 line starts a day or "
                                   "more after the project's start, %1 (row 5).")
                        .arg(label(rate, "10:00:00:00")),
                    "importOfficeScriptMenuItem");
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<ZNFilmedLine*> made = project->sortedFilmedLinesWithoutFiltering();
        ASSERT_EQ(made.size(), 5u);
        const ZNTimeCodeOption& option = *project->timeCodeOption();
        const double first = *option.timeCodeStringToTimeInterval(label(rate, "10:00:01:00"));
        // The lines of the one-digit rows follow the first, seconds after it.
        for (size_t k = 1; k < 4; ++k) {
            EXPECT_GT(made[k]->startTime(), made[k - 1]->startTime());
            EXPECT_LT(made[k]->startTime(), first + 10.0) << made[k]->startTimeCode().toStdString();
        }
        EXPECT_EQ(made[4]->startTimeCode().toStdString(), label(rate, "34:00:02:00").toStdString());
        expectStartsOnFrames();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// A reel that starts before midnight and goes on past it, as openpyxl writes its table: the times
// after midnight are the next day's labels, after the project's start, and a line across midnight
// ends after it starts. The sheet marks none of them, and an end the table leaves empty is
// estimated onto a frame.
TEST_F(TabularImportTimes, AReelAcrossMidnightLandsAfterItsStartOnTheNextDaysLabels)
{
    ASSERT_NE(newProject(), nullptr);
    ZNProject* project = current()->document().project();
    for (const BroadcastRate& rate : {kBroadcastRates[3], kBroadcastRates[1]}) {
        SCOPED_TRACE(rate.name);
        const QString lastFrame = QString::number(rate.lastFrame);
        const QString book = dir.filePath(QStringLiteral("midnight %1.xlsx").arg(QString::fromLatin1(rate.name)));
        makeWorkbook(book, QStringLiteral(R"(
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue'])
ws.append(['ANNA', '23:59:52:00', '23:59:55:00', 'Almost midnight.'])
ws.append(['BEN', '23:59:59:%1', '00:00:01:00', 'Happy new year!'])
ws.append(['ANNA', '00:00:02:10', None, 'And to you.'])
ws.append(['BEN', '00:00:10:00', '00:00:12:00', 'Fireworks.'])
ws.append(['ANNA', '00:01:00:02', '00:01:02:00', 'Time for bed.'])
)")
                               .arg(lastFrame));
        ASSERT_FALSE(HasFatalFailure());
        clearScript(*project);
        project->setTimeCodeOptionWithFramerate(rate.fps, rate.drop, false);
        project->setMasterStartOffsetTimecode(label(rate, "23:59:50:00"));
        drainEvents();
        ZNCSVScriptImportWindowController* sheet = openSheet(book, "importOfficeScriptMenuItem");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(redCells(*sheet).join(u'\n').toStdString(), "");
        ASSERT_TRUE(sheet->canStartImport());
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().message.toStdString(), "The import added 1 scene and 5 lines.");
        QStringList lines = timedLines();
        ASSERT_EQ(lines.size(), 5);
        const std::vector<ZNFilmedLine*> made = project->sortedFilmedLinesWithoutFiltering();
        ASSERT_EQ(made.size(), 5u);
        // The estimate of the empty TC Out is the import's own; it ends after the line starts.
        EXPECT_GT(made[2]->end(), made[2]->startTime());
        EXPECT_LT(made[2]->end(), made[3]->startTime());
        lines[2] = lines[2].section(u'|', 0, 1) + QStringLiteral("|…|") + lines[2].section(u'|', 3);
        EXPECT_EQ(lines.join(u'\n').toStdString(),
                  (QStringList{label(rate, "ANNA|23:59:52:00|23:59:55:00|Almost midnight."),
                               label(rate, "BEN|23:59:59:") + lastFrame + label(rate, "|24:00:01:00|Happy new year!"),
                               label(rate, "ANNA|24:00:02:10|…|And to you."),
                               label(rate, "BEN|24:00:10:00|24:00:12:00|Fireworks."),
                               label(rate, "ANNA|24:01:00:02|24:01:02:00|Time for bed.")})
                      .join(u'\n')
                      .toStdString());
        expectStartsOnFrames();
        expectEndsOnFrames();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// The sheet puts a row's in and out in order by the times the import reads from them, not by
// their texts: a one-digit hour before ten is no later than ten o'clock.
TEST_F(TabularImportTimes, TheSheetOrdersInAndOutByTheirTimesNotTheirTexts)
{
    ASSERT_NE(newProject(), nullptr);
    for (const BroadcastRate& rate : {kBroadcastRates[1], kBroadcastRates[3]}) {
        SCOPED_TRACE(rate.name);
        EXPECT_EQ(redCellsOfWorkbook(QStringLiteral("order.xlsx"), QStringLiteral(R"(
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue'])
ws.append(['ANNA', '9:59:58:00', '10:00:02:00', 'Just before ten.'])
ws.append(['BEN', '10:00:09:00', '10:00:05:00', 'Backwards.'])
)"),
                                     rate)
                      .toStdString(),
                  "1:1 Timecode in seems to be after timecode out.\n1:2 Timecode out seems to be before timecode in.");
        ASSERT_FALSE(HasFatalFailure());
    }
}

// A Spanish script table saved by LibreOffice Calc as UTF-16 text, or as a workbook: the sheet
// proposes Spanish as the lines' language, as it proposes French and German for theirs.
TEST_F(TabularImportFlow, ASpanishTableIsProposedInSpanish)
{
    ASSERT_NE(newProject(), nullptr);
    const QString book = dir.filePath(QStringLiteral("Episodio 3.xlsx"));
    makeWorkbook(book, QStringLiteral(R"(
ws.append(['N°', 'Personaje', 'TC Entrada', 'TC Salida', 'Texto'])
ws.append([1, 'NUÑO', '10:00:01:00', '10:00:03:12', '¿Ya estás aquí?'])
ws.append([2, 'LUCÍA', '10:00:04:05', '10:00:06:00', 'Desde hace una hora, esperándote.'])
ws.append([3, 'NUÑO', '10:00:07:10', '10:00:09:00', 'Perdona, el metro estaba bloqueado.'])
)"));
    ASSERT_FALSE(HasFatalFailure());
    const QString utf16 = convertWithCalc(book, QStringLiteral("espanol.txt"), QStringLiteral("9,34,65535"));
    const QString utf16csv = convertWithCalc(book, QStringLiteral("espanol.csv"), QStringLiteral("44,34,65535"));
    const QString latin = convertWithCalc(book, QStringLiteral("espanol1252.csv"), QStringLiteral("59,34,1"));
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        QString path;
        const char* item;
    };
    for (const Case& c : {Case{utf16, "importTextScriptMenuItem"}, Case{utf16csv, "importTextScriptMenuItem"},
                          Case{latin, "importTextScriptMenuItem"}, Case{book, "importOfficeScriptMenuItem"}}) {
        SCOPED_TRACE(QFileInfo(c.path).fileName().toStdString());
        alerts->clear();
        dialogs->enqueueOpen({c.path});
        app->menuItem(c.item)->trigger();
        ZNCSVScriptImportWindowController* sheet = waitForLoadedSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
        ASSERT_TRUE(sheet->selectedLanguageTemplate().has_value());
        EXPECT_EQ(sheet->selectedLanguageTemplate()->code().toStdString(), "es");
        sheet->cancelImport();
        ASSERT_TRUE(runUntil([&] { return !commands()->importSheet(); }));
    }
}

// The cells of time columns the import reads no time from are red in the sheet, as frames beyond
// the rate are: a lone digit, a negative number, a frames field of "-5". A frames field of one
// digit is a frame.
TEST_F(TabularImportTimes, TimeCellsTheImportCannotReadAreRed)
{
    ASSERT_NE(newProject(), nullptr);
    const QString beyond = QStringLiteral("Frame value seems to be out of range.");
    const QString unread = QStringLiteral("No time can be read from this cell: the import counts it as not given.");
    EXPECT_EQ(
        redCellsOfWorkbook(QStringLiteral("unreadable.xlsx"), QStringLiteral(R"(
ws.append(['Character', 'TC In', 'TC Out', 'Dialogue'])
ws.append(['ANNA', '10:00:01:00', '10:00:02:00', 'Good morning.'])
ws.append(['BEN', '10:00:03:60', '10:00:04:75', 'Morning.'])
ws.append(['ANNA', 5, '10:00:06:00', 'Coffee?'])
ws.append(['BEN', -5, '10:00:08:00', 'Please.'])
ws.append(['ANNA', '10:00:09:00', '10:00:10:-5', 'Here you are.'])
ws.append(['BEN', '10:00:11:00', '10:00:12:5', 'Thanks.'])
)"),
                           kBroadcastRates[3]),
        (QStringList{"1:1 " + beyond, "1:2 " + beyond, "2:1 " + unread, "3:1 " + unread, "4:2 " + unread}).join(u'\n'));
}

} // namespace
} // namespace zn::test
