/*
 * Exports a small script as plain text and as a .docx and compares the files with the script's
 * texts. The fixture builds scenes and lines in the document it inherits, then hands that document
 * to the text task, which goes through run(), or to the raw script manager, which is called
 * directly. Text files are read back as UTF-8; a .docx goes through python-docx in a child
 * process, so a reader independent of the exporter has to accept it.
 */
#include "NativeScriptTestSupport.h"
#include "ScriptFormats/RawScriptExport/ZNRawScriptExportManager.h"
#include "ScriptFormats/RawScriptExport/ZNTextOnlyExportTask.h"

#include <QDir>
#include <QProcess>

namespace zn::test {
namespace {

// The paragraphs of a .docx as python-docx reads them, one per line.
QString docxParagraphs(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, docx\n"
                                 "for p in docx.Document(sys.argv[1]).paragraphs: print(p.text)"),
                  path});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // print ends each paragraph with a newline, so a document holding one empty paragraph reads as
    // a single newline, not as an empty string.
    return QString::fromUtf8(python.readAllStandardOutput());
}

class PlainScriptExport : public NativeScriptTest {
protected:
    ZNRawScriptExportManager manager()
    {
        ZNRawScriptExportManager m;
        m.setZnDocument(&document);
        return m;
    }
    // Gives back the file's contents, or a marker text when the task fails, so a test can compare
    // either outcome in one expression. A given error is written on success too.
    QString textOnly(const QString& path, ZNError* error = nullptr)
    {
        auto task = std::make_shared<ZNTextOnlyExportTask>(&document);
        task->setFileURL(path);
        const Result r = run(task);
        if (error)
            *error = r.error;
        if (!r.ok)
            return QStringLiteral("<failed>");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
};

TEST_F(PlainScriptExport, TextOnlyWritesDefaultLanguageTextsInScriptOrderAndSkipsLinesWithoutOne)
{
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    ZNScene* second = addScene(QStringLiteral("Second"), 100.0);
    ZNScene* first = addScene(QStringLiteral("First"), 10.0);
    addLine(second, QStringLiteral("BEN"), 101.0, 1.0, {QStringLiteral("Third.")});
    addLine(first, QStringLiteral("ANNA"), 12.0, 1.0, {QStringLiteral("Second,\nin two lines.")});
    addLine(first, QStringLiteral("ANNA"), 11.0, 1.0, {QStringLiteral("First.")});
    // Only a French text: no line at all in the file.
    addLine(first, QStringLiteral("BEN"), 11.5, 1.0, {QString(), QStringLiteral("Seulement.")});
    // The scenes start at 100 and 10 and the lines at 101, 12 and 11, so the order here comes from
    // the times and not from the order of insertion. The French line at 11.5 would stand between
    // the first two and leaves no blank line there. A line break inside a text stays, and nothing
    // follows the last text.
    EXPECT_EQ(textOnly(dir.filePath(QStringLiteral("script_text.txt"))),
              QStringLiteral("First.\nSecond,\nin two lines.\nThird."));
}

TEST_F(PlainScriptExport, TextOnlyIntoAMissingFolderFailsWithAnErrorNamingTheFile)
{
    addLine(addScene(QStringLiteral("S"), 0.0), QStringLiteral("ANNA"), 1.0, 1.0, {QStringLiteral("Hi.")});
    ZNError error;
    EXPECT_EQ(textOnly(dir.filePath(QStringLiteral("missing/x_text.txt")), &error), QStringLiteral("<failed>"));
    EXPECT_TRUE(error.message.contains(QStringLiteral("x_text.txt"))) << error.message.toStdString();
}

TEST_F(PlainScriptExport, RawScriptJoinsTheTextsThatSaySomethingAndWordReadsIt)
{
    struct Case {
        QStringList texts;
        QString expected;
    };
    // One space joins the texts that are kept, and their own spaces stay: the second case is " *
    // ", the joining space and "end", hence two spaces before "end". The last case has no lines at
    // all and still has to give a readable document.
    const Case cases[] = {
        {{QStringLiteral("Hello"), QStringLiteral("*"), QStringLiteral("world")}, QStringLiteral("Hello world")},
        // The star test is on the untrimmed text; blank texts never take part.
        {{QStringLiteral(" * "), QStringLiteral("   "), QStringLiteral("end")}, QStringLiteral(" *  end")},
        {{QStringLiteral("Tom & <Jerry> \"quoted\"")}, QStringLiteral("Tom & <Jerry> \"quoted\"")},
        // Characters beyond the Basic Multilingual Plane: an emoji and a CJK ideograph.
        {{QString::fromUtf8("Smile \xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\xA0\x80\x8B and \xE4\xB8\xAD")},
         QString::fromUtf8("Smile \xF0\x9F\x98\x80 \xF0\xA0\x80\x8B and \xE4\xB8\xAD")},
        {{}, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The cases share one document, so the lines of the case before have to go first. Its
        // scene stays behind without lines and adds nothing to the text.
        for (ZNFilmedLine* line : context().fetch<ZNFilmedLine>()) {
            ZNError ignored;
            ASSERT_TRUE(context().deleteObject(line, &ignored));
        }
        ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
        double start = 1.0;
        for (const QString& text : c.texts) {
            // Starts of 3, 5, 7 keep the texts in the order of the list. The line is made with a
            // placeholder so that it has a spoken line in the default language, which then takes
            // the case's text, blank or not.
            ZNFilmedLine* line = addLine(scene, QStringLiteral("ANNA"), start += 2.0, 1.0, {QStringLiteral("x")});
            line->currentlyDefaultSpokenLine()->setScriptText(text);
        }
        EXPECT_EQ(ZNRawScriptExportManager::rawScriptText(context()), c.expected);
        const QString path = dir.filePath(QStringLiteral("Raw_script_%1.docx").arg(++n));
        ASSERT_TRUE(manager().exportRawScriptTo(path));
        EXPECT_EQ(docxParagraphs(path), c.expected + u'\n');
    }
}

TEST_F(PlainScriptExport, RawScriptThatCannotBeWrittenReportsTheFileAndLeavesNothingBehind)
{
    addLine(addScene(QStringLiteral("S"), 0.0), QStringLiteral("ANNA"), 1.0, 1.0, {QStringLiteral("Hello")});
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    // A folder that is not empty stands where the second file should go, so the export can neither
    // open that path as a file nor replace it.
    QDir(dir.path()).mkpath(QStringLiteral("taken.docx/inside"));
    for (const QString& name : {QStringLiteral("missing/Raw_script_Reel 1.docx"), QStringLiteral("taken.docx")}) {
        SCOPED_TRACE(name.toStdString());
        ZNError error;
        EXPECT_FALSE(manager().exportRawScriptTo(dir.filePath(name), &error));
        EXPECT_TRUE(error.message.contains(name.section(u'/', -1))) << error.message.toStdString();
    }
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("taken.docx/inside"))).exists());
    // Hidden files are listed too, so a temporary file left beside the target would be found.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace zn::test
