/*
 * Checks how Excel 97–2003 workbooks turn into tables of text. Most tests have Python write a
 * workbook with xlwt into a temporary folder, parse it with ZNXLSFileLoader and compare the rows
 * of its sheets; one also goes through loadOfficeTables. Files that cannot be used must make parse
 * return false and leave a reason in lastError(). Number formatting is tested directly, without a
 * workbook.
 */
#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "GenericImport/Readers/ZNXLSFileLoader.h"
#include "Support/Python.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Excel 97–2003 workbooks are written at run time by xlwt, the library older spreadsheet tools
// export with.
class XLSReading : public ::testing::Test {
protected:
    // The scripts save to sys.argv[1], which stands for the name inside the temporary folder, and
    // the tests open the path returned here.
    QString make(const QString& name, const QString& script)
    {
        return test::writeWithPython(dir.filePath(name), script);
    }
    QTemporaryDir dir;
};

TEST_F(XLSReading, CellsKeepTheirColumnsAndNumbersReadAsTheImportNeedsThem)
{
    const QString path = make(QStringLiteral("script.xls"), QStringLiteral(R"(
import sys, xlwt, datetime
wb = xlwt.Workbook()
ws = wb.add_sheet('Script')
time = xlwt.easyxf(num_format_str='hh:mm:ss')
ws.write(0, 0, 'Character'); ws.write(0, 1, 'Start'); ws.write(0, 2, 'Dialogue')
ws.write(1, 0, 'ANNA'); ws.write(1, 1, 0.5, time); ws.write(1, 2, 'Bonjour, ça va ?')
# No start on this row: the dialogue must stay under Dialogue.
ws.write(2, 0, 'BEN'); ws.write(2, 2, 'Привет')
ws.write(3, 0, 12); ws.write(3, 1, 12.5); ws.write(3, 2, 0.1)
ws.write(4, 0, True); ws.write(4, 1, xlwt.Formula('1+1')); ws.write(4, 2, xlwt.Formula('"a"&"b"'))
ws.write_merge(5, 5, 0, 1, 'merged across')
ws.write(5, 2, 123456789)
second = wb.add_sheet('Notes')
second.write(2, 1, 'late start')
wb.add_sheet('Empty')
wb.save(sys.argv[1])
)"));
    ZNXLSFileLoader loader;
    ASSERT_TRUE(loader.parse(path)) << loader.lastError().value_or(ZNError()).message.toStdString();
    ASSERT_EQ(loader.sheets().size(), 2u); // the empty sheet is left out
    // 0.5 is half a day and its cell has a time format, so it reads 12:00:00; 12.5 has no such
    // format and stays a number. The gap in BEN's row and the second cell of the merge come out as
    // empty strings, which keeps the later cells in their columns.
    const ZNTable expected = {{"Character", "Start", "Dialogue"},
                              {"ANNA", "12:00:00", QStringLiteral("Bonjour, ça va ?")},
                              {"BEN", "", QStringLiteral("Привет")},
                              {"12", "12.5", "0.1"},
                              {"true", "", ""}, // xlwt stores no computed result for its formulas
                              {"merged across", "", "123456789"}};
    EXPECT_EQ(loader.sheets()[0].rows(), expected);
    // The only cell is in the third row and second column. Empty rows and columns before it are
    // kept, so positions match those in the sheet.
    EXPECT_EQ(loader.sheets()[1].rows(), (ZNTable{{"", ""}, {"", ""}, {"", "late start"}}));

    // The office loader picks this reader by the extension.
    const ZNOfficeLoadResult result = loadOfficeTables(path, {});
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.tables.size(), 2u);
}

// Dates and formatted numbers of an older workbook show as a spreadsheet shows them, not as the
// day counts and raw values they are stored as.
TEST_F(XLSReading, DatesAndFormattedNumbersShowAsTheirFormatShowsThem)
{
    const QString path = make(QStringLiteral("dates.xls"), QStringLiteral(R"(
import sys, xlwt, datetime
wb = xlwt.Workbook()
ws = wb.add_sheet('Script')
ws.write(0, 0, datetime.date(2026, 12, 17), xlwt.easyxf(num_format_str='DD/MM/YYYY'))
ws.write(0, 1, 2, xlwt.easyxf(num_format_str='0.00'))
ws.write(0, 2, datetime.datetime(2026, 12, 17, 10, 50), xlwt.easyxf(num_format_str='YYYY-MM-DD hh:mm'))
ws.write(0, 3, 0.4513888888888889, xlwt.easyxf(num_format_str='h:mm'))
wb.save(sys.argv[1])
)"));
    ZNXLSFileLoader loader;
    ASSERT_TRUE(loader.parse(path)) << loader.lastError().value_or(ZNError()).message.toStdString();
    ASSERT_EQ(loader.sheets().size(), 1u);
    // The dates and the 0.00 number follow their cell formats. 0.4513888888888889 of a day is 650
    // minutes, or 10:50, and a time without a date gets seconds even though its format is h:mm.
    EXPECT_EQ(loader.sheets()[0].rows(), (ZNTable{{"17/12/2026", "2.00", "2026-12-17 10:50", "10:50:00"}}));
}

TEST_F(XLSReading, ManySharedStringsCrossRecordBoundaries)
{
    // The shared string table outgrows one record: strings, some of them wide, run on in
    // continuation records.
    const QString path = make(QStringLiteral("long.xls"), QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('Long')
for i in range(3000):
    ws.write(i, 0, 'line %d ' % i + 'x' * (i % 50))
    ws.write(i, 1, 'Ω ligne %d' % i)
wb.save(sys.argv[1])
)"));
    ZNXLSFileLoader loader;
    ASSERT_TRUE(loader.parse(path));
    const ZNTable sheet = loader.sheets().at(0).rows();
    // The loop below reads up to row 2999, so a short sheet has to end the test here.
    ASSERT_EQ(sheet.size(), 3000u);
    // Rows from the start, middle and end of 6000 different strings, so a slip at one record
    // boundary shows in the later ones. Text lengths vary with i % 50: row 777 ends in 27 x's,
    // while row 0 has none and must keep its trailing space. The Ω makes the second column wide.
    for (int i : {0, 1, 777, 1999, 2999}) {
        EXPECT_EQ(sheet[size_t(i)][0], QStringLiteral("line %1 ").arg(i) + QString(i % 50, u'x')) << i;
        EXPECT_EQ(sheet[size_t(i)][1], QStringLiteral("Ω ligne %1").arg(i)) << i;
    }
}

TEST_F(XLSReading, ASheetSpanningMoreCellsThanAllowedIsRefusedAndAMergeReachingPastTheCellsIsHarmless)
{
    const QString path = make(QStringLiteral("stray.xls"), QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('Script')
ws.write(0, 0, 'Character')
ws.write(65535, 255, 'far out')
wb.save(sys.argv[1])
wb = xlwt.Workbook()
ws = wb.add_sheet('Merged', cell_overwrite_ok=True)
ws.write(0, 0, 'a'); ws.write(1, 1, 'b')
ws.write_merge(0, 40, 0, 30, 'wide')
ws.write(1, 1, 'hidden under the merge')
wb.save(sys.argv[1] + '.merged.xls')
)"));
    // Two cells are enough to be refused, because the area they span counts: 65536 rows by 256
    // columns would be 16,777,216 cells.
    ZNXLSFileLoader loader;
    EXPECT_FALSE(loader.parse(path));
    ASSERT_TRUE(loader.lastError());
    EXPECT_TRUE(loader.lastError()->message.contains(QStringLiteral("spans 65536 rows and 256 columns")))
        << loader.lastError()->message.toStdString();

    ZNXLSFileLoader merged;
    // The script writes this second workbook next to the first, and only the first path is
    // returned, so the name is put together here. Its merge covers 41 rows and 31 columns although
    // cells were written only in the first two.
    ASSERT_TRUE(merged.parse(path + QStringLiteral(".merged.xls")));
    const ZNTable sheet = merged.sheets().at(0).rows();
    ASSERT_FALSE(sheet.empty());
    EXPECT_EQ(sheet[0][0], QStringLiteral("wide"));
    for (const QStringList& row : sheet) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Only the top left cell of the merge may hold text; what was written under it must be
            // gone. The test for the first row compares addresses, which works because row is a
            // reference into sheet.
            if (&row != &sheet[0] || column != 0) {
                EXPECT_TRUE(row[column].isEmpty());
            }
        }
    }
}

TEST_F(XLSReading, FilesThatAreNoWorkbookAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    QByteArray ole(512, '\0');
    ole.replace(0, 8, QByteArray::fromHex("d0cf11e0a1b11ae1")); // a compound file header and nothing else
    // Plain text, no bytes at all, and the right signature with nothing usable behind it are
    // refused with the same words.
    for (const Case& c : {Case{"text.xls", "Character;Dialogue\n", "is no Excel 97–2003 workbook"},
                          Case{"empty.xls", QByteArray(), "is no Excel 97–2003 workbook"},
                          Case{"broken.xls", ole, "is no Excel 97–2003 workbook"}}) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        ZNXLSFileLoader loader;
        EXPECT_FALSE(loader.parse(path)) << c.name;
        ASSERT_TRUE(loader.lastError()) << c.name;
        EXPECT_TRUE(loader.lastError()->message.contains(QString::fromUtf8(c.reason)))
            << loader.lastError()->message.toStdString();
    }
    ZNXLSFileLoader loader;
    // For a missing file only the presence of an error is checked, not its wording.
    EXPECT_FALSE(loader.parse(dir.filePath(QStringLiteral("missing.xls"))));
    EXPECT_TRUE(loader.lastError());
}

TEST(XLSNumbers, TimesDropWholeDaysAndOtherNumbersAreShortest)
{
    struct Case {
        double value;
        bool time;
        const char* text;
    };
    // 1.25 days lose the whole day and leave six hours. 0.000011574 of a day is 0.99999 seconds
    // and must give 00:00:01, so times are rounded to the second, not cut. Other numbers use the
    // fewest digits that do, so 0.1 shows no binary remainder and 12 no decimal point.
    for (const Case& c :
         {Case{0.5, true, "12:00:00"}, Case{1.25, true, "06:00:00"}, Case{0.000011574, true, "00:00:01"},
          Case{12, false, "12"}, Case{12.5, false, "12.5"}, Case{0.1, false, "0.1"}, Case{-3, false, "-3"}})
        EXPECT_EQ(ZNXLSFileLoader::stringFromNumber(c.value, c.time), QLatin1String(c.text)) << c.value;
}

} // namespace
} // namespace zn
