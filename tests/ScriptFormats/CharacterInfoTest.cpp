/*
 * Checks the character table that goes out as CSV or as a workbook and comes back in through the
 * import task. Characters become rows under a header, and on import the header words decide which
 * column fills which detail of a character found or made by name. Test workbooks are written and
 * read by Python with openpyxl, so the reader and the writer are each held against another
 * program. Files that cannot be used must give their error code and leave no characters behind.
 */
#include "GenericImport/Readers/ZNOfficeTables.h"
#include "NativeScriptTestSupport.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoImportTask.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include <QDir>
#include <QProcess>

namespace zn::test {
namespace {

// Runs python with openpyxl on the arguments; its output.
QString python(const char* program, const QStringList& arguments)
{
    // The arguments go over as a list without a shell, so blanks and bars arrive unchanged; under
    // -c the program finds them from sys.argv[1] on.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral("-c"), QString::fromUtf8(program)} + arguments);
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // QString cannot do.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

const char kWriteWorkbook[] = "import sys, openpyxl\n"
                              "wb = openpyxl.Workbook()\n"
                              "for row in sys.argv[2:]: wb.active.append(row.split('|'))\n"
                              "wb.save(sys.argv[1])\n";
// Empty cells come back as None and are printed as empty text. join takes strings only, so a
// numeric cell would end the script with a non-zero exit code.
const char kReadWorkbook[] =
    "import sys, openpyxl\n"
    "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
    "for row in ws.iter_rows(values_only=True): print('|'.join('' if v is None else v for v in row))\n";

class CharacterInfo : public NativeScriptTest {
protected:
    ZNCharacter* character(const QString& name) { return ZNCharacter::findOrCreateCharacterWithName(name, &context()); }
    // Gives the row that an export would write for one character, its first six cells joined by
    // bars. The rows begin with the header, hence back().
    std::string details(const QString& name)
    {
        ZNCharacter* c = ZNCharacter::characterWithName(name, &context());
        if (!c)
            return "<none>";
        // Without the colour: new characters get one of their own.
        return ZNCharacterInfoTable::rowsFromCharacters({c}).back().mid(0, 6).join(u'|').toStdString();
    }
    Result importTable(const QString& path)
    {
        auto task = std::make_shared<ZNCharacterInfoImportTask>(&document);
        task->setURL(path);
        return run(task);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(CharacterInfo, ExportWritesOneRowPerCharacterAndReadingItBackChangesNothing)
{
    ZNCharacter* john = character(QStringLiteral("JOHN"));
    john->setGenderString(QStringLiteral("Male"));
    john->setColorHex(QStringLiteral("#ff0000"));
    character(QStringLiteral("MARY"))->setColorHex(std::nullopt);
    const QByteArray csv =
        csvTextOfTable(ZNCharacterInfoTable::rowsFromCharacters(ZNCharacterInfoTable::charactersIn(context())));
    EXPECT_EQ(csv.toStdString(), "Name,Gender,Actor,Talent,Description,Misc Info,Colour\n"
                                 "JOHN,Male,,,,,#ff0000\n"
                                 "MARY,None,,,,,\n");
    // The importer goes by the extension: the notes.txt case below fails as empty although it
    // holds a name. The bytes are therefore written again under a .csv name.
    const QString file = write(csv).replace(QLatin1String(".txt"), QLatin1String(".csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(csv);
    out.close();
    ASSERT_TRUE(importTable(file).ok);
    EXPECT_EQ(context().fetch<ZNCharacter>().size(), 2u);
    EXPECT_EQ(details(QStringLiteral("JOHN")), "JOHN|Male||||");
    EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("JOHN"), &context())->colorHex(),
              QStringLiteral("#ff0000"));
    EXPECT_EQ(details(QStringLiteral("MARY")), "MARY|None||||");
}

TEST_F(CharacterInfo, HeaderWordsNameTheirDetailWholeOrByTheirBeginning)
{
    using K = ZNCharacterInfoKey;
    // Case and surrounding blanks do not count, and a beginning is enough, as na for Name. It does
    // not work the other way round: names is longer than Name and matches nothing.
    const std::pair<const char*, std::optional<K>> cases[] = {
        {"Name", K::Name},
        {" NAME ", K::Name},
        {"na", K::Name},
        {"Voice", K::Talent},
        {"v", K::Talent},
        {"Sex", K::Gender},
        {"col", K::Colour},
        {"Colour", K::Colour},
        {"Desc", K::Description},
        {"info", K::Description},
        {"misc", K::MiscInfo},
        {"Misc Info", K::MiscInfo},
        {"Actor Name", {}},
        {"Notes", {}},
        {"", {}},
        {"names", {}},
    };
    for (const auto& [header, key] : cases)
        EXPECT_EQ(ZNCharacterInfoTable::keyOfHeader(QString::fromUtf8(header)), key) << header;
}

TEST_F(CharacterInfo, AWorkbookFillsDetailsFromTheColumnsItsHeaderNames)
{
    character(QStringLiteral("Bob"))->setActorName(QStringLiteral("Kept"));
    const QString file = path(QStringLiteral("cast.xlsx"));
    // In Bob's row the blanks around the name are dropped, so the existing Bob is found; f is read
    // as Female, and the empty Actor cell leaves Kept in place. Notes matches no detail and is
    // passed over. The last row has a blank name and makes no character, which keeps the count at
    // two.
    python(kWriteWorkbook, {file, QStringLiteral("Voice|NAME|Sex|Notes|Actor"), QStringLiteral("Deep|  Bob  |f|loud|"),
                            QStringLiteral("High|Eve|Male|quiet|Ann Smith"), QStringLiteral("x| |Male|z|w")});
    ASSERT_TRUE(importTable(file).ok);
    EXPECT_EQ(details(QStringLiteral("Bob")), "Bob|Female|Kept|Deep||");
    EXPECT_EQ(details(QStringLiteral("Eve")), "Eve|Male|Ann Smith|High||");
    EXPECT_EQ(context().fetch<ZNCharacter>().size(), 2u);
}

TEST_F(CharacterInfo, WithoutANameColumnEveryRowNamesACharacterAndNothingElseIsRead)
{
    const QString file = path(QStringLiteral("names.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // No word in the first row is a known header, so that row is data too: Hero becomes a
    // character, and the Male beside it is not taken as a gender.
    out.write("Hero,Male\nVillain,Female\n");
    out.close();
    ASSERT_TRUE(importTable(file).ok);
    EXPECT_EQ(details(QStringLiteral("Hero")), "Hero|None||||");
    EXPECT_EQ(details(QStringLiteral("Villain")), "Villain|None||||");
}

TEST_F(CharacterInfo, TablesThatCannotBeReadOrHoldNothingFailAndChangeNothing)
{
    const std::tuple<const char*, QByteArray, int> cases[] = {
        {"notes.txt", "Name\nBob\n", kZNCharacterTableEmptyCode},
        {"empty.csv", "\n\n", kZNCharacterTableEmptyCode},
        {"broken.xlsx", "PK\x03\x04 not a zip", kZNCharacterTableUnreadableCode},
        {"old.xls", "\xd0\xcf\x11\xe0", kZNCharacterTableUnreadableCode},
    };
    for (const auto& [name, bytes, code] : cases) {
        SCOPED_TRACE(name);
        QFile out(path(QString::fromLatin1(name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const Result r = importTable(out.fileName());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, code) << r.error.message.toStdString();
    }
    EXPECT_TRUE(context().fetch<ZNCharacter>().empty());
}

TEST_F(CharacterInfo, TheWorkbookTrimsEveryCellAndAFolderThatCannotTakeItIsNamed)
{
    const QString file = path(QStringLiteral("cast.xlsx"));
    // The result is an optional error, so no value means that the file was saved.
    ASSERT_FALSE(
        ZNCharacterInfoTable::saveAsXLSX(file, {{"Name", "Gender"}, {"  Bob ", "Male"}, {"Eve", " "}}).has_value());
    EXPECT_EQ(python(kReadWorkbook, {file}), QStringLiteral("Name|Gender\nBob|Male\nEve|\n"));
    // The CSV keeps the cells as they are.
    ASSERT_FALSE(ZNCharacterInfoTable::saveAsCSV(path(QStringLiteral("cast.csv")), {{"  Bob ", "a,b"}}).has_value());
    QFile csv(path(QStringLiteral("cast.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The comma inside the second cell calls for the quotes; the blanks around Bob do not.
    EXPECT_EQ(csv.readAll(), QByteArray("  Bob ,\"a,b\"\n"));

    // The folder does not exist and is not created by saving; the message has to contain the file
    // name.
    const std::optional<ZNError> error =
        ZNCharacterInfoTable::saveAsXLSX(path(QStringLiteral("missing/cast.xlsx")), {{"Name"}});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, kZNWorkbookFailedCode);
    EXPECT_TRUE(error->message.contains(QStringLiteral("cast.xlsx"))) << error->message.toStdString();
}

} // namespace
} // namespace zn::test
