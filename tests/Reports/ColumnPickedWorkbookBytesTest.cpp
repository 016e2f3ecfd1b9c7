/*
 * Holds the export's workbook writer to the output of libxlsxwriter. Each case feeds the same
 * columns and rows to ZNColumnPickedWorkbook and to a reference writer that calls the library
 * directly, then both files are opened as zip archives and compared member by member, raw bytes
 * included. The comparison carries a running offset, because one member may differ in compressed
 * length and move all that follows it. A second test covers text where the two writers differ on
 * purpose, so it reads the export's file back through openpyxl instead.
 */
#include "ColumnPickedWorkbookFixture.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <optional>
#include <string>
#include <vector>

namespace zn::test {
namespace {

// Without a code the optional stays empty, which is not the same as holding an empty string.
ZNFilmedLineColumnType column(quint64 type, double width, const char* code = nullptr)
{
    return {type, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt, width};
}

// The workbook as the library itself wrote it for the export, cell by cell: the bytes the export
// keeps writing now that it writes the sheet's cells itself.
void writeWithTheLibrary(const QString& path, const std::vector<ZNFilmedLineColumnType>& columns,
                         const std::vector<QStringList>& rows, bool textsKeepMarkup)
{
    // The ASSERT macros return from this function only, so the caller has to check for a fatal
    // failure before it uses the file.
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    ASSERT_NE(workbook, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* columnFormat = workbook_add_format(workbook);
    format_set_text_wrap(columnFormat);
    format_set_align(columnFormat, LXW_ALIGN_VERTICAL_TOP);
    // The index is a set of bits: 1 for bold, 2 for italic, 4 for underline. faces[5] is bold and
    // underlined, and faces[0] has the same wrap and alignment as the column format with no
    // emphasis.
    lxw_format* faces[8] = {};
    for (int i = 0; i < 8; ++i) {
        faces[i] = workbook_add_format(workbook);
        format_set_text_wrap(faces[i]);
        format_set_align(faces[i], LXW_ALIGN_VERTICAL_TOP);
        if (i & 1)
            format_set_bold(faces[i]);
        if (i & 2)
            format_set_italic(faces[i]);
        if (i & 4)
            format_set_underline(faces[i], LXW_UNDERLINE_SINGLE);
    }
    // Cells written below with a null format take their look from the format set on the column
    // here.
    for (std::size_t c = 0; c < columns.size(); ++c)
        ASSERT_EQ(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columns[c].desiredWidth, columnFormat),
                  LXW_NO_ERROR);
    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            // A row may be longer than the column list. The size check comes before the indexing,
            // and texts past the last column are written as they are, mark-up signs included.
            const bool styled =
                textsKeepMarkup && std::size_t(c) < columns.size() && columns[std::size_t(c)].canHaveAttributedString();
            // The plain path takes unstyled cells, and styled ones that have no mark-up but at
            // least one non-space character. An empty or all-blank text in a styled column fails
            // any_of and goes through the markdown helper instead, so its cell depends on the
            // blocks that come back.
            if (!styled || (!ZNMarkDownHelper::hasMarkup(text) &&
                            std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); }))) {
                // An empty text leaves no cell at all in the sheet.
                if (!text.isEmpty()) {
                    ASSERT_EQ(
                        worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr),
                        LXW_NO_ERROR);
                }
                continue;
            }
            std::vector<QByteArray> texts;
            std::vector<lxw_format*> formats;
            // Empty blocks are dropped first, so the counts tested below are of runs that carry
            // text. If none is left, no branch applies and the cell is not written.
            for (const ZNStyleBlock& block : markdown.styleBlocksFrom(markdown.styledTextFrom(text)))
                if (!block.string.isEmpty()) {
                    texts.push_back(block.string.toUtf8());
                    formats.push_back(faces[(block.bold ? 1 : 0) | (block.italic ? 2 : 0) | (block.underline ? 4 : 0)]);
                }
            // A rich string needs at least two runs, so a single one becomes an ordinary string.
            // If it has no emphasis it gets a null format, just like a plain cell.
            if (texts.size() == 1) {
                ASSERT_EQ(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts[0].constData(),
                                                 formats[0] == faces[0] ? nullptr : formats[0]),
                          LXW_NO_ERROR);
            } else if (texts.size() > 254) {
                // At most 254 runs are written: the first 253 keep their faces and the others are
                // joined into one without emphasis. With 300 runs, 253 stay and the last 47 become
                // the 254th. The join has to come before the resize, which discards those texts.
                QByteArray rest;
                for (std::size_t i = 253; i < texts.size(); ++i)
                    rest += texts[i];
                texts.resize(253);
                formats.resize(253);
                texts.push_back(rest);
                formats.push_back(faces[0]);
            }
            // Not an else branch, so that a list just shortened to 254 runs is written here too.
            if (texts.size() > 1) {
                std::vector<lxw_rich_string_tuple> tuples;
                // The tuples point into the byte arrays of texts, which must stay unchanged until
                // the rich string is written.
                for (std::size_t i = 0; i < texts.size(); ++i)
                    tuples.push_back({formats[i], texts[i].data()});
                // Addresses are taken only once tuples has stopped growing, since a push_back
                // could move its elements and leave the pointers dangling.
                std::vector<lxw_rich_string_tuple*> list;
                for (lxw_rich_string_tuple& tuple : tuples)
                    list.push_back(&tuple);
                // The library finds the end of the runs by this null pointer.
                list.push_back(nullptr);
                ASSERT_EQ(worksheet_write_rich_string(sheet, lxw_row_t(r), lxw_col_t(c), list.data(), nullptr),
                          LXW_NO_ERROR);
            }
        }
    // Closing is what writes the file, and it also frees the workbook with its sheet and formats.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

// One zip entry as stored: info comes from the central directory, localExtra from the entry's own
// header, data is still compressed, and dataAt is where that data starts in the file.
struct Member {
    std::string name;
    unz_file_info64 info{};
    QByteArray localExtra;
    QByteArray data;
    qint64 dataAt = 0;
};

// Lists the entries in the order of the archive's directory, so comparing two lists by index also
// checks the order of the members.
std::vector<Member> membersOf(const QString& path)
{
    std::vector<Member> members;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    EXPECT_NE(zip, nullptr) << path.toStdString();
    if (!zip)
        return members;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        Member member;
        // Zeroed and passed one byte short, so the name is terminated even if it fills the buffer.
        char name[256] = {};
        unzGetCurrentFileInfo64(zip, &member.info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        member.name = name;
        // The last argument asks for raw reading: the bytes come back without being inflated, so
        // the compressed streams themselves can be compared.
        EXPECT_EQ(unzOpenCurrentFile2(zip, nullptr, nullptr, 1), UNZ_OK);
        // Has to be asked before the first read, because the position moves on as data is read.
        member.dataAt = qint64(unzGetCurrentFileZStreamPos64(zip));
        // With a null buffer the call returns the length of the extra field, and the second call
        // fills it.
        member.localExtra.resize(unzGetLocalExtrafield(zip, nullptr, 0));
        unzGetLocalExtrafield(zip, member.localExtra.data(), unsigned(member.localExtra.size()));
        member.data.resize(qsizetype(member.info.compressed_size));
        EXPECT_EQ(unzReadCurrentFile(zip, member.data.data(), unsigned(member.data.size())), member.data.size());
        unzCloseCurrentFile(zip);
        members.push_back(std::move(member));
    }
    unzClose(zip);
    return members;
}

// Byte for byte but the time of writing: docProps/core.xml's text, and so its check and
// compressed size, and the places of what follows it.
void expectSameWorkbook(const QString& ours, const QString& library)
{
    QFile a(ours), b(library);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray ourBytes = a.readAll(), libraryBytes = b.readAll();
    const std::vector<Member> left = membersOf(ours), right = membersOf(library);
    ASSERT_EQ(left.size(), right.size());
    // How many bytes longer our file is than the library's up to the current member. If
    // docProps/core.xml packs to 300 bytes in ours and 302 in the library's, shift becomes -2, and
    // a later member at 5000 there is expected at 4998 here.
    qint64 shift = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const Member &l = left[i], &r = right[i];
        SCOPED_TRACE(r.name);
        const bool time = r.name == "docProps/core.xml";
        EXPECT_EQ(l.name, r.name);
        EXPECT_EQ(l.info.version, r.info.version);
        EXPECT_EQ(l.info.version_needed, r.info.version_needed);
        EXPECT_EQ(l.info.flag, r.info.flag);
        EXPECT_EQ(l.info.compression_method, r.info.compression_method);
        EXPECT_EQ(l.info.dosDate, r.info.dosDate);
        // Holds for docProps/core.xml too, since a different time is written with the same number
        // of characters.
        EXPECT_EQ(l.info.uncompressed_size, r.info.uncompressed_size);
        EXPECT_EQ(l.info.size_file_extra, r.info.size_file_extra);
        EXPECT_EQ(l.info.size_file_comment, r.info.size_file_comment);
        EXPECT_EQ(l.info.internal_fa, r.info.internal_fa);
        EXPECT_EQ(l.info.external_fa, r.info.external_fa);
        EXPECT_EQ(l.localExtra, r.localExtra);
        EXPECT_EQ(l.dataAt, r.dataAt + shift);
        if (time) {
            // Everything before it is the same, and its own header but for the check and the
            // compressed size (bytes 14 to 21).
            const qint64 header = l.dataAt - 30 - qint64(l.name.size()) - l.localExtra.size();
            // header is the start of the member's local header: 30 fixed bytes, the name and the
            // extra field come before the data. For the 17 characters of docProps/core.xml and no
            // extra field that is 47 bytes before dataAt, and the second comparison covers the 25
            // bytes from offset 22 on. One offset serves both files because nothing has shifted
            // yet.
            EXPECT_TRUE(ourBytes.left(header + 14) == libraryBytes.left(header + 14));
            EXPECT_TRUE(ourBytes.mid(header + 22, l.dataAt - header - 22) ==
                        libraryBytes.mid(header + 22, l.dataAt - header - 22));
            // Set after this member's own position was checked, so it applies only to the members
            // after it.
            shift = qint64(l.info.compressed_size) - qint64(r.info.compressed_size);
        } else {
            EXPECT_EQ(l.info.crc, r.info.crc);
            EXPECT_EQ(l.info.compressed_size, r.info.compressed_size);
            EXPECT_TRUE(l.data == r.data);
        }
    }
    // Covers the length of what follows the last member, the zip directory, whose bytes are not
    // compared directly.
    EXPECT_EQ(ourBytes.size(), libraryBytes.size() + shift);
}

// Alternates plain and marked letters: runs(3) gives a**b**c*d*c*d*. A count of 300 yields 600
// such letters, meant to pass the 254-run limit.
QString runs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += i % 3 == 0 ? QStringLiteral("a**b**") : QStringLiteral("c*d*");
    return text;
}

// Texts of every kind and sheets of every shape, the size told right, wrong or not at all: each
// workbook as the library wrote it.
TEST_F(ColumnPickedWorkbook, EveryWorkbookIsTheOneTheLibraryWrote)
{
    const std::vector<ZNFilmedLineColumnType> columns{column(2, 12.5), column(5, 40, "en"), column(11, 0),
                                                      column(5, 30, "fr")};
    // Control characters appear here only in a text without mark-up, as the two writers differ on
    // them inside styled runs. Other rows bring a lone surrogate, repeated texts, a row with no
    // cells and one with more texts than columns.
    const std::vector<QStringList> texts{
        {"Scene", "Script (en)", "Cue", "Script (fr)"},
        {"*It* first", "**Bold** then *it* and __under__", "1", "_x_ **y**"},
        {"Plain", "Tom & \"Jerry\" <it's>", "", " lead and trail "},
        {"", "", "", ""},
        {"\tTab\nnew", QStringLiteral("Ctl\x01\x0B\x1F and \r end\r"), "é 日本 🎬", "*_both_*"},
        {"***", "**only bold**", "2", "*only it*"},
        {runs(300), runs(3), QStringLiteral("2") + QChar(0xD800) + u'x', "__u__ *i*"},
        {"Plain", "Tom & \"Jerry\" <it's>", "1", "*It* first"},
        {"x", "y", "z", "w", "past the columns", "and further"},
    };
    std::vector<QStringList> many{{"Scene", "Script (en)", "Cue", "Script (fr)"}};
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    QRandomGenerator random(81);
    for (int r = 0; r < 4000; ++r) {
        QStringList row;
        for (int c = 0; c < 4; ++c) {
            // Some texts again and again, others once; cells left out here and there.
            const quint32 pick = random.bounded(1000u);
            // About a tenth of the cells are empty, half hold one of 50 repeated words and the
            // rest a text of their own. A pick of 137, for example, gives "word 37".
            row.append(pick < 100   ? QString()
                       : pick < 600 ? QStringLiteral("word %1").arg(pick % 50)
                                    : QStringLiteral("line %1 column %2 %3").arg(r).arg(c).arg(random.generate()));
        }
        many.push_back(row);
    }
    // No row has text in the first column, and only rows 17 and 34 reach the fourth.
    std::vector<QStringList> ragged{{"", "late start"}};
    for (int r = 1; r < 40; ++r)
        ragged.push_back(r % 17 == 0 ? QStringList{"", "", "", "wide"} : QStringList{QString(), QStringLiteral("r")});
    // The last two rows hold no cell but still count towards the number of rows told.
    ragged.push_back({});
    ragged.push_back({"", "", ""});

    // An unset expected means expectRows is not called at all. In the case without columns,
    // "**b**" has no column that could style it and stays literal despite keepMarkup.
    const struct {
        const char* name;
        std::vector<ZNFilmedLineColumnType> columns;
        std::vector<QStringList> rows;
        bool keepMarkup;
        std::optional<qint64> expected;
    } cases[] = {
        {"texts with mark-up", columns, texts, true, qint64(texts.size())},
        {"texts without mark-up", columns, texts, false, qint64(texts.size())},
        {"size not told", columns, texts, true, std::nullopt},
        {"more rows told", columns, texts, true, qint64(texts.size()) + 5},
        {"thousands of rows", columns, many, true, qint64(many.size())},
        {"ragged rows, empty at the end", columns, ragged, true, qint64(ragged.size())},
        {"no cell", columns, {{"", ""}, {}}, true, 2},
        {"no column", {}, {{"a", "**b**"}}, true, 1},
        {"nothing", {}, {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
        const QString library = dir.filePath(QStringLiteral("library.xlsx"));
        {
            // The row count is told before the first addRow, finish follows the last one, and the
            // book is destroyed before its file is read. Both file names are reused, so each case
            // overwrites the one before.
            ZNColumnPickedWorkbook book(ours, c.columns, c.keepMarkup);
            if (c.expected)
                book.expectRows(*c.expected);
            for (const QStringList& row : c.rows)
                ASSERT_TRUE(book.addRow(row));
            ASSERT_EQ(book.finish(), std::nullopt);
        }
        writeWithTheLibrary(library, c.columns, c.rows, c.keepMarkup);
        // Stops before comparing against a reference that was not fully written. It sees fatal
        // failures from the whole test, so one raised while comparing an earlier case ends the
        // loop here as well.
        ASSERT_FALSE(HasFatalFailure());
        expectSameWorkbook(ours, library);
    }
}

// Where the library wrote a styled run's control characters as they were, which no XML reader
// accepts, they are escaped as in a plain cell.
TEST_F(ColumnPickedWorkbook, ControlCharactersInStyledRunsStayReadable)
{
    const QString path = dir.filePath(QStringLiteral("controls.xlsx"));
    {
        // Both columns get the same characters, once with a bold run and once plain, so a reader
        // should see equal texts.
        ZNColumnPickedWorkbook book(path, {column(5, 20, "en"), column(11, 8)}, true);
        ASSERT_TRUE(book.addRow({"Script (en)", "Cue"}));
        ASSERT_TRUE(book.addRow({QStringLiteral("**line**\x0Bnext\x01"), QStringLiteral("line\x0Bnext\x01")}));
        ASSERT_EQ(book.finish(), std::nullopt);
    }
    QProcess python;
    // An independent reader parses the file. Malformed XML raises an exception there, which shows
    // as a non-zero exit code with the trace on standard error. The values are in row 2, below the
    // headings.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, openpyxl, sys\n"
                                 "s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(json.dumps({'styled': str(s['A2'].value), 'plain': s['B2'].value}))"),
                  path});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject cells = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(cells[u"styled"].toString(), cells[u"plain"].toString());
    // Guards the comparison above: a missing key reads as an empty string, and two empty strings
    // would be equal.
    EXPECT_TRUE(cells[u"plain"].toString().startsWith(u"line")) << cells[u"plain"].toString().toStdString();
}

} // namespace
} // namespace zn::test
