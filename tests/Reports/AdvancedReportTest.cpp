/*
 * Exports a small document as text, CSV and HTML and compares what was written. The fixture gives
 * the exporter fixed columns and a fake miner with fixed rows, so differences between the files
 * come from the settings and the format; the last test lets an exporter use its own miner on the
 * document's lines. An export answers through a callback, so exportAs() serves events until it has
 * been called and then reads the file back. Settings stay as they are from one export to the next
 * within a test.
 */
#include "ReportFixture.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedReport/ZNAdvancedReportExporter.h"
#include "Reports/BackgroundTask/ZNHTMLAdvancedReportGenerateTask.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Rows given by the test, as the report builder's miner would give them.
class FakeMiner : public ZNScriptDataMining {
public:
    void setColumns(const std::vector<ZNScriptDataColumn>& columns) override { m_columns = columns; }
    const std::vector<ZNScriptDataColumn>& columns() const override { return m_columns; }
    // Sorting is ignored, so the rows come out in the order the test gave them.
    void setSortDescriptors(const std::vector<SortDescriptor>&) override { }
    std::vector<QStringList> extractedScriptDataInArrayWithContext(ObjectContext* context) override
    {
        // The rows do not come from the context, but the exporter still has to pass one on, as a
        // real miner reads its lines from it.
        EXPECT_NE(context, nullptr);
        return rows;
    }
    // One list per report line, with its values in the order of the export columns; nothing here
    // checks that the two agree.
    std::vector<QStringList> rows;

private:
    std::vector<ZNScriptDataColumn> m_columns;
};

class AdvancedReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        buildReportFixture(*document.managedObjectContext());
        document.findOrCreateProject();
        exporter.setZnDocument(&document);
        exporter.exportDataColumns = {{QStringLiteral("Line"), QStringLiteral("exportScriptText"), {}},
                                      {QStringLiteral("In; TC"), QStringLiteral("startTimeCode"), {}},
                                      {QStringLiteral("Cue"), QStringLiteral("cueNumber"), {}}};
        // The values are chosen to be awkward: quotes and a line break in the text, semicolons in
        // the timecodes and a comma in the second cue. One set of rows can then show the quoting
        // for different delimiters.
        miner->rows = {{QStringLiteral("Say \"hi\"\nnow"), QStringLiteral("00;00;10;02"), QStringLiteral("12")},
                       {QStringLiteral("Plain"), QStringLiteral("00;00;11;00"), QStringLiteral("1,2")}};
        exporter.settings.headerTitle = QStringLiteral("Title & co");
        exporter.settings.headerSubTitle = QStringLiteral("Sub");
        exporter.settings.headerExtraInformationString =
            QStringLiteral("Scenes <#_of_scenes>\nChars <#_of_characters>");
        exporter.settings.footerLeft = QStringLiteral("L;1");
        exporter.settings.footerCentre = QStringLiteral("C");
        exporter.settings.footerRight = QStringLiteral("R");
    }
    // Runs one export and returns the text of its file, or an empty string if the file cannot be
    // opened. Without an error argument a failed export fails the test with its message; with one,
    // the failure is accepted and its error handed to the caller.
    QString exportAs(const QString& format, const char* name, ZNError* error = nullptr)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        bool called = false;
        exporter.startExportTo(path, format, [&](bool ok, const ZNError& e) {
            called = true;
            EXPECT_TRUE(ok || error) << e.message.toStdString();
            if (error)
                *error = e;
        });
        EXPECT_TRUE(runUntil([&] { return called; }, 20000));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The members build on one another in this order: the defaults file lies in the directory, the
    // document takes the address of the defaults, and the exporter comes last and is destroyed
    // first.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::shared_ptr<FakeMiner> miner = std::make_shared<FakeMiner>();
    // The lambda reads the member when it is called, so the exporter gets the same miner whose
    // rows SetUp() fills in.
    ZNAdvancedReportExporter exporter{[this] { return miner; }};
};

TEST_F(AdvancedReport, TextHeadersFollowTheirSwitchesAndFillPlaceholdersAsWritten)
{
    exporter.settings.headerExtraInformationString =
        QStringLiteral("<#_of_scenes> <#_OF_SCENES> <#_of_characters> <fps> <project_dur>");
    exporter.settings.includeHeader = false;
    exporter.settings.includeFooter = false;
    // The format is written in capitals here and in small letters below, and both have to be
    // accepted.
    const QString statsOnly = exportAs(QStringLiteral("TXT"), "stats.txt");
    const QString duration = document.project()->projectDurationTimeCode();
    // With the header switched off, the extra information still opens the file, because it follows
    // the switch for the stats. Placeholders are matched by case, so the one in capitals stays as
    // typed, while the others become 2 scenes, 3 characters, 25.000 for the fps and the project's
    // duration.
    EXPECT_TRUE(statsOnly.startsWith(QStringLiteral("2 <#_OF_SCENES> 3 25.000 ") + duration +
                                     QStringLiteral("\n\nLine\tIn; TC\tCue\n")))
        << statsOnly.toStdString();

    exporter.settings.includeHeader = true;
    exporter.settings.includeStatsInHeader = false;
    const QString titlesOnly = exportAs(QStringLiteral("txt"), "titles.txt");
    // The opposite setting: the titles are written and the extra information is gone, so the
    // column headings follow after one empty line.
    EXPECT_TRUE(titlesOnly.startsWith(QStringLiteral("Title & co\nSub\n\nLine\t"))) << titlesOnly.toStdString();
    EXPECT_TRUE(titlesOnly.contains(QStringLiteral("Say \"hi\"\nnow\t00;00;10;02\t12\n")))
        << "text is written as it is";
}

TEST_F(AdvancedReport, CsvQuotesWhatWouldShiftAColumn)
{
    exporter.settings.includeHeader = false;
    exporter.settings.includeStatsInHeader = false;
    exporter.settings.csvDelimiter = QStringLiteral(";");
    const QString csv = exportAs(QStringLiteral("csv"), "report.csv");
    // Script text and timecodes are expected in quotes even when plain, and quotes inside them are
    // doubled. A heading is quoted when it holds the delimiter, as "In; TC" does, and the cue 1,2
    // stays bare because the comma does not part columns here. The footer keeps commas between its
    // parts whatever the delimiter is.
    EXPECT_EQ(csv, QStringLiteral("Line;\"In; TC\";Cue\n"
                                  "\"Say \"\"hi\"\"\nnow\";\"00;00;10;02\";12\n"
                                  "\"Plain\";\"00;00;11;00\";1,2\n"
                                  "\nL;1,C,R\n"));
    // A delimiter of two characters: only a value holding both in a row is quoted for it.
    exporter.settings.csvDelimiter = QStringLiteral("0;");
    exporter.settings.includeFooter = false;
    // The heading "In; TC" holds a semicolon but not the pair 0; and so stays bare, which gives
    // "In; TC0;Cue" with the delimiter behind it.
    EXPECT_EQ(exportAs(QStringLiteral("csv"), "pair.csv"),
              QStringLiteral("Line0;In; TC0;Cue\n"
                             "\"Say \"\"hi\"\"\nnow\"0;\"00;00;10;02\"0;12\n"
                             "\"Plain\"0;\"00;00;11;00\"0;1,2\n"));
}

TEST_F(AdvancedReport, HtmlEmbedsOrPlacesTheFittedLogo)
{
    // Twice as wide as the 256 points expected below, so the fitting has to halve it and keep its
    // shape: 512 × 256 becomes 256 × 128. The small logo at the end of the test must not be
    // enlarged.
    QImage logo(512, 256, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    exporter.settings.headerContainsImage = true;
    exporter.settings.headerImage = logo;
    exporter.settings.embedImage = true;
    exportAs(QStringLiteral("HTML"), "embedded.html");
    QJsonObject page = parseHTML(dir.filePath(QStringLiteral("embedded.html")));
    // One kind of complaint from the parser is accepted; anything else it reports about the page
    // fails the test.
    for (const QJsonValue& error : page.value(QStringLiteral("errors")).toArray())
        EXPECT_EQ(error.toString(), QStringLiteral("unknown-doctype"));
    const QString source = page.value(QStringLiteral("imgs")).toArray().at(0).toString();
    ASSERT_TRUE(source.startsWith(QStringLiteral("data:image/png;base64,")));
    // The prefix checked above is 22 characters long, so mid(22) leaves just the base64 data.
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(source.mid(22).toLatin1()), "PNG");
    EXPECT_EQ(decoded.size(), QSize(256, 128));
    EXPECT_EQ(page.value(QStringLiteral("title")).toArray().at(0).toString(),
              QStringLiteral("Report for Untitled ZN2 Project"));
    const QJsonArray tables = page.value(QStringLiteral("tables")).toArray();
    ASSERT_EQ(tables.size(), 3);
    // The second table holds the lines, with the headings in its row 0, so row 1 is the miner's
    // first row. Its text has to come back from the parser with quotes and line break unharmed.
    EXPECT_EQ(tables[1].toArray().at(1).toArray().at(0).toString(), QStringLiteral("Say \"hi\"\nnow"));
    EXPECT_EQ(tables[2].toArray().at(0).toArray().at(0).toString(), QStringLiteral("L;1"));

    // Beside the report: never over a file that is there already.
    QFile existing(dir.filePath(QStringLiteral("Untitled_ZN2_Project.png")));
    // Takes the name the logo would get, the page title's project name with underscores for
    // spaces. The export has to move on to the name ending in _2 and leave these bytes as they
    // are.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    exporter.settings.embedImage = false;
    exportAs(QStringLiteral("html"), "beside.html");
    page = parseHTML(dir.filePath(QStringLiteral("beside.html")));
    // The page names the image without a folder, so the reference holds as long as the two files
    // stay side by side.
    EXPECT_EQ(page.value(QStringLiteral("imgs")).toArray().at(0).toString(),
              QStringLiteral("Untitled_ZN2_Project_2.png"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("Untitled_ZN2_Project_2.png"))).size(), QSize(256, 128));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));

    QImage small(100, 100, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(QImage::fromData(ZNHTMLAdvancedReportGenerateTask::logoPNG(small), "PNG").size(), QSize(100, 100));
}

TEST_F(AdvancedReport, AnUnknownFormatAnswersAtOnce)
{
    bool called = false;
    // Called directly and not through exportAs(), which would serve events: the callback has to
    // have run before startExportTo() returns.
    exporter.startExportTo(
        dir.filePath(QStringLiteral("x.pdf")), QStringLiteral("pdf"), [&](bool ok, const ZNError& e) {
            called = true;
            EXPECT_FALSE(ok);
            EXPECT_EQ(e, ZNError(QStringLiteral("com.oltodigital.Zarnel2"), 20000, QStringLiteral("Invalid format")));
        });
    EXPECT_TRUE(called);
}

TEST_F(AdvancedReport, TheBuildersMinerFiltersAndSortsTheDocumentsLines)
{
    // Made without a miner of the test's own, so filtering, sorting and reading the text are done
    // on the fixture document itself.
    ZNAdvancedReportExporter real;
    real.setZnDocument(&document);
    real.settings.includeHeader = false;
    real.settings.includeStatsInHeader = false;
    real.settings.includeFooter = false;
    // The entry with "-" names no field and stands first; it must not disturb the sort by
    // startTimeCode that comes after it.
    real.settings.sortDescriptorKeys = {{QStringLiteral("-"), QStringLiteral("-"), true},
                                        {QStringLiteral("Timecode In"), QStringLiteral("startTimeCode"), false}};
    // The third value of a column is the language of its text and the fourth its filter. Here
    // lines of the character with uuid C-0 are let through, and std::nullopt leaves the text
    // column unfiltered.
    real.exportDataColumns = {
        {QStringLiteral("Character"),
         QStringLiteral("character.name"),
         {},
         QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("ANNA")},
                                  {QStringLiteral("uuid"), QStringLiteral("C-0")}}}},
        {QStringLiteral("Lines (French)"), QStringLiteral("exportScriptText"), QStringLiteral("fr"), std::nullopt}};
    const QString path = dir.filePath(QStringLiteral("real.csv"));
    bool called = false;
    real.startExportTo(path, QStringLiteral("csv"), [&](bool ok, const ZNError& e) {
        called = true;
        EXPECT_TRUE(ok) << e.message.toStdString();
    });
    ASSERT_TRUE(runUntil([&] { return called; }, 20000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two lines are left after the filter, with their French text. The delimiter was not set, so
    // this also shows the comma as the default, with values in quotes and headings without.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Character,Lines (French)\n\"ANNA\",\"Salut\"\n\"ANNA\",\"Bonjour\"\n"));
}

} // namespace
} // namespace zn::test
