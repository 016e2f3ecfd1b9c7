/*
 * Checks the column-picked export from three sides: the texts each kind of column gives for a
 * line, the CSV, TSV and workbook files made from them, and the sheet where a user picks columns,
 * filters, presets and a format. Rows go first straight into the static writers, then through a
 * whole task that runs in the background and reports to a completion block, and last from the
 * sheet's lists down to the file. Workbooks are read back by a Python process, so the writer is
 * not judged by its own library. Tasks, dialogs and alerts answer later, so tests queue the answer
 * first, act, and then run events until the result shows. The larger outputs are compared with
 * stored golden files, which ties them to fixed ids and texts.
 */
#include "ColumnPickedWorkbookFixture.h"
#include "ReportFixture.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/FakeSheetView.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace zn::test {
namespace {

// The workbook as another reader sees it: cell values, column widths and formats, and the
// shared strings' runs with their bold, italic and underline marks.
const char* kWorkbookReader = R"PY(
import json, sys, zipfile, re
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {'sheets': len(wb.worksheets), 'rows': ws.max_row, 'first': [], 'widths': {}, 'wrap': {}, 'top': {}}
for row in ws.iter_rows(min_row=1, max_row=min(ws.max_row, 3)):
    out['first'].append([c.value for c in row])
out['last'] = [c.value for c in ws[ws.max_row]]
out['cellwrap'] = [bool(ws.cell(r, 1).alignment.wrap_text) for r in range(1, 7)]
for letter, dim in ws.column_dimensions.items():
    out['widths'][letter] = dim.width
    out['wrap'][letter] = bool(dim.alignment and dim.alignment.wrap_text)
    out['top'][letter] = dim.alignment.vertical if dim.alignment else None
xml = zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml').decode('utf-8')
runs = []
for si in re.findall(r'<si>(.*?)</si>', xml, re.S):
    rs = re.findall(r'<r>(.*?)</r>', si, re.S)
    runs.append([('b' if '<b/>' in r else '') + ('i' if '<i/>' in r else '') + ('u' if '<u/>' in r else '') for r in rs])
out['runs'] = runs
out['a4'] = ws['A4'].value
print(json.dumps(out))
)PY";

// A long workbook's rows as its sheet's markup numbers them, and the text of its first and last
// cells, read without a library: one takes half a minute over tens of thousands of rows.
const char* kRowsReader = R"PY(
import json, re, sys, zipfile
book = zipfile.ZipFile(sys.argv[1])
strings = [re.sub(r'<[^>]*>', '', si) for si in
           re.findall(r'<si>(.*?)</si>', book.read('xl/sharedStrings.xml').decode('utf-8'), re.S)]
sheet = book.read('xl/worksheets/sheet1.xml').decode('utf-8')
rows = [int(r) for r in re.findall(r'<row r="(\d+)"', sheet)]
def text(cell):
    found = re.search(r'<c r="%s"[^>]*t="s"[^>]*><v>(\d+)</v>' % cell, sheet)
    return strings[int(found.group(1))] if found else None
print(json.dumps({'rows': len(rows), 'numbered': rows == list(range(1, len(rows) + 1)),
                  'first': text('A1'), 'last': text('A%d' % len(rows))}))
)PY";

// Runs the reader with python3 -c, so the workbook's path is sys.argv[1], and parses the JSON it
// prints. The checks are EXPECT because gtest's ASSERT can only return from a void function. If
// Python fails, its error text is in the message and the returned object is empty, so the caller's
// own checks fail as well.
QJsonObject readWorkbook(const QString& path, const char* reader = kWorkbookReader)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(reader), path});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A kind without a code has no language at all, which is not the same as an empty one. The width
// starts at 0, and tests that care for it set desiredWidth themselves.
ZNFilmedLineColumnType kind(quint64 type, const char* code = nullptr)
{
    return {type, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt, 0.0};
}

// Types are given as raw numbers because presets store those numbers; a renumbered type would
// change what a saved preset shows. Type 12 is the scene's id here and is looked for again in a
// preset file further down.
TEST(ColumnPickedExportKinds, TitlesAndTextsOfALine)
{
    ObjectContext context{ZNProjectModel::sharedModel()};
    ReportFixture f = buildReportFixture(context);
    // Both values are set by hand so that types 14 and 11 have something of their own to print, a
    // number for one and free text for the other.
    f.lines[0]->setLineNumber(7);
    f.lines[0]->setCueNumber(QStringLiteral("12A"));
    // The code shows in the title only for a kind that differs by language: type 5 becomes "Script
    // (fr)", while type 1 drops the code it was given. A number that is no known type still has a
    // title, "Ignore", so a stray one does not break the list.
    EXPECT_EQ(kind(5, "fr").title(), QStringLiteral("Script (fr)"));
    EXPECT_EQ(kind(1, "fr").title(), QStringLiteral("Character"));
    EXPECT_EQ(kind(99).title(), QStringLiteral("Ignore"));
    const struct {
        ZNFilmedLineColumnType kind;
        ZNLanguage* language;
        int line;
        const char* text;
    } cases[] = {
        {kind(1), nullptr, 0, "ANNA"},
        {kind(5, "fr"), f.fr, 0, "Bonjour"},
        {kind(6, "en"), f.en, 0, "Y"},
        {kind(6, "fr"), f.fr, 1, "N"},
        {kind(6, "en"), f.en, 2, "N"},
        {kind(5, "en"), f.en, 2, ""},
        {kind(21, "en"), f.en, 2, "0"},
        {kind(14), nullptr, 0, "7"},
        {kind(11), nullptr, 0, "12A"},
        {kind(12), nullptr, 0, "S-1"},
        {kind(7), nullptr, 0, "mind the <gap> & \"run\""},
        {kind(18), nullptr, 0, "None"},
        {kind(0), nullptr, 0, ""},
        {kind(8), nullptr, 0, ""},
        {kind(9), nullptr, 0, ""},
        {kind(23, "en"), f.en, 0, ""},
        {kind(24, "en"), f.en, 0, ""},
        {kind(25, "en"), f.en, 0, ""},
    };
    // A missing text gives an empty field for type 5 but "0" for type 21 on the same line, and
    // type 6 gives Y or N. Types with nothing to print give an empty string and so still keep
    // their place in the row.
    for (const auto& c : cases)
        EXPECT_EQ(c.kind.valueForFilmedLine(*f.lines[c.line], c.language), QString::fromUtf8(c.text))
            << c.kind.type << " line " << c.line;
    // The kinds that depend on language count twice here. With 19 columns for one language and 23
    // for two, each language brings 4, and the other 15 appear once: 15 + 2 * 4 = 23.
    EXPECT_EQ(ZNFilmedLineColumnType::nonLocalisableTypes().size() + ZNFilmedLineColumnType::typesForTracking().size() +
                  ZNFilmedLineColumnType::localisableTypesWithLanguageCode(QStringLiteral("en")).size() * 2,
              23u)
        << "the window offers 19 columns for one language, 23 for two";
    // Without a language code there is nothing to put in the title or look a text up by, so no
    // columns are offered.
    EXPECT_TRUE(ZNFilmedLineColumnType::localisableTypesWithLanguageCode(QString()).empty());
}

// The two formats differ in more than the separator: CSV ends each row with a newline and doubles
// inner quotes, TSV puts newlines between rows only and changes no character.
TEST(ColumnPickedExportText, CsvQuotesWhatNeedsItAndTsvIsRaw)
{
    const std::vector<QStringList> rows{
        {"Script (en)", "Cue"}, {"Say \"hi\", now", "1"}, {QStringLiteral("a") + QChar(0x2028) + "b", ""}};
    // The line separator U+2028 asks for quotes just as a comma does. The last row's empty second
    // field leaves a bare comma before the newline.
    EXPECT_EQ(QString::fromUtf8(ZNAdvancedGenericExportTask::csvData(rows)),
              QStringLiteral("Script (en),Cue\n\"Say \"\"hi\"\", now\",1\n\"a") + QChar(0x2028) +
                  QStringLiteral("b\",\n"));
    // The quotes in the second row stay single and unwrapped, and the last row ends in a tab for
    // its empty field with no newline after it.
    EXPECT_EQ(QString::fromUtf8(ZNAdvancedGenericExportTask::tsvData(rows)),
              QStringLiteral("Script (en)\tCue\nSay \"hi\", now\t1\na") + QChar(0x2028) + QStringLiteral("b\t"));
    EXPECT_EQ(ZNAdvancedGenericExportTask::tsvData({{"only"}}), QByteArray("only"));
}

// Each character that asks for quotes, text beyond ASCII and broken surrogate pairs, rows of
// no fields: the UTF-8 bytes as the whole table converted at once gives them.
TEST(ColumnPickedExportText, CsvAndTsvWriteEveryCharacterAsTheWholeTableConvertedGives)
{
    // The two halves of one character outside the basic plane, U+1F600. Side by side they become
    // the four bytes f0 9f 98 80; a half that stands alone becomes a question mark. A writer that
    // converts field by field must give the same, also where a comma, a tab or a doubled quote
    // comes between the halves.
    const QString high(QChar(0xD83D)), low(QChar(0xDE00));
    const struct {
        std::vector<QStringList> rows;
        QByteArray csv;
        QByteArray tsv;
    } cases[] = {
        {{}, "", ""},
        {{{}}, "\n", ""},
        {{{}, {}, {"x"}}, "\n\nx\n", "\n\nx"},
        {{{"a\nb", "c\vd", "e\ff", "g\rh"}}, "\"a\nb\",\"c\vd\",\"e\ff\",\"g\rh\"\n", "a\nb\tc\vd\te\ff\tg\rh"},
        {{{QStringLiteral("a") + QChar(0x85), QStringLiteral("b") + QChar(0x2029), "\"", ","}},
         "\"a\xc2\x85\",\"b\xe2\x80\xa9\",\"\"\"\",\",\"\n",
         "a\xc2\x85\tb\xe2\x80\xa9\t\"\t,"},
        {{{"tab\there", QStringLiteral("\u00e9t\u00e9 \u65e5\u672c ") + high + low, "\x0e\x1f"}},
         "tab\there,\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80,\x0e\x1f\n",
         "tab\there\t\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\t\x0e\x1f"},
        // A pair cut by a separator or a quote, a low half alone, a high half ending the text.
        {{{QStringLiteral("x") + high, low + QStringLiteral("y")}, {high + QStringLiteral("\"") + low, high}},
         "x?,?y\n\"?\"\"?\",?\n",
         "x?\t?y\n?\"?\t?"},
    };
    for (const auto& c : cases) {
        // Compared as hex so that a failure shows the differing bytes, control characters and
        // broken UTF-8 included, in readable form.
        EXPECT_EQ(ZNAdvancedGenericExportTask::csvData(c.rows).toHex(' ').toStdString(),
                  c.csv.toHex(' ').toStdString());
        EXPECT_EQ(ZNAdvancedGenericExportTask::tsvData(c.rows).toHex(' ').toStdString(),
                  c.tsv.toHex(' ').toStdString());
    }
}

// Follows mark-up, widths and wrapping through to the finished file. The header takes row 1, so
// rows[3], the one with many runs, is cell A4.
TEST_F(ColumnPickedWorkbook, ReadByAnotherReaderWithStyledRunsAndColumnFormats)
{
    std::vector<ZNFilmedLineColumnType> columns{kind(5, "en"), kind(11)};
    // Widths are in characters, at 7.5 pixels each: a column 150 pixels wide on screen is 20
    // characters.
    columns[0].desiredWidth = 150 / 7.5;
    columns[1].desiredWidth = 8;
    // Each round adds a plain run "a" and a bold run "b", so 550 rounds make 1,100 runs, far more
    // than the 254 that the cell is expected to keep.
    QString manyRuns;
    for (int i = 0; i < 550; ++i)
        manyRuns += QStringLiteral("a**b**");
    // A lone surrogate reads as a question mark, as it always did.
    const QString loneSurrogate = QStringLiteral("2") + QChar(0xD800) + u'x';
    std::vector<QStringList> rows{
        {"Script (en)", "Cue"}, {"plain **bold** plain", "1"}, {"*_both_*", loneSurrogate}, {manyRuns, "3"}, {"", "4"}};
    for (int i = 0; i < 3; ++i)
        rows.push_back({QStringLiteral("line %1").arg(i), QString::number(i)});
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    // No error is the sign of success; writeWorkbook returns a ZNError otherwise.
    ASSERT_EQ(ZNAdvancedGenericExportTask::writeWorkbook(path, columns, rows, true), std::nullopt);
    // A file that begins as a private temporary one can keep its owner-only permissions when it is
    // moved into place, and then a colleague on a shared folder could not open it.
    EXPECT_TRUE(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther)) << "not the owner's alone";
    // Hidden files are listed too, so a temporary file left beside the export would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"export.xlsx"}));
    const QJsonObject book = readWorkbook(path);
    EXPECT_EQ(book[u"sheets"].toInt(), 1);
    // The header, the four rows listed above and the three added in the loop: 1 + 4 + 3 = 8.
    EXPECT_EQ(book[u"rows"].toInt(), 8);
    EXPECT_EQ(book[u"last"].toArray()[0].toString(), QStringLiteral("line 2"));
    const QJsonArray first = book[u"first"].toArray();
    EXPECT_EQ(first[0].toArray()[0].toString(), QStringLiteral("Script (en)"));
    EXPECT_EQ(first[1].toArray()[0].toString(), QStringLiteral("plain bold plain"));
    EXPECT_EQ(first[2].toArray()[0].toString(), QStringLiteral("both"));
    EXPECT_EQ(first[2].toArray()[1].toString(), QStringLiteral("2?x"));
    // The stored width adds 5 pixels of padding to digits 7 pixels wide, in steps of 1/256: (20 *
    // 7 + 5) / 7 * 256 = 5302.86, cut to 5302, and 5302 / 256 = 20.7109375. Comparing with a plain
    // 20 would fail.
    EXPECT_DOUBLE_EQ(book[u"widths"].toObject()[u"A"].toDouble(), 20.0 + 0.7109375)
        << "20 characters, as the library stores a width with its padding";
    EXPECT_TRUE(book[u"wrap"].toObject()[u"A"].toBool());
    EXPECT_EQ(book[u"top"].toObject()[u"A"].toString(), QStringLiteral("top"));
    // Every cell wraps as its column does, with mark-up or without, styled or plain.
    EXPECT_EQ(QJsonDocument(book[u"cellwrap"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              "[true,true,true,true,true,true]")
        << "header, plain-bold-plain, italic-underline, 254 runs, empty, plain";

    // Turns each shared string into a short shape: the marks of its runs joined by bars. "plain
    // **bold** plain" has runs with no mark, b and no mark, which gives "|b|". A string stored
    // without runs gives an empty shape.
    const QJsonArray runs = book[u"runs"].toArray();
    QStringList shapes;
    for (const QJsonValue& si : runs) {
        QStringList marks;
        for (const QJsonValue& r : si.toArray())
            marks.append(r.toString());
        // Strings of five runs or more are only counted, since 254 marks in a row would make the
        // failure message unreadable.
        if (marks.size() < 5)
            shapes.append(marks.join(u'|'));
        else
            shapes.append(QStringLiteral("%1 runs").arg(marks.size()));
    }
    // Shapes are searched for rather than taken by position, because the order of the shared
    // strings is not what is being tested.
    EXPECT_TRUE(shapes.contains(QStringLiteral("|b|"))) << shapes.mid(0, 6).join(u',').toStdString();
    EXPECT_TRUE(shapes.contains(QStringLiteral("254 runs")));
    // The text of 1,100 runs is all there, the runs past the library's limit joined plain.
    EXPECT_EQ(book[u"a4"].toString(), QStringLiteral("ab").repeated(550));
}

// Guards against a row number kept in 16 bits, which would wrap after 65,535 and write later rows
// over earlier ones.
TEST_F(ColumnPickedWorkbook, RowsPastTheOldSheetLimitLandInRowsOfTheirOwn)
{
    std::vector<QStringList> rows{{"Script (en)", "Cue"}};
    for (int i = 0; i < 70000; ++i)
        rows.push_back({QStringLiteral("line %1").arg(i), QString::number(i)});
    const QString path = dir.filePath(QStringLiteral("long.xlsx"));
    ASSERT_EQ(ZNAdvancedGenericExportTask::writeWorkbook(path, {kind(5, "en"), kind(11)}, rows, true), std::nullopt);
    // The second reader works on the sheet's markup directly, because the library would be slow at
    // this length.
    const QJsonObject book = readWorkbook(path, kRowsReader);
    EXPECT_EQ(book[u"rows"].toInt(), 70001) << "past 65,535 too";
    EXPECT_TRUE(book[u"numbered"].toBool()) << "each row once, in order";
    EXPECT_EQ(book[u"first"].toString(), QStringLiteral("Script (en)"));
    EXPECT_EQ(book[u"last"].toString(), QStringLiteral("line 69999"));
}

// An export can fail over its content or over its target, and both must come back as a returned
// error with the workbook's code.
TEST_F(ColumnPickedWorkbook, FailuresNameTheirCauseAndLeaveNoFile)
{
    const std::vector<ZNFilmedLineColumnType> columns{kind(11)};
    // A workbook cell holds at most 32,767 characters, so 40,000 cannot be stored. The text sits
    // in the first column under the header, which makes A2 the cell that the message must name.
    const std::optional<ZNError> tooLong = ZNAdvancedGenericExportTask::writeWorkbook(
        dir.filePath(QStringLiteral("long.xlsx")), columns, {{"Cue"}, {QString(40000, u'x')}}, true);
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->code, kZNWorkbookLibraryErrorCode);
    EXPECT_EQ(tooLong->domain, QStringLiteral("com.oltodigital.zarnel"));
    EXPECT_TRUE(tooLong->message.contains(u"A2")) << tooLong->message.toStdString();
    // The failure comes after writing was asked for, so this also proves that no half-made
    // workbook stays behind for the user to open.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("long.xlsx"))));

    // The header alone is harmless here; what fails is the folder, which does not exist and is not
    // to be made.
    const std::optional<ZNError> nowhere = ZNAdvancedGenericExportTask::writeWorkbook(
        dir.filePath(QStringLiteral("missing/folder/export.xlsx")), columns, {{"Cue"}}, true);
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->code, kZNWorkbookLibraryErrorCode);
}

// Mark-up on; exports keep it or take it off as told, until the end of the test.
struct ExportedMarkup {
    // Set by a member initialiser, which runs before the constructor's body. Read any later, it
    // would hold the true that the constructor sets, and the earlier state would be lost.
    bool markdownWas = ZNMarkDownHelper::sharedHelper().markdownEnabled();
    ExportedMarkup() { ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true); }
    // May be called again within one test: the CSV test keeps the mark-up for its first file and
    // takes it off for the second, using the same lines.
    void keep(bool kept)
    {
        UserDefaults::standard().setBool(kZNUseMarkdownKey, true);
        UserDefaults::standard().setBool(kZNExportAttributedScriptTextKey, kept);
    }
    // Runs also when an ASSERT leaves the test early, so that these process-wide settings do not
    // leak into the tests that follow.
    ~ExportedMarkup()
    {
        UserDefaults::standard().removeObject(kZNExportAttributedScriptTextKey);
        UserDefaults::standard().removeObject(kZNUseMarkdownKey);
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(markdownWas);
    }
};

// Every kind the sheet offers, in English and French, and the letters of each.
std::vector<ZNFilmedLineColumnType> everyKindOfColumn()
{
    // The order matters: the golden files hold the columns in exactly this sequence, so a kind
    // added or moved here changes them as well.
    std::vector<ZNFilmedLineColumnType> columns = ZNFilmedLineColumnType::nonLocalisableTypes();
    for (const ZNFilmedLineColumnType& column : ZNFilmedLineColumnType::typesForTracking())
        columns.push_back(column);
    for (const char* code : {"en", "fr"}) {
        for (const ZNFilmedLineColumnType& column :
             ZNFilmedLineColumnType::localisableTypesWithLanguageCode(QString::fromLatin1(code)))
            columns.push_back(column);
        // Type 22 is added by hand once for each language. With the 23 columns from the lists
        // above, that makes 25.
        columns.push_back(kind(22, code));
    }
    return columns;
}

class ColumnPickedTask : public ReportSheetTest {
protected:
    // What the task writes to the file name, once it has ended well.
    QByteArray exportLines(ZNAdvancedExportFormat format, const char* name,
                           const std::vector<ZNFilmedLineColumnType>& columns, const QStringList& ids)
    {
        // Takes the same route as the sheet does: set the document, target, format, columns and
        // ids, then start. The settings come before start because the task works from them once it
        // is running.
        auto task = std::make_shared<ZNAdvancedGenericExportTask>();
        task->setZnDocument(&document);
        task->exportURL = path(name);
        task->format = format;
        task->columnTypes = columns;
        task->exportLineUUIDs = ids;
        bool finished = false;
        // The block writes to a local by reference, so this method must stay in its frame until
        // the block has run; the wait below sees to that.
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            EXPECT_TRUE(ok) << error.message.toStdString();
            finished = true;
        });
        task->start();
        // Runs events while waiting, since the completion arrives later than start returns. The
        // bound keeps a task that never ends from hanging the whole run.
        EXPECT_TRUE(runUntil([&] { return finished; }, 20000));
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

// Rows follow the ids as they were asked for, not the project's order, and an id that matches no
// line is passed over without an empty row.
TEST_F(ColumnPickedTask, WritesTheChosenLinesInOrderWithoutTouchingTheDocument)
{
    // Kept for comparison after the exports: reading lines and numbering them must not make the
    // project look edited.
    const bool modifiedBefore = document.managedObjectContext()->hasChanges();
    for (const auto& [format, name] :
         {std::pair{ZNAdvancedExportFormat::CSV, "export.csv"}, std::pair{ZNAdvancedExportFormat::TSV, "export.txt"}}) {
        // lines[3] comes first and still prints 4, as the number counts its place in the project
        // from 1 and not its row in the file. "gone" adds nothing between the rows for 4 and 1.
        const QByteArray text = exportLines(format, name, {kind(14), kind(1), kind(5, "fr"), kind(21, "en")},
                                            {fixture.lines[3]->uuid().value_or(QString()), QStringLiteral("gone"),
                                             fixture.lines[0]->uuid().value_or(QString())});
        if (format == ZNAdvancedExportFormat::CSV)
            EXPECT_EQ(text,
                      QByteArray("Line Number,Character,Script (fr),Words (en)\n4,ANNA,Salut,1\n1,ANNA,Bonjour,2\n"));
        else
            EXPECT_EQ(
                text,
                QByteArray("Line Number\tCharacter\tScript (fr)\tWords (en)\n4\tANNA\tSalut\t1\n1\tANNA\tBonjour\t2"));
    }
    EXPECT_EQ(document.managedObjectContext()->hasChanges(), modifiedBefore);
    // The file says 4 for this line while the document's own object still says 0, so the number
    // was not written back.
    EXPECT_EQ(fixture.lines[3]->lineNumber(), 0) << "the numbering stays in the task's copy";
}

// With mark-up on and styled text off, the script texts come without their mark-up, and the
// workbook shows them as the CSV table does: an escaped star stays a star, no italics begin.
TEST_F(ColumnPickedTask, AWorkbookShowsTextsTakenOffTheirMarkupAsTheCsvTableDoes)
{
    // Declared with its one object, so the settings hold from here to the end of the test and go
    // back however it ends.
    struct StyledTextOff {
        bool markdownWas = ZNMarkDownHelper::sharedHelper().markdownEnabled();
        StyledTextOff()
        {
            ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
            UserDefaults::standard().setBool(kZNExportAttributedScriptTextKey, false);
        }
        ~StyledTextOff()
        {
            UserDefaults::standard().removeObject(kZNExportAttributedScriptTextKey);
            ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(markdownWas);
        }
    } styledTextOff;
    // In the text itself this is \*escaped\* and *it*. Taking the mark-up off gives "*escaped* and
    // it", which now looks like mark-up again. A workbook that parsed the result a second time
    // would lose the stars and set the word in italics.
    fixture.lines[0]->spokenLineInLanguage(fixture.en)->setScriptText(QStringLiteral("\\*escaped\\* and *it*"));
    for (const auto& [format, name] : {std::pair{ZNAdvancedExportFormat::CSV, "export.csv"},
                                       std::pair{ZNAdvancedExportFormat::XLSX, "export.xlsx"}}) {
        exportLines(format, name, {kind(5, "en")}, {fixture.lines[0]->uuid().value_or(QString())});
        ASSERT_FALSE(HasFatalFailure());
    }
    QFile csv(path("export.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The CSV file shows the text after its mark-up is taken off once; the workbook must agree
    // with it.
    EXPECT_EQ(csv.readAll(), QByteArray("Script (en)\n*escaped* and it\n"));
    QProcess python;
    // A2 is the first cell under the header. The script prints its text followed by whether its
    // font is italic.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\n"
                                 "c=openpyxl.load_workbook(sys.argv[1]).worksheets[0]['A2']\n"
                                 "print(c.value, c.font.i)"),
                  path("export.xlsx")});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Trimmed because print ends with a newline. "False" is the half of the answer that catches
    // mark-up read twice.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("*escaped* and it False"));
}

// Every kind of column in both languages, texts with and without mark-up written as styled runs,
// an empty line and one chosen twice: the workbook's parts, byte for byte, as the export wrote
// them before it was made faster.
TEST_F(ColumnPickedTask, AWorkbookOfEveryKindOfColumnKeepsItsParts)
{
    ExportedMarkup markup;
    markup.keep(true);
    // Fixed ids keep anything derived from them the same in each run, which a comparison with a
    // stored file depends on.
    for (int i = 0; i < 4; ++i)
        fixture.lines[i]->setUuid(QStringLiteral("LINE-%1").arg(i));
    fixture.lines[0]->spokenLineInLanguage(fixture.en)->setScriptText(QStringLiteral("**Good** *day* to _you_, Tom"));
    // A star with no partner marks nothing. It is the edge case between a text with styled runs
    // and a plain one.
    fixture.lines[1]->spokenLineInLanguage(fixture.en)->setScriptText(QStringLiteral("*"));
    fixture.opening->setScriptText(QStringLiteral("The **opening**"));
    std::vector<ZNFilmedLineColumnType> columns = everyKindOfColumn();
    // Each column gets a width of its own, 8 for the first, 9 for the next and so on, so two
    // widths swapped between columns would show in the golden file.
    for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c].desiredWidth = double(8 + c);
    const auto id = [&](int line) { return fixture.lines[line]->uuid().value_or(QString()); };
    exportLines(ZNAdvancedExportFormat::XLSX, "every.xlsx", columns, {id(3), id(0), id(1), id(2), id(0)});
    ASSERT_FALSE(HasFatalFailure());
    // The parts but the one holding the time of writing.
    QProcess python;
    // Prints each part after a line with its name, in the order of the archive, so a part renamed,
    // added, dropped or moved differs from the golden file too. The core properties are skipped
    // because their time changes with each export.
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "for n in z.namelist():\n"
                        "    if n != 'docProps/core.xml':\n"
                        "        sys.stdout.buffer.write(b'== ' + n.encode() + b'\\n' + z.read(n) + b'\\n')\n"),
         path("every.xlsx")});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    expectMatchesGolden(python.readAllStandardOutput(), QStringLiteral("column-picked-every-kind.xlsx.txt"));
}

// Every kind of column over texts that need quotes, text beyond ASCII, mark-up kept (CSV) and
// taken off (TSV), a character and a scene on many rows, rows of two scenes in turn, a line
// without a default-language text, lines chosen twice: the files as the export wrote them
// before it was made faster.
TEST_F(ColumnPickedTask, ACsvAndATsvOfEveryKindOfColumnKeepTheirBytes)
{
    ExportedMarkup markup;
    // Mixed case on purpose: these ids are asked for below as they stand, while the fifth line is
    // asked for as "line-4" and "LINE-4".
    for (int i = 0; i < 4; ++i)
        fixture.lines[i]->setUuid(QStringLiteral("Line-%1").arg(i));
    fixture.lines[0]->spokenLineInLanguage(fixture.en)->setScriptText(QStringLiteral("**Good** *day*, \u00e9t\u00e9"));
    fixture.lines[0]->spokenLineInLanguage(fixture.en)->setOnScreenNote(QStringLiteral("ON, then \"OFF\""));
    // A character outside the basic plane and a line separator in one field: the first takes two
    // UTF-16 units, the second asks for quotes in CSV.
    fixture.lines[1]
        ->spokenLineInLanguage(fixture.fr)
        ->setScriptText(QStringLiteral("Qui \U0001F600") + QChar(0x2028) + QStringLiteral("l\u00e0"));
    fixture.lines[3]->setCueNumber(QStringLiteral("12,A"));
    fixture.opening->setScriptText(QStringLiteral("The **opening**, _inside_"));
    fixture.anna->setActorName(QStringLiteral("Zo\u00eb \"Z\""));
    fixture.anna->setTalent(QStringLiteral("lead"));
    fixture.anna->setCharacterDesc(QStringLiteral("Line one\nline two"));
    fixture.anna->setMiscInfo(QStringLiteral("\u65e5\u672c"));
    fixture.anna->setGender(1);
    // A fifth line, in the scene that the fixture left empty, so that the rows can switch between
    // two scenes and anything remembered from the row before would show if used wrongly.
    ZNFilmedLine* later = addLine(fixture.empty, fixture.tom, 101.0, 2.5,
                                  {{fixture.en, QStringLiteral("Late")}, {fixture.fr, QStringLiteral("Tard")}});
    later->setUuid(QStringLiteral("Line-4"));
    fixture.empty->setScriptText(QStringLiteral("Second *act*"));
    document.managedObjectContext()->processPendingChanges();
    const auto id = [&](int line) { return fixture.lines[line]->uuid().value_or(QString()); };
    const QStringList ids{id(3), id(0), QStringLiteral("line-4"), id(1), id(2), QStringLiteral("LINE-4"), id(0)};
    markup.keep(true);
    expectMatchesGolden(exportLines(ZNAdvancedExportFormat::CSV, "every.csv", everyKindOfColumn(), ids),
                        QStringLiteral("column-picked-every-kind.csv"));
    markup.keep(false);
    // The same lines and ids as the CSV above; only the format and the treatment of mark-up
    // differ.
    expectMatchesGolden(exportLines(ZNAdvancedExportFormat::TSV, "every.txt", everyKindOfColumn(), ids),
                        QStringLiteral("column-picked-every-kind.tsv"));
}

// A file of megabytes, written a piece at a time as the rows are made: each row whole, once,
// wherever the pieces end.
TEST_F(ColumnPickedTask, ALongFileHoldsEveryRowWhole)
{
    const QString id = fixture.lines[0]->uuid().value_or(QString());
    for (const auto& [format, name] :
         {std::pair{ZNAdvancedExportFormat::CSV, "long.csv"}, std::pair{ZNAdvancedExportFormat::TSV, "long.txt"}}) {
        const bool csv = format == ZNAdvancedExportFormat::CSV;
        // A one-line export supplies the header and the row to expect. Split at newlines, CSV
        // gives three parts, the last empty after its closing newline, and TSV gives two. The
        // count also proves that the row has no newline inside it, which the building of the long
        // text relies on.
        const QList<QByteArray> one = exportLines(format, name, everyKindOfColumn(), {id}).split('\n');
        ASSERT_EQ(one.size(), csv ? 3 : 2);
        const int rows = 8000;
        QByteArray expected = one[0];
        // Each row brings the newline before it, so the text ends without one, as TSV does; CSV
        // needs one more.
        for (int i = 0; i < rows; ++i)
            expected += '\n' + one[1];
        if (csv)
            expected += '\n';
        // One id repeated 8,000 times gives 8,000 equal rows, so a row cut, lost or doubled where
        // two pieces meet makes the files differ.
        const QByteArray written = exportLines(format, name, everyKindOfColumn(), QStringList(rows, id));
        // Proves that the file is long enough to need several pieces: passing 1,048,576 bytes in
        // 8,000 rows takes about 131 bytes a row. With fewer columns the test could pass without
        // testing anything.
        ASSERT_GT(written.size(), 1 << 20);
        // Compared as a plain truth value, so a mismatch prints the file's name instead of two
        // texts of more than a megabyte each.
        EXPECT_TRUE(written == expected) << name;
    }
}

// A text file that cannot be written ends the export with the file's error, and leaves nothing.
TEST_F(ColumnPickedTask, ATextFileThatCannotBeWrittenEndsWithTheFilesError)
{
    for (const ZNAdvancedExportFormat format : {ZNAdvancedExportFormat::CSV, ZNAdvancedExportFormat::TSV}) {
        auto task = std::make_shared<ZNAdvancedGenericExportTask>();
        task->setZnDocument(&document);
        task->exportURL = path("missing/folder/export.csv");
        task->format = format;
        task->columnTypes = {kind(14), kind(1)};
        task->exportLineUUIDs = {fixture.lines[0]->uuid().value_or(QString())};
        // Empty until the completion block has run, which tells "not ended yet" apart from "ended
        // with failure"; a bare bool could not.
        std::optional<std::pair<bool, ZNError>> ended;
        task->setCompletionBlock([&](bool ok, const ZNError& error) { ended.emplace(ok, error); });
        task->start();
        ASSERT_TRUE(runUntil([&] { return ended.has_value(); }, 20000));
        EXPECT_FALSE(ended->first);
        // The error comes from the file itself and not from the workbook library, so its domain
        // differs from the one in the workbook failures.
        EXPECT_EQ(ended->second.domain, QStringLiteral("QFile"));
        EXPECT_FALSE(ended->second.message.isEmpty());
        // Asks for the outermost missing folder: the task must not make folders on its way to
        // failing.
        EXPECT_FALSE(QFileInfo::exists(path("missing")));
    }
}

TEST_F(ColumnPickedTask, FindsEachChosenLineByItsIdIgnoringCaseAndKeepsTheRequestedOrder)
{
    // Reads the id at the moment of the call, so after the changes below id(0) and id(2) are the
    // new ids.
    const auto id = [&](int line) { return fixture.lines[line]->uuid().value_or(QString()); };
    // Two lines with one id: the first made is the one found.
    fixture.lines[3]->setUuid(id(1).toUpper());
    // An id beyond ASCII is folded in full: a final sigma matches a capital one.
    fixture.lines[0]->setUuid(QStringLiteral("Ärger-Σ"));
    // A letter beyond ASCII that folds into it: the Kelvin sign is a k.
    fixture.lines[2]->setUuid(QStringLiteral("\u212A-2"));
    document.managedObjectContext()->processPendingChanges();
    // An id asked for three times in different case gives its row three times. Ids that match
    // nothing give none, and with no ids only the header is left. "ARGER-Σ" finds nothing because
    // folding case does not remove the dots of Ä, while "K-2" and "k-2" both find the Kelvin sign.
    const struct {
        QStringList ids;
        QByteArray csv;
    } cases[] = {
        {{id(2).toUpper(), id(0), id(2).toLower(), id(2)}, "3,A/B\\C\n1,ANNA\n3,A/B\\C\n3,A/B\\C\n"},
        {{QString(), QStringLiteral("gone"), id(1).toLower()}, "2,\"Tom & \"\"Jerry\"\" <it's>\"\n"},
        {{QStringLiteral("äRGER-ς"), QStringLiteral("ARGER-Σ")}, "1,ANNA\n"},
        {{QStringLiteral("K-2"), QStringLiteral("k-2"), QStringLiteral("x-2")}, "3,A/B\\C\n3,A/B\\C\n"},
        {{}, ""},
    };
    // The header is the same for each case, so the table holds only the rows below it.
    for (const auto& c : cases)
        EXPECT_EQ(exportLines(ZNAdvancedExportFormat::CSV, "ids.csv", {kind(14), kind(1)}, c.ids),
                  QByteArray("Line Number,Character\n") + c.csv)
            << c.ids.join(u' ').toStdString();
}

// Holds the export at its first row until something cancels it.
class ExportWaitingForACancel : public ZNAdvancedGenericExportTask {
public:
    // Atomic because the export sets it while the test, which is busy running events, reads it
    // from another thread.
    std::atomic_bool reached{false};

protected:
    // Called for each row. Once the task is cancelled the loop ends at once, so only the first row
    // is held back.
    void rowMade(qint64 index, qint64 count) override
    {
        reached = true;
        // At most 4,000 waits of 5 ms, about 20 seconds. If no cancel comes, the export goes on
        // and the test fails on its checks instead of hanging.
        for (int i = 0; i < 4000 && !cancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ZNAdvancedGenericExportTask::rowMade(index, count);
    }
};

// The sheet's Cancel, quitting and closing the project each end an export under way between two
// rows: the file it would have replaced stays as it was and nothing is left beside it.
TEST_F(ColumnPickedTask, CancelQuitOrClosingTheProjectLeavesTheFileTheExportWouldReplace)
{
    // The three ways reach the task by different routes, through the sheet, through the list of
    // running tasks and through the document, yet must end in the same state.
    struct Way {
        const char* name;
        std::function<void(Document&, FakeSheetView&)> act;
    };
    const Way ways[] = {
        {"the sheet's Cancel", [](Document&, FakeSheetView& sheet) { sheet.cancel(); }},
        {"quit",
         [](Document&, FakeSheetView&) { EXPECT_TRUE(ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(20))); }},
        {"closing the project", [](Document& project, FakeSheetView&) { project.close(); }},
    };
    const QDir folder(path("exports"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    for (const Way& way : ways)
        for (const auto& [format, name] : {std::pair{ZNAdvancedExportFormat::XLSX, "exports/earlier.xlsx"},
                                           std::pair{ZNAdvancedExportFormat::CSV, "exports/earlier.csv"}}) {
            SCOPED_TRACE(std::string(way.name) + " " + name);
            // A new project for each round, since one of the ways closes it and a closed one could
            // not serve the next.
            Document project(&defaults);
            const ReportFixture lines = buildReportFixture(*project.managedObjectContext());
            project.findOrCreateProject();
            FakeSheetView sheet;
            project.setProgressSheetView(&sheet);
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Known content in the target: the new export may replace it only once it is complete.
            file.write("the export of yesterday");
            file.close();
            // Listed after the old file is written, so the target is in the list and only files
            // that the export itself adds can make a difference.
            const QStringList filesBefore = folder.entryList(QDir::Files);
            auto task = std::make_shared<ExportWaitingForACancel>();
            task->setZnDocument(&project);
            // Without progress shown there would be no sheet, and so no Cancel to press.
            task->setShouldShowProgress(true);
            task->exportURL = path(name);
            task->format = format;
            task->columnTypes = {kind(14), kind(1), kind(5, "en")};
            for (ZNFilmedLine* line : lines.lines)
                task->exportLineUUIDs.append(line->uuid().value_or(QString()));
            std::optional<bool> ok;
            task->setCompletionBlock([&](bool success, const ZNError&) { ok = success; });
            task->start();
            // Waits until the export stands at a row. Cancelling earlier could stop it before it
            // had opened anything, which would prove little about the old file.
            ASSERT_TRUE(runUntil([&] { return bool(task->reached); }, 20000));
            // Checked before use, as calling an empty std::function throws.
            ASSERT_TRUE(sheet.cancel) << "the sheet has Cancel";
            way.act(project, sheet);
            // The completion block runs for a cancelled export as well, with success false. A task
            // that ended silently would time out here.
            ASSERT_TRUE(runUntil([&] { return ok.has_value(); }, 20000)) << "the export ends at the cancel";
            EXPECT_FALSE(*ok);
            EXPECT_FALSE(sheet.visible);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("the export of yesterday"));
            file.close();
            EXPECT_EQ(folder.entryList(QDir::Files), filesBefore);
            // Locals are destroyed in reverse order, so the sheet goes before the project; the
            // project must let go of the pointer first.
            project.setProgressSheetView(nullptr);
            // The last way has closed the project already; the other two leave it open.
            if (!project.isClosed())
                project.close();
        }
}

// Drives the real sheet without showing dialogs. Its presets go to a folder of the test's own, and
// files it would reveal to the user are only noted, so a test can read both.
class ColumnPickedSheet : public ReportSheetTest {
protected:
    void SetUp() override
    {
        // The base class prepares first, as the document, the defaults and the paths used below
        // come from it.
        ReportSheetTest::SetUp();
        sheet.setZnDocument(&document);
        sheet.setRevealer([this](const QString& written) { revealed.append(written); });
        sheet.setUserDefaults(&defaults);
        sheet.setPresetFolder(path("presets"));
        QDir().mkpath(path("presets"));
        // Comes last because it fills the lists and reads the presets from what was set above; the
        // tests start from the state it leaves.
        sheet.prepare();
    }
    // Only the shown columns in their present order, which is what would be exported.
    QStringList columnTitles() const
    {
        QStringList titles;
        for (const ZNFilmedLineColumnType& type : sheet.exportColumns())
            titles.append(type.title());
        return titles;
    }

    // The titles of the header menu's items (separators as "-"), and a click on the one titled so.
    QStringList menuTitles(int section)
    {
        // Each call builds a new menu that the caller owns, so the titles and check marks are
        // those of this moment.
        std::unique_ptr<QMenu> menu(sheet.columnVisibilityMenu(section));
        QStringList titles;
        for (const QAction* action : menu->actions())
            titles.append(action->isSeparator()
                              ? QStringLiteral("-")
                              : action->text() + (action->isChecked() ? QStringLiteral(" *") : QString()));
        return titles;
    }
    // Takes the title without the " *" that menuTitles adds for a checked item.
    void clickMenu(int section, const QString& title)
    {
        std::unique_ptr<QMenu> menu(sheet.columnVisibilityMenu(section));
        // Returns after the first match: triggering changes the columns, and the rest of this menu
        // then describes an earlier state.
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action->trigger();
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }

    // Declared before the sheet and therefore destroyed after it, as the sheet's revealer appends
    // to this list.
    QStringList revealed;
    ZNAdvancedGenericExportWindowController sheet;
};

TEST_F(ColumnPickedSheet, TheHeaderMenuShowsHidesAndTheHeaderReordersColumnsKeepingTheirWidths)
{
    const QStringList titles = menuTitles(1);
    EXPECT_EQ(titles.first(), QStringLiteral("Hide 'Character'"));
    EXPECT_EQ(titles.mid(2, 2), QStringList({"Scene *", "Character *"})) << "a checked toggle per column";
    // Two items come before the 23 column toggles, which take places 2 to 24. The five after them
    // hold the show and hide pairs for Script and On Screen Notes, at places 26 to 29, and three
    // more close the menu: 33 in all.
    EXPECT_EQ(titles.size(), 2 + 23 + 5 + 3);
    EXPECT_EQ(titles.mid(26, 4), QStringList({"Show All Script", "Hide All Script", "Show All On Screen Notes",
                                              "Hide All On Screen Notes"}));
    // Section -1 means a click beside the columns. There is no column to name, but the item stays
    // in its place.
    EXPECT_EQ(menuTitles(-1).first(), QStringLiteral("Hide"));

    // 150 pixels at 7.5 a character are 20. Section 1 is Character now and moves to 0 when Scene
    // is hidden, so a width tied to the position would end up on the wrong column.
    sheet.previewTable()->setColumnWidth(1, 150);
    clickMenu(0, QStringLiteral("Hide 'Scene'"));
    EXPECT_EQ(columnTitles().first(), QStringLiteral("Character"));
    EXPECT_DOUBLE_EQ(sheet.exportColumns()[0].desiredWidth, 20.0) << "the width stays with its column";
    EXPECT_TRUE(menuTitles(0).contains(QStringLiteral("Scene"))) << "hidden, unchecked, still offered";
    // The group item reaches the script columns of both languages and leaves the notes alone; one
    // column can then be brought back by its own toggle.
    clickMenu(0, QStringLiteral("Hide All Script"));
    EXPECT_FALSE(columnTitles().contains(QStringLiteral("Script (en)")));
    EXPECT_FALSE(columnTitles().contains(QStringLiteral("Script (fr)")));
    EXPECT_TRUE(columnTitles().contains(QStringLiteral("On Screen Note (fr)")));
    clickMenu(0, QStringLiteral("Script (fr)"));
    EXPECT_TRUE(columnTitles().contains(QStringLiteral("Script (fr)")));
    clickMenu(0, QStringLiteral("Hide All"));
    EXPECT_TRUE(sheet.exportColumns().empty());
    EXPECT_EQ(sheet.previewTable()->model()->columnCount(), 0);
    // With no column left there is no section to click, so the menu is asked for with -1; it must
    // still be the way back.
    clickMenu(-1, QStringLiteral("Show All"));
    EXPECT_EQ(sheet.exportColumns().size(), 23u);

    // Dragging the third header section to the front moves its column there in the list.
    QHeaderView* header = sheet.previewTable()->horizontalHeader();
    header->moveSection(2, 0);
    // The move is taken over into the list when events run, so the checks have to wait for it.
    drainEvents();
    EXPECT_EQ(columnTitles().mid(0, 3), QStringList({"Actor", "Scene", "Character"}));
    EXPECT_EQ(sheet.columnList()->item(0)->text(), QStringLiteral("Actor"));
    // Once the new order is in the model, the header must be back to showing section 0 first. If
    // its own move stayed in force as well, the columns would be moved twice.
    EXPECT_EQ(header->visualIndex(0), 0);
    EXPECT_EQ(sheet.previewTable()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Actor"));
    EXPECT_DOUBLE_EQ(sheet.exportColumns()[2].desiredWidth, 20.0);
    // 75 pixels are 10 characters. Filtering the rows rebuilds the preview, and the width must
    // survive that.
    sheet.previewTable()->setColumnWidth(0, 75);
    sheet.characterList()->item(0)->setCheckState(Qt::Unchecked); // other rows, same columns
    EXPECT_DOUBLE_EQ(sheet.exportColumns()[0].desiredWidth, 10.0);

    sheet.languageList()->item(1)->setCheckState(Qt::Unchecked); // French
    EXPECT_FALSE(menuTitles(0).contains(QStringLiteral("Hide All Script"))) << "one language: no groups";
}

// Follows a preset out to a file and back, then through each failure, and last through an update
// in place. Built-in presets take places 0 and 1, so the first one saved is at 2.
TEST_F(ColumnPickedSheet, PresetsGoToAndComeFromFilesOfTheUsersChoiceAndUpdateInPlace)
{
    sheet.characterList()->item(1)->setCheckState(Qt::Unchecked); // A/B\C
    sheet.columnList()->item(0)->setCheckState(Qt::Unchecked); // Scene
    // The answer is queued before the dialog is asked for; the dialog then takes it without a
    // user.
    dialogs->enqueueSave(path("Mine.znexportpreset"));
    sheet.exportPreset();
    drainEvents();
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("AdvancedExportPreset.znexportpreset"));
    QFile written(path("Mine.znexportpreset"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto options = ZNAdvancedGenericExportOptions::fromArchivedData(written.readAll());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->name, QStringLiteral("Mine")) << "named after the file";
    // One character was unchecked and two are stored, so the list holds those still chosen and not
    // those left out.
    EXPECT_EQ(options->filteredCharacters.size(), 2);

    // Back to everything first, so that the counts after the import can only come from the file:
    // 23 columns less Scene, and four lines less the one of A/B\C.
    sheet.selectPreset(0);
    ASSERT_EQ(sheet.exportColumns().size(), 23u);
    dialogs->enqueueOpen({path("Mine.znexportpreset")});
    sheet.importPreset();
    drainEvents();
    EXPECT_EQ(sheet.exportColumns().size(), 22u);
    EXPECT_EQ(sheet.exportLineUUIDs().size(), 3);
    EXPECT_EQ(sheet.allPresets().size(), 2u) << "an imported preset is applied, not listed";

    // Files that are not presets, or cannot be read or written, say so and change nothing.
    QFile junk(path("junk.znexportpreset"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts with the mark of a binary property list, so a look at the first bytes alone would
    // accept it; decoding is what has to fail.
    junk.write("bplist00 but not really");
    junk.close();
    sheet.selectPreset(0);
    const struct {
        QString file;
        QString message;
    } refused[] = {
        {path("junk.znexportpreset"), QStringLiteral("Failed to decode preset from junk.znexportpreset.")},
        {path("missing.znexportpreset"), QStringLiteral("Failed to import preset from missing.znexportpreset.")},
    };
    for (const auto& r : refused) {
        dialogs->enqueueOpen({r.file});
        sheet.importPreset();
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
        EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to import preset"));
        EXPECT_EQ(alerts->requests().back().message, r.message);
        EXPECT_EQ(sheet.exportColumns().size(), 23u);
        // Cleared for the next round, whose wait would otherwise end at once on this alert.
        alerts->clear();
    }
    dialogs->enqueueSave(path("no/such/folder/x.znexportpreset"));
    sheet.exportPreset();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to export preset"));
    alerts->clear();

    EXPECT_FALSE(sheet.updateSelectedPreset()) << "\"- All\" has no file";
    // Finds a button by its label and tells whether it can be pressed. A label that matches
    // nothing is reported as a failure, so a renamed button is not taken for a disabled one.
    const auto button = [this](const char* title) {
        for (const QPushButton* b : sheet.findChildren<QPushButton*>())
            if (b->text() == QLatin1String(title))
                return b->isEnabled();
        ADD_FAILURE() << title;
        return false;
    };
    EXPECT_FALSE(button("Update Preset"));
    EXPECT_FALSE(button("Remove Preset"));
    // A new preset is also selected, which is why both buttons can be pressed straight after it.
    ASSERT_TRUE(sheet.addNewPreset(QStringLiteral("Kept")));
    EXPECT_TRUE(button("Update Preset"));
    EXPECT_TRUE(button("Remove Preset"));
    // Copied before the update, to show afterwards that the preset was rewritten and not saved
    // under a second name.
    const QString file = sheet.allPresets()[2].filepath;
    sheet.columnList()->item(1)->setCheckState(Qt::Unchecked); // Character
    ASSERT_TRUE(sheet.updateSelectedPreset());
    EXPECT_EQ(sheet.allPresets().size(), 3u);
    EXPECT_EQ(sheet.allPresets()[2].filepath, file) << "the same file, rewritten";
    EXPECT_EQ(sheet.presetPopUp()->currentIndex(), 2);
    // Going to another preset and back makes the sheet apply the stored options; without that, the
    // check would only see the boxes as they were left.
    sheet.selectPreset(0);
    sheet.selectPreset(2);
    EXPECT_EQ(sheet.exportColumns().size(), 22u);
    EXPECT_FALSE(columnTitles().contains(QStringLiteral("Character")));
    EXPECT_EQ(sheet.allPresets()[2].name, QStringLiteral("Kept"));

    // A preset folder that cannot be made: said when the sheet opens and when saving.
    QFile blocker(path("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    sheet.setPresetFolder(path("blocked") + QStringLiteral("/presets"));
    sheet.prepare();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to load application support directory"));
    // Only the two built-in presets remain; "Kept" belongs to the former folder and must not
    // linger in the list.
    EXPECT_EQ(sheet.allPresets().size(), 2u);
    EXPECT_FALSE(sheet.addNewPreset(QStringLiteral("Nowhere")));
    // The first alert was not cleared, so the second is known by the count.
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 2; }));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Failed to save preset"));
}

// Goes from the sheet's boxes to the finished CSV file, with a name in it that needs quotes and a
// line that has no English text.
TEST_F(ColumnPickedSheet, OffersColumnsPerLanguageAndWritesTheChosenFormat)
{
    EXPECT_EQ(sheet.exportColumns().size(), 23u);
    EXPECT_EQ(columnTitles().mid(12, 2), QStringList({"Script (en)", "Done (en)"})) << "the default language first";
    sheet.languageList()->item(1)->setCheckState(Qt::Unchecked); // French
    EXPECT_EQ(sheet.exportColumns().size(), 19u);
    // Leaving out a language takes away its four columns but no lines; only the character filter
    // does that.
    EXPECT_EQ(sheet.exportLineUUIDs().size(), 4);
    sheet.characterList()->item(0)->setCheckState(Qt::Unchecked); // ANNA
    EXPECT_EQ(sheet.exportLineUUIDs().size(), 2);
    EXPECT_EQ(sheet.previewTable()->model()->rowCount(), 2);
    // Column 1 is Character. Of the two lines left, Tom's comes first in the project and so first
    // in the preview.
    EXPECT_EQ(sheet.previewTable()->model()->index(0, 1).data().toString(), kTomName) << "in project order";
    // Keeps Character at place 1 and Script (en) at place 12, the first column after the 12 that
    // do not depend on language.
    for (int i = 0; i < sheet.columnList()->count(); ++i)
        if (i != 1 && i != 12)
            sheet.columnList()->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(columnTitles(), QStringList({"Character", "Script (en)"}));
    sheet.previewTable()->setColumnWidth(0, 150);
    EXPECT_DOUBLE_EQ(sheet.exportColumns()[0].desiredWidth, 20.0);

    EXPECT_EQ(
        ZNAdvancedGenericExportWindowController::formatOfName(QStringLiteral("Tab-Separated Values (.txt, .tsv)")),
        ZNAdvancedExportFormat::TSV);
    // A name that is no known format gives nothing, rather than falling back to one of the
    // formats.
    EXPECT_EQ(ZNAdvancedGenericExportWindowController::formatOfName(QStringLiteral("PDF")), std::nullopt);
    sheet.formatPopUp()->setCurrentIndex(1);
    dialogs->enqueueSave(path("columns.csv"));
    sheet.confirmExport();
    // The file is revealed once the export has ended well, so this also marks the moment when it
    // can be read.
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Export_Untitled ZN2 Project.csv"));
    QFile file(path("columns.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Tom's name holds quotes and is wrapped with them doubled, while his script, with an
    // apostrophe and an ampersand, stays bare. The last line ends in a comma because its English
    // text is empty.
    EXPECT_EQ(file.readAll().toStdString(),
              std::string("Character,Script (en)\n\"Tom & \"\"Jerry\"\" <it's>\",Who's <there> & why\nA/B\\C,\n"));
}

// The sheet's Cancel pressed as soon as it shows.
class CancellingAtOnce : public FakeSheetView {
public:
    void beginProgressSheet(QWidget* window, std::function<void()> didEnd) override
    {
        // The base class goes first, so that the sheet counts as begun before it is cancelled, as
        // it would be for a user.
        FakeSheetView::beginProgressSheet(window, std::move(didEnd));
        if (cancel)
            cancel();
    }
};

TEST_F(ColumnPickedSheet, ACancelledExportWritesNothingAndSaysNothing)
{
    CancellingAtOnce progress;
    document.setProgressSheetView(&progress);
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        // The "end" left by the first round would otherwise satisfy the wait of the second before
        // its export had ended.
        progress.log.clear();
        sheet.formatPopUp()->setCurrentIndex(format);
        const QString target = path(format == 0 ? "cancelled.xlsx" : "cancelled.csv");
        dialogs->enqueueSave(target);
        sheet.confirmExport();
        ASSERT_TRUE(runUntil([&] { return progress.log.contains(QStringLiteral("end")); }, 20000));
        // Runs further events after the sheet has ended, because an alert or a reveal that came
        // late would be missed if the checks ran at once.
        drainEvents(6);
        EXPECT_TRUE(alerts->requests().empty()) << "a cancel is no failure to report";
        EXPECT_TRUE(revealed.isEmpty());
        EXPECT_FALSE(QFile::exists(target));
    }
    // The document outlives this local sheet and must not keep a pointer to it.
    document.setProgressSheetView(nullptr);
}

TEST_F(ColumnPickedSheet, PresetsKeepOrderShownColumnsAndFiltersAndNeverOverwriteEachOther)
{
    sheet.characterList()->item(1)->setCheckState(Qt::Unchecked); // A/B\C
    // Taking an item out hands it to the caller, and inserting it gives it back to the list. The
    // item itself is moved, so its check mark and its kind go with it.
    QListWidgetItem* moved = sheet.columnList()->takeItem(21); // Scene ID to the front
    sheet.columnList()->insertItem(0, moved);
    // With Scene ID in front the list begins Scene ID, Scene, Character, Actor, so Actor is now at
    // 3.
    sheet.columnList()->item(3)->setCheckState(Qt::Unchecked); // Actor
    const QStringList wanted = QStringList({"Scene ID", "Scene", "Character"});
    ASSERT_TRUE(sheet.addNewPreset(QStringLiteral("Mine")));
    // Files are named after the time to the second, so this save wants a name that is very likely
    // taken. It must find another instead of replacing "Mine".
    ASSERT_TRUE(sheet.addNewPreset(QStringLiteral("Mine again")));
    ASSERT_EQ(sheet.allPresets().size(), 4u) << "two saved in one second are two files";
    EXPECT_EQ(sheet.allPresets()[2].name, QStringLiteral("Mine"));

    // Clears filters, order and hidden columns, so that what shows after the next selection was
    // read from the preset.
    sheet.selectPreset(0); // "- All"
    EXPECT_EQ(sheet.exportLineUUIDs().size(), 4);
    EXPECT_EQ(sheet.exportColumns().size(), 23u);
    sheet.selectPreset(2);
    EXPECT_EQ(sheet.exportLineUUIDs().size(), 3) << "the character filter comes back";
    EXPECT_EQ(columnTitles().mid(0, 3), wanted);
    EXPECT_EQ(sheet.exportColumns().size(), 22u) << "Actor stays hidden";

    // Read by another reader: a dictionary of exactly eight keys.
    QProcess python;
    // The archive is opened by a separate tool, which shows that its form is right and not merely
    // that the sheet can read what it wrote itself.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZN_KEYED_ARCHIVE_TOOL), QStringLiteral("read"), sheet.allPresets()[2].filepath});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object()[u"root"].toObject();
    // The keys are compared letter by letter, "usedLanauges" included: they are the names in the
    // file, and changing one here and in the code would cut off presets already saved. QJsonObject
    // gives them sorted, hence the order.
    EXPECT_EQ(root.keys(), QStringList({"allCharacters", "allLanguages", "filteredCharacters", "filteredLanguages",
                                        "name", "order", "selected", "usedLanauges"}));
    const QJsonObject first = root[u"order"].toArray()[0].toObject();
    EXPECT_EQ(first[u"$class"].toString(), QStringLiteral("ZNFilmedLineColumnType"));
    // Type 12 is Scene ID, the column moved to the front above, so the stored order is the user's
    // and not the default one.
    EXPECT_EQ(first[u"_type"].toInt(), 12);
    EXPECT_TRUE(first.contains(u"_desiredWidth"));

    // Takes away the selected preset, "Mine", and its filter and order go with it: four presets
    // become three and all 23 columns are back.
    sheet.removeSelectedPreset();
    EXPECT_EQ(sheet.allPresets().size(), 3u);
    EXPECT_EQ(sheet.exportColumns().size(), 23u) << "back to everything";
}

// Preset files made elsewhere or damaged: each is left out and the sheet opens with the others.
TEST_F(ColumnPickedSheet, DamagedPresetFilesAreLeftOutAndAPresetNamedNullKeepsItsName)
{
    // Keyed archives use "$null" to mark an absent object, so a name with that very text could be
    // read back as no name.
    ASSERT_TRUE(sheet.addNewPreset(QStringLiteral("$null")));
    // Puts two more preset files into the folder; neither may appear in the list below or keep
    // "$null" from it.
    EXPECT_EQ(copyToolArchives(path("presets"), QStringLiteral(".znexportpreset")).size(), 2);

    // A second sheet on the same folder knows only what is on disk, unlike the first, which still
    // has the preset in memory.
    ZNAdvancedGenericExportWindowController again;
    again.setZnDocument(&document);
    again.setUserDefaults(&defaults);
    again.setPresetFolder(path("presets"));
    again.prepare();
    QStringList names;
    for (const auto& item : again.allPresets())
        names << item.name;
    EXPECT_EQ(names, (QStringList{"- All", "- Last used", "$null"}));
}

TEST_F(ColumnPickedSheet, APresetWithAMissingLanguageAsksHowToApplyIt)
{
    // Starts from the present options, so only the columns and the languages in use differ from
    // what the sheet shows.
    ZNAdvancedGenericExportOptions klingon = sheet.currentExportOptionsWithName(QStringLiteral("Klingon"));
    klingon.selected = {kind(1), kind(5, "tlh")};
    klingon.usedLanguages = {QStringLiteral("tlh")};
    // Button 0 gives the script column to each of the project's own languages, button 1 drops it
    // and keeps Character, and button 2 leaves the sheet as it was.
    const struct {
        int button;
        QStringList titles;
    } answers[] = {
        {0, {"Character", "Script (en)", "Script (fr)"}},
        {1, {"Character"}},
        {2, {}},
    };
    for (const auto& answer : answers) {
        // Each round starts with all 23 columns; the state before the question is what the third
        // answer must leave in place.
        sheet.selectPreset(0);
        const QStringList before = columnTitles();
        alerts->enqueue(answer.button);
        sheet.applyPreset(klingon);
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
        EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Missing language(s)"));
        drainEvents();
        EXPECT_EQ(columnTitles(), answer.button == 2 ? before : answer.titles) << answer.button;
        alerts->clear();
    }

    // No path comes back from the dialog, so nothing is exported, yet the options must already be
    // stored as the last used ones.
    dialogs->enqueueSave(QString());
    sheet.confirmExport();
    const auto lastUsed = ZNAdvancedGenericExportOptions::fromArchivedData(
        defaults.dataForKey(QStringLiteral("zn_advanced_export_last_used_preset")));
    ASSERT_TRUE(lastUsed);
    EXPECT_EQ(lastUsed->name, QStringLiteral("- Last used"));
    // The last answer above left the sheet unchanged, so all 23 columns are stored and nothing of
    // the Klingon preset.
    EXPECT_EQ(lastUsed->selected.size(), 23u);
    // The name is the local time, written without colons. With no file of that name in the folder
    // it is used as it stands.
    EXPECT_EQ(
        ZNAdvancedGenericExportPresets::freePresetPath(path("presets"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
        path("presets") + QStringLiteral("/2026-01-02_03-04-05.znexportpreset"));
}

} // namespace
} // namespace zn::test
