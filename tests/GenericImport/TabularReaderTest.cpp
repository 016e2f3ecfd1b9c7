/*
 * Checks the way from raw table data to rows and back to CSV text. Delimited files are decoded and
 * split into rows, with the rules for quotes, comments and blank lines tested on short texts.
 * Tables from office documents are padded, given standard column names and widened timecodes by
 * the refiner, and written out as CSV. The one-pass writer is compared byte for byte with a simple
 * CSV builder kept in the tests, over tables chosen to hit its edge cases. The last tests cover
 * writes that fail and tables that leave nothing to write.
 */
#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

using Rows = std::vector<QStringList>;

// Keeps the files of one test in a folder of its own, which is removed with the fixture.
class DelimitedTableLoading : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("table.csv"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when the function returns, so the bytes are on disk before the loader
        // opens the path.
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
    // The two marks are the byte order mark U+FEFF in little-endian and big-endian order. The
    // third array gets the little-endian bytes without a mark, so only the content can give its
    // encoding away.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2), utf16NoMark;
    for (const QChar c : expected) {
        // Little-endian puts the low byte first: "Z" (U+005A) becomes 5A 00, and 00 5A in
        // big-endian. No character here lies above U+00FF, so each one has a zero high byte.
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        utf16NoMark.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    // In the Windows-1252 case EB, E9 and E8 would each open a three-byte sequence in UTF-8, but
    // no continuation bytes follow, so the text cannot be UTF-8. A hex escape in C++ runs on
    // through all hex digits after it, so a letter from a to f must not directly follow one in the
    // same literal.
    const Case cases[] = {
        {"UTF-8", expected.toUtf8()},
        {"Windows-1252 (not valid UTF-8, no mark)", QByteArray("Zo\xEB,Caf\xE9 cr\xE8me")},
        {"UTF-16 LE with mark", utf16le},
        {"UTF-16 BE with mark", utf16be},
        {"UTF-16 LE without mark", utf16NoMark},
    };
    for (const Case& c : cases) {
        // Each case writes to the same name; opening with WriteOnly empties the file, so nothing
        // of the case before remains.
        const ZNDelimitedTable table = loadDelimitedTable(write(c.bytes), u',');
        ASSERT_EQ(table.rows.size(), 1u) << c.what;
        EXPECT_EQ(table.rows[0], (QStringList{"Zoë", "Café crème"})) << c.what;
    }
}

TEST_F(DelimitedTableLoading, AnEmptyFileGivesNoRowsAndAMissingOneAnError)
{
    // An empty file is a valid table with no rows. Both cases give empty rows, so only the error
    // tells them apart, and it names the file that could not be read.
    const ZNDelimitedTable empty = loadDelimitedTable(write(QByteArray()), u',');
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.error);
    const ZNDelimitedTable missing = loadDelimitedTable(dir.filePath(QStringLiteral("gone.csv")), u',');
    EXPECT_TRUE(missing.rows.empty());
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->contains(QStringLiteral("gone.csv")));
}

TEST(DelimitedTableSplitting, TabSeparatedLinesBeginningWithHashAreRowsAndEveryLineEndEndsOne)
{
    // The second line holds empty cells only and gives no row, while the empty cell inside ANNA's
    // row and the one after the last tab are kept. CR LF counts as one line end, and a lone CR,
    // U+2028 and U+0085 each end a row too. The last row needs no line end.
    const ZNDelimitedTable table = splitDelimitedText(QStringLiteral("ANNA\t\tHello\n"
                                                                     "\t\t\n"
                                                                     "#3\tShe says \"no\"\t\n"
                                                                     "BEN\r\nCRLF\r"
                                                                     "U+2028\u2028U+0085\u0085"
                                                                     "last"),
                                                      u'\t');
    EXPECT_EQ(table.rows, (Rows{{"ANNA", "", "Hello"},
                                {"#3", "She says \"no\"", ""},
                                {"BEN"},
                                {"CRLF"},
                                {"U+2028"},
                                {"U+0085"},
                                {"last"}}));
}

// Cells quoted as spreadsheets quote them, LibreOffice's tab-separated text among them: doubled
// quotes and line ends inside. A quote that closes no cell is text, so hand-typed dialogue keeps
// its quotes and the rows after it.
TEST(DelimitedTableSplitting, QuotedCellsAreReadForEveryDelimiter)
{
    // The bar stands for the delimiter and is replaced by each one in turn. The cell "a|b" holds a
    // bar inside its quotes, which checks that a quoted delimiter does not split the cell.
    const QString text = QStringLiteral("MARIE|\"Bonjour.\nTu es l\u00E0 ?\"|\n"
                                        "JEAN|\"Il l'a dit \"\"deux\"\" fois.\"|\"\"\"en off\"\"\"\r\n"
                                        "\"\u00C9LODIE\"|\"\"|\"a|b\"\n"
                                        "ANNA|\"Wait!\" she says|\"deux\n"
                                        "BEN|say \"no\"|\"closed\"  \n"
                                        "CARL|\"open\n");
    // Three quotes on each side of "en off" are one that encloses the cell and a doubled one that
    // stands for a quote. Spaces after a closing quote stay in the cell, so the result is "closed"
    // with two spaces. In ANNA's second cell words follow the second quote, so it closes nothing
    // and both quotes remain as text. The openings before "deux" and "open" find no closing quote
    // either and do not swallow the next row.
    const Rows expected = {{"MARIE", "Bonjour.\nTu es l\u00E0 ?", ""},
                           {"JEAN", "Il l'a dit \"deux\" fois.", "\"en off\""},
                           {"\u00C9LODIE", "", "a|b"},
                           {"ANNA", "\"Wait!\" she says", "\"deux"},
                           {"BEN", "say \"no\"", "closed  "},
                           {"CARL", "\"open"}};
    for (const QChar delimiter : {QChar(u'\t'), QChar(u','), QChar(u';')}) {
        // A tab would be invisible in a failure message, so it is spelled out.
        SCOPED_TRACE(delimiter == u'\t' ? std::string("tab") : QString(delimiter).toStdString());
        Rows rows = expected;
        for (QStringList& row : rows)
            row.replaceInStrings(QStringLiteral("|"), QString(delimiter));
        // The text is copied first because replace() changes the string it is called on, and the
        // bars are needed again for the next delimiter.
        EXPECT_EQ(splitDelimitedText(QString(text).replace(u'|', delimiter), delimiter).rows, rows);
    }
}

TEST(DelimitedTableSplitting, CommaSeparatedRowsDropCommentsAndBlankRows)
{
    // With commas a line that starts with "#" is a comment, unlike in the tab-separated text
    // above. Cells are trimmed only to decide whether a row is blank: "  ,  " is dropped, yet "
    // spaced " keeps its spaces.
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
    // The widest row, with five cells, sets the length of the others. The second table has rows
    // but no cells and the third has no rows; both are left out, so only one table comes back.
    const ZNTables padded = ZNMSOfficeImportUtil::paddedMultipleTableData(
        {{{"a", "b"}, {"1", "2", "3", "4", "5"}, {"x", "y", "z"}}, {{}, {}}, {}});
    ASSERT_EQ(padded.size(), 1u);
    for (const QStringList& row : padded.front())
        EXPECT_EQ(row.size(), 5);
    EXPECT_EQ(padded.front()[0], (QStringList{"a", "b", "", "", ""}));
    // The readers' flat tables are padded the same way.
    const ZNFlatTables flat = ZNMSOfficeImportUtil::paddedFlatTables(
        {{{"a", "b"}, {"1", "2", "3", "4", "5"}, {"x", "y", "z"}}, {{}, {}}, {}});
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat.front().rows(), padded.front());
    // White space alone counts as empty, and so does a row without cells.
    EXPECT_TRUE(ZNMSOfficeImportUtil::rowIsEmpty({" ", "\t", "\n"}));
    EXPECT_TRUE(ZNMSOfficeImportUtil::rowIsEmpty({}));
}

TEST(OfficeTables, TheRefinerNamesHeaderColumnsAndWidensTheirTimecodes)
{
    // Titles are matched whatever their case: "tc" and "TC OUT" become the timecode columns, "f2"
    // the character and "Text" the dialogue. "Tc In" and "timecode" come after a column already
    // named Timecode In, so they keep their titles and their cells stay as they are.
    const ZNTable raw = {{"tc", "TC OUT", "f2", "Text", "Tc In", "timecode"},
                         {"10:00:05:12", "10:00:05", "ANNA", "Hi", "05.12", "05.12"},
                         {"", "", "", "", "", ""},
                         {"05.12", "45", "BEN", "Yo", "1", "2"},
                         {"1.2.3.4.5", "", "", "", "", ""}};
    const ZNTable refined = ZNSDIDataRefiner().refinedRowsFromRawRows(raw);
    // A timecode is brought to four fields separated by colons. "10:00:05" gets ":00" for the
    // frames, "05.12" is read as minutes and seconds and becomes 00:05:12:00, "45" becomes
    // 00:00:45:00, and of "1.2.3.4.5" the first four fields are kept. The blank row is gone.
    EXPECT_EQ(refined, (ZNTable{{"Timecode In", "Timecode Out", "Character", "Dialogue", "Tc In", "timecode"},
                                {"10:00:05:12", "10:00:05:00", "ANNA", "Hi", "05.12", "05.12"},
                                {"00:05:12:00", "00:00:45:00", "BEN", "Yo", "1", "2"},
                                {"1:2:3:4", "", "", "", "", ""}}));
}

TEST(OfficeTables, TheCSVWriterQuotesOnlyWhereNeededAndReplacesItsFile)
{
    QTemporaryDir dir;
    // A comma, a line break or a quote makes the writer quote a cell; outer spaces do not. "#"
    // matters only at the start of a row, where the reader would take the line for a comment, so
    // "#12" is quoted and "#cue first" is not.
    const ZNTable table = {{"Character", "Dialogue"}, {"ANNA", "Hello, world"}, {"BEN", "two\nlines"},
                           {"CARL", "say \"hi\""},    {" spaced ", "plain"},    {"#12", "#cue first"}};
    ZNCSVWriter writer;
    const std::optional<QString> first =
        writer.writeTempCSVFileFromRawRows(table, QStringLiteral("Ep 12.xlsx"), dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.filePath(QStringLiteral("Ep 12.csv")));
    // The same source name leads to the same path, and the content read below must be one copy of
    // the table, so the second write replaces the first instead of adding to it or choosing a new
    // name.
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

// The CSV text built the plain way: the whole text as a QString, then encoded (a lone surrogate
// as U+FFFD).
QByteArray plainCSVText(const ZNTable& table)
{
    // The reference for the tests below. It shares no code with the writer on purpose: calling
    // csvTextOfTable() here would make the comparisons check that function against itself.
    QString text;
    for (const QStringList& row : table) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            const QString& cell = row[i];
            // Only the first cell of a row can make the line look like a comment, so "#" forces
            // quotes there and nowhere else.
            bool quote = i == 0 && cell.startsWith(u'#');
            for (const QChar c : cell)
                quote = quote || c == u'"' || c == u',' || c == u'\n' || c == u'\r' || c == QChar(0x2028) ||
                        c == QChar(0x2029) || c == QChar(0x85);
            text += quote ? u'"' + QString(cell).replace(u'"', QLatin1String("\"\"")) + u'"' : cell;
        }
        text += u'\n';
    }
    // Stateless makes the encoder treat the text as complete. Otherwise a high surrogate at the
    // very end could be held back for a later call instead of being written as U+FFFD.
    return QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless).encode(text);
}

TEST(OfficeTables, AFlatTableGivesBackItsCellsAndKnowsWhatItsRowsNeed)
{
    // Half of a surrogate pair, which has no valid form in UTF-8.
    const QString highAlone(QChar(0xd83d));
    // Rows without cells, ragged rows, empty cells, quotes, "#" first, text past the BMP.
    const ZNTable rows = {{},
                          {"Character", "Timecode In", "Dialogue"},
                          {"#ANNA", "10:00:01:02", "say \"hi\", then\nleave", "extra"},
                          {"", ""},
                          {" \t", "\u2028"},
                          {"BEN"},
                          {"\U0001F600", "1:2:3.4", "", "\"\""},
                          {"x", "a:b:c:d", highAlone}};
    // The flat table answers in two forms: rows() and cell() give the plain values, while text(),
    // rowText() and field() give the CSV bytes with their quotes.
    const ZNFlatTable table(rows);
    ZNTable expected = rows;
    expected.back().back() = QString(QChar(0xfffd)); // a lone surrogate is written as U+FFFD
    EXPECT_EQ(table.rows(), expected);
    EXPECT_EQ(table.text().toByteArray(), plainCSVText(rows));
    // Its own rows build an equal table, since the lone surrogate has already been replaced and
    // nothing else changes on the way.
    EXPECT_EQ(ZNFlatTable(table.rows()), table);
    // Row 5 has a single cell and the table ends at row 7. Asking for a cell beyond either end
    // gives an empty string.
    EXPECT_EQ(table.cell(5, 1), QString());
    EXPECT_EQ(table.cell(9, 0), QString());
    EXPECT_EQ(table.rowText(2).toByteArray(),
              QByteArray("\"#ANNA\",10:00:01:02,\"say \"\"hi\"\", then\nleave\",extra\n"));
    EXPECT_EQ(table.field(2, 2).toByteArray(), QByteArray("\"say \"\"hi\"\", then\nleave\""));
    // Row 0 has no cells, row 3 has only empty ones and row 4 only white space; all three are
    // blank.
    const bool blank[] = {true, false, false, true, true, false, false, false};
    for (qsizetype r = 0; r < table.rowCount(); ++r)
        EXPECT_EQ(table.rowIsBlank(r), blank[r]) << r; // U+2028 is white space too
    EXPECT_TRUE(table.facts(2, 0) & ZNFlatTable::Quoted);
    // The fact is about form, not digits: "a:b:c:d" in row 7 has it, while "1:2:3.4" in row 6 does
    // not because of the full stop. An empty cell has it too, as there is nothing to widen in it.
    EXPECT_TRUE(table.facts(2, 1) & ZNFlatTable::FourFieldTimecode);
    EXPECT_TRUE(table.facts(7, 1) & ZNFlatTable::FourFieldTimecode);
    EXPECT_FALSE(table.facts(6, 1) & ZNFlatTable::FourFieldTimecode);
    EXPECT_TRUE(table.facts(6, 2) & ZNFlatTable::FourFieldTimecode);
    EXPECT_EQ(table.maxColumnCount(), 4);
    EXPECT_EQ(table.lastBlankRow(), 4);
    // Column 1 gives 6, as "1:2:3.4" in row 6 is the last cell there that is not in the four-field
    // form. Column 3 also gives 6: row 7 has only three cells, and a missing cell does not count.
    // No row reaches column 5, so the answer is -1.
    EXPECT_EQ(table.lastRowWithoutFourFieldTimecode(1), 6);
    EXPECT_EQ(table.lastRowWithoutFourFieldTimecode(3), 6);
    EXPECT_EQ(table.lastRowWithoutFourFieldTimecode(5), -1);
}

TEST(OfficeTables, TheRefinedCSVTextIsTheCSVTextOfTheRefinedTable)
{
    // Written in one pass as it is refined: the same bytes as refining a copy, then writing it.
    const QString highAlone(QChar(0xd83d));
    const QString lowAlone(QChar(0xde00));
    // Each table goes through both routes, and their bytes are compared. The exact text at the end
    // of the test belongs to the table at index 1, so a new table must not be put before it.
    std::vector<ZNTable> tables = {
        {{"tc", "TC OUT", "f2", "Text", "Tc In", "timecode"},
         {"10:00:05:12", "10:00:05", "ANNA", "Hi", "05.12", "05.12"},
         {"", "", "", "", "", ""},
         {"05.12", "45", "BEN", "Yo", "1", "2"},
         {"1.2.3.4.5", "", "", "", "", ""},
         {"1:2:3:4:5", "1:2:3.4", "", "", "", ""}},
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
         {"CARL", "Twelve plain letters then \u00e9 and \u2029 at the end"},
         // Lone surrogates, alone, at the ends and between letters; U+0085 and U+FFFF.
         {highAlone, lowAlone, "ab" + highAlone + "cdefghijk", lowAlone + highAlone + "x,y", "a" + highAlone},
         {QString(QChar(0x85)) + "next line", "\uffff\u07ff\u0800 plain", "\U0010FFFF"}},
        {{" "}, {""}},
        {},
        // Timecodes that need quotes only once widened, or no more; rows without cells, a row
        // too short for the timecode column, unchanged rows around a widened one.
        {{},
         {"Timecode", "Character", "Timecode Out"},
         {"#1:2:3:4:5", "ANNA", "\"1\".2"},
         {"00:00:01:00", "BEN", "00:00:02:00"},
         {},
         {"1,2,3", "CARL", "a\nb.c"},
         {"00:00:03:00", "DORA"},
         {"00:00:04:00"},
         {"4.5", "\U0001F600", "\U0001F600.1"},
         {"00:00:05:00", "#EVE", "00:00:06:00"},
         {" ", ""},
         {"00:00:07:00", "", "00:00:08:00"},
         {"00:00:09:00", "FAY", "00:00:10:00"}},
    };
    // Longer than the writer's buffer: a cell of its own size and many rows past it.
    ZNTable longTable = {{"Character", "Dialogue"}, {"ANNA", QString(200000, u'é') + ", \"x\""}};
    // First cells alternate between one that needs quotes because of its "#" and one that does
    // not, and each dialogue cell has a comma, quotes and a letter past ASCII.
    for (int i = 0; i < 5000; ++i)
        longTable.push_back({i % 2 ? "BEN" : "#ANNA", QStringLiteral("Line %1, with \"quotes\" and ü").arg(i)});
    tables.push_back(longTable);
    // Every place, in plain texts of every length around the eight read at a time, of a quote, a
    // comma, a line break, a letter past ASCII, a pair, a lone surrogate and two quotes apart.
    ZNTable placed = {{"Character", "Dialogue"}};
    // Each of these takes the place of a single letter. All but the "é", the pair and the lone
    // surrogate force quotes around the cell.
    const QStringList odd = {"\"", ",", "\n", "\r", "é", "\u2028", "\U0001F600", highAlone, "\"x\""};
    for (int length = 1; length <= 26; ++length)
        for (int at = 0; at < length; ++at)
            for (const QString& one : odd) {
                // With length 3, position 1 and a comma, the text is "a,c". The lengths from 1 to
                // 26 give 351 positions, and nine replacements at each make 3159 rows.
                QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz").left(length);
                text.replace(at, 1, one);
                // The second cell repeats the text with 0 to 8 digits after it, so the odd
                // character also occurs with a plain tail of varying length behind it.
                placed.push_back({text, text + QStringLiteral("0123456789").left(at % 9)});
            }
    tables.push_back(placed);
    const ZNSDIDataRefiner refiner;
    QTemporaryDir dir;
    for (const ZNTable& table : tables) {
        const ZNTable refined = refiner.refinedRowsFromRawRows(table);
        // The slow route, refining to a table and then building the text, sets the expected bytes
        // for the direct route, for csvTextOfTable() and for the file.
        const QByteArray expected = plainCSVText(refined);
        EXPECT_EQ(refiner.refinedCSVText(table), expected) << table.size() << " rows";
        EXPECT_EQ(csvTextOfTable(refined), expected) << table.size() << " rows";
        // The file, written in chunks, holds the same bytes.
        ZNCSVWriter writer;
        // The writer is given a pointer to the refiner, which therefore has to outlive it. With it
        // set, the raw table is refined on its way to the file.
        writer.dataRefiner = &refiner;
        const std::optional<QString> path = writer.writeTempCSVFileFromRawRows(table, "table.xlsx", dir.path());
        // If refining leaves nothing, as with the table of blank rows and the one without rows, no
        // path is returned and there is no file to compare.
        ASSERT_EQ(path.has_value(), !expected.isEmpty()) << table.size() << " rows";
        if (!path)
            continue;
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected) << table.size() << " rows";
    }
    // The blank row before the header is dropped. "01:02" becomes 00:01:02:00, and "1;2;3" shows
    // that a semicolon separates fields as well. "#3" becomes 00:00:#3:00, which no longer begins
    // with "#" and so needs no quotes. The short row is not padded, and an empty timecode stays
    // empty.
    EXPECT_EQ(refiner.refinedCSVText(tables[1]),
              QByteArray("Timecode In,Character,Dialogue\n00:01:02:00,ÉLODIE,\"« Déjà », dit-elle\"\n"
                         "00:00:#3:00,BEN\n,\"\"\"CARL\"\"\",\"two\nlines\u2028and \"\"more\"\"\"\n"
                         "1:2:3:00,ANNA,\U0001F600 ok\n1:2:3:4,BEN,\"Hi, \"\"Zoë\"\" \U0001F600 ok\"\n"));
}

TEST(OfficeTables, AWriteThatFailsHalfWayStopsThereSaysSoAndLeavesNoFile)
{
    ZNTable table = {{"Character", "Dialogue"}};
    // About 300 kB of text, so that it does not fit into a single chunk.
    for (int i = 0; i < 20000; ++i)
        table.push_back({"ANNA", QStringLiteral("Line %1").arg(i)});
    // The sink refuses the second chunk: nothing more is handed to it.
    int chunks = 0;
    // The sink returns true for the first chunk and false for the second. A count of exactly 2
    // afterwards shows that the refusal ended the writing.
    EXPECT_FALSE(ZNSDIDataRefiner().writeRefinedCSV(table, [&chunks](const char*, qsizetype) { return ++chunks < 2; }));
    EXPECT_EQ(chunks, 2);
    // A full disk: the file's name points at /dev/full.
    QTemporaryDir dir;
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. The failure
    // thus comes while writing and not on opening.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("Ep 12.csv"))));
    ZNCSVWriter writer;
    EXPECT_FALSE(writer.writeTempCSVFileFromRawRows(table, QStringLiteral("Ep 12.xlsx"), dir.path()));
    ASSERT_TRUE(writer.lastError());
    EXPECT_TRUE(writer.lastError()->message.contains(QStringLiteral("Ep 12.csv")));
    // exists() follows links and says no for one whose target is missing, so the link itself is
    // tested for separately.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Ep 12.csv"))) ||
                 QFileInfo(dir.filePath(QStringLiteral("Ep 12.csv"))).isSymLink());
}

TEST(OfficeTables, ATableOfOnlyBlankRowsIsWrittenAsNoFileAndAnUnwritableFolderIsAnError)
{
    QTemporaryDir dir;
    ZNSDIDataRefiner refiner;
    ZNCSVWriter writer;
    writer.dataRefiner = &refiner;
    // No path and no error together mean that there was nothing to write. A caller has to look at
    // lastError() to tell this from a failure, since both return an empty optional.
    EXPECT_FALSE(writer.writeTempCSVFileFromRawRows({{" ", ""}, {"\n"}}, QStringLiteral("x.docx"), dir.path()));
    EXPECT_FALSE(writer.lastError());
    // The table has content this time, so the writer tries to create the file. It does not make
    // the missing folders, and the error names the CSV file it could not write, not the source
    // document.
    EXPECT_FALSE(writer.writeTempCSVFileFromRawRows({{"a"}}, QStringLiteral("x.docx"), dir.filePath("no/such/folder")));
    ASSERT_TRUE(writer.lastError());
    EXPECT_TRUE(writer.lastError()->message.contains(QStringLiteral("x.csv")));
}

} // namespace
} // namespace zn
