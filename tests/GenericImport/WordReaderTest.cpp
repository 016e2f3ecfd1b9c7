/*
 * Follows Word and RTF scripts from raw text to finished tables. The first tests feed short RTF
 * strings through the element, group and row steps, then check language splitting and DUB cue
 * parsing on text alone. The WordDocuments tests load whole files with ZNWordFileLoader. Those
 * files come from WordTestDocuments, which makes them once in a shared folder under a lock, so the
 * order in which tests run does not matter.
 */
#include "GenericImport/Readers/ZNRTFScriptFormatResolver.h"
#include "GenericImport/Readers/ZNWordFileLoader.h"
#include "GenericImport/Readers/ZNWordTableReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace zn {
namespace {

// Tables as text, so that a failure shows the cells readably.
std::string dump(const ZNTables& tables)
{
    QStringList out;
    // Each table opens with its own marker line, so two tables of one row do not dump the same as
    // one table of two rows.
    for (const ZNTable& table : tables) {
        out.append(QStringLiteral("--"));
        for (const QStringList& row : table)
            out.append(row.join(QStringLiteral(" | ")));
    }
    return out.join(u'\n').toStdString();
}

std::string dump(const ZNFlatTables& tables)
{
    ZNTables rows;
    // Flat tables are unfolded into rows first, so what a loader returns and a literal ZNTables
    // compare as the same text.
    for (const ZNFlatTable& table : tables)
        rows.push_back(table.rows());
    return dump(rows);
}

// Runs the three parsing steps without a file or a loader: the text becomes elements, the elements
// are grouped by table, and each group becomes rows under the given options.
ZNTables rtfTables(const QString& rtf, ZNWordTableOptions options = {})
{
    ZNTables tables;
    for (const ZNWordTableElements& group : wordTableGroups(rtfTableElements(rtf)))
        tables.push_back(wordTableRows(group, options));
    return tables;
}

TEST(RTFTables, RowsCellsAndTheTextOfEachCell)
{
    struct Case {
        const char* what;
        QString rtf;
        ZNTables expected;
    };
    const Case cases[] = {
        {"two rows of three cells",
         QStringLiteral("{\\rtf1 Title\\par\\trowd\\cellx1\\cellx2\\cellx3\\pard\\intbl A\\cell B\\cell C\\cell\\row"
                        "\\trowd\\cellx1\\cellx2\\cellx3\\pard\\intbl D\\cell \\cell F\\cell\\row\\pard After\\par}"),
         {{{"A", "B", "C"}, {"D", "", "F"}}}},
        {"runs in groups and \\intbl after other paragraph words, as LibreOffice writes them",
         QStringLiteral(
             "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\trowd\\cellx1\\cellx2\\pard\\plain \\s0\\ql\\intbl{\\f0 ANNA}\\cell"
             "\\pard\\plain \\s0\\intbl{\\b\\f0 Hel}{\\f0 lo}\\cell\\row\\pard\\plain Done\\par}"),
         {{{"ANNA", "Hello"}}}},
        {"a struck word in the middle; an empty struck run drops nothing later",
         QStringLiteral("{\\rtf1\\trowd\\pard\\intbl one {\\strike two} three\\cell{\\strike }\\cell four\\strike "
                        "five\\strike0  six\\cell\\row}"),
         {{{"one  three", "", "four six"}}}},
        {"escapes, unicode and fallbacks",
         QStringLiteral(
             "{\\rtf1\\trowd\\pard\\intbl caf\\'e9 \\u8217\\'3f \\uc1\\u-10916?\\cell a\\{b\\}\\\\c\\cell\\row}"),
         {{{QStringLiteral("café \u2019 \uD55C"), "a{b}\\c"}}}},
        {"a byte escape without two hex digits gives nothing and takes nothing after it",
         QStringLiteral("{\\rtf1\\trowd\\pard\\intbl a\\'-1b\\cell c\\'4\\cell\\row}"),
         {{{"a-1b", "c"}}}},
        {"text before a field stays; the field instruction does not",
         QStringLiteral(
             "{\\rtf1\\trowd\\pard\\intbl see {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt here}} now\\cell\\row}"),
         {{{"see here now"}}}},
        {"two tables with a paragraph between; a row without its end is dropped",
         QStringLiteral("{\\rtf1\\trowd\\pard\\intbl a\\cell\\row\\pard Between\\par\\trowd\\pard\\intbl b\\cell\\row"
                        "\\trowd\\pard\\intbl c\\cell}"),
         {{{"a"}}, {{"b"}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtfTables(c.rtf), c.expected) << c.what;
}

TEST(RTFTables, ACellOfTwoParagraphsKeepsItsLinesOnlyWhenAsked)
{
    const QString rtf = QStringLiteral("{\\rtf1\\trowd\\pard\\intbl First line\\par Second\\line Third\\cell\\row}");
    // \par and \line count alike as line breaks: both turn into a space by default and into a
    // newline when lines are kept.
    EXPECT_EQ(rtfTables(rtf), (ZNTables{{{"First line Second Third"}}}));
    ZNWordTableOptions keep;
    keep.multipleLinesAllowed = true;
    EXPECT_EQ(rtfTables(rtf, keep), (ZNTables{{{"First line\nSecond\nThird"}}}));
}

TEST(RTFTables, AnyBytesEndWithoutReadingPastTheText)
{
    // Cut-off escapes and stray braces at every position of a real table.
    const QString rtf =
        QStringLiteral("{\\rtf1\\trowd\\pard\\intbl caf\\'e9 \\u8217\\'3f {\\strike x}\\cell a\\{b\\cell\\row}");
    // The cut runs from the empty string to the whole text, so every escape, group and control
    // word is broken off at each of its characters. The results are dropped, since the test asks
    // only that the calls return.
    for (qsizetype cut = 0; cut <= rtf.size(); ++cut) {
        const QString part = rtf.left(cut);
        rtfTables(part);
        rtfPlainText(part);
    }
    for (const QString& odd :
         {QStringLiteral("\\"), QStringLiteral("\\'"), QStringLiteral("\\'4"), QStringLiteral("}}}{"),
          QStringLiteral("\\u"), QStringLiteral("\\u-"), QStringLiteral("\\u99999999999999")})
        rtfTables(QStringLiteral("{\\rtf1\\trowd\\pard\\intbl ") + odd);
    SUCCEED();
}

TEST(MixedLanguages, CellsOfTwoLanguagesSplitAndEmptySecondariesAreFilled)
{
    // Three situations in one table: two lines in different alphabets, two lines in different
    // languages but the same alphabet, and a single line.
    const ZNTable table = {{"ANNA", QStringLiteral("Good night.\nСпокойной ночи.")},
                           {"BEN", "Guten Morgen.\nGood morning."},
                           {"CARL", "Only English."}};
    // Without filling, only the Cyrillic line moves to a column of its own. The German and English
    // lines are joined by a space and get an empty third cell, while CARL's row keeps its two
    // cells, so rows can differ in length.
    const ZNTable split = mixedLanguageHandledTable(table, false);
    EXPECT_EQ(split[0], (QStringList{"ANNA", "Good night.", QStringLiteral("Спокойной ночи.")}));
    EXPECT_EQ(split[1], (QStringList{"BEN", "Guten Morgen. Good morning.", ""}));
    EXPECT_EQ(split[2], (QStringList{"CARL", "Only English."}));
    // With filling, a missing or empty third cell takes the text of the second, which brings
    // CARL's row to three cells as well.
    const ZNTable filled = mixedLanguageHandledTable(table, true);
    EXPECT_EQ(filled[1][2], QStringLiteral("Guten Morgen. Good morning."));
    EXPECT_EQ(filled[2], (QStringList{"CARL", "Only English.", "Only English."}));
}

TEST(DUBScripts, CueHeadersStartRowsAndTheLinesBelowBecomeTheirDialogue)
{
    const ZNTable header = {{"Character", "Timecode In", "Timecode Out", "Dialogue"}};
    // Puts the heading row in front, so that the cases list only their cues. The rows come in by
    // value, which leaves the caller's table alone.
    auto table = [&](ZNTable rows) {
        rows.insert(rows.begin(), header.front());
        return rows;
    };
    struct Case {
        const char* what;
        QString text;
        std::optional<ZNTable> expected;
    };
    // A cue's dialogue is its trimmed lines joined by single spaces. An empty line takes part in
    // the join, so One, nothing, Two becomes "One  Two" with two spaces, yet the line end that
    // closes a cue adds none. A cue without a name or without lines still makes a row with an
    // empty cell. \r\n and U+2028 end lines too. Text without a usable header gives no table at
    // all rather than one with headings only.
    const Case cases[] = {
        {"lines before the first cue are dropped; lines of a cue joined by a space",
         QStringLiteral("Episode 12\nDUB[1 INT 00:00:01:00>00:00:03:12] ANNA \nGood morning.\n How are you?\n"
                        "DUB[2 EXT 00:00:04:00>00:00:05:00]\nFine.\n"),
         table({{"ANNA", "00:00:01:00", "00:00:03:12", "Good morning. How are you?"},
                {"", "00:00:04:00", "00:00:05:00", "Fine."}})},
        {"an empty line between two lines adds a space",
         QStringLiteral(
             "DUB[1 INT 00:00:01:00>00:00:02:00] ANNA\nOne\n\nTwo\nDUB[2 INT 00:00:03:00>00:00:04:00] BEN\n"),
         table({{"ANNA", "00:00:01:00", "00:00:02:00", "One  Two"}, {"BEN", "00:00:03:00", "00:00:04:00", ""}})},
        {"a broken header starts nothing and its lines belong to no cue",
         QStringLiteral("DUB[1 INT 00:00:01:00>00:00:02:00] ANNA\nKept.\nDUB[x broken\nLost.\n"
                        "DUB[2 INT 00:00:03:00>00:00:04:00] BEN\r\nAlso kept.\u2028"),
         table({{"ANNA", "00:00:01:00", "00:00:02:00", "Kept."}, {"BEN", "00:00:03:00", "00:00:04:00", "Also kept."}})},
        {"two headers on a line make it dialogue of the cue before",
         QStringLiteral("DUB[1 INT 00:00:01:00>00:00:02:00] ANNA\n"
                        "see DUB[2 INT 00:00:03:00>00:00:04:00] B DUB[3 INT 00:00:05:00>00:00:06:00] C\n"),
         table({{"ANNA", "00:00:01:00", "00:00:02:00",
                 "see DUB[2 INT 00:00:03:00>00:00:04:00] B DUB[3 INT 00:00:05:00>00:00:06:00] C"}})},
        {"no cue header", QStringLiteral("Just text\nDUB[1 int 00:00:01:00>00:00:02:00] lower case\n"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZNRTFScriptFormatResolver::dubSquareBracketTable(c.text), c.expected) << c.what;

    // One header is not a DUB script; two are.
    const QString one = QStringLiteral("DUB[1 INT 00:00:01:00>00:00:02:00] ANNA\nHi\n");
    EXPECT_FALSE(ZNRTFScriptFormatResolver::isDUBSquareBraketType(one));
    EXPECT_TRUE(ZNRTFScriptFormatResolver::isDUBSquareBraketType(one + one));
    // With a single header the last argument decides between PlainText and Table. With two headers
    // the DUB layout wins even when that argument is true.
    EXPECT_EQ(ZNRTFScriptFormatResolver::resolve(QString(), one, false), ZNRTFScriptFormatResolver::Layout::PlainText);
    EXPECT_EQ(ZNRTFScriptFormatResolver::resolve(QString(), one, true), ZNRTFScriptFormatResolver::Layout::Table);
    EXPECT_EQ(ZNRTFScriptFormatResolver::resolve(QString(), one + one, true),
              ZNRTFScriptFormatResolver::Layout::DUBSquareBracket);
}

// The documents the tests read: two scripts written as .docx by python-docx, and LibreOffice's
// .rtf of both and .doc of the first. Each test runs in a process of its own and a start of
// LibreOffice costs seconds, so the first process to need the conversions makes them all, under a
// lock, beside the test executable; the others, and later runs, read them there. The folder is
// named by the scripts and the LibreOffice installed, so a change to either makes them anew.
class WordTestDocuments {
public:
    // The literal is raw, so \n reaches Python as an escape and becomes a line break inside BEN's
    // cell. The struck run stands between two runs that each bring a space, which is why the
    // expected text has two spaces after "leave". Paragraphs before and between the tables must
    // not turn up in the result. An edit here changes the folder name, so the documents are made
    // again.
    static constexpr const char* kScript = R"(
import sys, docx
d = docx.Document()
d.add_paragraph('Episode 12 - not part of any table')
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'Character'; t.cell(0, 1).text = 'Dialogue'
t.cell(1, 0).text = 'ANNA'
p = t.cell(1, 1).paragraphs[0]
p.add_run('We leave ')
p.add_run('never').font.strike = True
p.add_run(' tonight.')
t.cell(1, 1).add_paragraph('Second paragraph.')
d.add_paragraph('Between the tables')
t2 = d.add_table(rows=2, cols=2)
t2.cell(0, 0).text = 'Character'; t2.cell(0, 1).text = 'Text'
t2.cell(1, 0).text = 'BEN'; t2.cell(1, 1).text = 'Hello.\nПривет.'
d.save(sys.argv[1])
)";
    static constexpr const char* kDub = R"(
import sys, docx
d = docx.Document()
d.add_paragraph('EPISODE 3 - DUBBING SCRIPT')
d.add_paragraph('DUB[1 INT 10:00:01:05>10:00:03:20] ANNA')
d.add_paragraph('We leave tonight.')
p = d.add_paragraph('Before ')
p.add_run('the').bold = True
p.add_run(' storm.')
d.add_paragraph('DUB[2 EXT 10:00:04:00>10:00:05:10] BORIS')
d.add_paragraph('\u041f\u0440\u0438\u0432\u0435\u0442.')
d.add_paragraph('DUB[3 INT 10:00:06:00>10:00:07:00] ANNA')
d.add_paragraph('Go!')
d.save(sys.argv[1])
)";

    // findExecutable returns an empty string when soffice is not on the search path.
    static bool hasLibreOffice() { return !soffice().isEmpty(); }

    // <name>.<format>: Script or Dub; docx, or rtf and doc (Script only), which need LibreOffice.
    static QString path(const QString& name, const QString& format)
    {
        // The folder name is worked out once per process, but make runs on each call, as an
        // earlier call may have asked only for the docx. Without LibreOffice make returns early
        // and the path of an rtf or doc names no file, so callers check hasLibreOffice first.
        static const QString folder = folderFor();
        make(folder, format != QLatin1String("docx"));
        return QStringLiteral("%1/%2.%3").arg(folder, name, format);
    }

private:
    static QString soffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

    static QString folderFor()
    {
        QCryptographicHash key(QCryptographicHash::Sha1);
        key.addData(QByteArray(kScript) + kDub);
        // The canonical path follows links, so a link on the search path that is pointed at
        // another installation changes the key. The modification time covers a program replaced in
        // place.
        const QFileInfo office(QFileInfo(soffice()).canonicalFilePath());
        key.addData(office.filePath().toUtf8() + QByteArray::number(office.lastModified().toMSecsSinceEpoch()));
        return QCoreApplication::applicationDirPath() + QStringLiteral("/word-documents-") +
               QString::fromLatin1(key.result().toHex().left(12));
    }

    // The documents, and with converted the conversions too; each step once.
    static void make(const QString& folder, bool converted)
    {
        // The lock file lies beside the folder, not in it, because the folder may not exist yet.
        // The lock is released when this object goes out of scope, also at the early return below.
        QLockFile lock(folder + QStringLiteral(".lock"));
        lock.setStaleLockTime(0); // a slow conversion is no stale lock; a dead holder's still is
        // Ten minutes outlast the waits of another holder: two Python runs of up to 60 seconds and
        // two conversions of up to 180 make 480 seconds.
        EXPECT_TRUE(lock.tryLock(600000));
        QDir().mkpath(folder);
        // An empty marker file, created after the documents. If a run breaks off halfway the
        // marker is absent, and the next caller makes them again instead of using partial files.
        const QString written = folder + QStringLiteral("/written");
        if (!QFile::exists(written)) {
            for (const auto& [name, script] : {std::pair{"Script", kScript}, std::pair{"Dub", kDub}}) {
                QProcess python;
                // With -c the script text is the program, and the path after it arrives as
                // sys.argv[1]. The interpreter is given by its full path, so python-docx has to be
                // installed for that one.
                python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script),
                                                                  QStringLiteral("%1/%2.docx").arg(folder, name)});
                EXPECT_TRUE(python.waitForFinished(60000));
                EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
            }
            // HasFailure also counts failures from earlier in the running test. The marker is then
            // left out, and the next process repeats the step.
            if (!::testing::Test::HasFailure())
                QFile(written).open(QIODevice::WriteOnly);
        }
        const QString conversions = folder + QStringLiteral("/converted");
        // The docx files are in place by now, so a caller that wants only those leaves here
        // without starting LibreOffice.
        if (!converted || QFile::exists(conversions) || !hasLibreOffice())
            return;
        // Two starts of LibreOffice, the second on the profile the first made.
        convert(folder, QStringLiteral("rtf"), {QStringLiteral("Script"), QStringLiteral("Dub")});
        convert(folder, QStringLiteral("doc"), {QStringLiteral("Script")});
        if (!::testing::Test::HasFailure())
            QFile(conversions).open(QIODevice::WriteOnly);
    }

    static void convert(const QString& folder, const QString& format, const QStringList& names)
    {
        // A profile of its own under the folder keeps this run apart from a LibreOffice the user
        // has open; with a shared profile the new start would hand its work to the running one.
        // The folder path is absolute and begins with a slash, so the file URL comes out with
        // three.
        QStringList arguments{QStringLiteral("--headless"),
                              QStringLiteral("--norestore"),
                              QStringLiteral("-env:UserInstallation=file://%1/lo").arg(folder),
                              QStringLiteral("--convert-to"),
                              format,
                              QStringLiteral("--outdir"),
                              folder};
        for (const QString& name : names)
            arguments << QStringLiteral("%1/%2.docx").arg(folder, name);
        QProcess office;
        office.start(soffice(), arguments);
        EXPECT_TRUE(office.waitForFinished(180000));
        // Success is judged by the files, not by the exit status. The conversion keeps the base
        // name and changes the extension, so Script.docx must have become Script.rtf or Script.doc
        // in the same folder.
        for (const QString& name : names)
            EXPECT_TRUE(QFile::exists(QStringLiteral("%1/%2.%3").arg(folder, name, format)))
                << name.toStdString() << "." << format.toStdString() << ": "
                << office.readAllStandardError().toStdString();
    }
};

class WordDocuments : public ::testing::Test {
protected:
    static QString script(const char* format)
    {
        return WordTestDocuments::path(QStringLiteral("Script"), QString::fromLatin1(format));
    }
    // What the Script document must give in any format: two tables, with cells of several lines
    // either kept as lines or joined by a space, and the struck word gone.
    static ZNTables expected(bool multipleLines)
    {
        return {{{"Character", "Dialogue"},
                 {"ANNA",
                  multipleLines ? "We leave  tonight.\nSecond paragraph." : "We leave  tonight. Second paragraph."}},
                {{"Character", "Text"},
                 {"BEN", multipleLines ? QStringLiteral("Hello.\nПривет.") : QStringLiteral("Hello. Привет.")}}};
    }
    // New for each test and deleted with the fixture. It holds the broken and fake files; the
    // shared documents live elsewhere.
    QTemporaryDir dir;
};

TEST_F(WordDocuments, ADocxGivesItsTablesWithoutStruckText)
{
    const QString docx = script("docx");
    for (bool lines : {false, true}) {
        ZNWordFileLoader loader;
        loader.options.multipleLinesAllowed = lines;
        ASSERT_TRUE(loader.load(docx)) << (loader.lastError() ? loader.lastError()->message.toStdString() : "");
        EXPECT_EQ(dump(loader.tables()), dump(expected(lines)));
    }
    // Both options together: BEN's cell holds an English and a Russian line, and the second line
    // moves to a third cell.
    ZNWordFileLoader split;
    split.options.multipleLinesAllowed = true;
    split.options.mixedLanguagesInOneColumn = true;
    ASSERT_TRUE(split.load(docx));
    EXPECT_EQ(split.tables().at(1).row(1), (QStringList{"BEN", "Hello.", QStringLiteral("Привет.")}));
}

TEST_F(WordDocuments, DocAndRTFFromLibreOfficeGiveTheSameTables)
{
    if (!WordTestDocuments::hasLibreOffice())
        GTEST_SKIP() << "LibreOffice is not installed";
    ZNWordFileLoader fromRTF;
    ASSERT_TRUE(fromRTF.load(script("rtf"))) << (fromRTF.lastError() ? fromRTF.lastError()->message.toStdString() : "");
    EXPECT_EQ(dump(fromRTF.tables()), dump(expected(false)));
    // LibreOffice's own .doc export keeps only the first of two adjacent tables as a table; that
    // one must come out the same. The loader converts the .doc itself.
    ZNWordFileLoader fromDoc;
    ASSERT_TRUE(fromDoc.load(script("doc"))) << (fromDoc.lastError() ? fromDoc.lastError()->message.toStdString() : "");
    // front() on an empty list is undefined, so the test has to stop here when no table came out.
    ASSERT_FALSE(fromDoc.tables().empty());
    EXPECT_EQ(dump(ZNFlatTables{fromDoc.tables().front()}), dump(ZNTables{expected(false).front()}));
}

TEST_F(WordDocuments, ADUBScriptInWordBecomesOneTableOfCues)
{
    // The opening EPISODE paragraph stands before the first cue and is dropped. ANNA's first row
    // joins two paragraphs with a space.
    const ZNTables expected = {{{"Character", "Timecode In", "Timecode Out", "Dialogue"},
                                {"ANNA", "10:00:01:05", "10:00:03:20", "We leave tonight. Before the storm."},
                                {"BORIS", "10:00:04:00", "10:00:05:10", QStringLiteral("Привет.")},
                                {"ANNA", "10:00:06:00", "10:00:07:00", "Go!"}}};
    ZNWordFileLoader loader;
    const QString docx = WordTestDocuments::path(QStringLiteral("Dub"), QStringLiteral("docx"));
    ASSERT_TRUE(loader.load(docx)) << (loader.lastError() ? loader.lastError()->message.toStdString() : "");
    EXPECT_EQ(dump(loader.tables()), dump(expected));
    // A plain return, not a skip: the docx half has been checked and counts as a pass.
    if (!WordTestDocuments::hasLibreOffice())
        return;
    ZNWordFileLoader fromRTF;
    ASSERT_TRUE(fromRTF.load(WordTestDocuments::path(QStringLiteral("Dub"), QStringLiteral("rtf"))));
    EXPECT_EQ(dump(fromRTF.tables()), dump(expected));
}

TEST_F(WordDocuments, AConverterThatFailsHangsOrWritesNothingIsReportedAsSuch)
{
    const QString doc = dir.filePath(QStringLiteral("Script.doc"));
    // Creates an empty file. That is enough, as none of the fake converters reads its input.
    QFile(doc).open(QIODevice::WriteOnly);
    struct Case {
        const char* script;
        const char* message;
    };
    // Three ways to fail, each with its own words in the message: success without an output file,
    // a failing exit status, and a run beyond the time limit. exec lets sleep take over the
    // shell's process, so stopping the converter stops the sleep too.
    const Case cases[] = {{"exit 0", "wrote no RTF"}, {"exit 1", "exit status 1"}, {"exec sleep 30", "within"}};
    // converterProgram() hands out a reference to a static setting, which outlives the loaders
    // here, so the old value is kept and put back after the loop.
    const QString previous = ZNWordFileLoader::converterProgram();
    for (const Case& c : cases) {
        const QString fake = dir.filePath(QStringLiteral("fake-soffice"));
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        // Closed before it is run: the text has to be on disk, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ZNWordFileLoader::converterProgram() = fake;
        ZNWordFileLoader loader;
        // Well below the 30 seconds of the sleeping script, so that case ends by the limit and not
        // by the script finishing.
        loader.conversionTimeoutMs = 1500;
        EXPECT_FALSE(loader.load(doc)) << c.script;
        ASSERT_TRUE(loader.lastError()) << c.script;
        EXPECT_TRUE(loader.lastError()->message.contains(QLatin1String(c.message)))
            << c.script << ": " << loader.lastError()->message.toStdString();
    }
    ZNWordFileLoader::converterProgram() = previous;
}

TEST_F(WordDocuments, ADamagedDocxIsRefusedWithAReason)
{
    const QString path = dir.filePath(QStringLiteral("broken.docx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A .docx is a ZIP archive, and these four bytes open an entry in one. The file therefore
    // starts like a real document but has no archive behind it.
    file.write("PK\x03\x04 broken");
    file.close();
    ZNWordFileLoader loader;
    EXPECT_FALSE(loader.load(path));
    ASSERT_TRUE(loader.lastError());
}

} // namespace
} // namespace zn
