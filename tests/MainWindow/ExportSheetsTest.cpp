/*
 * Drives the export sheets and the progress sheet through their public calls, with file dialogs
 * and alerts scripted and the exporter replaced by a recorder, so that a test can see what would
 * be exported without writing it. In the fixture tests a save answer is queued first, then the
 * sheet is shown and confirmed, and events are pumped until the recorder has an entry. One test
 * uses a real document's exporter instead and reads the written file back. The progress sheet
 * tests need no fixture, only a window and the object under test.
 */
#include "FakeDocument.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNProgressSheet.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Keeps the arguments of each request and does nothing else, so one entry in a list means that one
// request reached the exporter. Plain and filtered exports go to separate lists, and a test has to
// wait on the one its sheet feeds.
struct RecordingExporter : ZNProjectDataExporter {
    struct Export {
        int format;
        QString path;
        bool languages;
        bool media;
    };
    std::vector<Export> exports;
    std::vector<std::pair<QString, QStringList>> filtered;
    void startExport(int format, const QString& path, bool languages, bool media) override
    {
        exports.push_back({format, path, languages, media});
    }
    void startFilteredExport(const QString& path, const QStringList& codes) override
    {
        filtered.emplace_back(path, codes);
    }
};

// Owns an object context built on the shared model, so a test can create languages in it before a
// sheet looks at them. Objects taken from that context must not be used after the document is
// gone.
class ProjectDocument : public FakeDocument {
public:
    explicit ProjectDocument(QString path) : FakeDocument(QStringLiteral("project"), std::move(path)) { }
    ObjectContext* managedObjectContext() const override { return context.get(); }
    std::unique_ptr<ObjectContext> context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
};

class ExportSheets : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so the scripted services and the defaults
    // file start fresh and a format remembered in one test does not reach the next.
    void SetUp() override
    {
        dialogs = installScriptedDialogs();
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
    }
    // The sheet answered with OK; the save panel with path.
    void runExport(ZNDataExportWindowController& sheet, const QString& path)
    {
        // The answer must be waiting before the sheet is confirmed, because confirming leads on to
        // the save panel.
        dialogs->enqueueSave(path);
        sheet.showSheet();
        sheet.confirmExportData();
        // The export may start on a later turn of the event loop, hence the wait. It ends as soon
        // as the list is not empty, so a test that comes here twice has to clear exporter.exports
        // in between.
        ASSERT_TRUE(runUntil([&] { return !exporter.exports.empty(); }));
    }

    // Declared before defaults and so destroyed after it: the defaults file lives in this
    // directory, which is removed along with the object.
    QTemporaryDir dir;
    // Set by SetUp. Tests queue panel answers on it and read back the requests that the sheets
    // made.
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<UserDefaults> defaults;
    RecordingExporter exporter;
};

TEST_F(ExportSheets, PlainExportProposesTheLastConfirmedFormat)
{
    defaults->setString("zn_last_prj_export_fmt", "Text for Conforming");
    ProjectDocument document(dir.filePath("Show.znproj"));
    ZNDataExportWindowController sheet(&document, &exporter, *defaults);
    sheet.setFilenamePrefix("Export");
    runExport(sheet, dir.filePath("out.txt"));
    ASSERT_EQ(dialogs->saveRequests().size(), 1u);
    // The prefix, an underscore, the base name of Show.znproj and the extension of the remembered
    // format.
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, "Export_Show.txt");
    ASSERT_EQ(exporter.exports.size(), 1u);
    EXPECT_EQ(exporter.exports[0].format, 1);
    EXPECT_EQ(exporter.exports[0].path, dir.filePath("out.txt"));
    // Both flags still arrive as true, although the include boxes cannot be changed for this
    // format: the ticks are passed on whether or not the boxes are enabled.
    EXPECT_TRUE(exporter.exports[0].languages);
    EXPECT_TRUE(exporter.exports[0].media);
}

TEST_F(ExportSheets, ExportForConformingAlwaysWritesTheTextListAndRemembersNothing)
{
    // Differs from the format forced below on purpose: the export has to come out as text while
    // this stored choice survives it.
    defaults->setString("zn_last_prj_export_fmt", "JSON");
    FakeDocument untitled(QStringLiteral("untitled"));
    ZNDataExportWindowController sheet(&untitled, &exporter, *defaults);
    sheet.setFilenamePrefix("Export");
    sheet.selectExportFormatByExtension("txt");
    EXPECT_FALSE(sheet.findChild<QComboBox*>()->isEnabled()); // fixed by the command
    runExport(sheet, dir.filePath("conform.txt"));
    EXPECT_EQ(exporter.exports[0].format, 1);
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, "Export_Untitled.txt");
    EXPECT_EQ(defaults->stringForKey("zn_last_prj_export_fmt"), "JSON");
    // The fixed format lasts for one export only, so the same sheet object can serve the plain
    // command next.
    EXPECT_FALSE(sheet.exportFormatSpecified());

    // The next plain use remembers what the user confirms there.
    exporter.exports.clear();
    sheet.setIndexOfSelectedExportableFormat(0);
    runExport(sheet, dir.filePath("data.json"));
    EXPECT_EQ(exporter.exports[0].format, 0);
    // The recorder was emptied but the scripted dialogs were not, so this second request is at
    // index 1.
    EXPECT_EQ(dialogs->saveRequests()[1].suggestedName, "Export_Untitled.json");
    EXPECT_EQ(defaults->stringForKey("zn_last_prj_export_fmt"), "JSON");
}

TEST_F(ExportSheets, TheIncludeBoxesAreOfferedOnlyForTheFormatThatWritesThem)
{
    ProjectDocument document(dir.filePath("Show.znproj"));
    ZNDataExportWindowController sheet(&document, &exporter, *defaults);
    auto* format = sheet.findChild<QComboBox*>();
    const QList<QCheckBox*> boxes = sheet.findChildren<QCheckBox*>();
    ASSERT_TRUE(format);
    ASSERT_EQ(boxes.size(), 2);
    // The two checks are not each other's opposite: both want the boxes to agree, so a state with
    // just one box enabled fails either of them.
    auto enabled = [&] { return boxes[0]->isEnabled() && boxes[1]->isEnabled(); };
    auto disabled = [&] { return !boxes[0]->isEnabled() && !boxes[1]->isEnabled(); };
    EXPECT_TRUE(enabled());
    // Chosen by the user in the sheet, then fixed by the conforming command.
    format->setCurrentIndex(1);
    EXPECT_TRUE(disabled());
    format->setCurrentIndex(0);
    EXPECT_TRUE(enabled());
    sheet.selectExportFormatByExtension("txt");
    EXPECT_TRUE(disabled());
    // The ticks stay as they were, for the next JSON export.
    EXPECT_TRUE(boxes[0]->isChecked() && boxes[1]->isChecked());
    sheet.selectExportFormatByExtension("json");
    EXPECT_TRUE(enabled());
}

TEST_F(ExportSheets, CancellingTheSheetOrThePanelExportsNothing)
{
    FakeDocument untitled(QStringLiteral("untitled"));
    ZNDataExportWindowController sheet(&untitled, &exporter, *defaults);
    // No save answer is queued for this first round. The single save request counted below comes
    // from the second round, which shows that a cancelled sheet never gets as far as the panel.
    sheet.showSheet();
    sheet.cancelExportData();
    // An empty path plays the part of a panel that the user cancelled.
    dialogs->enqueueSave(QString());
    sheet.showSheet();
    sheet.confirmExportData();
    ASSERT_TRUE(runUntil([&] { return dialogs->saveRequests().size() == 1; }));
    // Nothing announces an export that does not happen, so events are run a little longer to let a
    // late one show up.
    drainEvents(5);
    EXPECT_TRUE(exporter.exports.empty());
}

TEST_F(ExportSheets, LanguageSheetExportsTheTickedLanguages)
{
    ProjectDocument document(dir.filePath("Show.znproj"));
    ObjectContext& context = *document.context;
    auto* english = ZNLanguage::languageWithCode("en", &context);
    english->setName(QStringLiteral("English"));
    // Only the default language starts out ticked: with en as the default and fr merely present,
    // the list is just en.
    ZNLanguage::makeDefault(english);
    ZNLanguage::languageWithCode("fr", &context)->setName(QStringLiteral("French"));
    ZNSelectedLanaugeDataExportWindowController sheet(&exporter);
    sheet.setZnDocument(&document);
    EXPECT_EQ(sheet.tickedLanguageCodes(), QStringList{"en"});
    EXPECT_TRUE(sheet.canExport());
    sheet.setLanguageTicked("en", false);
    EXPECT_FALSE(sheet.canExport()); // nothing ticked: no export
    // French is ticked before English, yet the file name and the code list below have en first, so
    // the order does not follow the ticking.
    sheet.setLanguageTicked("fr", true);
    sheet.setLanguageTicked("en", true);

    dialogs->enqueueSave(dir.filePath("langs.json"));
    // This sheet has its own calls to start and confirm and reports through startFilteredExport,
    // so runExport, which waits on the other list, does not fit here.
    sheet.startSelectedLanguageDataExport();
    sheet.confirmExport();
    ASSERT_TRUE(runUntil([&] { return !exporter.filtered.empty(); }));
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, "Export_Show_en_fr.json");
    EXPECT_EQ(exporter.filtered[0].second, (QStringList{"en", "fr"}));

    FakeDocument untitled(QStringLiteral("untitled"));
    ZNSelectedLanaugeDataExportWindowController noFile(&exporter);
    noFile.setZnDocument(&untitled);
    EXPECT_FALSE(noFile.canExport()); // no languages at all
}

TEST_F(ExportSheets, TheProjectDocumentWritesItsJSONExport)
{
    ZNDocumentController controller(std::make_unique<ZNShellDocumentFactory>(), *defaults);
    controller.newDocument();
    auto* document = dynamic_cast<ZNShellDocument*>(controller.currentDocument());
    ASSERT_NE(document, nullptr);
    // The document's own exporter takes the recorder's place, so the wait below has to watch for
    // the file.
    ZNDataExportWindowController sheet(document, document->projectDataExporter(), *defaults);
    sheet.setFilenamePrefix("Export");
    const QString path = dir.filePath("Export_Untitled.json");
    dialogs->enqueueSave(path);
    sheet.showSheet();
    sheet.confirmExportData();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(path); })); // written whole, then moved into place
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Data that does not parse ends up as an empty map, so the check below fails for broken JSON
    // as well as for a missing key.
    const QVariantMap data = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    EXPECT_TRUE(data.contains("project"));
    controller.closeAllDocumentsWithReview({});
}

TEST(ProgressSheetWidgets, BarFollowsFractionsAndTheSheetEndsOnce)
{
    QWidget window;
    window.show();
    ZNProgressSheet sheets;
    int ended = 0;
    sheets.setProgressMessage("Importing...");
    // The two callbacks add different amounts so that the count tells which of them ran: 1 is the
    // first one once, 100 the second alone, 101 both.
    sheets.beginProgressSheet(&window, [&] { ++ended; });
    sheets.beginProgressSheet(&window, [&] { ended += 100; }); // already shown: no second sheet
    EXPECT_TRUE(sheets.isProgressSheetVisible());
    EXPECT_EQ(sheets.progressMessage()->text(), "Importing...");
    // The bar counts in thousandths and the fraction is held between 0 and 1: 0.25 gives 250, 1.5
    // stays at 1000 and -1.0 at 0.
    for (const auto& [fraction, value] :
         {std::pair{0.0, 0}, std::pair{0.25, 250}, std::pair{1.0, 1000}, std::pair{1.5, 1000}, std::pair{-1.0, 0}}) {
        sheets.setProgressValue(fraction);
        EXPECT_EQ(sheets.progressBar()->value(), value) << fraction;
    }
    sheets.endProgressSheet(&window);
    EXPECT_FALSE(sheets.isProgressSheetVisible());
    EXPECT_EQ(ended, 1);
    // Ending a sheet that is no longer up must not run the callback a second time.
    sheets.endProgressSheet(&window);
    EXPECT_EQ(ended, 1);
}

// Work that cannot be cancelled shows a sheet without Cancel that Escape does not put away: the
// work would go on behind it.
TEST(ProgressSheet, WithoutCancelNeitherSheetGoesAwayButWithItsWork)
{
    QWidget window;
    window.show();
    ZNProgressSheet sheets;
    // An empty action marks the work as one that cannot be cancelled.
    sheets.setCancelAction({});
    sheets.beginProgressSheet(&window, {});
    sheets.beginActivitySheet(&window, "Working...");
    for (QDialog* sheet : {sheets.progressSheet(), sheets.activitySheet()}) {
        SCOPED_TRACE(sheet->objectName().toStdString());
        // Escape reaches a QDialog through reject and close() through its close event, so these
        // are two separate ways out and both have to be blocked.
        QTest::keyClick(sheet, Qt::Key_Escape);
        sheet->close();
        drainEvents();
        EXPECT_TRUE(sheet->isVisible());
    }
    // Asked while the progress sheet is still up, because a button in a hidden sheet is not
    // visible in any case.
    EXPECT_FALSE(sheets.cancelButton()->isVisible());
    sheets.endActivitySheet(&window);
    sheets.endProgressSheet(&window);
    EXPECT_FALSE(sheets.isProgressSheetVisible());
    EXPECT_FALSE(sheets.isActivitySheetVisible());
}

TEST(ProgressSheet, OutlivesTheWindowItWasShownOn)
{
    ZNProgressSheet sheets;
    {
        // An import sheet shows progress on itself, then goes, and its children with it.
        auto importSheet = std::make_unique<QWidget>();
        importSheet->show();
        sheets.beginProgressSheet(importSheet.get(), {});
        sheets.endProgressSheet(importSheet.get());
    }
    QWidget window;
    window.show();
    // Message and value are set while no sheet is up and the window of the first one is gone. They
    // have to be kept and appear on the next sheet, where 0.5 reads as 500.
    sheets.setProgressMessage("Export script text...");
    sheets.setProgressValue(0.5);
    sheets.beginProgressSheet(&window, {});
    EXPECT_TRUE(sheets.isProgressSheetVisible());
    EXPECT_EQ(sheets.progressMessage()->text(), "Export script text...");
    EXPECT_EQ(sheets.progressBar()->value(), 500);
    sheets.beginActivitySheet(&window, "Working...");
    EXPECT_EQ(sheets.activityMessage()->text(), "Working...");
    sheets.endActivitySheet(&window);
    sheets.endProgressSheet(&window);
}

} // namespace
} // namespace zn::test
