/*
 * Drives the PDF import options sheet, first alone and then inside the running application with
 * scripted dialogs and alerts. The sheet tests load a generated PDF and read page range, preview
 * and export choice back. The flow tests share a fixture that launches the app, opens a new
 * project and picks a file through the menu. Answers to dialogs and alerts are queued before the
 * step that asks for them, and results are awaited with runUntil before they are compared with
 * what the project holds.
 */
#include "PDFScriptTestSupport.h"

#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNShellFileCommands.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/Pdf/ZNPDFImportOptionsWindowController.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace zn::test {
namespace {

TEST(PDFImportOptionsSheet, ProposesThePagesAfterTheTitlePageAndDrawsThemAll)
{
    QTemporaryDir dir;
    // Each case is the page count, then the first and last page proposed, counted from 1. The
    // first page is left out when there is another to start from: 5 pages give 2 to 5, while a
    // single page gives 1 to 1.
    const std::tuple<int, int, int> cases[] = {{1, 1, 1}, {2, 2, 2}, {5, 2, 5}};
    for (const auto& [pages, from, to] : cases) {
        SCOPED_TRACE(pages);
        const QString path =
            makePDF(dir, QStringLiteral("p%1.pdf").arg(pages), {QStringLiteral("pages"), QString::number(pages)});
        ZNPDFImportOptionsWindowController sheet;
        ASSERT_TRUE(sheet.loadPDF(path));
        EXPECT_EQ(sheet.maxPageNumber(), pages);
        EXPECT_EQ(sheet.fromPageNumber(), from);
        EXPECT_EQ(sheet.toPageNumber(), to);
        auto* thumbnails = sheet.findChild<QListWidget*>(QStringLiteral("pdfThumbnailView"));
        ASSERT_NE(thumbnails, nullptr);
        ASSERT_EQ(thumbnails->count(), pages);
        // The preview opens on the range's first page, not on a title page left out of it.
        EXPECT_EQ(sheet.previewedPage(), from - 1);
        EXPECT_EQ(thumbnails->currentRow(), from - 1);
        EXPECT_TRUE(runUntil(
            [&] {
                for (int i = 0; i < thumbnails->count(); ++i)
                    if (thumbnails->item(i)->icon().isNull())
                        return false;
                return true;
            },
            20000));
        sheet.showPage(pages - 1);
        EXPECT_EQ(thumbnails->currentRow(), pages - 1);
        // Moving an end of the range shows the page it moved to.
        auto* fromField = sheet.findChild<QSpinBox*>(QStringLiteral("fromPageNumber"));
        auto* toField = sheet.findChild<QSpinBox*>(QStringLiteral("toPageNumber"));
        ASSERT_TRUE(fromField && toField);
        fromField->setValue(1);
        EXPECT_EQ(sheet.previewedPage(), 0);
        // The field already holds the last page, and a QSpinBox announces only a changed value.
        // Going to 1 and back makes it announce: with 5 pages it runs 5, 1, 5 and the preview ends
        // on index 4.
        toField->setValue(1);
        toField->setValue(pages);
        EXPECT_EQ(sheet.previewedPage(), pages - 1);
    }
}

TEST(PDFImportOptionsSheet, EndsWithTheUsersChoice)
{
    QTemporaryDir dir;
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    const QString path = makePDF(dir, QStringLiteral("My Play.pdf"), {QStringLiteral("pages"), QStringLiteral("3")});
    // One press of a button and the state expected afterwards. Results 0 and 1 are QDialog's
    // Rejected and Accepted; a completed export also ends as accepted, with a flag for its format.
    // The last case cancels the save panel, which must leave the sheet open with no flag set.
    struct Case {
        const char* button;
        QString savedAs; // what the save panel answers, empty for cancel
        int result; // -1: still open
        bool csv, excel;
    } cases[] = {
        {"cancel", {}, 0, false, false},
        {"confirm", {}, 1, false, false},
        {"exportCSV", dir.filePath(QStringLiteral("out.csv")), 1, true, false},
        {"exportExcel", dir.filePath(QStringLiteral("out.xlsx")), 1, false, true},
        {"exportCSV", {}, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ZNPDFImportOptionsWindowController sheet;
        ASSERT_TRUE(sheet.loadPDF(path));
        int result = -1;
        // The signal carries the result code once the dialog ends. If it is not sent, result keeps
        // its -1, which the last case expects.
        QObject::connect(&sheet, &QDialog::finished, [&result](int code) { result = code; });
        sheet.open();
        // Only the export buttons ask for a file name. An answer queued for another button would
        // be left over for a later case.
        if (QLatin1String(c.button).startsWith(QLatin1String("export")))
            dialogs->enqueueSave(c.savedAs);
        sheet.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        drainEvents();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sheet.exportAsCSV(), c.csv);
        EXPECT_EQ(sheet.exportAsExcel(), c.excel);
        if (c.result == 1 && (c.csv || c.excel)) {
            EXPECT_EQ(sheet.csvURL(), c.savedAs);
        }
    }
    ASSERT_FALSE(dialogs->saveRequests().empty());
    // Requests are kept in the order they were made over all cases: the CSV export asked first,
    // the Excel export second.
    EXPECT_EQ(dialogs->saveRequests().front().suggestedName, QStringLiteral("My Play_processed.csv"));
    EXPECT_EQ(dialogs->saveRequests()[1].suggestedName, QStringLiteral("My Play_processed.xlsx"));
}

// File ▸ Import PDF Script… in the application as it runs.
class PDFImportFlow : public ::testing::Test {
protected:
    // Puts scripted dialogs and alerts, the licence agreement and the command makers in place
    // before launch(), so the app finds them from its start, and then opens a new project. The
    // wait at the end is fatal on failure, as the tests work on the project it waits for.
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
        znSetFileRevealer([this](const QString& path) { revealed << path; });
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        app->setQuitHandler([] {});
        app->launch();
        app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return current() != nullptr; }, 20000));
    }
    // Undoes the process-wide settings of SetUp. The document is closed while the app it is
    // reached through still exists. The licence manager's pointer to defaults and the revealer
    // that captures this are replaced before the fixture's members are destroyed.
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
        znSetFileRevealer([](const QString&) {});
    }
    // Null when there is no current document or it is of another kind. context() and sheet() use
    // the result unchecked, so they need the project that SetUp opened.
    ZNShellDocument* current() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }
    ObjectContext& context() { return *current()->document().managedObjectContext(); }
    ZNPDFImportOptionsWindowController* sheet()
    {
        return current()->mainWindow()->findChild<ZNPDFImportOptionsWindowController*>();
    }
    // Takes a path through the menu as a user would. The items are validated first because the
    // enabled state is read next, and the path is queued before trigger() so that it is there when
    // the open panel asks. A failed ASSERT leaves only this helper, not the test that called it.
    void choose(const QString& path)
    {
        QAction* item = app->menuItem("importPDFScriptMenuItem");
        ASSERT_NE(item, nullptr);
        app->validateMenuItems();
        ASSERT_TRUE(item->isEnabled());
        dialogs->enqueueOpen({path});
        item->trigger();
    }

    // Declared before defaults, whose initialiser calls dir.filePath(): members are initialised in
    // the order of declaration.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    QStringList revealed;
};

TEST_F(PDFImportFlow, ImportsTheChosenPagesWithoutAnUndoStep)
{
    const QString path = makePDF(dir, QStringLiteral("play.pdf"), {QStringLiteral("pages"), QStringLiteral("5")});
    choose(path);
    ASSERT_TRUE(runUntil([&] { return sheet() && sheet()->isVisible(); }));
    EXPECT_EQ(sheet()->fromPageNumber(), 2);
    EXPECT_EQ(sheet()->toPageNumber(), 5);
    // The proposed range 2 to 5 becomes 2 to 3. Each of these pages gives one scene with one line,
    // so two lines in the project mark the import as done.
    sheet()->findChild<QSpinBox*>(QStringLiteral("toPageNumber"))->setValue(3);
    sheet()->confirmImport();
    ASSERT_TRUE(runUntil([&] { return context().fetch<ZNFilmedLine>().size() == 2; }, 20000));
    drainEvents();
    QStringList names;
    for (ZNScene* scene : current()->document().project()->allSortedScenes())
        names << scene->name().value_or(QString());
    EXPECT_EQ(names, (QStringList{"INT. ROOM 2 - DAY", "INT. ROOM 3 - DAY"}));
    EXPECT_FALSE(context().undoManager()->canUndo());
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_TRUE(!sheet() || !sheet()->isVisible());
}

TEST_F(PDFImportFlow, AFileThatIsNoPDFGetsAnAlertAndChangesNothing)
{
    const QString path = dir.filePath(QStringLiteral("fake.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text has the header, a trailer and the end mark of a PDF but no cross-reference table,
    // so a check of the first and last bytes alone would let it through.
    file.write("%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\ntrailer <<>>\n%%EOF\n");
    file.close();
    alerts->enqueue(0);
    choose(path);
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().front().message.startsWith(QStringLiteral("Failed to open PDF file.")))
        << alerts->requests().front().message.toStdString();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(context().fetch<ZNScene>().empty());
}

TEST_F(PDFImportFlow, AnExportFromTheSheetWritesTheTableOnly)
{
    const QString path = makePDF(dir, QStringLiteral("play.pdf"), {QStringLiteral("pages"), QStringLiteral("2")});
    choose(path);
    ASSERT_TRUE(runUntil([&] { return sheet() && sheet()->isVisible(); }));
    const QString out = dir.filePath(QStringLiteral("table.csv"));
    dialogs->enqueueSave(out);
    sheet()->chooseExportAsCSV();
    QFile written(out);
    ASSERT_TRUE(runUntil([&] { return written.exists(); }, 20000));
    drainEvents();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Only page 2 is read, the proposed range of a two-page file, and scenes are numbered from S1
    // within it. The speech has 7 units, which at 0.008 s each would last 0.056 s; the 0.1 s floor
    // applies instead, 2.5 frames at 25 fps, written as frame 3.
    EXPECT_EQ(written.readAll(), QByteArray("SCENE,CHARACTER,START TIME,END TIME,SCRIPT\n"
                                            "S1 INT. ROOM 2 - DAY,,00:00:00:00,,\n"
                                            "S1 INT. ROOM 2 - DAY,JOHN,00:00:00:00,00:00:00:03,Page 2.\n"));
    EXPECT_TRUE(context().fetch<ZNScene>().empty());
    EXPECT_TRUE(alerts->requests().empty());
    // The written table is shown in the file manager.
    EXPECT_TRUE(runUntil([&] { return revealed == QStringList{out}; })) << revealed.join(u',').toStdString();
}

// A script written as plain text (every line at one margin: "SCENE 1 10:00:02:00", a name, what
// is said) has no cue the import can tell from its dialogue: read whole, a page is taken for one
// cue with a page number for its dialogue. The import says so, on the pages it read, and adds
// nothing, neither a scene nor a character.
TEST_F(PDFImportFlow, APlainTextLayoutWithoutDialogueIsToldAndChangesNothing)
{
    const QJsonArray plain = page({block({"raw", 72, "SCENE 1 10:00:02:00"}), block({"raw", 72, "JOHN"}),
                                   block({"raw", 72, "Hello there, how are you today?"}), block({"raw", 72, "MARY"}),
                                   block({"raw", 72, "Fine, thank you."}), block({"raw", 72, "SCENE 2 10:00:09:12"}),
                                   block({"raw", 72, "JOHN"}), block({"raw", 72, "Goodbye."})});
    const QString path =
        makePDF(dir, QStringLiteral("plain.pdf"), {QStringLiteral("script"), scriptJSON(QJsonArray{plain, plain})});
    // Counted beforehand and compared later, so the test does not depend on whether a new project
    // already holds characters.
    const std::size_t characters = context().fetch<ZNCharacter>().size();
    for (const int from : {2, 1}) {
        SCOPED_TRACE(from);
        // Both rounds share the alert service. Without clear(), front() would still be the first
        // round's alert and the wait for an alert would end at once.
        alerts->clear();
        alerts->enqueue(0);
        choose(path);
        ASSERT_TRUE(runUntil([&] { return sheet() && sheet()->isVisible(); }));
        EXPECT_EQ(sheet()->fromPageNumber(), 2) << "the first page is taken for a title page";
        sheet()->findChild<QSpinBox*>(QStringLiteral("fromPageNumber"))->setValue(from);
        sheet()->confirmImport();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
        drainEvents();
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Import Error"));
        // The two pages are alike, so only the range differs: starting at 2 reads one page and is
        // worded as "page 2", starting at 1 reads both and is worded as "pages 1 to 2".
        EXPECT_EQ(alerts->requests().front().message.toStdString(),
                  (from == 2
                       ? QStringLiteral("Failed to import PDF file. No dialogue found on page 2: the import "
                                        "reads the lines a screenplay indents under a character's name.")
                       : QStringLiteral("Failed to import PDF file. No dialogue found on pages 1 to 2: the import "
                                        "reads the lines a screenplay indents under a character's name."))
                      .toStdString());
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
        EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
        EXPECT_EQ(context().fetch<ZNCharacter>().size(), characters);
    }
}

} // namespace
} // namespace zn::test
