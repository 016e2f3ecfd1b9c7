/*
 * Drives the loop count export sheet through its lists, options and export call, and checks the
 * files, save panels and alerts that follow. Answers to the save panels are queued before
 * startExport(), and the requests and alerts it raised are read back afterwards. Results arrive
 * through the event loop, so the tests wait with runUntil() for something to appear and use
 * drainEvents() before checking that something did not.
 */
#include "ReportFixture.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Reports/LoopCountReport/ZNLoopCountReportConfigWindowController.h"
#include "Support/TestUtil.h"

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class LoopCountSheet : public ReportSheetTest {
protected:
    void SetUp() override
    {
        // The order counts: the inherited setup first, then the document, then setup(), after
        // which the lists and defaults read by the tests are in place.
        ReportSheetTest::SetUp();
        sheet.setZnDocument(&document);
        sheet.setup();
    }

    // A member of the derived class, so it is destroyed before the inherited document whose
    // address it was given.
    ZNLoopCountReportConfigWindowController sheet;
};

// This is the state the other tests start from: with CSV already on, they switch on only what they
// need beyond it.
TEST_F(LoopCountSheet, OpensWithEverythingChosenAndTheDefaults)
{
    EXPECT_EQ(sheet.exportLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(sheet.exportSceneUUIDs(), (QStringList{QStringLiteral("S-1"), QStringLiteral("S-2")}));
    EXPECT_EQ(sheet.exportCharacterNames(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("A/B\\C"), kTomName}));
    EXPECT_TRUE(sheet.exportCSV && !sheet.exportTXT && !sheet.exportHTML);
    EXPECT_TRUE(sheet.includeHeaderForTXTCSV && sheet.skipGaps && sheet.useReel && !sheet.includeLines);
    EXPECT_TRUE(sheet.options.includeGrandTotal && sheet.options.includeCharacterActor);
    EXPECT_FALSE(sheet.options.includeCompleted || sheet.options.reportPerScene);
    EXPECT_EQ(sheet.sceneList()->count(), 2);
    EXPECT_EQ(sheet.sceneList()->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(sheet.includeHeaderCheckBox()->isEnabled());
    // The header option concerns TXT and CSV alone. TXT is off by default, so switching off CSV
    // leaves the box nothing to act on.
    sheet.setOption(&ZNLoopCountReportConfigWindowController::exportCSV, false);
    EXPECT_FALSE(sheet.includeHeaderCheckBox()->isEnabled()) << "neither text nor CSV";
}

// A toggle sets the whole list and does not invert single items. With S-2 unchecked by hand,
// inverting would leave S-2 chosen; instead the first call clears both scenes and the second
// chooses both.
TEST_F(LoopCountSheet, TogglesFlipEveryItemInTurn)
{
    sheet.sceneList()->item(1)->setCheckState(Qt::Unchecked); // by hand
    EXPECT_EQ(sheet.exportSceneUUIDs(), QStringList{QStringLiteral("S-1")});
    sheet.toggleSceneSelections();
    EXPECT_TRUE(sheet.exportSceneUUIDs().isEmpty()) << "the first toggle deselects all";
    sheet.toggleSceneSelections();
    EXPECT_EQ(sheet.exportSceneUUIDs().size(), 2);
    sheet.toggleCharacterSelections();
    EXPECT_TRUE(sheet.exportCharacterNames().isEmpty());
    EXPECT_EQ(sheet.characterList()->item(0)->checkState(), Qt::Unchecked);
}

// CSV is on by default, so three formats are asked for, in the order TXT, CSV, HTML. An empty path
// stands for a cancelled panel; the text file saved before the cancel stays on disk.
TEST_F(LoopCountSheet, AsksForEachFormatInTurnAndStopsAtACancel)
{
    // The line of A/B\C has no English line: count French, which every line has.
    sheet.setSelectedLanguageIndex(1);
    ASSERT_EQ(sheet.exportLanguageCode(), QStringLiteral("fr"));
    sheet.setOption(&ZNLoopCountReportConfigWindowController::exportTXT, true);
    sheet.setOption(&ZNLoopCountReportConfigWindowController::exportHTML, true);
    dialogs->enqueueSave(path("loops.txt"));
    dialogs->enqueueSave(QString()); // the CSV panel cancelled
    // Queued although it must stay unused: if the HTML panel did come, it would get a path and the
    // last check would find the file.
    dialogs->enqueueSave(path("loops.html"));
    sheet.startExport();
    ASSERT_TRUE(runUntil([&] { return dialogs->saveRequests().size() >= 2; }, 20000));
    // The wait ends at the second request, so a third panel wrongly following the cancel gets its
    // chance to show up here.
    drainEvents();
    ASSERT_EQ(dialogs->saveRequests().size(), 2u) << "the HTML panel never comes";
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, QStringLiteral("Loop Count Report Untitled ZN2 Project"));
    EXPECT_EQ(dialogs->saveRequests()[0].title, QStringLiteral("As TXT:"));
    EXPECT_EQ(dialogs->saveRequests()[1].title, QStringLiteral("As CSV:"));
    EXPECT_TRUE(QFile::exists(path("loops.txt")));
    EXPECT_FALSE(QFile::exists(path("loops.html")));
}

TEST_F(LoopCountSheet, NoFormatOrAFailedCountShowsAnAlert)
{
    sheet.setOption(&ZNLoopCountReportConfigWindowController::exportCSV, false);
    sheet.startExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Export Types"));
    EXPECT_TRUE(dialogs->saveRequests().empty());

    // English: the line of A/B\C has none.
    sheet.setOption(&ZNLoopCountReportConfigWindowController::exportCSV, true);
    dialogs->enqueueSave(path("loops.csv"));
    sheet.startExport();
    // The first alert is still recorded, so the wait is for a count of two, and back() then reads
    // the newer one.
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 2; }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to export report"));
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("Missing spoken lines in English"));
}

TEST_F(LoopCountSheet, AnExportWithNoSceneChosenSaysSo)
{
    // French again, so that the line without English cannot be what fails: the error must come
    // from the empty choice of scenes.
    sheet.setSelectedLanguageIndex(1);
    sheet.toggleSceneSelections();
    dialogs->enqueueSave(path("loops.csv"));
    sheet.startExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to export report"));
    EXPECT_EQ(alerts->requests().back().message.toStdString(),
              "No scene is chosen: choose the scenes to count the loops of.");
    EXPECT_FALSE(QFile::exists(path("loops.csv")));
}

// The In column names the second of the label the project shows; at 23.976 non-drop, 40 minutes
// past an hour's start, that is 6 s before the picture's clock.
TEST_F(LoopCountSheet, TheInColumnReadsTheLabelsOfTheProjectsRate)
{
    struct Case {
        const char* name;
        int rateIndex;
        QStringList labels; // of the fixture's four lines
        QString in;
    };
    // In keeps the whole second and drops the frame without rounding: 01:40:10:23 gives 01:40:10,
    // though it is the last frame of its second. Drop-frame labels are written with semicolons,
    // but In has colons at each rate. At 23.976 the label 01:40:00:00 stands for 144,000 frames,
    // which last 6006 s, so a plain clock would read 01:40:06.
    const Case cases[] = {
        {"23.976",
         0,
         {"01:40:00:00", "01:40:05:12", "01:40:10:23", "01:40:20:00"},
         "01:40:00\n01:40:05\n01:40:10\n01:40:20\n"},
        {"29.97 drop frame",
         4,
         {"01;40;00;00", "01;40;05;12", "01;40;10;29", "01;40;20;00"},
         "01:40:00\n01:40:05\n01:40:10\n01:40:20\n"},
        {"25",
         2,
         {"01:00:00:00", "01:00:05:12", "01:00:10:24", "01:00:20:00"},
         "01:00:00\n01:00:05\n01:00:10\n01:00:20\n"},
    };
    sheet.setSelectedLanguageIndex(1); // French: every line has it
    sheet.setOption(&ZNLoopCountReportConfigWindowController::includeLines, true);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.project->setSelectedCurrentFrameRateOptionIndex(c.rateIndex);
        // Fetched after the rate is set, because the labels must be parsed at the rate of this
        // case.
        const auto option = fixture.project->timeCodeOption();
        // The parsed time is dereferenced unchecked, so each label must exist at its rate.
        // 01;40;00;00 does in drop frame, as minutes divisible by ten skip no numbers.
        fixture.opening->setStart(*option->timeCodeStringToTimeInterval(c.labels.front()));
        for (int i = 0; i < 4; ++i)
            fixture.lines[i]->setStartTime(*option->timeCodeStringToTimeInterval(c.labels[i]));
        drainEvents();
        // A new name for each case: the wait below is for the file to exist, and a file left by
        // the case before would end it at once.
        const QString csv = path("loops%1.csv").arg(++n);
        dialogs->enqueueSave(csv);
        sheet.startExport();
        ASSERT_TRUE(runUntil([&] { return QFile::exists(csv); }, 20000));
        drainEvents();
        QProcess python;
        // Python's csv module reads the file independently of the code that wrote it. Rows with an
        // empty In are passed over, and print() ends each value with the newline the expected text
        // has.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys\n"
                                     "for row in csv.DictReader(open(sys.argv[1])):\n"
                                     "    if row['In']: print(row['In'])"),
                      csv});
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), c.in)
            << python.readAllStandardError().toStdString();
    }
}

// The sheet must tell its own document's notification from another's by the object posted with it.
// The foreign one goes first, while the sheet is still open to be closed wrongly.
TEST_F(LoopCountSheet, ClosesWhenItsDocumentIsForcedToClose)
{
    sheet.beginSheet();
    ASSERT_TRUE(sheet.isVisible());
    Document other(&defaults);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                             other.notificationObject());
    drainEvents();
    EXPECT_TRUE(sheet.isVisible()) << "another document's notification";
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                             document.notificationObject());
    ASSERT_TRUE(runUntil([&] { return !sheet.isVisible(); }));
}

} // namespace
} // namespace zn::test
