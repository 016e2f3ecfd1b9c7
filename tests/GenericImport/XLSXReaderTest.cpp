/*
 * Checks how spreadsheet workbooks become tables of text. The tests write a file into a temporary
 * directory that lives as long as the fixture, mostly by running a Python script, then parse it
 * and compare the resulting rows with literal ones. Most go through ZNXLSXFileLoader directly; the
 * test of damaged files also uses loadOfficeTables, whose result carries the message of the
 * failure. Whether text runs turn into markup depends on a setting of the shared ZNMarkDownHelper,
 * so the test that changes it has to put the old value back.
 */
#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"
#include "Support/Python.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Workbooks are made at run time by the Python libraries a spreadsheet user's tools are built on.
class XLSXReading : public ::testing::Test {
protected:
    // Gives back the path the workbook was written to, below the fixture's temporary directory.
    // The scripts save to sys.argv[1], so that argument has to be the target path.
    QString make(const QString& name, const QString& script)
    {
        return test::writeWithPython(dir.filePath(name), script);
    }
    QTemporaryDir dir;
};

// The data starts at C3, yet the expected table starts with "Character" in its first cell: the
// empty rows and columns before the data are dropped, so C3 becomes row 0, column 0 and D10
// becomes row 7, column 1.
TEST_F(XLSXReading, TypedNumbersBooleansErrorsAndStartOffsetsReadAsTheImportNeedsThem)
{
    const QString path = make(QStringLiteral("typed.xlsx"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'First'
ws['C3'] = 'Character'; ws['D3'] = 'Value'
ws['C4'] = 'one';  ws['D4'] = 1
ws['C5'] = 'two';  ws['D5'] = 2
ws['C6'] = 'half'; ws['D6'] = 0.5
ws['C7'] = 'neg';  ws['D7'] = -1
ws['C8'] = 'big';  ws['D8'] = 123456789
ws['C9'] = 'flag'; ws['D9'] = True
ws['C10'] = 'err'; ws['D10'] = '#DIV/0!'; ws['D10'].data_type = 'e'
second = wb.create_sheet('Second')
second['A1'] = 'only'
wb.create_sheet('Empty')
wb.save(sys.argv[1])
)"));
    ZNXLSXFileLoader loader;
    ASSERT_TRUE(loader.parse(path));
    ASSERT_EQ(loader.sheets().size(), 2u); // the empty sheet is left out
    const ZNTable first = loader.sheets()[0].rows();
    // Numbers in the General format, as a spreadsheet shows them: no time of day, no six decimals.
    const ZNTable expected = {{"Character", "Value"}, {"one", "1"},         {"two", "2"},     {"half", "0.5"},
                              {"neg", "-1"},          {"big", "123456789"}, {"flag", "true"}, {"err", "#DIV/0!"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(loader.sheets()[1].rows(), (ZNTable{{"only"}}));
}

// Raw numbers are turned into text by the number format of their cell, and a cell with several
// runs of formatting gives plain or marked-up text depending on the markdown setting at the time
// of parsing.
TEST_F(XLSXReading, UntypedNumbersShowTheirFormatAndRunsBecomeMarkup)
{
    const QString path = make(QStringLiteral("formats.xlsx"), QStringLiteral(R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet()
time = wb.add_format({'num_format': 'hh:mm:ss'})
two = wb.add_format({'num_format': '0.00'})
bold = wb.add_format({'bold': True})
ws.write_number(0, 0, 0.5, time)
ws.write_number(0, 1, 1.75, time)
ws.write_number(0, 2, 3)
ws.write_number(0, 3, 2.5)
ws.write_number(0, 4, 7, two)
ws.write_rich_string(1, 0, 'Say ', bold, 'this', ' now')
ws.merge_range(2, 0, 2, 1, 'merged')
ws.write(2, 2, 'after')
ws.write_boolean(3, 0, True)
wb.close()
)"));
    ZNMarkDownHelper& markup = ZNMarkDownHelper::sharedHelper();
    // The helper is shared by the whole process, so its setting is remembered here and restored
    // after the second parse.
    const bool wasEnabled = markup.markdownEnabled();
    markup.setMarkdownEnabled(false);
    ZNXLSXFileLoader plain;
    ASSERT_TRUE(plain.parse(path));
    // With markdown off the three runs are simply joined: "Say ", "this" and " now" give one plain
    // string.
    EXPECT_EQ(plain.sheets().at(0).cell(1, 0), QStringLiteral("Say this now"));
    markup.setMarkdownEnabled(true);
    ZNXLSXFileLoader loader;
    // The result is kept and asserted only after the setting is restored. A failing ASSERT returns
    // from the test at once and would leave markdown on for the tests that follow.
    const bool parsed = loader.parse(path);
    markup.setMarkdownEnabled(wasEnabled);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(loader.sheets().size(), 1u);
    const ZNTable sheet = loader.sheets()[0].rows();
    ASSERT_EQ(sheet.size(), 4u);
    // Times are fractions of a day: 0.5 is 12:00:00, and 1.75 is one day and 18 hours, of which hh
    // shows just the 18. The 7 gets two decimals from 0.00, while 3 and 2.5 have no format and
    // stay short.
    EXPECT_EQ(sheet[0], (QStringList{"12:00:00", "18:00:00", "3", "2.5", "7.00"}));
    EXPECT_TRUE(sheet[1][0].contains(QStringLiteral("**this**"))) << sheet[1][0].toStdString();
    EXPECT_TRUE(sheet[1][0].startsWith(QStringLiteral("Say "))) << sheet[1][0].toStdString();
    // The merged range covers two cells; its text stands in the first and the second is empty. The
    // row is filled up with empty strings to five columns, the width of the first row.
    EXPECT_EQ(sheet[2], (QStringList{"merged", "", "after", "", ""}));
    EXPECT_EQ(sheet[3][0], QStringLiteral("true"));
}

// Cells as openpyxl writes a script's dates, clock times and numbers with their formats, in both
// date systems: each shows the text a spreadsheet program shows.
TEST_F(XLSXReading, DatesTimesAndNumbersShowAsTheirFormatShowsThem)
{
    // The two systems count days from different starting points, so one date is stored as two
    // numbers 1462 apart. Equal expectations for both rounds prove that the reader takes the
    // workbook's own system into account.
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        // The date system is written into the script's text in place of sys.argv[2], because make
        // passes on nothing but a name and a script. The files are named shown0.xlsx and
        // shown1.xlsx.
        const QString path =
            make(QStringLiteral("shown%1.xlsx").arg(int(date1904)),
                 QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904 if sys.argv[2] == '1' else openpyxl.utils.datetime.CALENDAR_WINDOWS_1900
ws = wb.active
ws.append([datetime.date(2026, 12, 17), datetime.datetime(2026, 12, 17, 10, 50, 0), datetime.time(10, 50, 0),
           datetime.time(10, 52, 30), 1.5, 2, 1234.5, 0.25, datetime.date(2026, 3, 1)])
ws['A1'].number_format = 'dd/mm/yyyy'
ws['E1'].number_format = '0.00'
ws['G1'].number_format = '#,##0.00 "€"'
ws['H1'].number_format = '0%'
ws['I1'].number_format = 'd mmmm yyyy'
ws.append([datetime.timedelta(hours=26, minutes=3), datetime.time(0, 3, 20)])
ws['A2'].number_format = '[h]:mm:ss'
ws['B2'].number_format = 'mm:ss'
wb.save(sys.argv[1])
)")
                     .replace(QStringLiteral("sys.argv[2]"), date1904 ? QStringLiteral("'1'") : QStringLiteral("'0'")));
        ZNXLSXFileLoader loader;
        ASSERT_TRUE(loader.parse(path));
        ASSERT_EQ(loader.sheets().size(), 1u);
        const ZNTable sheet = loader.sheets()[0].rows();
        ASSERT_EQ(sheet.size(), 2u);
        // Worked values: 1234.5 gains a thousands separator, two decimals and the quoted euro
        // sign; 0.25 under 0% becomes 25%; 1.5 under 0.00 becomes 1.50.
        EXPECT_EQ(sheet[0], (QStringList{"17/12/2026", "2026-12-17 10:50:00", "10:50:00", "10:52:30", "1.50", "2",
                                         QStringLiteral("1,234.50 €"), "25%", "1 March 2026"}));
        // The brackets in [h] count elapsed hours past a full day, so 26 hours and 3 minutes show
        // as 26:03:00 and not as 02:03:00. Two cells are filled up to the nine columns of the
        // first row.
        EXPECT_EQ(sheet[1], (QStringList{"26:03:00", "00:03:20", "", "", "", "", "", "", ""}));
    }
}

// The formatted blank sits in the last cell a sheet can have, at zero-based row 1048575 and column
// 16383. A table stretched to reach it would hold 1048576 x 16384 cells, about 17 billion, so
// cells without content must not count towards the size.
TEST_F(XLSXReading, AStyledEmptyCellFarAwayDoesNotInflateTheTable)
{
    const QString path = make(QStringLiteral("stray.xlsx"), QStringLiteral(R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet()
ws.write(0, 0, 'Character'); ws.write(0, 1, 'Dialogue')
ws.write(1, 0, 'ANNA'); ws.write(1, 1, 'Hello')
ws.write_blank(1048575, 16383, None, wb.add_format({'bold': True}))
wb.close()
)"));
    ZNXLSXFileLoader loader;
    ASSERT_TRUE(loader.parse(path));
    ASSERT_EQ(loader.sheets().size(), 1u);
    EXPECT_EQ(loader.sheets()[0].rows(), (ZNTable{{"Character", "Dialogue"}, {"ANNA", "Hello"}}));
}

TEST_F(XLSXReading, DamagedOrFalseWorkbooksFailWithAReason)
{
    const QString good = make(QStringLiteral("good.xlsx"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); wb.active['A1'] = 'x'; wb.save(sys.argv[1])
)"));
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // A real workbook supplies the bytes for the truncated case. A zip archive keeps its directory
    // at the end, so the first half alone has none.
    const QByteArray bytes = source.readAll();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated zip", bytes.left(bytes.size() / 2)},
        {"text under an Excel name", QByteArray("Character,Dialogue\nANNA,Hi\n")},
        {"empty file", QByteArray()},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
        // The cases share one path; Truncate makes sure nothing of the previous case is left
        // behind the new bytes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const ZNOfficeLoadResult result = loadOfficeTables(path, {});
        EXPECT_TRUE(result.tables.empty()) << c.what;
        // This must be an ASSERT, since the next line dereferences the error.
        ASSERT_TRUE(result.error) << c.what;
        EXPECT_FALSE(result.error->message.isEmpty()) << c.what;
    }
    EXPECT_FALSE(ZNXLSXFileLoader().parse(dir.filePath(QStringLiteral("missing.xlsx"))));
}

TEST_F(XLSXReading, CellsOutOfOrderFindTheirPlacesAndOfTwoInOnePlaceTheLaterCounts)
{
    // Written by hand: the tools write cells in order, other programs need not.
    const QString path = make(QStringLiteral("unordered.xlsx"), QStringLiteral(R"(
import sys, zipfile
sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="4"><c r="C4" t="inlineStr"><is><t>last</t></is></c><c r="B4" t="inlineStr"><is><t>left, "of" it</t></is></c></row>'
         '<row r="2"><c r="B2" t="inlineStr"><is><t>first</t></is></c><c r="B2" t="inlineStr"><is><t>again</t></is></c></row>'
         '<row r="3"><c r="D3" t="inlineStr"><is><t>#far</t></is></c></row>'
         '</sheetData></worksheet>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('xl/workbook.xml', '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
               '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', sheet)
)"));
    ZNXLSXFileLoader loader;
    ASSERT_TRUE(loader.parse(path)) << loader.lastError().value_or(ZNError()).message.toStdString();
    ASSERT_EQ(loader.sheets().size(), 1u);
    const ZNFlatTable& sheet = loader.sheets()[0];
    // The rows stand in the file as 4, 2, 3 and come out as 2, 3, 4. The columns run from B to D,
    // so B2 is the first cell, D3 lands in the third column and C4 comes after B4 although it was
    // written before it. Of the two B2 cells "again" replaces "first".
    EXPECT_EQ(sheet.rows(), (ZNTable{{"again", "", ""}, {"", "", "#far"}, {"left, \"of\" it", "last", ""}}));
    // The same table as comma-separated text: a field holding a comma or a quote is put in quotes
    // with its inner quotes doubled, and the last row ends with a line break too.
    EXPECT_EQ(sheet.text().toByteArray(), QByteArray("again,,\n,,#far\n\"left, \"\"of\"\" it\",last,\n"));
}

} // namespace
} // namespace zn
