/*
 * Holds the file type checks to what files contain: native script text, the XML and SQLite stores,
 * and delimited tables. Most tests walk a list of cases, write the bytes into a temporary
 * directory, hand the resulting path to the detector and compare its answer, with a trace naming
 * the case that failed. Checks that take bytes or rows directly need no file. One test saves real
 * stores through an object context instead, so the detector and the store writer are held to
 * agree.
 */
#include "QtPrinters.h"
#include "TestFiles.h"
#include "Document/ZNScriptFileTypeDetector.h"

#include "Document/detail/DelimitedText.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Without the mark flag the encoder writes bare code units, so the "%" that opens a script becomes
// 25 00 in little endian and 00 25 in big endian.
QByteArray utf16(const QString& text, bool bigEndian, bool mark)
{
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // The encoder returns a lazy object that refers back to it. The QByteArray return type forces
    // the conversion here, while the encoder still exists; an auto return type would leave that
    // reference dangling.
    return encoder.encode(text);
}

// Each test gets a new fixture object and so a new, empty directory, which is removed with it. The
// result of write is the path the detector is then given.
class DetectorFiles : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) { return test::writeFile(m_dir, name, bytes); }
    QTemporaryDir m_dir;
};

// Shared by two tests, so native stands for the expected answer of whichever check is being run:
// the script magic in one, the XML store in the other.
struct TextCase {
    const char* what;
    QByteArray bytes;
    bool native;
};

TEST_F(DetectorFiles, RecognisesTheNativeScriptMagicInEveryEncoding)
{
    // Only ASCII characters are used, so in UTF-16 one byte of every pair is NUL. The cases
    // without a mark depend on that.
    const QString script = QStringLiteral("%!Zarnel/1.0\nSCENE 1\nBOB\tHello\n");
    const TextCase cases[] = {
        {"plain UTF-8", script.toUtf8(), true},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + script.toUtf8(), true},
        {"UTF-16LE with mark", utf16(script, false, true), true},
        {"UTF-16BE with mark", utf16(script, true, true), true},
        // Saved by editors that leave the mark out: the NUL pattern gives them away.
        {"UTF-16LE without mark", utf16(script, false, false), true},
        {"UTF-16BE without mark", utf16(script, true, false), true},
        // Not UTF-8 (a lone 0xE9), read as Windows-1252 instead of refused.
        {"Windows-1252", QByteArray("%!Zarnel/1.0\nCAF\xC9 \x80\n"), true},
        // The magic must be the very first character: no trimming.
        {"blank first line", QByteArray("\n%!Zarnel/1.0\n"), false},
        {"leading blank", QByteArray(" %!Zarnel/1.0\n"), false},
        {"magic without slash", QByteArray("%!Zarnel 1.0\n"), false},
        {"empty file", QByteArray(), false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name is the same for all cases, so a different answer can only come from the
        // bytes.
        EXPECT_EQ(ZNScriptFileTypeDetector::isZarnelTextFile(write(QStringLiteral("s.txt"), c.bytes)), c.native);
    }
    // A file that cannot be opened is answered with false, not with an error.
    EXPECT_FALSE(ZNScriptFileTypeDetector::isZarnelTextFile(m_dir.filePath(QStringLiteral("missing.txt"))));
}

TEST_F(DetectorFiles, RecognisesOurXmlStoreAfterLeadingBlanksOnly)
{
    // The root element decides, not the XML declaration: the znproject case has a valid
    // declaration and is still refused. Blanks may stand before the first tag, but a single "x"
    // there is enough to fail.
    const QByteArray store = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zarnel-object-graph schemaVersion=\"1\">\n"
                             "</zarnel-object-graph>\n";
    const TextCase cases[] = {
        {"store", store, true},
        {"store after blank lines", "\n\n  \t\n" + store, true},
        {"store in UTF-16 with mark", utf16(QString::fromUtf8(store), false, true), true},
        {"other characters before the first tag", "x" + store, false},
        {"other XML", "<?xml version=\"1.0\"?>\n<znproject/>\n", false},
        {"not XML but names the root", "zarnel-object-graph <zarnel-object-graph", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile(write(QStringLiteral("p.znproj"), c.bytes)),
                  c.native);
    }
}

class Thing : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
};

// The stores the object graph really writes, not hand-made headers.
TEST_F(DetectorFiles, TellsRealStoresApart)
{
    // The entity and its attribute are declared first, then the model is finalized, and only then
    // is a context built on it.
    auto model = std::make_shared<ObjectModel>();
    model->entity<Thing>(QStringLiteral("Thing")).attribute(Thing::Name);
    model->finalize();
    ObjectContext context(model);
    context.insert<Thing>()->set(Thing::Name, std::optional<QString>(QStringLiteral("x")));
    ZNError error;
    // Both stores hold the same object and share the znproj extension, so neither the name nor the
    // data can tell them apart, only the format on disk.
    const QString xml = m_dir.filePath(QStringLiteral("x.znproj"));
    const QString sqlite = m_dir.filePath(QStringLiteral("s.znproj"));
    ASSERT_TRUE(context.saveAs(xml, StoreFormat::XML, &error)) << error.message.toStdString();
    ASSERT_TRUE(context.saveAs(sqlite, StoreFormat::SQLite, &error)) << error.message.toStdString();

    EXPECT_TRUE(ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile(xml));
    EXPECT_FALSE(ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile(sqlite));
    QFile f(sqlite);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // This check takes bytes and not a path, so the file is read here.
    EXPECT_TRUE(ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(f.readAll()));
    EXPECT_FALSE(ZNScriptFileTypeDetector::isZarnelTextFile(sqlite));
}

TEST(ZNScriptFileTypeDetector, SQLiteHeaderNeedsMoreThanFifteenBytes)
{
    struct Case {
        const char* what;
        QByteArray data;
        bool sqlite;
    };
    // Lengths are given where the data holds a NUL, because QByteArray would otherwise stop at it.
    // The text "SQLite format 3" is 15 bytes and the closing NUL makes 16. The mixed case row has
    // a space as its sixteenth byte and still passes, so that byte must be present but need not be
    // NUL.
    const Case cases[] = {
        {"16 bytes of header", QByteArray("SQLite format 3\0", 16), true},
        {"15 bytes are too small", QByteArray("SQLite format 3"), false},
        {"letter case does not matter", QByteArray("sqlite FORMAT 3 and more"), true},
        {"other version", QByteArray("SQLite format 4\0xxxx", 20), false},
        {"invalid UTF-8 in the head", QByteArray("SQLite form\xFF\xFE 3\0xxxx", 20), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(c.data), c.sqlite);
    }
}

// All cells hold the same text, so rows differ in width alone: {3, 4} gives a row of three cells
// and a row of four.
std::vector<QStringList> rowsOfWidths(std::initializer_list<int> widths)
{
    std::vector<QStringList> rows;
    for (int w : widths)
        rows.emplace_back(QStringList(w, QStringLiteral("f")));
    return rows;
}

TEST(ZNScriptFileTypeDetector, AllowsThreeColumnCountChangesNotFour)
{
    struct Case {
        const char* what;
        std::vector<QStringList> rows;
        bool possible;
        std::optional<int> columns;
    };
    // A change is counted between neighbouring rows. Widths 3, 4, 3, 4 change three times and
    // pass; one more 3 makes four changes and fails, yet the count 3 is still handed out. With
    // fewer than two rows there is no count.
    const Case cases[] = {
        {"one row is never a table", rowsOfWidths({3}), false, std::nullopt},
        {"no rows", {}, false, std::nullopt},
        {"stable", rowsOfWidths({3, 3, 3}), true, 3},
        {"three changes", rowsOfWidths({3, 4, 3, 4}), true, 4},
        {"the fourth change fails", rowsOfWidths({3, 4, 3, 4, 3}), false, 3},
        // The count handed out is that of the last change, not the most common one.
        {"one odd row at the end", rowsOfWidths({5, 5, 5, 2}), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = ZNScriptFileTypeDetector::isPossibleCSVData(c.rows);
        EXPECT_EQ(check.possible, c.possible);
        EXPECT_EQ(check.columnCount, c.columns);
    }
}

TEST_F(DetectorFiles, RecommendsTheDelimiterGivingMostColumns)
{
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        std::optional<QChar> delimiter;
    };
    // For tsv and tab the name alone decides, even over binary or empty content. A csv name does
    // not force the comma, as the semicolon case shows. In the last case the widths run 2, 1, 2,
    // 1, 2, 1 for tab, comma and semicolon alike, which is five changes against the three allowed.
    const Case cases[] = {
        {"tsv by name whatever it holds", "a.tsv", QByteArray("\x00\x01 not text", 10), QChar(u'\t')},
        {"tab by name in any case", "a.TAB", QByteArray(), QChar(u'\t')},
        {"one column: every delimiter ties, tab is first", "a.txt", "alpha\nbeta\ngamma\n", QChar(u'\t')},
        {"a single line is never a table", "a.csv", "a,b,c\n", std::nullopt},
        {"semicolons", "a.csv", "a;b;c\n1;2;3\n", QChar(u';')},
        {"equal counts keep the earlier delimiter", "a.txt", "a\tb,c\nd\te,f\n", QChar(u'\t')},
        {"quoted delimiters and quotes", "a.csv", "\"a,b\",\"say \"\"hi\"\"\"\n\"c,d\",e\n", QChar(u',')},
        // Without the quotes the broken line would make three rows of changing width.
        {"line break inside quotes", "a.csv", "\"a\nb\",c\nd,e\n", QChar(u',')},
        // The comment would otherwise be a second row.
        {"comment lines are skipped", "a.csv", "#x,y\n1,2\n", std::nullopt},
        {"CRLF and blank lines", "a.csv", "a,b\r\n\r\nc,d\r\n", QChar(u',')},
        {"UTF-16 with mark", "a.csv", utf16(QStringLiteral("a,b\nc,d\n"), false, true), QChar(u',')},
        // Any file of one-column lines passes with tab, so every delimiter must vary here.
        {"five column changes with every delimiter", "a.csv", "a\tb,c;d\ne\nf\tg,h;i\nj\nk\tl,m;n\no\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZNScriptFileTypeDetector::isGenericCSVFile(write(QString::fromLatin1(c.name), c.bytes)), c.delimiter);
    }
    EXPECT_EQ(ZNScriptFileTypeDetector::isGenericCSVFile(m_dir.filePath(QStringLiteral("missing.csv"))), std::nullopt);
}

TEST(DelimitedText, KeepsQuotedTextWhole)
{
    const auto rows = detail::parseDelimitedRows(u"\"a\"\"b\",\"\"\nx\"y\",\"open", u',');
    // Stops the test on a wrong row count, since both rows are indexed below.
    ASSERT_EQ(rows.size(), 2u);
    // The doubled quote becomes one quote. A null QString equals an empty one, so this does not
    // tell which of the two the parser gives for "".
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("a\"b"), QString()}));
    // A quote inside a field is a character, and so is one that opens a field it never closes.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("x\"y\""), QStringLiteral("\"open")}));
}

} // namespace
} // namespace zn
