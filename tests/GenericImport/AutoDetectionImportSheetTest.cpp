/*
 * Runs the CSV import sheet the way the detection assistant does: a table is loaded from a
 * temporary file, rows and options are changed, and the import is confirmed or cancelled. Results
 * come back through two callbacks that the fixture counts and stores, while the document stays
 * without imported lines and the sheet stays open for its caller to end. Loading, language
 * detection and importing finish later, so each is waited for with runUntil before anything is
 * checked.
 */
#include "Document/Document.h"
#include "MainWindow/ZNShellNotifications.h"
#include "GenericImport/Sheet/ZNAutoDetectionCSVScriptImportWindowController.h"
#include "Models/ZNFilmedLine.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

using K = ZNImportColumnType;

// The detection assistant's side, as it drives the sheet: its own window, completion and cancel.
class AutoDetectionImportSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left over from an earlier test are handled before this one's document and sheet
        // exist.
        drainEvents();
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
        sheet = std::make_unique<ZNAutoDetectionCSVScriptImportWindowController>(defaults, &assistantWindow);
        // The results are copied into the fixture, so they can still be compared after the
        // callback has returned.
        sheet->completion = [this](const std::vector<ZNAutoDetectionImportScriptNode>& nodes,
                                   const QStringList& codes) {
            ++completions;
            received = nodes;
            receivedCodes = codes;
        };
        sheet->cancel = [this] { ++cancels; };
    }
    void TearDown() override
    {
        // The sheet goes before the fixture's members do: its callbacks write to received and
        // receivedCodes, which are declared after it and would be destroyed first. Draining then
        // lets events it left behind run while the document still exists.
        sheet.reset();
        drainEvents();
    }
    void load(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("script.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Document, file and delimiter are all in place before the window is prepared and the load
        // starts.
        sheet->znDocument = &document;
        sheet->setUrlToImport(path);
        sheet->delimiter = u',';
        sheet->prepareWindow();
        sheet->open();
        sheet->startLoadCSVRowFromFile();
        // Both conditions are needed, as a sheet that is idle but has no rows has not finished a
        // load.
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy() && !sheet->rowData().empty(); }, 20000));
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
    }
    bool enabled(const char* name) const
    {
        // Looked up by object name. A misspelt name fails here, so it cannot pass for a disabled
        // control in the checks that expect false.
        QWidget* widget = sheet->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget && widget->isEnabled();
    }

    QTemporaryDir dir;
    // The settings live in the temporary folder, so dir has to be declared before them and the
    // document after them.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    QWidget assistantWindow;
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNAutoDetectionCSVScriptImportWindowController> sheet;
    int completions = 0, cancels = 0;
    std::vector<ZNAutoDetectionImportScriptNode> received;
    QStringList receivedCodes;
};

// Four data rows under a header. The second has only dialogue, which makes it a candidate for
// being joined to ANNA's line.
const QByteArray kTable = "Character,Timecode In,Timecode Out,Dialogue\n"
                          "ANNA,00:00:01:00,00:00:02:10,Good morning.\n"
                          ",,,and good night.\n"
                          "BEN,00:00:03:00,00:00:04:12,Hello there.\n"
                          "CARL,00:00:05:00,00:00:06:00,Not this one.\n";

TEST_F(AutoDetectionImportSheet, AfterTheLoadTimingAndReloadingStayFixed)
{
    load(kTable);
    ASSERT_GE(sheet->detectedColumns().size(), 5u);
    // Index 0 is the include column that detection puts in front, so the file's third column is
    // found at index 3.
    EXPECT_EQ(sheet->detectedColumns()[3].kind(), K::TimecodeOut);
    for (const char* name : {"reload", "rescan", "framerate", "feetAndFrames", "avoidOverlap", "avoidOverlapMargin",
                             "endTimeAdjust", "endTimePerCharacter"})
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"import", "language", "detectLanguage", "firstLineAsHeader"})
        EXPECT_TRUE(enabled(name)) << name;

    // A language detection ends with the same controls fixed.
    sheet->detectDefaultLanguage();
    ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
    for (const char* name : {"reload", "rescan", "framerate", "feetAndFrames"})
        EXPECT_FALSE(enabled(name)) << name;
}

// Appending is switched on, yet the row without name and times arrives as a node of its own. Of
// four rows one is unticked, which leaves three nodes.
TEST_F(AutoDetectionImportSheet, TickedRowsBecomeSeparateLinesForTheCallerAndNothingIsWritten)
{
    defaults.setBool(QStringLiteral("zn_import_append_lines"), true);
    defaults.setBool(QStringLiteral("sentence_slice_enabled"), false);
    load(kTable);
    ASSERT_EQ(sheet->rowData().size(), 4u);
    EXPECT_TRUE(sheet->shouldAppendLinesIfNoOtherColumnTypeProvided);
    // Rows count from zero without the header: ANNA 0, the nameless row 1, BEN 2, CARL 3.
    sheet->changeShouldImport(3, false); // CARL
    sheet->shouldSplitSentences = true; // the user's change is not saved
    ASSERT_TRUE(sheet->canStartImport());
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return completions > 0; }, 20000));
    // Gives a second completion the chance to arrive before the count is checked.
    drainEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(cancels, 0);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].characterName, QStringLiteral("ANNA"));
    EXPECT_FALSE(received[1].characterName);
    EXPECT_EQ(received[1].scripts.begin()->second, QStringLiteral("and good night."));
    EXPECT_EQ(received[2].characterName, QStringLiteral("BEN"));
    EXPECT_EQ(sheet->scriptNodes(), received);
    ASSERT_EQ(receivedCodes.size(), 1);
    // Each node keeps its text under a language code, and that key has to be the code handed over
    // beside the nodes, or the caller could not match them.
    EXPECT_EQ(received[0].scripts.begin()->first, receivedCodes.front());
    EXPECT_TRUE(document.managedObjectContext()->fetch<ZNFilmedLine>().empty());
    // The caller ends the sheet, not the sheet itself; the options stay as they were.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("sentence_slice_enabled")));
}

// The button's callback has run by the time click returns, whereas the forced close is checked
// after draining. The count reaches 2 because the first cancel leaves the sheet open and
// listening.
TEST_F(AutoDetectionImportSheet, CancelAndAForcedCloseCallCancelOnlyAndLeaveEndingToTheCaller)
{
    load(kTable);
    sheet->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_EQ(cancels, 1);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                             document.notificationObject());
    drainEvents();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
} // namespace zn::test
