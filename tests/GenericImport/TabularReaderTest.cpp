#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

using Rows = std::vector<QStringList>;

class DelimitedTableLoading : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("table.csv"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(DelimitedTableLoading, EncodingsAreRecognisedWithoutBeingTold)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QString expected = QStringLiteral("Zoë,Café crème");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2), utf16NoMark;
    for (const QChar c : expected) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        utf16NoMark.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    const Case cases[] = {
        {"UTF-8", expected.toUtf8()},
        {"Windows-1252 (not valid UTF-8, no mark)", QByteArray("Zo\xEB,Caf\xE9 cr\xE8me")},
        {"UTF-16 LE with mark", utf16le},
        {"UTF-16 BE with mark", utf16be},
        {"UTF-16 LE without mark", utf16NoMark},
    };
    for (const Case& c : cases) {
        const ZNDelimitedTable table = loadDelimitedTable(write(c.bytes), u',');
        ASSERT_EQ(table.rows.size(), 1u) << c.what;
        EXPECT_EQ(table.rows[0], (QStringList{"Zoë", "Café crème"})) << c.what;
    }
}

TEST_F(DelimitedTableLoading, AnEmptyFileGivesNoRowsAndAMissingOneAnError)
{
    const ZNDelimitedTable empty = loadDelimitedTable(write(QByteArray()), u',');
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.error);
    const ZNDelimitedTable missing = loadDelimitedTable(dir.filePath(QStringLiteral("gone.csv")), u',');
    EXPECT_TRUE(missing.rows.empty());
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->contains(QStringLiteral("gone.csv")));
}

TEST(DelimitedTableSplitting, TabSeparatedCellsKeepWhatStandsBetweenTheirTabs)
{
    const ZNDelimitedTable table = splitDelimitedText(QStringLiteral("ANNA\t\tHello\n"
                                                                     "\t\t\n"
                                                                     "#3\tShe says \"no\"\t\n"
                                                                     "BEN\r\nCRLF\r"
                                                                     "last"),
                                                      u'\t');
    EXPECT_EQ(table.rows, (Rows{{"ANNA", "", "Hello"}, {"#3", "She says \"no\"", ""}, {"BEN"}, {"CRLF"}, {"last"}}));
}

TEST(DelimitedTableSplitting, CommaSeparatedRowsDropCommentsAndBlankRows)
{
    const ZNDelimitedTable table = splitDelimitedText(QStringLiteral("#comment,line\n"
                                                                     "A,\"Hello, world\"\n"
                                                                     "\n"
                                                                     ",,,\n"
                                                                     "  ,  \n"
                                                                     "B,\"two\nlines\"\n"
                                                                     "C, spaced \n"),
                                                      u',');
    EXPECT_EQ(table.rows, (Rows{{"A", "Hello, world"}, {"B", "two\nlines"}, {"C", " spaced "}}));
}

TEST(OfficeTables, RowsArePaddedAndTablesWithoutCellsLeftOut)
{
    const ZNTables padded = ZNMSOfficeImportUtil::paddedMultipleTableData(
        {{{"a", "b"}, {"1", "2", "3", "4", "5"}, {"x", "y", "z"}}, {{}, {}}, {}});
    ASSERT_EQ(padded.size(), 1u);
    for (const QStringList& row : padded.front())
        EXPECT_EQ(row.size(), 5);
    EXPECT_EQ(padded.front()[0], (QStringList{"a", "b", "", "", ""}));
    EXPECT_TRUE(ZNMSOfficeImportUtil::rowIsEmpty({" ", "\t", "\n"}));
    EXPECT_TRUE(ZNMSOfficeImportUtil::rowIsEmpty({}));
}

TEST(OfficeTables, TheRefinerNamesHeaderColumnsAndWidensTheirTimecodes)
{
    const ZNTable raw = {{"tc", "TC OUT", "f2", "Text", "Tc In", "timecode"},
                         {"10:00:05:12", "10:00:05", "ANNA", "Hi", "05.12", "05.12"},
                         {"", "", "", "", "", ""},
                         {"05.12", "45", "BEN", "Yo", "1", "2"},
                         {"1.2.3.4.5", "", "", "", "", ""}};
    const ZNTable refined = ZNSDIDataRefiner().refinedRowsFromRawRows(raw);
    EXPECT_EQ(refined, (ZNTable{{"Timecode In", "Timecode Out", "Character", "Dialogue", "Tc In", "timecode"},
                                {"10:00:05:12", "10:00:05:00", "ANNA", "Hi", "05.12", "05.12"},
                                {"00:05:12:00", "00:00:45:00", "BEN", "Yo", "1", "2"},
                                {"1:2:3:4", "", "", "", "", ""}}));
}

TEST(OfficeTables, TheCSVWriterQuotesOnlyWhereNeededAndReplacesItsFile)
{
    QTemporaryDir dir;
    const ZNTable table = {{"Character", "Dialogue"}, {"ANNA", "Hello, world"}, {"BEN", "two\nlines"},
                           {"CARL", "say \"hi\""},    {" spaced ", "plain"},    {"#12", "#cue first"}};
    ZNCSVWriter writer;
    const std::optional<QString> first =
        writer.writeTempCSVFileFromRawRows(table, QStringLiteral("Ep 12.xlsx"), dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.filePath(QStringLiteral("Ep 12.csv")));
    const std::optional<QString> second =
        writer.writeTempCSVFileFromRawRows(table, QStringLiteral("Ep 12.xlsx"), dir.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Character,Dialogue\nANNA,\"Hello, world\"\nBEN,\"two\nlines\"\n"
                                         "CARL,\"say \"\"hi\"\"\"\n spaced ,plain\n\"#12\",#cue first\n"));
    // Read back, the file gives the table again: a row beginning with "#" is no comment.
    EXPECT_EQ(splitDelimitedText(QString::fromUtf8(csvTextOfTable(table)), u',').rows, table);
}

TEST(OfficeTables, TheRefinedCSVTextIsTheCSVTextOfTheRefinedTable)
{
    // Written in one pass as it is refined: the same bytes as refining a copy, then writing it.
    const std::vector<ZNTable> tables = {
        {{"tc", "TC OUT", "f2", "Text", "Tc In", "timecode"},
         {"10:00:05:12", "10:00:05", "ANNA", "Hi", "05.12", "05.12"},
         {"", "", "", "", "", ""},
         {"05.12", "45", "BEN", "Yo", "1", "2"},
         {"1.2.3.4.5", "", "", "", "", ""}},
        // Blank rows before the header, a short row, quotes, commas, line breaks, "#" first.
        {{" ", "\t"},
         {"Timecode In", "F2", "Dialogue"},
         {"01:02", "ÉLODIE", "« Déjà », dit-elle"},
         {"#3", "BEN"},
         {"", "\"CARL\"", "two\nlines\u2028and \"more\""},
         {"1;2;3", "ANNA", "\U0001F600 ok"},
         // Plain at first, then a comma, a quote and letters past ASCII.
         {"1:2:3:4", "BEN", "Hi, \"Zoë\" \U0001F600 ok"}},
        {{"Timecode", "Text"}},
        // Long plain heads before what needs quoting, and text past ASCII after it.
        {{"Character", "Dialogue"},
         {"ANNA", "We leave tonight before the storm, and the boats go first"},
         {"BEN", "The boats are not ready\r\nsaid \"the\" harbour master"},
         {"CARL", "Twelve plain letters then \u00e9 and \u2029 at the end"}},
        {{" "}, {""}},
        {},
    };
    const ZNSDIDataRefiner refiner;
    for (const ZNTable& table : tables)
        EXPECT_EQ(refiner.refinedCSVText(table), csvTextOfTable(refiner.refinedRowsFromRawRows(table)))
            << table.size() << " rows";
    EXPECT_EQ(refiner.refinedCSVText(tables[1]),
              QByteArray("Timecode In,Character,Dialogue\n00:01:02:00,ÉLODIE,\"« Déjà », dit-elle\"\n"
                         "00:00:#3:00,BEN\n,\"\"\"CARL\"\"\",\"two\nlines\u2028and \"\"more\"\"\"\n"
                         "1:2:3:00,ANNA,\U0001F600 ok\n1:2:3:4,BEN,\"Hi, \"\"Zoë\"\" \U0001F600 ok\"\n"));
}

TEST(OfficeTables, ATableOfOnlyBlankRowsIsWrittenAsNoFileAndAnUnwritableFolderIsAnError)
{
    QTemporaryDir dir;
    ZNSDIDataRefiner refiner;
    ZNCSVWriter writer;
    writer.dataRefiner = &refiner;
    EXPECT_FALSE(writer.writeTempCSVFileFromRawRows({{" ", ""}, {"\n"}}, QStringLiteral("x.docx"), dir.path()));
    EXPECT_FALSE(writer.lastError());
    EXPECT_FALSE(writer.writeTempCSVFileFromRawRows({{"a"}}, QStringLiteral("x.docx"), dir.filePath("no/such/folder")));
    ASSERT_TRUE(writer.lastError());
    EXPECT_TRUE(writer.lastError()->message.contains(QStringLiteral("x.csv")));
}

} // namespace
} // namespace zn
