/*
 * Drives the script import and export commands through the running application: menu items are
 * triggered, and queued answers stand in for file dialogs and alerts. The first fixture launches
 * the application and covers text scripts; the second builds on it, creates a new project and
 * covers the other formats. An answer has to be queued before the menu item that asks for it is
 * triggered. Since the work goes on in the event loop, the tests then wait for a visible outcome,
 * such as fetched lines, a written file or an alert, before they check anything.
 */
#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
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
#include <QCheckBox>
#include <QDir>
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
        // The manager keeps this pointer in static state, beyond the life of the fixture. TearDown
        // therefore sets it to null before the defaults are destroyed.
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        // The command makers are registered before the application exists and any document is
        // opened. The registry is global as well, so TearDown takes both out again.
        ZNScriptFormatCommands::registerMaker();
        ZNDocumentCommands::registerMaker();
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
    }
    // Closes the open document while its controller still exists, then destroys the application
    // and lets remaining events run. Only after that are the log, the defaults and the makers
    // detached, since the steps before may still use them.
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
    }
    // The file closes when this returns, so its bytes are on disk by the time a caller hands the
    // path to a dialog.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Null when no document is open, and also when the open one is of another kind.
    ZNShellDocument* current() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
};

TEST_F(TextScriptFlow, OpeningATextScriptShowsAProjectHoldingItsLinesAndExportWritesThemBack)
{
    // The export must give back exactly these bytes, so the header with its rate and language, the
    // tabs, the scene line and the frames in 00:00:12:12 all have to survive the way through the
    // project.
    const QByteArray script = "%!Zarnel/25\ten\n"
                              "***Opening\t00:00:10:00\n"
                              "ANNA\t00:00:10:00\t00:00:12:12\tHello.\n"
                              "BEN\t00:00:13:00\t00:00:14:00\tHi.\n";
    dialogs->enqueueOpen({write(QStringLiteral("spot.txt"), script)});
    app->menuItem("openProjectMenuItem")->trigger();
    // The document may be there before its lines are, so the wait asks for both: a current
    // document and the two lines in it.
    ASSERT_TRUE(runUntil(
        [&] {
            ZNShellDocument* shell = current();
            return shell && shell->document().managedObjectContext()->fetch<ZNFilmedLine>().size() == 2;
        },
        20000));
    ZNShellDocument* shell = current();
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(runUntil([&] { return shell->mainWindow()->isVisible(); }));
    EXPECT_TRUE(alerts->requests().empty());
    // The import is no edit to undo.
    EXPECT_FALSE(shell->document().managedObjectContext()->undoManager()->canUndo());

    QAction* exportItem = app->menuItem("exportTextMenuItem");
    ASSERT_NE(exportItem, nullptr);
    // The enabled state is brought up to date by this call, so it comes before the check.
    app->validateMenuItems();
    ASSERT_TRUE(exportItem->isEnabled());
    // The name has no extension. The file is expected under "back.txt", so the export has to add
    // it.
    const QString out = dir.filePath(QStringLiteral("back"));
    dialogs->enqueueSave(out);
    exportItem->trigger();
    // Every character starts ticked on the character choice.
    ZNBasicCharacterSelectionSheetWindowController* choice = nullptr;
    // The sheet appears some time after the trigger, so it is searched for again on each pass
    // until it is visible.
    ASSERT_TRUE(runUntil([&] {
        choice = shell->mainWindow()->findChild<ZNBasicCharacterSelectionSheetWindowController*>();
        return choice && choice->isVisible();
    }));
    EXPECT_EQ(choice->characterSelectionViewController()->selectedCharacters().size(), 2u);
    choice->proceed();
    QFile written(out + QStringLiteral(".txt"));
    ASSERT_TRUE(runUntil([&] { return written.exists(); }, 20000));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), script);
}

TEST_F(TextScriptFlow, ATableIsStillRefusedWithAMessageAndNoProject)
{
    // A table in CSV form goes through the same Open command as a text script. The alert has to
    // name the file, and no document may be left open.
    dialogs->enqueueOpen({write(QStringLiteral("table.csv"), "Character,Text\nANNA,Hello\nBEN,Hi\n")});
    alerts->enqueue(0);
    app->menuItem("openProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().front().title.contains(QStringLiteral("table.csv")));
    EXPECT_EQ(app->documentController()->currentDocument(), nullptr);
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// The File menu's screenplay, Detx, raw script, character table and sync-analysis items.
class ScriptFormatsFlow : public TextScriptFlow {
protected:
    // The base fixture has to run first, because the menu items used here belong to the
    // application it launches.
    void SetUp() override
    {
        TextScriptFlow::SetUp();
        // Records the paths that would be shown to the user. The callback holds this fixture in a
        // static place, so TearDown replaces it with an empty one before the fixture goes.
        ZNScriptFormatCommands::setFileRevealer([this](const QString& path) { revealed << path; });
        app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return current() != nullptr; }));
        shell = current();
        // The tests ask for the current default language when they make spoken lines, so one has
        // to be set in the new project.
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), context()));
    }
    void TearDown() override
    {
        ZNScriptFormatCommands::setFileRevealer([](const QString&) {});
        TextScriptFlow::TearDown();
    }
    ObjectContext* context() { return shell->document().managedObjectContext(); }
    // Updates the menu before looking at the item. A missing item is reported by name without
    // being dereferenced here.
    QAction* enabledItem(const char* name)
    {
        QAction* item = app->menuItem(name);
        EXPECT_NE(item, nullptr) << name;
        app->validateMenuItems();
        EXPECT_TRUE(item && item->isEnabled()) << name;
        return item;
    }
    // Returns the first child of the window that has this type, once it is visible. If none turns
    // up in time the result is null, so callers check it before use.
    template <typename Sheet> Sheet* waitForSheet()
    {
        Sheet* sheet = nullptr;
        runUntil([&] {
            sheet = shell->mainWindow()->findChild<Sheet*>();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

    ZNShellDocument* shell = nullptr;
    QStringList revealed;
};

TEST_F(ScriptFormatsFlow, FinalDraftThroughItsSheetAddsLinesWithoutAnEditToUndo)
{
    // One scene with one line by ANNA. The dialogue's Number attribute is its time, and the
    // "(O.S.)" after the name is not part of the name.
    dialogs->enqueueOpen(
        {write(QStringLiteral("pilot.fdx"),
               "<?xml version=\"1.0\"?><FinalDraft DocumentType=\"Script\" Template=\"No\"><Content>"
               "<Paragraph Type=\"Scene Heading\"><Text>INT. LAB</Text></Paragraph>"
               "<Paragraph Type=\"Character\"><Text>ANNA (O.S.)</Text></Paragraph>"
               "<Paragraph Type=\"Dialogue\" Number=\"00:01:00:00\"><Text>Is it working?</Text></Paragraph>"
               "</Content></FinalDraft>")});
    enabledItem("importFinalDraftMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNFDXImportOptionsWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QCheckBox*>(QStringLiteral("detectLanguage"))->setChecked(false);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNFilmedLine>().size() == 1; }, 20000));
    ZNFilmedLine* line = context()->fetch<ZNFilmedLine>().front();
    EXPECT_EQ(line->character()->name(), QStringLiteral("ANNA"));
    // 00:01:00:00 is one minute, hence 60.0 seconds.
    EXPECT_DOUBLE_EQ(line->start().value_or(0.0), 60.0);
    // The extension taken off the character's name ends up as the on-screen note of the spoken
    // line.
    EXPECT_EQ(line->currentlyDefaultSpokenLine()->onScreenNote(), QStringLiteral("(O.S.)"));
    EXPECT_FALSE(context()->undoManager()->canUndo());
    // The summary may come later than the line itself, so it gets a wait of its own.
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().front().message, QStringLiteral("The import added 1 scene and 1 line."));
    // The sheet stays with the document, with the choices of this import.
    EXPECT_FALSE(sheet->shouldAutoDetectLanguage());
}

TEST_F(ScriptFormatsFlow, DetxThroughItsSheetTakesTheVideoTimestampAsStartOffsetAndABadFileSaysWhy)
{
    // The video's timestamp of 01:00:00:00 is the project's start offset, 3600.0 seconds, and loop
    // number 3 becomes a scene with the text "Loop 3".
    dialogs->enqueueOpen(
        {write(QStringLiteral("reel.detx"),
               "<detx><header><videofile timestamp=\"01:00:00:00\">reel.mov</videofile></header>"
               "<roles><role id=\"a\" name=\"ANNA\"/></roles><body>"
               "<loop number=\"3\" timecode=\"01:00:02:00\"/>"
               "<line role=\"a\"><lipsync type=\"in_open\" timecode=\"01:00:03:00\"/><text>Hi.</text></line>"
               "</body></detx>")});
    enabledItem("importDetxMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNDetxImportOptionWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNFilmedLine>().size() == 1; }, 20000));
    EXPECT_TRUE(runUntil([&] { return shell->document().project()->masterStartOffsetTime() == 3600.0; }));
    EXPECT_EQ(shell->document().project()->allSortedScenes().front()->scriptText(), QStringLiteral("Loop 3"));

    alerts->enqueue(0);
    // Well-formed XML with the wrong root element. The sheet still opens for it, and the error
    // comes only after the import is confirmed.
    dialogs->enqueueOpen({write(QStringLiteral("bad.detx"), "<notdetx/>")});
    enabledItem("importDetxMenuItem")->trigger();
    sheet = waitForSheet<ZNDetxImportOptionWindowController>();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    // This is the first alert of the whole test, so the good import before it must have gone
    // through without one.
    EXPECT_TRUE(alerts->requests().front().message.contains(QStringLiteral("bad.detx")));
    // The line from the first file is still the only one, so the bad file added nothing and
    // removed nothing.
    EXPECT_EQ(context()->fetch<ZNFilmedLine>().size(), 1u);
}

TEST_F(ScriptFormatsFlow, RawScriptIsRevealedWhenWrittenAndAFailureIsShownNamingTheFile)
{
    auto* scene = context()->insert<ZNScene>();
    scene->setProject(shell->document().project());
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
        ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context()), scene, 1.0, QStringLiteral("x"));
    ZNSpokenLine::spokenLine(QStringLiteral("Hello world"), line, 1.0,
                             ZNLanguage::currentDefaultLanguageInContext(context()));

    const QString out = dir.filePath(QStringLiteral("raw.docx"));
    dialogs->enqueueSave(out);
    enabledItem("exportRawScriptMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }));
    // Exactly one path, the one chosen in the dialog.
    EXPECT_EQ(revealed, QStringList{out});
    EXPECT_TRUE(dialogs->saveRequests().back().suggestedName.startsWith(QStringLiteral("Raw_script_")));

    alerts->enqueue(0);
    // The folder "gone" is not created, so the file cannot be written.
    dialogs->enqueueSave(dir.filePath(QStringLiteral("gone/raw.docx")));
    enabledItem("exportRawScriptMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().front().message.contains(QStringLiteral("raw.docx")));
    // Still the one path from the first export, so the failed one was not revealed.
    EXPECT_EQ(revealed.size(), 1);
}

TEST_F(ScriptFormatsFlow, CharacterTableGoesOutInTheChosenFormatAndComesBackIn)
{
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context());
    anna->setActorName(QStringLiteral("Ann Smith"));
    enabledItem("exportCharacterInfoMenuItem")->trigger();
    auto* sheet = waitForSheet<ZNCharacterInfoExportFormatSelectWindowController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selectedFormat(), QStringLiteral("XLSX"));
    // XLSX is selected at the start and index 1 is CSV, as the suggested file name and the stored
    // setting below confirm.
    sheet->setIndexOfSelectedExportFormat(1);
    const QString out = dir.filePath(QStringLiteral("cast.csv"));
    dialogs->enqueueSave(out);
    sheet->confirmExport();
    QFile written(out);
    ASSERT_TRUE(runUntil([&] { return written.exists(); }));
    EXPECT_TRUE(dialogs->saveRequests().back().suggestedName.endsWith(QStringLiteral("_character_info.csv")));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("zn_char_info_export_fmt")), QStringLiteral("CSV"));
    // Setting the actor above may have left something to undo. Clearing it here makes the last
    // check speak of the import alone.
    context()->undoManager()->removeAllActions();

    QFile edited(dir.filePath(QStringLiteral("edited.csv")));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    // ANNA's Actor field is empty and must not wipe out "Ann Smith", while her Talent is filled
    // in. BEN is not in the project yet, so the import has to create him.
    edited.write("Name,Actor,Talent\nANNA,,Warm\nBEN,Bob Jones,\n");
    // Closed before the import, so that the buffered text is in the file when it is read.
    edited.close();
    dialogs->enqueueOpen({edited.fileName()});
    enabledItem("importCharacterInfoMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return ZNCharacter::characterWithName(QStringLiteral("BEN"), context()); }, 20000));
    EXPECT_EQ(anna->actorName(), QStringLiteral("Ann Smith"));
    EXPECT_EQ(anna->talent(), QStringLiteral("Warm"));
    EXPECT_FALSE(context()->undoManager()->canUndo());
}

TEST_F(ScriptFormatsFlow, TableExportsWriteTheCharactersTickedOnTheChoiceAndACancelAsksForNoFile)
{
    auto* scene = context()->insert<ZNScene>();
    scene->setProject(shell->document().project());
    ZNLanguage* en = ZNLanguage::currentDefaultLanguageInContext(context());
    // Each line lasts 1.0 second and the next starts 2.0 later, so the three stand at 1.0, 3.0 and
    // 5.0 without touching.
    double start = 1.0;
    for (const char* name : {"ANNA", "BEN", "CLEO"}) {
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(QString::fromLatin1(name), context());
        ZNSpokenLine::spokenLine(
            QStringLiteral("Line of %1").arg(QString::fromLatin1(name)),
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, QStringLiteral("x")), 1.0,
            en);
        start += 2.0;
    }
    // A character filter on BEN and CLEO: only they start ticked.
    ZNProject* project = shell->document().project();
    // The filter is stored as positions in this sorted list and not as characters, so the
    // positions are looked up by name instead of being assumed from the order of creation.
    const std::vector<ZNCharacter*> sorted = project->sortedCharactersForFilter();
    std::set<qsizetype> filtered;
    for (qsizetype i = 0; i < qsizetype(sorted.size()); ++i)
        if (sorted[std::size_t(i)]->name() != QLatin1String("ANNA"))
            filtered.insert(i);
    project->setIndexesOfFilteredCharacters(filtered);

    // Counted beforehand, so a save panel opened after the cancel would show as a higher number.
    const std::size_t panelsBefore = dialogs->saveRequests().size();
    enabledItem("exportCSVMenuItem")->trigger();
    auto* choice = waitForSheet<ZNBasicCharacterSelectionSheetWindowController>();
    ASSERT_NE(choice, nullptr);
    std::vector<ZNCharacter*> ticked = choice->characterSelectionViewController()->selectedCharacters();
    ASSERT_EQ(ticked.size(), 2u);
    choice->cancelSelection();
    drainEvents();
    EXPECT_EQ(dialogs->saveRequests().size(), panelsBefore);
    // A cancel must also drop the characters kept for the export, so that nothing of this choice
    // is left for the next one.
    EXPECT_TRUE(dynamic_cast<ZNScriptFormatCommands*>(shell->scriptFormats())->exportingCharacters().empty());

    // CLEO unticked by hand: only BEN's line is written.
    const QString out = dir.filePath(QStringLiteral("ben.csv"));
    dialogs->enqueueSave(out);
    enabledItem("exportCSVMenuItem")->trigger();
    choice = waitForSheet<ZNBasicCharacterSelectionSheetWindowController>();
    ASSERT_NE(choice, nullptr);
    ZNCharacter* cleo = ZNCharacter::characterWithName(QStringLiteral("CLEO"), context());
    choice->characterSelectionViewController()->deselectCharacters({cleo});
    choice->proceed();
    QFile written(out);
    // The file can exist before anything is in it, so the wait also asks for some content.
    ASSERT_TRUE(runUntil([&] { return written.exists() && written.size() > 0; }, 20000));
    EXPECT_TRUE(dialogs->saveRequests().back().suggestedName.endsWith(QStringLiteral(".csv")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(csv.contains(QStringLiteral("Line of BEN"))) << csv.toStdString();
    // ANNA was left out by the filter and CLEO by hand, and neither way may let a line through.
    EXPECT_FALSE(csv.contains(QStringLiteral("Line of ANNA"))) << csv.toStdString();
    EXPECT_FALSE(csv.contains(QStringLiteral("Line of CLEO"))) << csv.toStdString();
}

TEST_F(ScriptFormatsFlow, SyncAnalysisWritesTheScriptTextIntoTheChosenFolder)
{
    auto* scene = context()->insert<ZNScene>();
    scene->setProject(shell->document().project());
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context());
    ZNLanguage* en = ZNLanguage::currentDefaultLanguageInContext(context());
    ZNSpokenLine::spokenLine(
        QStringLiteral("One."),
        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(anna, scene, 1.0, QStringLiteral("x")), 1.0, en);
    ZNSpokenLine::spokenLine(
        QStringLiteral("Two."),
        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(anna, scene, 3.0, QStringLiteral("x")), 1.0, en);
    const QString folder = dir.filePath(QStringLiteral("analysis"));
    QDir().mkpath(folder);
    const QString text = folder + u'/' + shell->document().projectNameForPrint() + QStringLiteral("_text.txt");
    // A longer file already stands under the output name: 46 bytes against the 9 of "One.\nTwo.".
    // If it were written over without being cut, its tail would remain and the comparison would
    // fail.
    QFile stale(text);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old contents that are longer than the new ones");
    stale.close();
    dialogs->enqueueOpen({folder});
    enabledItem("exportForSyncAnalysisMenuItem")->trigger();
    // Waits for the exact contents, since the file exists from the start and its presence would
    // prove nothing.
    ASSERT_TRUE(runUntil(
        [&] {
            QFile written(text);
            return written.open(QIODevice::ReadOnly) && written.readAll() == "One.\nTwo.";
        },
        20000));
    EXPECT_TRUE(dialogs->openRequests().back().chooseDirectories);
}

} // namespace
} // namespace zn::test
