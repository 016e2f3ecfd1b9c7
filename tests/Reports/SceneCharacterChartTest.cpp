/*
 * Checks the chart of spoken text per scene and character at three levels: the text of one cell,
 * the table collected from a model, and the sheet that previews and exports it. The matrix fixture
 * fills an object context with lines of known length, collects a matrix and reads its rows back as
 * strings. The sheet tests use the document and defaults of their base fixture; collecting and
 * exporting finish later there, so the tests run events before they look at results.
 */
#include "ReportFixture.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Reports/SceneCharacterReport/ZNSceneCharacterReportWindowController.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

ZNSceneCharacterMatrixData letters(quint64 all, quint64 done, qint64 units = 0, qint64 doneUnits = 0)
{
    ZNSceneCharacterMatrixData cell;
    cell.numberOfLetters = all;
    cell.numberOfDoneLetters = done;
    cell.lineUnitsPerScriptLine = units;
    cell.doneLineUnitsPerScriptLine = doneUnits;
    return cell;
}

TEST(SceneCharacterMatrixData, CellTextsOfEachDataType)
{
    // The letter figures fit whole division by 50: 120 gives 2, 60 gives 1 and 30 gives 0. With
    // the flag set the stored units are used instead, so 70 letters with 2 units print 2. A cell
    // without letters stays blank for type 0 even if it holds units.
    const struct {
        ZNSceneCharacterMatrixData cell;
        int type;
        bool perScriptLine;
        const char* text;
    } cases[] = {
        {letters(120, 60), 0, false, "2"},
        {letters(120, 60), 1, false, "1"},
        {letters(120, 60), 2, false, "1/2 (50.00%)"},
        {letters(30, 0), 0, false, "0"},
        {letters(30, 0), 2, false, "0/0 (0.00%)"},
        {letters(30, 0), 42, false, "0"},
        {letters(70, 30, 2, 0), 0, true, "2"},
        {letters(70, 30, 2, 0), 2, true, "0/2 (0.00%)"},
        {letters(0, 0, 3, 3), 0, true, ""},
        {{}, 1, false, ""},
        {{}, 2, false, "-/- (0.00%)"},
        {{}, 3, false, ""},
        {{}, 4, false, ""},
        {{}, 5, false, ""},
        {{}, 6, false, ""},
        {{}, 7, false, "0"},
        {{}, 8, false, "-/- (0.00%)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cell.dataStringWithType(c.type, c.perScriptLine, nullptr), QString::fromUtf8(c.text))
            << c.type << " " << c.cell.numberOfLetters;

    ZNSceneCharacterMatrixData words;
    words.numberOfWords = 3;
    words.numberOfDoneWords = 1;
    words.numberOfFilmedLines = 2;
    EXPECT_EQ(words.dataStringWithType(7, false, nullptr), QStringLiteral("2"));
    EXPECT_EQ(words.dataStringWithType(8, false, nullptr), QStringLiteral("1/3 (33.33%)"));
    EXPECT_EQ(words.dataStringWithType(4, false, nullptr), QStringLiteral("2"));
    // Adding cells adds their counts and the text is made from the result: 100 done of 200 letters
    // reads 2/4.
    ZNSceneCharacterMatrixData sum = letters(100, 100);
    sum.add(letters(100, 0));
    EXPECT_EQ(sum.dataStringWithType(2, false, nullptr), QStringLiteral("2/4 (50.00%)")) << "from the sums";
}

// Lines of fixed letter counts: "x" repeated, one word each.
class SceneCharacterMatrix : public ::testing::Test {
protected:
    // The refresh follows the text so that the counts match it when the matrix is collected. A
    // line lasts 1 second, which the out times checked below rely on.
    ZNFilmedLine* line(ZNScene* scene, ZNCharacter* character, double start, int count, bool done = false)
    {
        ZNFilmedLine* made = addLine(scene, character, start, 1.0, {{en, QString(count, u'x')}}, done);
        made->refreshNumberOfWordsLetters();
        return made;
    }
    // Pending changes are processed first so that the collection sees the lines just added. The
    // fallback to an empty matrix keeps a failed expectation from reading an empty optional.
    ZNSceneCharacterMatrix collect()
    {
        context.processPendingChanges();
        std::atomic_bool cancelled{false};
        std::optional<ZNSceneCharacterMatrix> matrix = ZNSceneCharacterMatrix::collect(context, cancelled);
        EXPECT_TRUE(matrix);
        return matrix ? *matrix : ZNSceneCharacterMatrix();
    }
    // The rows of a data type with scenes in rows.
    std::vector<QStringList> rows(int type, bool perScriptLine = true)
    {
        return collect().rawExportData(type, false, perScriptLine);
    }

    // Members are initialised in the order of declaration, and each initialiser below uses the
    // context or an object above it, so this order must stay.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = [this] {
        auto* p = context.insert<ZNProject>();
        p->setTimeCodeOptionWithFramerate(25.0f, false);
        return p;
    }();
    ZNLanguage* en = addEnglish(context);
    ZNCharacter* anna = addCharacter(context, project, QStringLiteral("ANNA"), 1);
    ZNCharacter* bob = addCharacter(context, project, QStringLiteral("BOB"), 0);
    ZNScene* first = addScene(context, project, QStringLiteral("One, \"first\""), 0.0, QStringLiteral("S-1"));
    ZNScene* second = addScene(context, project, QString(), 100.0, QStringLiteral("S-2"));
};

TEST_F(SceneCharacterMatrix, RunsOfOneCharacterInOneSceneAreUnitsOfWholeLines)
{
    // ANNA's first two lines follow each other, so their 70 letters are rounded up together to 2.
    // In the second scene BOB speaks between her 30 and 40 letters, so each is rounded up alone to
    // 1, as are BOB's 10.
    line(first, anna, 1, 30, true);
    line(first, anna, 2, 40);
    line(second, anna, 101, 30, true);
    line(second, bob, 102, 10);
    line(second, anna, 103, 40, true);
    const std::vector<QStringList> table = rows(0);
    // One header, three rows about the characters (actor, gender, description), two scenes and the
    // total. Scenes therefore start at row 4, and mid(3) skips the name and time columns.
    ASSERT_EQ(table.size(), 1u + 3u + 2u + 1u);
    EXPECT_EQ(table[0], QStringList({"Scene", "In Time", "Out Time", "BOB", "ANNA", "Total"}))
        << "characters by order; no column for lines without one";
    EXPECT_EQ(table[1], QStringList({"Actor", "", "", "", "", ""}));
    EXPECT_EQ(table[2].mid(3), QStringList({"None", "None", ""}));
    EXPECT_EQ(table[4].mid(3), QStringList({"", "2", "2"})) << "30 + 40 letters: one unit of 2";
    EXPECT_EQ(table[5][0], QStringLiteral("No Name"));
    EXPECT_EQ(table[5].mid(3), QStringList({"1", "2", "3"})) << "another's line between: two units";
    EXPECT_EQ(table[6].mid(3), QStringList({"1", "4", "5"}));
    // ANNA's first unit has 30 letters done and 40 open, and 30 make no whole line, hence 0 of 2.
    // Her two units in the second scene are complete and count 1 each.
    EXPECT_EQ(rows(2)[4].mid(3), QStringList({"-/- (0.00%)", "0/2 (0.00%)", "0/2 (0.00%)"}))
        << "a unit with a line not done counts whole done lines only";
    EXPECT_EQ(rows(2)[5][4], QStringLiteral("2/2 (100.00%)"));
    EXPECT_EQ(rows(0, false)[4][4], QStringLiteral("1")) << "70 letters per letters";
    // Type 4 counts filmed lines, one for BOB and four for ANNA; the match with the unit totals
    // above is chance.
    EXPECT_EQ(rows(4)[6].mid(3), QStringList({"1", "4", "5"}));
}

TEST_F(SceneCharacterMatrix, LinesWithoutCharacterGetTheirColumnAndTheChartTransposes)
{
    line(first, nullptr, 1, 50);
    line(first, bob, 2, 50);
    const ZNSceneCharacterMatrix matrix = collect();
    // With characters in rows, the header and two time rows come first, then BOB and ANNA, so the
    // lines without a character stand at index 5.
    const std::vector<QStringList> table = matrix.rawExportData(3, true, false);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0], QStringList({"Scene", "Actor", "Gender", "Description", "One, \"first\"", "No Name", "Total"}));
    EXPECT_EQ(table[5], QStringList({"Not Allocated", "", "", "", "50", "", "50"}));
    // A scene runs to the end of its last line; one without lines ends where it starts.
    const ZNTimeCodeOption& timecode = *project->timeCodeOption();
    EXPECT_EQ(table[1].mid(4, 2), QStringList({timecode.timeCodeStringFromTimeInterval(0.0),
                                               timecode.timeCodeStringFromTimeInterval(100.0)}));
    EXPECT_EQ(table[2].mid(4, 2), QStringList({timecode.timeCodeStringFromTimeInterval(3.0),
                                               timecode.timeCodeStringFromTimeInterval(100.0)}));
    EXPECT_EQ(table[2][4], timecode.timeCodeStringFromTimeInterval(first->end()));
    EXPECT_EQ(table.back(), QStringList({"Total", "", "", "", "100", "", "100"}));
    // A comma, a quote or the U+2028 separator puts a field in quotes, with inner quotes doubled,
    // while an empty field stays bare. The empty row still gives its newline.
    EXPECT_EQ(QString::fromUtf8(ZNSceneCharacterMatrix::csvData(
                  {{"a,b", "say \"hi\"", QStringLiteral("x") + QChar(0x2028) + "y", ""}, {}})),
              QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",\"x") + QChar(0x2028) + QStringLiteral("y\",\n\n"));
    EXPECT_EQ(ZNSceneCharacterMatrix::transposedArray({{"a", "b"}, {"c"}}),
              (std::vector<QStringList>{{"a", "c"}, {"b", ""}}));
    EXPECT_TRUE(ZNSceneCharacterMatrix::transposedArray({}).empty());

    std::atomic_bool cancelled{true};
    EXPECT_FALSE(ZNSceneCharacterMatrix::collect(context, cancelled));
}

TEST(SceneCharacterMatrixNames, StoredNamesRestoreTheirDataType)
{
    for (int type = 0; type < ZNSceneCharacterMatrix::kDataTypeCount; ++type)
        EXPECT_EQ(ZNSceneCharacterMatrix::dataTypeForStoredName(ZNSceneCharacterMatrix::storedNameForDataType(type)),
                  type);
    EXPECT_EQ(ZNSceneCharacterMatrix::storedNameForDataType(12), QStringLiteral("num_lines"));
    // An empty, unknown or upper-case name falls back to type 6, so a bad stored value still
    // selects a usable type.
    for (const char* other : {"", "NUM_LINES", "xlsx"})
        EXPECT_EQ(ZNSceneCharacterMatrix::dataTypeForStoredName(QString::fromLatin1(other)), 6) << other;
    EXPECT_EQ(ZNSceneCharacterMatrix::dataTypeTitles().size(), ZNSceneCharacterMatrix::kDataTypeCount);
}

class SceneCharacterSheet : public ReportSheetTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the sheet is handed the document and defaults
        // prepared there. The revealer only notes the path, and its call tells the tests that an
        // export has finished.
        ReportSheetTest::SetUp();
        sheet.setZnDocument(&document);
        sheet.setUserDefaults(&defaults);
        sheet.setRevealer([this](const QString& path) { revealed.append(path); });
    }

    QStringList revealed;
    ZNSceneCharacterReportWindowController sheet;
};

TEST_F(SceneCharacterSheet, CollectsPreviewsAndWritesTheChosenView)
{
    // The first name restores type 4. The stored format is not one the sheet takes up, so CSV is
    // selected, and the export must leave that stored value as it was.
    defaults.setString(QStringLiteral("scene_char_mat_export_data_type_name"), QStringLiteral("filmed_lines"));
    defaults.setString(QStringLiteral("scene_char_mat_export_format_name"), QStringLiteral("xlsx"));
    sheet.showSceneCharacterReportSheet();
    EXPECT_EQ(sheet.indexOfSelectedDataType(), 4);
    EXPECT_EQ(sheet.selectedRowData(), 0);
    EXPECT_EQ(sheet.selectedFormatName(), QStringLiteral("CSV"));
    ASSERT_TRUE(runUntil([&] { return !sheet.isCollecting(); }, 20000));
    ASSERT_FALSE(sheet.previewData().empty());
    EXPECT_EQ(sheet.previewData()[0].first(), QStringLiteral("Scene"));
    EXPECT_EQ(sheet.reportTableView()->horizontalHeaderItem(0)->text(), QStringLiteral("Character"));
    // Layout 0 has characters in rows. ANNA follows the header and two time rows, with 2 filmed
    // lines in the first scene and none in the second.
    EXPECT_EQ(sheet.previewData()[3], QStringList({"ANNA", "", "None", "", "2", "", "2"}));

    sheet.setSelectedRowData(1);
    sheet.setIndexOfSelectedDataType(6);
    const QString path = dir.filePath(QStringLiteral("chart.csv"));
    dialogs->enqueueSave(path);
    sheet.confirmExport();
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Untitled ZN2 Project_Gridlore"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(
        csv.startsWith(QStringLiteral("Scene,In Time,Out Time,ANNA,A/B\\C,\"Tom & \"\"Jerry\"\" <it's>\",Total\n")))
        << csv.toStdString();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("scene_char_mat_export_data_type_name")),
              QStringLiteral("num_words"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("zn_scene_char_mat_row")), 1);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("scene_char_mat_export_format_name")), QStringLiteral("xlsx"));

    // A missing folder makes the start fail at once, but the alert is awaited through the event
    // loop.
    EXPECT_FALSE(sheet.startExportToURL(dir.filePath(QStringLiteral("missing/folder/chart.csv")), {}));
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
}

TEST_F(SceneCharacterSheet, CancellingWhileCollectingWritesNothing)
{
    sheet.showSceneCharacterReportSheet();
    sheet.cancelExport();
    EXPECT_FALSE(sheet.isCollecting());
    EXPECT_FALSE(sheet.isVisible());
    // Draining gives a late result of the cancelled collection its chance to arrive; it must not
    // fill the preview.
    drainEvents();
    EXPECT_TRUE(sheet.previewData().empty());
    EXPECT_TRUE(dialogs->saveRequests().empty());
}

} // namespace
} // namespace zn::test
