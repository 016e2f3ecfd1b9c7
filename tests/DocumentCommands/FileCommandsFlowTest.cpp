#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Document/Document.h"
#include "Document/FakeSheetView.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNShellFileCommands.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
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
#include "ScriptFormats/ZNScriptFormatSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNSpokenLine.h"
#include "SubtitleFormats/Conforming/ZNConformItemTable.h"
#include "SubtitleFormats/Conforming/ZNConformingWindowController.h"
#include "SubtitleFormats/ImportSynchData/ZNSynchDataImportManager.h"
#include "SubtitleFormats/Kitchen/ZNKitchenScriptSupportManager.h"
#include "SubtitleFormats/NETFLIX/ZNTTALSheets.h"
#include "SubtitleFormats/STLBuilder.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Two cues, at 1.0 to 2.5 s and 3.0 to 4.0 s, on which many tests below rely: importSubRip waits
// for exactly two lines, and later checks name the starts 1.000 and 3.000 and both texts. Change a
// time or a text here and those expectations have to change too.
const QByteArray kSubRip = "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n"
                           "2\n00:00:03,000 --> 00:00:04,000\nGeneral Kenobi.\n\n";

// File ▸ Import, Export and Reports of the running application, through the real formats and
// reports.
class FileCommandsFlow : public ::testing::Test {
protected:
    // Order matters here. The scripted alerts and panels, the user defaults, the accepted licence
    // and the command makers are all in place before launch, so that the application and its first
    // project come up with them. The last step needs the project's context, which exists only once
    // the wait for the shell document has succeeded.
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
        // The callbacks capture the fixture, which is why TearDown replaces them. The opener reads
        // desktopOpens when it is called and not when it is installed, so a test can set the flag
        // later in its body; the path is recorded whichever answer is given.
        znSetDesktopOpener([this](const QString& path) {
            opened << path;
            return desktopOpens;
        });
        znSetFileRevealer([this](const QString& path) { revealed << path; });
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
        app->menuItem("brandNewProjectMenuItem")->trigger();
        // The new project arrives through the event loop, so it is waited for. The assertion must
        // stop SetUp here on failure, because context() on the next step goes straight through
        // shell().
        ASSERT_TRUE(runUntil([&] { return shell() != nullptr; }, 20000));
        // dump() reads each line's text in the context's default language, so that language is
        // fixed to English before any test imports something.
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), context()));
    }
    // Googletest runs this even when SetUp stopped at its assertion, so there may be no current
    // document to close. The document goes before the application, and the event loop is drained
    // after both, so that work they left queued runs while the hooks are still installed. Only
    // then are the process-wide settings undone.
    void TearDown() override
    {
        if (ZNControlledDocument* document = app->documentController()->currentDocument())
            document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        // The manager was given the address of a fixture member. It has to let go of it before the
        // fixture is destroyed, or the next test would start with a dangling pointer.
        ZNEULAManager::setUserDefaults(nullptr);
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNScriptFormatsExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNDocumentCommandsExtension));
        // Replaces the two lambdas that captured this fixture with ones that capture nothing, so
        // an open or reveal after this test cannot touch freed lists.
        znSetDesktopOpener([](const QString&) { return true; });
        znSetFileRevealer([](const QString&) {});
    }
    // Null while there is no current document, and also when the current one is of another type,
    // since the cast is dynamic. SetUp uses that null as its signal to keep waiting; context()
    // does not check for it and so may be called only while a project is open.
    ZNShellDocument* shell() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }
    ObjectContext* context() { return shell()->document().managedObjectContext(); }
    // Puts a file into the test's temporary folder and returns its full path, ready to queue as a
    // panel's answer. The QFile closes on return, so the bytes are on disk before an import reads
    // them. Writing the same name again replaces the earlier content.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Validates the menu before looking at the item, because its enabled state is worked out from
    // the project as it is at that moment. Used in place of a bare menuItem lookup so that each
    // command is also shown to be available to the user when it is triggered.
    QAction* enabledItem(const char* name)
    {
        QAction* item = app->menuItem(name);
        EXPECT_NE(item, nullptr) << name;
        app->validateMenuItems();
        EXPECT_TRUE(item && item->isEnabled()) << name;
        return item;
    }
    // Sheets appear through the event loop, so this polls the main window's descendants for a
    // visible one of the requested type. It returns null when none shows in time, which callers
    // must assert on before using the result. If several are visible the last one found wins.
    template <typename Sheet> Sheet* waitForSheet()
    {
        Sheet* sheet = nullptr;
        // An earlier session's sheet may linger hidden until it is deleted.
        runUntil([&] {
            sheet = nullptr;
            for (Sheet* candidate : shell()->mainWindow()->findChildren<Sheet*>())
                if (candidate->isVisible())
                    sheet = candidate;
            return sheet != nullptr;
        });
        return sheet;
    }
    // Finds the menu by its visible title. The ampersand that marks the keyboard shortcut is taken
    // out of a copy of the text, so \"&File\" matches and the action itself is unchanged. Null
    // when there is no such menu.
    QMenu* fileMenu()
    {
        for (QAction* top : shell()->mainWindow()->findChild<QMenuBar*>()->actions()) {
            if (top->text().remove(u'&') == QLatin1String("File"))
                return top->menu();
        }
        return nullptr;
    }
    // Entries without a menu of their own, such as plain commands and separators, are passed over.
    // Unlike the lookup of the File menu, the title is compared as it stands, so a shortcut marker
    // in it would prevent a match.
    QMenu* fileSubmenu(const QString& title)
    {
        for (QAction* entry : fileMenu()->actions()) {
            if (entry->menu() && entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }

    // Declared before the defaults because their file path is built from this folder: members are
    // initialised in the order they are declared and destroyed in reverse, so the folder also
    // outlives the settings file in it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    QStringList opened;
    bool desktopOpens = true; // whether an application takes what is opened
    QStringList revealed;

    // Every filmed line as "character|start|text" of the default language, in script order.
    QStringList dump()
    {
        QStringList out;
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context());
        // Order is scene by scene, then by the sort within each scene. Lines of a scene that sorts
        // later therefore follow all lines of an earlier one, which the dub block test uses to
        // pick out what was imported second.
        for (ZNScene* scene : shell()->document().project()->allSortedScenes()) {
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                const ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
                out << QStringLiteral("%1|%2|%3")
                           .arg(line->character() ? line->character()->name().value_or(QString()) : QString())
                           .arg(line->startTime(), 0, 'f', 3)
                           .arg(spoken ? spoken->scriptText() : QStringLiteral("<none>"));
            }
        }
        return out;
    }
    QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    // Runs an outside program to its end and returns only its standard output, so warnings printed
    // to the error channel cannot get into the compared bytes; they are quoted when the exit code
    // is not zero. A program that cannot be started fails the wait and so the test.
    QByteArray runTool(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
    // False as soon as one of the two items is disabled. The TTAL test uses it as the sign that an
    // export is under way, and the return to true as the sign that it has ended, also when it was
    // cancelled and left nothing else to wait for.
    bool newAndOpenEnabled()
    {
        app->validateMenuItems();
        return app->menuItem("brandNewProjectMenuItem")->isEnabled() &&
               app->menuItem("openProjectMenuItem")->isEnabled();
    }
    // Through its sheet and save panel, until the written file is revealed.
    void exportSubRip(const QString& path)
    {
        // The answer is queued before the menu item is triggered, because the panel takes it at
        // the moment it is asked. The same order holds for each queued answer in these tests.
        dialogs->enqueueSave(path);
        enabledItem("exportSubRipMenuItem")->trigger();
        auto* sheet = waitForSheet<ZNSubtitlingOptionsWindowController>();
        // An assertion inside a helper leaves only the helper, not the test that called it. That
        // is why callers follow exportSubRip and importSubRip with a check of HasFatalFailure.
        ASSERT_NE(sheet, nullptr);
        sheet->confirmExport();
        ASSERT_TRUE(runUntil([&] { return revealed.contains(path); }, 20000));
    }
    // Gives a test its two lines, at 1.000 and 3.000. The project must have no lines beforehand,
    // since success is recognised by a total of exactly two.
    void importSubRip()
    {
        dialogs->enqueueOpen({write(QStringLiteral("episode.srt"), kSubRip)});
        enabledItem("importSubRipMenuItem")->trigger();
        auto* sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
        ASSERT_NE(sheet, nullptr);
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return dump().size() == 2; }, 20000));
        // The lines are visible before the import task has finished. Without this second wait a
        // test could go on while undo registration is still off, and its own first edit would not
        // be recorded.
        ASSERT_TRUE(runUntil([&] { return context()->undoManager()->isUndoRegistrationEnabled(); }, 20000));
    }
};

// Collects the object names of the three submenus into one list, so an item that sits in two of
// them shows up as a duplicate. A few known names are checked first, because empty submenus would
// otherwise pass the later checks.
TEST_F(FileCommandsFlow, EachImportExportAndReportSitsOnceInItsSubmenu)
{
    QStringList seen;
    for (const char* title : {"Import", "Export", "Reports"}) {
        QMenu* menu = fileSubmenu(QString::fromLatin1(title));
        ASSERT_NE(menu, nullptr) << title;
        for (QAction* item : menu->actions())
            seen << item->objectName();
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("importFinalDraftMenuItem")));
    EXPECT_TRUE(seen.contains(QStringLiteral("exportExcelMenuItem")));
    EXPECT_TRUE(seen.contains(QStringLiteral("scriptReportMenuItem")));
    // removeDuplicates returns how many entries it took out, so zero means each name occurred
    // once. Entries without an object name count as well: two unnamed separators across the three
    // submenus would already be a duplicate of the empty string.
    EXPECT_EQ(seen.removeDuplicates(), 0);
    // And none of them is left at the top of the File menu.
    QStringList top;
    for (QAction* entry : fileMenu()->actions())
        top << entry->objectName();
    for (const QString& name : seen)
        EXPECT_FALSE(top.contains(name)) << name.toStdString();
}

// Goes through the import twice with the same file, cancelling first and confirming second. The
// import switches undo registration off for its duration, so both ways out have to switch it on
// again; a cancel that forgot to would leave the user's later edits without undo.
TEST_F(FileCommandsFlow, ASubRipFileComesInThroughItsSheetAndUndoWorksAfterACancel)
{
    const QString path = write(QStringLiteral("episode.srt"), kSubRip);
    // Cancelled first: nothing comes in, and undo is recorded again.
    dialogs->enqueueOpen({path});
    enabledItem("importSubRipMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->cancelImport();
    // A cancel produces nothing that could be waited for, so the queue is emptied before the state
    // is checked.
    drainEvents();
    EXPECT_TRUE(context()->undoManager()->isUndoRegistrationEnabled());
    EXPECT_TRUE(context()->fetch<ZNFilmedLine>().empty());

    dialogs->enqueueOpen({path});
    enabledItem("importSubRipMenuItem")->trigger();
    sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNFilmedLine>().size() == 2; }, 20000));
    // The lines arrive before the task's completion turns undo back on.
    EXPECT_TRUE(runUntil([&] { return context()->undoManager()->isUndoRegistrationEnabled(); }, 20000));
    // With registration back on, the stack must still be empty. An entry here would mean that part
    // of the import had been recorded and could be undone on its own.
    EXPECT_FALSE(context()->undoManager()->canUndo()) << "the import is the snapshot's to take back";
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(FileCommandsFlow, AnImportThatUndoDoesNotRecordLeavesNoUndoOrRedoOfAnEarlierStep)
{
    UndoManager* undo = context()->undoManager();
    // Starts from an empty history so that it holds just the two renames. Events are drained after
    // each one to make them separate steps: one undo then leaves the first rename to undo and the
    // second to redo, which gives both directions something that the import has to discard.
    undo->removeAllActions();
    shell()->document().project()->setName(QStringLiteral("Renamed"));
    drainEvents();
    shell()->document().project()->setName(QStringLiteral("Renamed again"));
    drainEvents();
    undo->undo();
    ASSERT_TRUE(undo->canUndo());
    ASSERT_TRUE(undo->canRedo());
    // Undone or redone after the lines came in unrecorded, a step would meet a project it never
    // saw; the snapshot is the way back.
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
    app->validateMenuItems();
    for (const char* name : {"undoMenuItem", "redoMenuItem"}) {
        SCOPED_TRACE(name);
        QAction* item = app->menuItem(name);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isEnabled());
    }
    // Edit ▸ Undo says where the history ends, not "Undo".
    EXPECT_EQ(app->menuItem("undoMenuItem")->text(), "Can't Undo Import SubRip");
    // The single undo took back \"Renamed again\", and the import must not change that. Clearing
    // the history throws away the steps, not their effect on the project.
    EXPECT_EQ(shell()->document().project()->name(), QStringLiteral("Renamed"));
}

// A Final Draft file imported again adds its scenes and lines once more, moves nothing that was
// there, and says what it added.
TEST_F(FileCommandsFlow, AFinalDraftFileImportedTwiceAddsItsScenesAgainAndMovesNoOtherScene)
{
    // Three scenes with one line each, the lines at 5 s, 25 s and 1 min 7 s. The headings all
    // differ, so a scene can be recognised by its text and start together.
    const QByteArray fdx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<FinalDraft DocumentType=\"Script\" Template=\"No\"><Content>\n"
                           "<Paragraph Type=\"Scene Heading\"><Text>INT. HARBOUR - NIGHT</Text></Paragraph>\n"
                           "<Paragraph Type=\"Character\"><Text>ANNA</Text></Paragraph>\n"
                           "<Paragraph Type=\"Dialogue\" Number=\"00:00:05:00\"><Text>Where is the boat?</Text>"
                           "</Paragraph>\n"
                           "<Paragraph Type=\"Scene Heading\"><Text>EXT. PIER - NIGHT</Text></Paragraph>\n"
                           "<Paragraph Type=\"Character\"><Text>BEN</Text></Paragraph>\n"
                           "<Paragraph Type=\"Dialogue\" Number=\"00:00:25:00\"><Text>It left an hour ago.</Text>"
                           "</Paragraph>\n"
                           "<Paragraph Type=\"Scene Heading\"><Text>INT. CABIN - NIGHT</Text></Paragraph>\n"
                           "<Paragraph Type=\"Character\"><Text>ANNA</Text></Paragraph>\n"
                           "<Paragraph Type=\"Dialogue\" Number=\"00:01:07:00\"><Text>Then we wait here.</Text>"
                           "</Paragraph>\n"
                           "</Content></FinalDraft>\n";
    const QString path = write(QStringLiteral("episode.fdx"), fdx);
    // Describes a scene by both its heading and its start, as \"heading@seconds\" with three
    // decimals. With the heading alone a scene that had been moved by the second import would go
    // unnoticed.
    const auto scenes = [&] {
        QStringList out;
        for (ZNScene* scene : shell()->document().project()->allSortedScenes())
            out << QStringLiteral("%1@%2").arg(scene->scriptText()).arg(scene->startTime(), 0, 'f', 3);
        return out;
    };
    QStringList first;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Emptied in each round so that the wait below ends on this round's message and front()
        // returns it. Otherwise the second round would be satisfied by the message left from the
        // first.
        alerts->clear();
        dialogs->enqueueOpen({path});
        enabledItem("importFinalDraftMenuItem")->trigger();
        auto* sheet = waitForSheet<ZNFDXImportOptionsWindowController>();
        ASSERT_NE(sheet, nullptr);
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Import Finished"));
        EXPECT_EQ(alerts->requests().front().message, QStringLiteral("The import added 3 scenes and 3 lines."));
        // The message reports what one import added, three lines both times, while the project
        // holds the running total: three after round one and six after round two.
        EXPECT_EQ(context()->fetch<ZNFilmedLine>().size(), std::size_t(3 * round));
        if (round == 1) {
            first = scenes();
            ASSERT_EQ(first.size(), 3);
            continue;
        }
        const QStringList both = scenes();
        ASSERT_EQ(both.size(), 6);
        // Six entries must be the three first ones, each twice. Had the second import shifted an
        // older scene, that scene's string would be found once only, or not at all.
        for (const QString& scene : first)
            EXPECT_EQ(both.count(scene), 2) << scene.toStdString() << " is there twice, at its own start";
    }
}

// The report shows its progress sheet, with Cancel, while it is written.
TEST_F(FileCommandsFlow, AScriptReportIsWrittenAndOpenedAndTheLoopCountSheetShows)
{
    // Watches the progress sheet without a window. The base class is called first and the cancel
    // handler looked at afterwards; the flag is kept once set, so a sheet that is begun again
    // without Cancel would not erase the earlier finding.
    struct Sheet : FakeSheetView {
        void beginProgressSheet(QWidget* window, std::function<void()> didEnd) override
        {
            FakeSheetView::beginProgressSheet(window, std::move(didEnd));
            offeredCancel = offeredCancel || bool(cancel);
        }
        bool offeredCancel = false;
    } sheet;
    const QString out = dir.filePath(QStringLiteral("Untitled ZN2 Project Script Report.html"));
    dialogs->enqueueSave(out);
    shell()->document().setProgressSheetView(&sheet);
    enabledItem("scriptReportMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return opened == QStringList{out}; }, 20000)) << opened.join(u',').toStdString();
    // Lets the progress sheet finish before it is detached. The view is a local object that the
    // document refers to, so the document has to be given a null view before this test's scope
    // ends.
    drainEvents();
    shell()->document().setProgressSheetView(nullptr);
    EXPECT_TRUE(sheet.offeredCancel) << sheet.log.join(u',').toStdString();
    EXPECT_FALSE(sheet.visible);
    // Looks at the name the command itself proposed to the panel. The path the test queued happens
    // to have the same file name but plays no part in this check.
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Untitled ZN2 Project Script Report.html"));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<html"));

    // Four commands that begin with a settings sheet. The test dismisses none of them, so each
    // later item must still be enabled after the earlier ones were triggered; waitForSheet tells
    // the sheets apart by their type.
    enabledItem("loopCountReportMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNLoopCountReportConfigWindowController>(), nullptr);
    enabledItem("reportBuilderMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNAdvancedReportBuilderWindowController>(), nullptr);
    enabledItem("sceneCharacterMatrixMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNSceneCharacterReportWindowController>(), nullptr);
    enabledItem("exportAdvancedMenuItem")->trigger();
    EXPECT_NE(waitForSheet<ZNAdvancedGenericExportWindowController>(), nullptr);
}

// A report no application takes is still written: the message says where it is.
TEST_F(FileCommandsFlow, AReportNoApplicationOpensSaysWhereItIs)
{
    // The opener from SetUp now records the path and answers that nothing took it. That is why the
    // list of opened files still contains the report although no application accepted it.
    desktopOpens = false;
    const QString out = dir.filePath(QStringLiteral("Nobody opens.html"));
    dialogs->enqueueSave(out);
    enabledItem("scriptReportMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(opened, QStringList{out});
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("The report is ready"));
    // Compared with native separators, as the message shows the path in the form the platform's
    // users know.
    EXPECT_TRUE(alerts->requests().front().message.contains(QDir::toNativeSeparators(out)))
        << alerts->requests().front().message.toStdString();
    EXPECT_TRUE(QFileInfo(out).size() > 0);
}

// Cancel on the report's sheet: the file it would replace stays, nothing opens, no failure is told.
TEST_F(FileCommandsFlow, ACancelledReportLeavesTheFileItWouldReplaceAndSaysNothing)
{
    // Presses Cancel from within the call that begins the sheet, the earliest point at which a
    // user could. The handler is an optional function, so it is tested before being called.
    struct Sheet : FakeSheetView {
        void beginProgressSheet(QWidget* window, std::function<void()> didEnd) override
        {
            FakeSheetView::beginProgressSheet(window, std::move(didEnd));
            if (cancel)
                cancel();
        }
    } sheet;
    const QString out = dir.filePath(QStringLiteral("kept.html"));
    QFile old(out);
    // Puts known content at the report's destination and closes the file, so that the bytes are on
    // disk and no handle is open while the command runs. Reading the same bytes back at the end
    // shows that a cancelled report did not truncate or replace it.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("before");
    old.close();
    dialogs->enqueueSave(out);
    shell()->document().setProgressSheetView(&sheet);
    enabledItem("scriptReportMenuItem")->trigger();
    // A cancelled report opens nothing and shows no alert, so the end of the progress sheet, as
    // logged by the fake view, is the only event to wait for.
    ASSERT_TRUE(runUntil([&] { return sheet.log.contains(QStringLiteral("end")); }, 20000))
        << sheet.log.join(u',').toStdString();
    drainEvents();
    shell()->document().setProgressSheetView(nullptr);
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u',').toStdString();
    // Fails once for each unexpected alert and prints its text, which says more about what went
    // wrong than a comparison of counts would.
    for (const auto& request : alerts->requests())
        ADD_FAILURE() << request.title.toStdString() << ": " << request.message.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("before"));
}

TEST_F(FileCommandsFlow, TimedTextAndEBUSTLComeInThroughTheirPanelAndSheet)
{
    const QByteArray ttml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" "
                            "ttp:frameRate=\"30\" xml:lang=\"en\"><body><div>"
                            "<p begin=\"00:00:01.000\" end=\"00:00:02.000\">Hello there.</p>"
                            "<p begin=\"00:00:03.500\" end=\"00:00:04.000\">General Kenobi.</p>"
                            "</div></body></tt>\n";
    test::STLBuilder stl;
    stl.blocks.push_back({0, 0xFF, 0, {0, 0, 5, 0}, {0, 0, 6, 0}, "Bonjour.", 0});
    // Times in these blocks are hours, minutes, seconds and frames. The start {0, 0, 7, 12} is 7 s
    // and 12 frames, and at 25 frames a second 12 / 25 = 0.48, which gives the 7.480 expected in
    // the last case.
    stl.blocks.push_back({0, 0xFF, 0, {0, 0, 7, 12}, {0, 0, 8, 0}, "Au revoir.", 0});
    const struct {
        const char* item;
        QString name;
        QByteArray bytes;
        bool adoptRate; // the project takes the file's rate
        QStringList lines;
        qint64 rateAfter; // the project's rate index after the import
    } cases[] = {
        // 30 fps in a 25 fps project; the times are clock times whatever the rate.
        {"importTTMLMenuItem",
         QStringLiteral("episode.ttml"),
         ttml,
         true,
         {"No Name|1.000|Hello there.", "No Name|3.500|General Kenobi."},
         ZNFramesPerSecondOption::fpsOptionWithFrameRate(30.0f, false).standardFPSOptionIndex()},
        {"importTTMLMenuItem",
         QStringLiteral("kept.ttml"),
         ttml,
         false,
         {"No Name|1.000|Hello there.", "No Name|3.500|General Kenobi."},
         ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.0f, false).standardFPSOptionIndex()},
        {"importSTLMenuItem",
         QStringLiteral("episode.stl"),
         stl.bytes(),
         true,
         {"No Name|5.000|Bonjour.", "No Name|7.480|Au revoir."},
         ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.0f, false).standardFPSOptionIndex()},
    };
    // The cases share one project, so each begins by putting the rate back to 25 fps, which an
    // earlier case may have changed to 30, and by deleting the scenes the earlier case brought in.
    // Pending changes are then processed so that dump() starts out empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ZNProject* project = shell()->document().project();
        project->setSelectedCurrentFrameRateOptionIndex(
            ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.0f, false).standardFPSOptionIndex());
        for (ZNScene* scene : project->allSortedScenes()) {
            ZNError error;
            ASSERT_TRUE(context()->deleteObject(scene, &error)) << error.message.toStdString();
        }
        context()->processPendingChanges();
        const QString path = write(c.name, c.bytes);

        // A cancelled panel, then a cancelled sheet: nothing comes in and no alert is shown.
        dialogs->enqueueOpen({});
        enabledItem(c.item)->trigger();
        // Neither kind of cancel leaves a result to wait for. A few rounds of the event loop give
        // a wrongly started import the chance to show itself before the test moves on.
        drainEvents(8);
        dialogs->enqueueOpen({path});
        enabledItem(c.item)->trigger();
        auto* sheet = waitForSheet<ZNTimedTextImportOptionsSheet>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(QFileInfo(sheet->importFileURL()).fileName(), c.name);
        sheet->cancelImport();
        drainEvents(8);
        EXPECT_TRUE(dump().isEmpty());

        dialogs->enqueueOpen({path});
        enabledItem(c.item)->trigger();
        sheet = waitForSheet<ZNTimedTextImportOptionsSheet>();
        ASSERT_NE(sheet, nullptr);
        // Choosing the file and opening the sheet must leave the project's rate alone; it may
        // change only once the import is confirmed with the box ticked.
        EXPECT_EQ(project->selectedCurrentFrameRateOptionIndex(),
                  ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.0f, false).standardFPSOptionIndex());
        sheet->findChild<QCheckBox*>(QStringLiteral("adoptFramerate"))->setChecked(c.adoptRate);
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return dump().size() == c.lines.size(); }, 20000))
            << dump().join(u'\n').toStdString();
        EXPECT_EQ(dump(), c.lines);
        EXPECT_EQ(project->selectedCurrentFrameRateOptionIndex(), c.rateAfter);
        // The alerts are not cleared between cases, so this also covers the cancelled attempts of
        // this case and everything in the cases before it.
        EXPECT_TRUE(alerts->requests().empty());
    }
    // The last case is the STL import, so the most recent open panel is the one whose filters must
    // offer that extension.
    EXPECT_EQ(dialogs->openRequests().back().nameFilters.join(u' ').contains(QStringLiteral("*.stl")), true);
}

// A file at the project's rate that says nothing of drop frame leaves a drop-frame project as it
// counts; a rate the project does take says which labels that moved, its start's among them.
TEST_F(FileCommandsFlow, ATimedTextImportKeepsTheDropModeAndSaysWhatItsRateMoved)
{
    // Builds a one-line TTML document with the given rate attributes and begin time. The first
    // piece is wrapped in a QByteArray because two plain character pointers cannot be joined with
    // a plus sign.
    const auto ttml = [](const char* rate, const char* begin) {
        return QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" ") +
               rate + " xml:lang=\"en\"><body><div><p begin=\"" + begin +
               "\" end=\"10:00:04.000\">Hello there.</p></div></body></tt>\n";
    };
    // The first file's rate is 30 x 1000/1001, about 29.97, which the project already has, so the
    // drop-frame setting must survive and nothing is told. In the second, the start 10:00:00:12
    // lies 12/25 = 0.48 s after the hour; at 30 fps that is 0.48 x 30 = 14.4 frames, hence the new
    // label 10:00:00:14.
    const struct {
        const char* name;
        const char* projectRate;
        const char* start;
        QByteArray bytes;
        const char* rateAfter;
        QString told; // empty: nothing to tell
    } cases[] = {
        {"29.97 without a drop mode into 29.97 DF",
         "29.97 fps DF",
         "23:00:00;00",
         ttml("ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\"", "23:00:01.000"),
         "29.97 fps DF",
         {}},
        {"30 into 25, adopted", "25 fps", "10:00:00:12", ttml("ttp:frameRate=\"30\"", "10:00:01.000"), "30 fps",
         "The project counts at 30 fps now, no longer at 25 fps. Its start keeps its place on the picture, so its "
         "label changes: 10:00:00:12 is now 10:00:00:14."},
    };
    const QList<ZNFramesPerSecondOption>& options = ZNFramesPerSecondOption::possibleFpsOptions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZNProject* project = shell()->document().project();
        for (ZNScene* scene : project->allSortedScenes())
            ASSERT_TRUE(context()->deleteObject(scene, nullptr));
        const auto rate = std::find_if(options.begin(), options.end(), [&](const ZNFramesPerSecondOption& option) {
            return option.name() == QLatin1String(c.projectRate);
        });
        ASSERT_NE(rate, options.end());
        // The project stores its rate as a position in the list of possible options, so the option
        // found by name is turned into its distance from the beginning. The assertion before it
        // matters: a name that is not in the list would give an index past the end.
        project->setSelectedCurrentFrameRateOptionIndex(rate - options.begin());
        project->setMasterStartOffsetTimecode(QString::fromLatin1(c.start));
        context()->processPendingChanges();
        drainEvents();
        // Cleared only after the changes to rate and start have settled, so that whatever they
        // might have shown is not counted among the messages of the import.
        alerts->clear();

        dialogs->enqueueOpen({write(QStringLiteral("show.ttml"), c.bytes)});
        enabledItem("importTTMLMenuItem")->trigger();
        auto* sheet = waitForSheet<ZNTimedTextImportOptionsSheet>();
        ASSERT_NE(sheet, nullptr);
        sheet->findChild<QCheckBox*>(QStringLiteral("adoptFramerate"))->setChecked(true);
        sheet->confirmImport();
        ASSERT_TRUE(runUntil([&] { return dump().size() == 1; }, 20000)) << dump().join(u'\n').toStdString();
        drainEvents();
        EXPECT_EQ(project->framerateOption().name().toStdString(), c.rateAfter);
        // Joins the messages of all alerts, so the comparison fails on an extra alert as well as
        // on a wrong text. With no alert the result is the empty string, which is what a case with
        // nothing to tell expects.
        QStringList told;
        for (const AlertRequest& request : alerts->requests())
            told << request.message;
        EXPECT_EQ(told.join(u'\n').toStdString(), c.told.toStdString());
    }
}

// A p's times count from its div's begin; one that cannot be placed is named with the times
// that kept it out, its ancestors' among them.
TEST_F(FileCommandsFlow, ATimedTextImportSaysWhichLinesItLeftOutForWantOfATime)
{
    // One paragraph can be placed: its begin of 1 s counts from the div's ten minutes, 600 + 1 =
    // 601.000. The other three fail in different ways: a begin that is no time, a missing end, and
    // a valid pair inside a div whose own begin cannot be read.
    const QByteArray ttml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div begin=\"00:10:00.000\">"
                            "<p begin=\"00:00:01.000\" end=\"00:00:02.000\">Kept.</p>"
                            "<p begin=\"soon\" end=\"00:00:04.000\">Lost.</p>"
                            "<p begin=\"00:00:05.000\">Lost too.</p>"
                            "</div><div begin=\"later\"><p begin=\"00:00:01.000\" end=\"00:00:02.000\">Lost with its "
                            "div.</p></div></body></tt>\n";
    dialogs->enqueueOpen({write(QStringLiteral("partial.ttml"), ttml)});
    enabledItem("importTTMLMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNTimedTextImportOptionsSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(dump(), QStringList{"No Name|601.000|Kept."});
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("3 lines of the file were left out"));
    // Only the end of the message is compared, with the entries in the order of the file. The last
    // entry also names the div's begin, since the paragraph's own times would not explain why it
    // was left out.
    EXPECT_TRUE(alerts->requests().back().message.endsWith(
        QStringLiteral("begin=\"soon\" end=\"00:00:04.000\": Lost.\nbegin=\"00:00:05.000\": Lost too.\n"
                       "begin=\"00:00:01.000\" end=\"00:00:02.000\" div begin=\"later\": Lost with its div.")))
        << alerts->requests().back().message.toStdString();
}

// The input is well-formed markup with paragraphs, but its root is not a timed text element.
// Refusal has to come from recognising the format and must come before any options are asked.
TEST_F(FileCommandsFlow, AFileThatIsNotTimedTextIsRefusedBeforeItsSheet)
{
    dialogs->enqueueOpen({write(QStringLiteral("page.xml"), "<html><body><p>Hello</p></body></html>")});
    enabledItem("importTTMLMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to import"));
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("Couldn't recognise XML format script."));
    drainEvents(8);
    // Searches for the sheet whether visible or not, which is stricter than waitForSheet: it must
    // not have been created at all, even hidden.
    EXPECT_EQ(shell()->mainWindow()->findChild<ZNTimedTextImportOptionsSheet*>(), nullptr);
    EXPECT_TRUE(dump().isEmpty());
}

// A subtitle file given to an import that cannot read it keeps the import's message and adds
// what the file looks like and which import reads it. The files are the tools' own; none at hand
// writes SCC, so that one is written here and ttconv's reading of it checked.
TEST_F(FileCommandsFlow, AFileOfAnotherSubtitleFormatIsNamedWithTheImportThatReadsIt)
{
    const QString srt = write(QStringLiteral("source.srt"), kSubRip);
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
    };
    // ffmpeg picks the output format from the extension of the name, so the same call yields
    // WebVTT, ASS or TTML. It is told not to read standard input and to overwrite without asking,
    // so it cannot stop at a question that nobody answers.
    const auto ffmpeg = [&](const char* name) {
        const QString out = dir.filePath(QString::fromLatin1(name));
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-i", srt, out});
        return out;
    };
    // The script passed with -c finds its own arguments from sys.argv[1] on: the source file, the
    // name of an aeidon format, and the output path. The format is looked up by that name, so it
    // has to be spelled as aeidon spells it.
    const auto aeidon = [&](const char* format, const char* name) {
        const QString out = dir.filePath(QString::fromLatin1(name));
        run(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import aeidon, sys\n"
             "p = aeidon.Project(); p.open_main(sys.argv[1], 'utf_8')\n"
             "p.save_main(aeidon.files.new(getattr(aeidon.formats, sys.argv[2]), sys.argv[3], 'utf_8'))\n",
             srt, QString::fromLatin1(format), out});
        return out;
    };
    const QString scc = write(QStringLiteral("captions.scc"),
                              "Scenarist_SCC V1.0\n\n00:00:01:00\t9420 9420 94ae 94ae 9452 9452 c8e5 ecec ef20 f468 "
                              "e5f2 e5ae 942f 942f\n\n00:00:03:00\t942c 942c\n");
    run(QStringLiteral("/usr/bin/ttconv"), {"convert", "-i", scc, "-o", dir.filePath(QStringLiteral("scc.srt")),
                                            "--config", R"({"general":{"progress_bar":false}})"});
    QFile sccRead(dir.filePath(QStringLiteral("scc.srt")));
    ASSERT_TRUE(sccRead.open(QIODevice::ReadOnly));
    ASSERT_TRUE(sccRead.readAll().contains("Hello there."));

    // An expected message is the import's own error followed by the hint about the format. These
    // openings end in a space so that the two parts can simply be joined.
    const QString subRip = QStringLiteral("No lines found in the SubRip file. ");
    const QString timedText = QStringLiteral("Couldn't recognise XML format script. ");
    const auto noImport = [](const char* format) {
        return QStringLiteral("The file looks like %1, which no import reads: convert it to SubRip or TTML first.")
            .arg(QString::fromUtf8(format));
    };
    struct Case {
        const char* import;
        QString file;
        QString message;
    };
    // The WebVTT that comes closest to SubRip: its cues are numbered and their times have hours.
    // What still sets it apart is the header and the point before the milliseconds, so it shows
    // that WebVTT is not taken for SubRip on the look of its cues.
    const QString numberedWebVTT =
        write(QStringLiteral("numbered.vtt"), "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello there.\n\n"
                                              "2\n00:00:03.000 --> 00:00:04.000\nGeneral Kenobi.\n");
    const QString noSubRip = QStringLiteral("The file is not a SubRip file. ");
    // The outside tools run while this table is being filled, so all the converted files exist
    // before the first import starts.
    const Case cases[] = {
        // WebVTT whatever its cues look like: without hours or numbers (ffmpeg's), or with both.
        {"importSubRipMenuItem", ffmpeg("ffmpeg.vtt"), noSubRip + noImport("WebVTT subtitles")},
        {"importSubRipMenuItem", numberedWebVTT, noSubRip + noImport("WebVTT subtitles")},
        {"importSubRipMenuItem", ffmpeg("ffmpeg.ass"), subRip + noImport("SubStation Alpha (SSA/ASS) subtitles")},
        {"importSubRipMenuItem", aeidon("SSA", "aeidon.ssa"),
         subRip + noImport("SubStation Alpha (SSA/ASS) subtitles")},
        {"importSubRipMenuItem", aeidon("MICRODVD", "aeidon.sub"), subRip + noImport("MicroDVD subtitles")},
        {"importSubRipMenuItem", aeidon("SUBVIEWER2", "subviewer.sub"), subRip + noImport("SubViewer subtitles")},
        {"importSubRipMenuItem", ffmpeg("ffmpeg.ttml"),
         subRip + QStringLiteral("The file looks like TTML timed text, which File ▸ Import ▸ TTML Subtitles… reads.")},
        {"importTTMLMenuItem", scc, timedText + noImport("Scenarist closed captions (SCC)")},
        {"importTTMLMenuItem", srt,
         timedText + QStringLiteral("The file looks like SubRip subtitles, which File ▸ Import ▸ SubRip… reads.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString());
        alerts->clear();
        dialogs->enqueueOpen({c.file});
        enabledItem(c.import)->trigger();
        // The SubRip import asks for its options before it reports on the file, so the sheet has
        // to be confirmed to get the message. The TTML import refuses such a file before its
        // sheet, and waiting for one there would only time out.
        if (QLatin1String(c.import) == QLatin1String("importSubRipMenuItem")) {
            auto* sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
            ASSERT_NE(sheet, nullptr);
            sheet->confirmImport();
        }
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().back().message.toStdString(), c.message.toStdString());
        EXPECT_TRUE(dump().isEmpty());
        drainEvents(8);
    }
}

// A cue past the end of a timecode day is taken where the file puts it, and said.
TEST_F(FileCommandsFlow, ASubRipCueAtOrPastTwentyFourHoursIsToldWhenImported)
{
    dialogs->enqueueOpen(
        {write(QStringLiteral("late.srt"), "1\n10:00:01,000 --> 10:00:02,500\nHello there.\n\n"
                                           "2\n100:00:05,000 --> 100:00:06,000\nGeneral Kenobi.\n\n")});
    enabledItem("importSubRipMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Import Finished"));
    EXPECT_EQ(alerts->requests().back().message.toStdString(),
              "1 line starts at or past 24:00:00, where a timecode day ends: at line 6 of the file, at 100:00:05,000. "
              "Check its time.");
    EXPECT_EQ(dump().size(), 2);
}

// Runs one set of lines through three exports and then reads the TTAL file back. The steps depend
// on one another: the exports need the imported lines, and the last import needs the file that the
// TTAL export wrote.
TEST_F(FileCommandsFlow, SubtitlesGoOutAsSubRipTTMLAndTTALAndTheTTALComesBackOntoItsOwnLines)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());

    // SubRip: the sheet, then the save panel; the file is revealed.
    const QString srt = dir.filePath(QStringLiteral("out.srt"));
    exportSubRip(srt);
    ASSERT_FALSE(HasFatalFailure());
    // The output must equal the imported bytes exactly, numbering, commas and closing blank lines
    // included, so an import followed by an export changes nothing in this file.
    EXPECT_EQ(
        read(srt),
        QByteArray(
            "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nGeneral Kenobi.\n\n"));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Untitled ZN2 Project"));

    // TTML: a save panel only.
    const QString ttml = dir.filePath(QStringLiteral("out.ttml"));
    dialogs->enqueueSave(ttml);
    enabledItem("exportTTMLMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return revealed.contains(ttml); }, 20000));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Export_Untitled ZN2 Project.ttml"));
    EXPECT_TRUE(read(ttml).contains("General Kenobi."));

    // TTAL: the sheet, the save panel, then the prompt to save the keys it stored ("Save later").
    const QString ttal = dir.filePath(QStringLiteral("out.ttal"));
    dialogs->enqueueSave(ttal);
    alerts->enqueue(1);
    enabledItem("exportTTALMenuItem")->trigger();
    // Checked right after the trigger, before the sheet is waited for: New and Open must be off
    // from the start of a TTAL export, not only once its sheet is up.
    EXPECT_FALSE(newAndOpenEnabled());
    auto* ttalSheet = waitForSheet<ZNTTALExportSettingsSheet>();
    ASSERT_NE(ttalSheet, nullptr);
    ttalSheet->confirmExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title,
              QStringLiteral("You should save the project to maintain the data consistency. Do you want to save now?"));
    // The question about saving comes after the file has been written, so the content can be read
    // as soon as the alert has been recorded.
    EXPECT_TRUE(read(ttal).contains("General Kenobi."));
    EXPECT_TRUE(runUntil([&] { return newAndOpenEnabled(); }, 20000));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Export_Untitled ZN2 Project.ttal"));

    // A cancelled TTAL sheet or save panel ends the export: New and Open come back, no alert.
    alerts->clear();
    enabledItem("exportTTALMenuItem")->trigger();
    ttalSheet = waitForSheet<ZNTTALExportSettingsSheet>();
    ASSERT_NE(ttalSheet, nullptr);
    ttalSheet->cancelExport();
    EXPECT_TRUE(runUntil([&] { return newAndOpenEnabled(); }, 20000));
    // A null path as the panel's answer stands for a cancelled save panel. Here the sheet is
    // confirmed first, so the export ends one step later than in the attempt before.
    dialogs->enqueueSave(QString());
    enabledItem("exportTTALMenuItem")->trigger();
    ttalSheet = waitForSheet<ZNTTALExportSettingsSheet>();
    ASSERT_NE(ttalSheet, nullptr);
    ttalSheet->confirmExport();
    EXPECT_TRUE(runUntil([&] { return newAndOpenEnabled(); }, 20000));
    drainEvents(8);
    EXPECT_TRUE(alerts->requests().empty());

    // The file read back updates the lines it was written from.
    const QStringList before = dump();
    dialogs->enqueueOpen({ttal});
    enabledItem("importTTALMenuItem")->trigger();
    auto* ttalImport = waitForSheet<ZNTTALImportSettingsSheet>();
    ASSERT_NE(ttalImport, nullptr);
    ZNProject* project = shell()->document().project();
    // The fields are absent until a TTAL file is read, which makes their arrival the signal to
    // wait for. The lines cannot serve as one, because a correct import leaves them just as they
    // were.
    EXPECT_FALSE(project->additionalTTALFields().has_value());
    ttalImport->confirmImport();
    // The file's kept metadata arrives with its lines.
    EXPECT_TRUE(runUntil([&] { return project->additionalTTALFields().has_value(); }, 20000));
    drainEvents(20);
    // The same strings in the same number: the import found the lines it had written and updated
    // them. Had it added new ones, the list would be longer.
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(alerts->requests().empty());
}

// An American show at 23.976 starting at ten hours. Its table keeps the project's rate; its SubRip
// times are elapsed seconds and its TTML times labels, and both name each line's frame at
// 24000/1001; the SubRip file comes back onto those labels.
TEST_F(FileCommandsFlow, AnNTSCProjectKeepsItsRateAndItsSubRipAndTTMLNameTheSameTimes)
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNTabularImportExtension), [this](ZNShellDocument& d) {
        return std::make_unique<ZNTabularImportCommands>(d, &defaults);
    });
    // Removes the maker when the test function is left, also through a failed assertion. The
    // registered lambda refers to this fixture, so it must not remain in the process-wide registry
    // for the next test.
    struct Unregister {
        ~Unregister() { ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTabularImportExtension)); }
    } unregister;
    ZNProject* project = shell()->document().project();
    project->setSelectedCurrentFrameRateOptionIndex(0);
    project->setMasterStartOffsetTimecode(QStringLiteral("10:00:00:00"));
    ASSERT_EQ(project->framerateOption().name(), QStringLiteral("23.976 fps"));

    dialogs->enqueueOpen({write(QStringLiteral("show.csv"), "Character,Timecode In,Timecode Out,Dialogue\n"
                                                            "ANNA,10:00:05:00,10:00:07:06,We start at five seconds.\n"
                                                            "BEN,10:10:00:23,10:10:02:06,Ten minutes in.\n"
                                                            "ANNA,10:45:00:00,10:45:03:00,Forty-five minutes on.\n")});
    enabledItem("importTextScriptMenuItem")->trigger();
    ZNCSVScriptImportWindowController* sheet = nullptr;
    // The sheet reads the table in the background, so it is usable only when it exists, is no
    // longer busy and has rows. Confirming it earlier would start an import without data.
    ASSERT_TRUE(runUntil(
        [&] {
            auto* commands = dynamic_cast<ZNTabularImportCommands*>(shell()->tabularImport());
            sheet = commands ? commands->importSheet() : nullptr;
            return sheet && !sheet->isBusy() && !sheet->rowData().empty();
        },
        20000));
    // The index is asserted to be non-negative first, because the next step uses it to look into
    // the list of rates.
    ASSERT_GE(sheet->selectedFpsIndex(), 0);
    EXPECT_EQ(sheet->allFps().at(sheet->selectedFpsIndex()).name(), QStringLiteral("23.976 fps"));
    ASSERT_TRUE(sheet->canStartImport());
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("The import added 1 scene and 3 lines."));
    EXPECT_EQ(project->framerateOption().name(), QStringLiteral("23.976 fps"));
    EXPECT_EQ(project->masterStartOffsetTimecode(), QStringLiteral("10:00:00:00"));
    const auto labels = [&] {
        QStringList out;
        for (ZNScene* scene : project->allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                out << line->startTimeCode() + u'-' + line->endTimeCode();
        return out;
    };
    const QStringList shown{"10:00:05:00-10:00:07:06", "10:10:00:23-10:10:02:06", "10:45:00:00-10:45:03:00"};
    ASSERT_EQ(labels(), shown);

    const QString srt = dir.filePath(QStringLiteral("show.srt"));
    exportSubRip(srt);
    ASSERT_FALSE(HasFatalFailure());
    const QString ttml = dir.filePath(QStringLiteral("show.ttml"));
    dialogs->enqueueSave(ttml);
    enabledItem("exportTTMLMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return revealed.contains(ttml); }, 20000));
    // Each format as it means it: a SubRip time x 24000/1001 and a TTML label (24 frames to each of
    // its seconds) name the same frame, the frame the project shows.
    const QByteArray frames =
        runTool(QStringLiteral("/usr/bin/python3"),
                {"-c",
                 "import re,srt,sys\nfrom fractions import Fraction as F\n"
                 "for s in srt.parse(open(sys.argv[1],encoding='utf-8').read()):\n"
                 "    print(*(round(F(t.days*86400+t.seconds)*F(24000,1001)+F(t.microseconds,10**6)*F(24000,1001))\n"
                 "            for t in (s.start,s.end)))\n"
                 "for b,e in re.findall(r'<p [^>]*begin=\"([^\"]+)\" end=\"([^\"]+)\"',open(sys.argv[2]).read()):\n"
                 "    f=lambda l:(lambda h,m,s,n:((h*60+m)*60+s)*24+n)(*map(int,l.split(':')))\n"
                 "    print(f(b),f(e))",
                 srt, ttml});
    // For 10:00:05:00 the label gives 36005 x 24 = 864120. In elapsed time that frame lies at
    // 864120 x 1001/24000 = 36041.005 s, about 36 s later than the label reads. The script prints
    // the three SubRip cues first and the three TTML ones after them, so the same block is
    // expected twice.
    const QByteArray expected = "864120 864174\n878423 878454\n928800 928872\n";
    EXPECT_EQ(frames, expected + expected);

    // Read back, each cue lands on the label it names.
    dialogs->enqueueOpen({srt});
    enabledItem("importSubRipMenuItem")->trigger();
    auto* back = waitForSheet<ZNSubRipImportOptionsWindowController>();
    ASSERT_NE(back, nullptr);
    back->confirmImport();
    ASSERT_TRUE(runUntil([&] { return labels().size() == 6; }, 20000));
    // The import adds to the lines already there, so each label must occur twice. Both lists are
    // sorted because only the labels matter, not the order in which old and new lines come.
    QStringList twice = shown + shown;
    QStringList both = labels();
    twice.sort();
    both.sort();
    EXPECT_EQ(both, twice);
}

// Confirms the sheet as in a successful export and lets the writing itself fail. The message's
// wording is left open and must only not be empty, while the list of revealed files has to stay
// untouched.
TEST_F(FileCommandsFlow, AFailedSubRipExportSaysWhyAndRevealsNothing)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    // A folder where the file should go cannot be written.
    const QString folder = dir.filePath(QStringLiteral("taken.srt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    dialogs->enqueueSave(folder);
    enabledItem("exportSubRipMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNSubtitlingOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to export subtiles"));
    EXPECT_FALSE(alerts->requests().back().message.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

// Covers a cancelled question, a file that matches nothing, and the two commands that apply
// timings. The file's times are in milliseconds, so its caption at 5000 moves \"Hello there.\"
// from 1.000 to 5.000.
TEST_F(FileCommandsFlow, ACaptionSyncOutFileRetimesTheLinesAndListsWhatItCouldNotMatch)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    const QString out = write(QStringLiteral("episode.out"),
                              "Caption: 5000 6000 Hello there.\nWord: 5000 5400 Hello\nWord: 5500 6000 there.\n");
    const QStringList before = dump();

    // Cancel in the question: nothing changes.
    dialogs->enqueueOpen({out});
    // A queued answer is the position of a button counted from zero. With the buttons Line, Word
    // and Cancel, 2 presses Cancel and the 1 used further down presses Word.
    alerts->enqueue(2);
    enabledItem("importSyncMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    drainEvents(20);
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Import CaptionSynch Output"));
    EXPECT_EQ(alerts->requests().back().buttons, (QStringList{"Line", "Word", "Cancel"}));
    EXPECT_EQ(dump(), before);

    // A file whose captions match no line: it says so and changes nothing.
    alerts->clear();
    dialogs->enqueueOpen({write(QStringLiteral("elsewhere.out"), "Caption: 0 2000 Something else entirely.\n")});
    alerts->enqueue(1);
    enabledItem("importSyncMenuItem")->trigger();
    // Two alerts are expected: the question about Line or Word, and then the report that nothing
    // matched. Waiting for the first alone would look at the project before the file had been
    // compared with it.
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 2; }, 20000));
    drainEvents(20);
    EXPECT_EQ(alerts->requests().back().title.toStdString(),
              "No line of the project matches the sync data of 'elsewhere.out'. No line was changed.");
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(shell()->mainWindow()->findChildren<ZNCaptionSyncIssueNavigationWindowController*>().isEmpty());

    // Both commands apply the timings to the lines there are, and list the line left unmatched,
    // which keeps its time.
    for (const char* item : {"importSyncMenuItem", "importSyncAndLinesMenuItem"}) {
        SCOPED_TRACE(item);
        alerts->clear();
        dialogs->enqueueOpen({out});
        alerts->enqueue(1);
        enabledItem(item)->trigger();
        // The wait looks for the line at 5.000, so the line has to be back at 1.000 when the
        // second command starts; otherwise the condition would be met before that command had done
        // anything.
        ASSERT_TRUE(runUntil([&] { return dump().contains(QStringLiteral("No Name|5.000|Hello there.")); }, 20000));
        // The retimed line now comes after the one at 3.000, so the order of the two is reversed.
        // \"General Kenobi.\" has no caption in the file and is the single row in the list of
        // issues.
        EXPECT_EQ(dump(), (QStringList{"No Name|3.000|General Kenobi.", "No Name|5.000|Hello there."}));
        auto* issues = waitForSheet<ZNCaptionSyncIssueNavigationWindowController>();
        ASSERT_NE(issues, nullptr);
        ASSERT_EQ(issues->issueTableView()->rowCount(), 1);
        EXPECT_EQ(issues->issueTableView()->item(0, 1)->text(), QStringLiteral("General Kenobi."));
        EXPECT_TRUE(issues->issues().front().valid);
        // Put back where it was for the next command.
        for (ZNFilmedLine* line : shell()->document().project()->sortedFilmedLines())
            if (line->startTime() == 5.0)
                line->setStartTime(1.0);
    }
}

TEST_F(FileCommandsFlow, DubBlocksGoOutAndComeBackThroughTheMenus)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    const QString out = dir.filePath(QStringLiteral("DUB_Untitled ZN2 Project.txt"));
    dialogs->enqueueSave(out);
    enabledItem("exportDubBlocksMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNExportDubBlockOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmExport();
    ASSERT_TRUE(runUntil([&] { return revealed.contains(out); }, 20000));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("DUB_Untitled ZN2 Project.txt"));
    const QByteArray written = read(out);
    // The frame part of the first end time is left out of the comparison. 2.5 s need not fall on a
    // whole frame, at 25 fps it is 62.5 frames, so only the text before and after those digits is
    // checked.
    EXPECT_TRUE(written.startsWith("DUB[0 N 00:00:01:00>00:00:02:")) << written.toStdString();
    EXPECT_TRUE(written.endsWith("] No Name\nHello there.\n\nDUB[0 N 00:00:03:00>00:00:04:00] No Name\n"
                                 "General Kenobi.\n\n"))
        << written.toStdString();

    // Read back: the lines come again, in a scene of their own.
    dialogs->enqueueOpen({out});
    enabledItem("importDubBlocksMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return dump().size() == 4; }, 20000)) << dump().join(u'\n').toStdString();
    // The first two entries are the lines that were there already. Skipping them leaves those from
    // the file, whose starts must be the same as the ones written out.
    EXPECT_EQ(dump().mid(2), (QStringList{"No Name|1.000|Hello there.", "No Name|3.000|General Kenobi."}));
    EXPECT_TRUE(alerts->requests().empty());
}

// An empty file must be reported at once. The absence of the TTAL sheet is checked after the
// alert, so that the user is not led through settings for a file with nothing in it.
TEST_F(FileCommandsFlow, AnEmptyBlockScriptOrTTALFileIsCalledEmptyBeforeAnyOptionIsAsked)
{
    const struct {
        const char* item;
        const char* file;
        const char* message;
    } cases[] = {
        {"importDubBlocksMenuItem", "DUB_empty.txt", "Empty file"},
        {"importTTALMenuItem", "empty.ttal", "The file “empty.ttal” is empty: it holds no TTAL timed text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        alerts->clear();
        dialogs->enqueueOpen({write(QString::fromLatin1(c.file), QByteArray())});
        enabledItem(c.item)->trigger();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Import Error"));
        EXPECT_EQ(alerts->requests().front().message.toStdString(), c.message);
        EXPECT_TRUE(shell()->mainWindow()->findChildren<ZNTTALImportSettingsSheet*>().isEmpty());
        EXPECT_TRUE(dump().isEmpty());
    }
}

TEST_F(FileCommandsFlow, TheProjectDataSheetsTextForConformingWritesTheLineList)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = dir.filePath(QStringLiteral("Export_Untitled.txt"));
    // What the project data sheet starts for its second format.
    shell()->startExport(1, path, true, true);
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(path); }, 20000));
    // The file can exist before its last row has been written, so events are drained between
    // seeing it and reading it.
    drainEvents(8);
    const QList<QByteArray> rows = read(path).split('\n');
    // Splitting two lines of text gives two parts only when there is no newline after the last
    // one; a closing newline would add an empty third row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("00:00:01:00\t")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith("\tHello there.")) << rows[0].toStdString();
    EXPECT_TRUE(alerts->requests().empty());
}

// Plays the part of an outside conforming tool: it exports the line list, edits its rows as such a
// tool would, and loads the result as a change list. The edits are made on the exported rows
// themselves, so the test also shows that the export has the layout the import expects.
TEST_F(FileCommandsFlow, ConformToAChangeListMovesAndDropsTheReviewedLines)
{
    importSubRip();
    ASSERT_FALSE(HasFatalFailure());
    // The line list for the tool, through its menu item and the project data sheet.
    const QString list = dir.filePath(QStringLiteral("Export_Untitled.txt"));
    dialogs->enqueueSave(list);
    enabledItem("conformingMenuItem")->trigger();
    auto* exportSheet = waitForSheet<ZNDataExportWindowController>();
    ASSERT_NE(exportSheet, nullptr);
    exportSheet->confirmExportData();
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(list); }, 20000));
    drainEvents(8);
    // The tool moves the first line by five seconds and cuts the picture under the second.
    QList<QByteArray> rows = read(list).split('\n');
    ASSERT_EQ(rows.size(), 2);
    // The first two columns hold start and end. The start goes from 1 s to 6 s, and the end from
    // 2.5 s to 7.5 s, which at 25 fps is 12.5 frames into the second and is given here as frame
    // 13.
    QList<QByteArray> first = rows[0].split('\t');
    first[0] = "00:00:06:00";
    first[1] = "00:00:07:13";
    QList<QByteArray> second = rows[1].split('\t');
    // Square brackets around both times mark a line whose picture is gone. The sheet must then
    // show that row's result as DROPPED.
    second[0] = "[" + second[0] + "]";
    second[1] = "[" + second[1] + "]";
    const QString changes =
        write(QStringLiteral("changes.txt"), first.join('\t') + "\tMOVED\n" + second.join('\t') + "\tCUT\n");

    dialogs->enqueueOpen({changes});
    enabledItem("conformingSessionMenuItem")->trigger();
    auto* review = waitForSheet<ZNConformingWindowController>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->isModal());
    // The sheet is on screen before the change list has been read, so its lines may be looked at
    // only after loading has ended.
    ASSERT_TRUE(runUntil([&] { return !review->isLoading(); }, 20000));
    ASSERT_EQ(review->lines().size(), 2u);
    EXPECT_EQ(review->lines()[1].result(), QStringLiteral("DROPPED"));
    ZNConformItemTableModel* table = review->conformItemArrayController();
    // Sets the action of the second row through the table's model, as an edit in the cell would.
    // The first row keeps the action it was given on loading, and that one moves the line.
    ASSERT_TRUE(table->setData(table->index(1, ZNConformItemTableModel::ActionColumn), 1, Qt::EditRole)); // Drop
    review->findChild<QPushButton*>(QStringLiteral("conformButton"))->click();
    ASSERT_TRUE(runUntil([&] { return dump().size() == 1; }, 20000)) << dump().join(u'\n').toStdString();
    EXPECT_EQ(dump(), QStringList{"No Name|6.000|Hello there."});
    // Exactly one alert in the whole test, as the list is not cleared: neither the export nor the
    // loading may have shown one. No answer was queued for it, so the conform goes ahead on the
    // scripted service's own reply.
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Project will change"));
    EXPECT_FALSE(review->isVisible());
}

} // namespace
} // namespace zn::test
