/*
 * Checks the sheet that turns a delimited text file into typed script columns, from its static
 * helpers up to the window itself. The first tests call the type popover, the frame rate verdict
 * and the row mapping directly on values built by hand. The fixture tests then write a table to a
 * temporary folder, let the sheet load it while events run, and look at rows, columns, colours and
 * widgets once the sheet is idle again. What a test edits through the sheet or its popover is read
 * back from the sheet's own row and column data. The last test covers the window that picks one
 * table out of several.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportTypeSelectPopoverViewController.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"

#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

using K = ZNImportColumnType;
using F = ZNTimeFormatType;
using Popover = ZNCSVScriptImportTypeSelectPopoverViewController;

TEST(ImportSheetTypes, TimeFormatMenuPositionsAndKindsMapBothWays)
{
    const std::pair<int, F> table[] = {
        {0, F::Timecode}, {1, F::HHMMSS}, {2, F::HHMM},  {3, F::MMSS}, {4, F::VariableLengthHHMMSS},
        {5, F::SRT},      {6, F::Mixed},  {7, F::MMSSFF}};
    for (auto [position, kind] : table) {
        EXPECT_EQ(Popover::timeFormatOfMenuPosition(position), kind) << position;
        EXPECT_EQ(Popover::menuPositionOfTimeFormat(kind), position) << position;
    }
    // Ticks has no position of its own in the table above. It falls back to position 0, which
    // reads back as Timecode, so this one kind does not survive the round trip.
    EXPECT_EQ(Popover::menuPositionOfTimeFormat(F::Ticks), 0);
    EXPECT_EQ(Popover::possibleTypes().size(), 13u);
    EXPECT_EQ(Popover::possibleTypes().back(), K::Duration);
}

TEST(ImportSheetTypes, ThePopoverEditsTheColumnItselfAndKeepsOtherTypesFormats)
{
    // The popover keeps a pointer to this column and writes through it on confirmSelect(), so the
    // column must stay alive while the popover uses it. The pointer and the default language are
    // set before prepare(), which takes the selection shown from the column.
    ZNScriptImportDataColumn column = ZNScriptImportDataColumn::ofType(K::TimecodeIn);
    Popover popover;
    popover.defaultLanguageCode = QStringLiteral("en");
    popover.column = &column;
    popover.prepare();
    popover.setSelectedTimeFormatIndex(3); // mm:ss
    popover.confirmSelect();
    EXPECT_EQ(column.type->timeFormatType(), F::MMSS);
    ASSERT_TRUE(column.timeConverter);
    popover.prepare();
    EXPECT_EQ(popover.selectedTimeFormatIndex(), 3);

    // To Scene: the time format and converter stay.
    popover.setSelectedTypeIndex(2);
    popover.confirmSelect();
    EXPECT_EQ(column.kind(), K::Scene);
    EXPECT_EQ(column.type->timeFormatType(), F::MMSS);
    EXPECT_TRUE(column.timeConverter);

    // A Line Number column offers "Ignore", and confirming it unchanged makes it so.
    ZNScriptImportDataColumn numbers = ZNScriptImportDataColumn::ofType(K::LineNumber);
    // Changing the pointer alone is not enough: prepare() has to run again so that the selection
    // belongs to the new column. Position 0 is what a Line Number column starts with, and
    // confirming it yields Ignore.
    popover.column = &numbers;
    popover.prepare();
    EXPECT_EQ(popover.selectedTypeIndex(), 0);
    popover.confirmSelect();
    EXPECT_EQ(numbers.kind(), K::Ignore);

    // Script with the language list filtered to nothing: the sheet's default language.
    ZNScriptImportDataColumn script = ZNScriptImportDataColumn::ofType(K::Ignore);
    popover.column = &script;
    popover.prepare();
    // Types are chosen by position: 0 gave Ignore above, 2 gave Scene, and 5 is Script. A change
    // in the menu's order moves these numbers.
    popover.setSelectedTypeIndex(5);
    // The filter matches no language, so there is none to take from the list, and confirmSelect()
    // uses defaultLanguageCode, here "en".
    popover.setLanguageFilter(QStringLiteral("zzzz-no-such-language"));
    popover.confirmSelect();
    EXPECT_EQ(script.kind(), K::Script);
    EXPECT_EQ(script.type->languageCode(), std::optional<QString>(QStringLiteral("en")));
    // The second argument is a fallback language. The column already carries "en", so "fr" must
    // not show up in the title.
    EXPECT_EQ(Popover::headerTitle(script, QStringLiteral("fr")), QStringLiteral("Script (en)"));
}

TEST(ImportSheetFramerate, TheHighestFrameDecidesAndFeetAndFramesRowsStayOut)
{
    // Builds a row by hand with just the two fields the verdict depends on here: the highest frame
    // number found in the row, and whether its times are feet and frames.
    auto row = [](std::uint64_t maxFrame, bool feet = false) {
        auto r = std::make_shared<ZNScriptImportDataRow>(QStringList{"x"}, 1, true);
        r->maxFrame = maxFrame;
        r->asFeetFrames = feet;
        return r;
    };
    using Sheet = ZNCSVScriptImportWindowController;
    // Frames count from 0, so a highest frame of 29 needs at least 29 + 1 = 30 fps, the number
    // that ends the tooltip. By the same rule frame 24 fits 25 fps and frame 25 does not.
    const Sheet::FramerateVerdict at25 = Sheet::framerateVerdict({row(3), row(29)}, 25.0f);
    EXPECT_FALSE(at25.ok);
    EXPECT_TRUE(at25.toolTip.endsWith(QStringLiteral(" 30"))) << at25.toolTip.toStdString();
    EXPECT_TRUE(Sheet::framerateVerdict({row(29)}, 30.0f).ok);
    EXPECT_TRUE(Sheet::framerateVerdict({row(24)}, 25.0f).ok);
    EXPECT_FALSE(Sheet::framerateVerdict({row(25)}, 25.0f).ok);
    // Without rows nothing speaks against the rate, so the verdict is ok.
    EXPECT_TRUE(Sheet::framerateVerdict({}, 25.0f).ok);
    // Frame 24 would fail at 24 fps; the row passes only because it is marked as feet and frames
    // and is left out of the comparison.
    EXPECT_TRUE(Sheet::framerateVerdict({row(24, true)}, 24.0f).ok);
}

TEST(ImportSheetRows, TheHeaderRowLeavesTheDataAndDoesNotWidenTheTable)
{
    QStringList header;
    std::uint64_t columns = 0;
    // The column count is the widest data row plus one, since the sheet has a column of its own in
    // front of the file's cells. BEN's three cells give 3 + 1 = 4, whereas counting the four
    // header cells would give 5. With no rows at all the count is still 1.
    const ZNScriptImportDataRows rows = ZNCSVScriptImportWindowController::mapRawRows(
        {{"Character", "Text", "Extra", "More"}, {"ANNA", "Hi"}, {"BEN", "Yo", "!"}}, true, &header, &columns);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(header.size(), 4);
    EXPECT_EQ(columns, 4u);
    EXPECT_EQ(rows[1]->rowIndex, 2u);
    std::uint64_t none = 0;
    EXPECT_TRUE(ZNCSVScriptImportWindowController::mapRawRows({}, false, nullptr, &none).empty());
    EXPECT_EQ(none, 1u);
}

// Gives each test a fresh folder, settings file, scripted alert service and sheet, so that nothing
// chosen in one test reaches the next. Tests call load() first and then work on the sheet.
class ImportSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        sheet = std::make_unique<ZNCSVScriptImportWindowController>(defaults);
    }
    void TearDown() override
    {
        // The sheet goes first and the events it left behind are run afterwards, while the folder
        // and the settings, which are members, still exist.
        sheet.reset();
        drainEvents();
    }
    void load(const QByteArray& bytes, QChar delimiter = u',')
    {
        const QString path = dir.filePath(QStringLiteral("table.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // The path and the delimiter have to be set before the load starts, because the load
        // splits the text with them.
        sheet->setUrlToImport(path);
        sheet->delimiter = delimiter;
        sheet->prepareWindow();
        sheet->show();
        sheet->startLoadCSVRowFromFile();
        // Being idle could also mean that loading has not begun, so rows must be there as well.
        // The second wait covers work that may start once the first has ended.
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy() && !sheet->rowData().empty(); }, 20000));
        ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    // Not deleted by the fixture. Replies are queued on it before the sheet asks, and the requests
    // made are read from it afterwards.
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNCSVScriptImportWindowController> sheet;
};

// The tests depend on these frame numbers: 29 in ANNA's Timecode Out is the highest and passes at
// 30 fps but not at 25, while BEN's highest is 12 and passes at both.
const QByteArray kTimedTable = "Character,Timecode In,Timecode Out,Dialogue\n"
                               "ANNA,00:00:01:10,00:00:02:29,Good morning.\n"
                               "BEN,00:00:03:00,00:00:04:12,Hello there.\n";

TEST_F(ImportSheet, FramesPastTheRateBlockTheImportUntilAFasterRate)
{
    load(kTimedTable);
    // Column 0 is the sheet's own, so the file's second column, Timecode In, is found at index 2.
    ASSERT_GE(sheet->detectedColumns().size(), 4u);
    EXPECT_EQ(sheet->detectedColumns()[2].kind(), K::TimecodeIn);
    EXPECT_EQ(sheet->allFps()[sheet->selectedFpsIndex()].frameRate(), 25.0f);
    EXPECT_FALSE(sheet->canStartImport());
    EXPECT_TRUE(sheet->fpsToolTip().endsWith(QStringLiteral(" 30")));
    // The rows come validated from the load: frame 29 is marked at 25 fps, frame 12 is not.
    EXPECT_EQ(sheet->rowData()[0]->colourOfDataAtIndex(2), ZNCellColour::Red);
    // Here the index counts the file's cells from 0, unlike detectedColumns(), so 2 means Timecode
    // Out.
    EXPECT_EQ(sheet->rowData()[1]->colourOfDataAtIndex(2), ZNCellColour::Text);

    // The import button asks first; Cancel leaves the sheet as it was.
    alerts->enqueue(1);
    // The reply must already be queued when the alert is requested. It is a position in the button
    // list checked below, where 1 is Cancel.
    sheet->confirmImport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Validation failed"));
    EXPECT_EQ(alerts->requests().front().buttons, (QStringList{"Force import", "Cancel"}));

    // Choosing a rate validates the rows again, so the tooltip and the red cell change without
    // another load.
    sheet->setSelectedFpsIndex(5); // 30 fps
    EXPECT_TRUE(sheet->canStartImport());
    EXPECT_TRUE(sheet->fpsToolTip().isEmpty());
    EXPECT_EQ(sheet->rowData()[0]->colourOfDataAtIndex(2), ZNCellColour::Text);
    // Unticking the row with frame 29 clears it at 25 fps too.
    sheet->setSelectedFpsIndex(2);
    EXPECT_FALSE(sheet->canStartImport());
    // Only ticked rows count towards the verdict. With row 0 out, the highest frame left is 12,
    // which fits 25 fps.
    sheet->changeShouldImport(0, false);
    EXPECT_TRUE(sheet->canStartImport());
}

TEST_F(ImportSheet, TheLanguageButtonNamesTheDefaultLanguageWithItsCodeOnce)
{
    load(kTimedTable);
    const auto* button = sheet->findChild<QPushButton*>(QStringLiteral("language"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("English (en) ..."));
    EXPECT_EQ(button->toolTip(), QStringLiteral("English (en)"));

    Popover popover;
    const auto* list = popover.findChild<QListWidget*>(QStringLiteral("languageList"));
    ASSERT_NE(list, nullptr);
    // An exact match finds the same label in the popover's list once, so neither a second entry
    // nor a label with the code repeated gets by.
    EXPECT_EQ(list->findItems(QStringLiteral("English (en)"), Qt::MatchExactly).size(), 1);
}

TEST_F(ImportSheet, AnEditPastAShortRowExtendsItAndReloadingBringsTheFileBack)
{
    load("ANNA,Hello there my friend\nBEN,Hi,extra cell\n");
    ASSERT_EQ(sheet->rowData().size(), 2u);
    EXPECT_EQ(sheet->numberOfColumns(), 4u);
    // Column 3 of the sheet is cell 2 of the file, because column 0 is the sheet's own. ANNA's row
    // has only cells 0 and 1, so it grows by one cell instead of dropping the edit.
    sheet->rowDataDidEndEdit(0, 3, QStringLiteral("added"));
    EXPECT_EQ(sheet->rowData()[0]->rowDataValues, (QStringList{"ANNA", "Hello there my friend", "added"}));
    sheet->changeShouldImport(1, false);
    // Reads the file again, which discards both the added cell and the unticked row.
    sheet->reloadFile();
    ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
    ASSERT_TRUE(runUntil([&] { return !sheet->isBusy(); }, 20000));
    EXPECT_EQ(sheet->rowData()[0]->rowDataValues, (QStringList{"ANNA", "Hello there my friend"}));
    EXPECT_TRUE(sheet->rowData()[1]->shouldImport);
}

TEST_F(ImportSheet, ALongTableShowsTheHeadOfItsFileAndEveryRowInTheTable)
{
    QByteArray table = "Character,Dialogue\n";
    for (int i = 0; i < 5000; ++i)
        table += "ANNA,Line " + QByteArray::number(i) + " of a long script that the sheet reads in full\n";
    load(table);
    EXPECT_EQ(sheet->rowData().size(), 5000u);
    // The table is plain ASCII, so its size in bytes equals its size in characters.
    EXPECT_EQ(sheet->originalString().size(), table.size());
    // The preview is the file's head, cut at a line's end: laying out megabytes held the window.
    const auto* preview = sheet->findChild<QPlainTextEdit*>(QStringLiteral("originalString"));
    ASSERT_NE(preview, nullptr);
    const QString shown = preview->toPlainText();
    // The limit is 64 * 1024 characters of the file, plus two for the line break and the ellipsis
    // that mark the cut.
    EXPECT_LE(shown.size(), 64 * 1024 + 2);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Character,Dialogue\nANNA,Line 0 ")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("in full\n…"))) << shown.right(80).toStdString();

    // Loading again has to refill the same widget, since the pointer found above is used once
    // more.
    load(kTimedTable);
    EXPECT_EQ(preview->toPlainText(), QString::fromUtf8(kTimedTable)) << "a short file is shown whole";
}

TEST_F(ImportSheet, HeaderClicksNearAnEdgeResizeAndOthersOpenTheTypePopup)
{
    load(kTimedTable);
    QHeaderView* header = sheet->headerView();
    const int section = 2;
    // Section positions are in viewport coordinates, so the clicks go to the header's viewport and
    // not to the header itself.
    const int left = header->sectionViewportPosition(section);
    const int right = left + header->sectionSize(section);
    const int y = header->height() / 2;
    // One and two pixels from either edge belong to the resize handles. The popover may not exist
    // before it is first opened, so a null pointer counts as closed.
    for (int x : {left + 1, left + 2, right - 1, right - 2}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_TRUE(!sheet->typePopover() || !sheet->typePopover()->isVisible()) << x - left;
    }
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint((left + right) / 2, y));
    ASSERT_NE(sheet->typePopover(), nullptr);
    EXPECT_TRUE(sheet->typePopover()->isVisible());
    // The popover must point at the sheet's own column entry and not at a copy; otherwise
    // confirming below would leave the column's title unchanged.
    EXPECT_EQ(sheet->typePopover()->column, &sheet->detectedColumns()[section]);
    sheet->typePopover()->setSelectedTypeIndex(0);
    sheet->typePopover()->confirmSelect();
    EXPECT_EQ(sheet->titleOfColumn(section), QStringLiteral("Ignore"));
    EXPECT_FALSE(sheet->typePopover()->isVisible());
}

TEST_F(ImportSheet, ScriptOnlyRowsJoinTheRowAboveOnlyWhenOtherTypesExist)
{
    // The third line has a dialogue cell only. It belongs to ANNA's row above, so three data lines
    // become two rows.
    load("Character,Dialogue\nANNA,First part\n,second part\nBEN,Other\n");
    sheet->shouldAppendLinesIfNoOtherColumnTypeProvided = true;
    const ZNScriptImportDataRows rows = sheet->processedRowData();
    ASSERT_EQ(rows.size(), 2u);
    // The cells are joined before the search, so the test does not fix how the added text is
    // attached.
    EXPECT_TRUE(rows[0]->rowDataValues.join(u'|').contains(QStringLiteral("second part")));
}

TEST(TableChooser, PreselectsAndPreviewsTheChosenTable)
{
    ZNMultipleTableDataSelectWindowController chooser;
    // The tables differ in width, 5, 2 and 1 columns, so the preview's column count tells which
    // one is shown.
    const ZNFlatTables tables = {{{"a", "b", "c", "d", "e"}}, {{"x", "y"}, {"1", "2"}}, {{"only"}}};
    chooser.prepareWithTableDataSets(tables, true);
    // Table numbers start at 1. The second argument of prepareWithTableDataSets() decides whether
    // the last table, 3 here, or the first is selected to begin with.
    EXPECT_EQ(chooser.indexOfSelectedTableDataSet(), 3);
    EXPECT_EQ(chooser.maxValueString(), QStringLiteral("/3"));
    chooser.prepareWithTableDataSets(tables, false);
    EXPECT_EQ(chooser.indexOfSelectedTableDataSet(), 1);
    EXPECT_EQ(chooser.previewTable()->columnCount(), 5);
    chooser.setIndexOfSelectedTableDataSet(2);
    EXPECT_EQ(chooser.previewTable()->columnCount(), 2);
    EXPECT_EQ(chooser.previewTable()->horizontalHeaderItem(1)->text(), QStringLiteral("Col 2"));
    EXPECT_EQ(chooser.selectedDataSet(), tables[1]);
    // There is no table 9. The result is an empty data set, not the nearest table or the one
    // chosen before.
    chooser.setIndexOfSelectedTableDataSet(9);
    EXPECT_TRUE(chooser.selectedDataSet().isEmpty());
}

} // namespace
} // namespace zn::test
