/*
 * Checks the HTML reports from their string helpers up to finished files. The plain tests call the
 * helpers directly; the HTMLReports tests share a document filled by buildReportFixture, run a
 * report task on it through run() and read the written file back. parseHTML turns a file into a
 * JSON object of tables, headings, paragraphs, spans and parser errors, which strings(), rows()
 * and tableCount() take apart, while contentsOf() serves where the exact bytes matter. Two small
 * task subclasses hook the body progress call, one to record it and one to hold a report in
 * mid-body so that it can be cancelled.
 */
#include "ReportFixture.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/FakeSheetView.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"
#include "Reports/BackgroundTask/ZNHTMLADRCueReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterLineProgressReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterLineSummaryReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLCharacterScriptReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLScriptReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/BackgroundTask/ZNReportFixedReports.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace zn::test {
namespace {

using namespace ZNHTMLReportHelper;

// A key that the page lacks gives an undefined value, whose toArray() is empty, so the caller gets
// an empty list and not a failure.
QStringList strings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << v.toString();
    return out;
}

// The rows of table i as lists of cell texts.
std::vector<QStringList> rows(const QJsonObject& html, qsizetype table)
{
    // A table index past the end yields an empty result, on which at(0) throws, so check the table
    // count before picking rows.
    std::vector<QStringList> out;
    for (const QJsonValue& row : html.value(QStringLiteral("tables")).toArray().at(table).toArray())
        out.push_back(strings(row));
    return out;
}

qsizetype tableCount(const QJsonObject& html)
{
    return html.value(QStringLiteral("tables")).toArray().size();
}

// Only the legacy document type may make html5lib complain.
void expectValidHTML(const QJsonObject& html)
{
    for (const QString& error : strings(html.value(QStringLiteral("errors"))))
        EXPECT_EQ(error, QStringLiteral("unknown-doctype"));
}

// The open is checked with EXPECT because ASSERT returns without a value and does not compile in a
// function that returns one. After a failed open the result is an empty array and the test goes
// on.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(HTMLReportHelper, EscapesTheFiveCharactersInOrder)
{
    // The ampersand has to be replaced first. Were the less-than sign replaced before it, the
    // ampersand that starts the new entity would itself be escaped afterwards.
    struct Case {
        QString text;
        QString escaped;
    };
    // The last case keeps its accents: the page head declares UTF-8, so they need no entity.
    const Case cases[] = {
        {kTomName, QStringLiteral("Tom &amp; &quot;Jerry&quot; &lt;it&apos;s&gt;")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")}, // not idempotent
        {QString(), QString()},
        {QStringLiteral("été"), QStringLiteral("été")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodedInnerTextString(c.text), c.escaped) << c.text.toStdString();
}

TEST(HTMLReportHelper, WritesTagsAndTheHeadAsSpecified)
{
    // Attributes come out in the order of the list, so that order is part of the text checked
    // here.
    EXPECT_EQ(openTag(u"td", {{QStringLiteral("width"), QStringLiteral("10%")},
                              {QStringLiteral("class"), QStringLiteral("bold")}}),
              QStringLiteral("<td width=\"10%\" class=\"bold\">"));
    EXPECT_EQ(openTag(u"tr"), QStringLiteral("<tr>"));
    // The cell builder takes its text as finished HTML. Text from the project has to be escaped
    // before it gets here, or a name with a less-than sign in it would break the table.
    EXPECT_EQ(tableCellWithText(u"a<b"), QStringLiteral("<td>a<b</td>")) << "cells do not escape";
    EXPECT_EQ(documentTypeLine(), QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n"));
    // The whole style sheet is pinned character for character, so a change to a rule or to its
    // line feeds has to be made here too.
    EXPECT_EQ(embeddedStyleString(),
              QStringLiteral("h1 {font: bold 16pt arial;}\n"
                             "h1.breaker {page-break-before: always;}\n"
                             "h2 {font: bold 12pt arial; margin-top: 0pt; margin-bottom: 20pt;}\n"
                             "div.content {text-align: left; font: 10pt arial;}\n"
                             "div.cue_line {width: 500pt; align:center; border: 1px solid black; margin-right:auto; "
                             "margin-left:auto;}\n"
                             "div.cue_line_left {float: left; width:150pt; margin-left: 5pt;}\n"
                             "div.cue_line_right {margin-left: 160pt;}\n"
                             "span.pref_take {padding:3pt 15pt; border:1px solid black;}\n"
                             "span.cue_box {padding:3pt 9pt; border:1px solid black;}\n"
                             "table.scene {font: bold 10pt arial; margin-top: 10pt;}\n"
                             "table.character_lines {margin-left: auto; margin-right: auto; margin-top: 10pt; "
                             "margin-bottom: 10pt; border: 1px solid black; text-align: center; table-layout: fixed;}\n"
                             "td {vertical-align: top; line-height:18pt;}\n"
                             "td.bold {font: bold 10pt arial;}\n"
                             "p.character_name {font: bold 10pt arial;}\n"));
    // The head is checked as a frame around embeddedStyleString(), so the style text itself is
    // pinned only once, above.
    EXPECT_EQ(metaAndStyleHead(),
              QStringLiteral("<meta http_equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                             "<meta charset=\"UTF-8\"/>\n<style type=\"text/css\">\n") +
                  embeddedStyleString() + QStringLiteral("</style>\n"));
}

TEST(HTMLReportHelper, EscapesEachStyledRunBeforeWrappingIt)
{
    // The helper is shared by the whole process. The setting found here is kept and put back
    // before the comparisons, or later tests would read mark-up by this test's last choice.
    ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    const bool was = helper.markdownEnabled();
    helper.setMarkdownEnabled(true);
    // Each run is escaped by itself and then wrapped, so the ampersand in c&d becomes an entity
    // inside the bold tags. Escaping after the wrapping would turn the tags into visible text.
    const QString html = htmlFromScriptText(QStringLiteral("a<b **c&d** _e>_"));
    helper.setMarkdownEnabled(false);
    const QString plain = htmlFromScriptText(QStringLiteral("a<b **c&d**"));
    helper.setMarkdownEnabled(was);
    EXPECT_EQ(html, QStringLiteral("a&lt;b <b>c&amp;d</b> <u>e&gt;</u>"));
    EXPECT_EQ(plain, QStringLiteral("a&lt;b **c&amp;d**")) << "with the mark-up off the tokens are text";
}

TEST(HTMLReportFiles, NumbersNamesThatWouldShareAFile)
{
    // The list carries the names given out from one call to the next, which is why three equal
    // requests get three results. The first keeps the plain name and counting starts at 2; P_C is
    // new to the list and stays without a number.
    QStringList taken;
    EXPECT_EQ(znUniqueReportFileName(QStringLiteral("P_A_B"), QStringLiteral(".html"), taken),
              QStringLiteral("P_A_B.html"));
    EXPECT_EQ(znUniqueReportFileName(QStringLiteral("P_A_B"), QStringLiteral(".html"), taken),
              QStringLiteral("P_A_B_2.html"));
    EXPECT_EQ(znUniqueReportFileName(QStringLiteral("P_A_B"), QStringLiteral(".html"), taken),
              QStringLiteral("P_A_B_3.html"));
    EXPECT_EQ(znUniqueReportFileName(QStringLiteral("P_C"), QStringLiteral(".html"), taken),
              QStringLiteral("P_C.html"));
}

// The base's table builders, reached from a test.
class Builders : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::htmlStringForLineNumberBoxWithLines;
    using ZNBaseHTMLReportGenerateTask::htmlStringForLineStatsBoxWithRowTitle;
    using ZNBaseHTMLReportGenerateTask::htmlStringForLineTablesInArray;
};

// Records the body progress it reports.
class ProgressRecordingReport : public ZNHTMLScriptReportGenerateTask {
public:
    void updateBodyNodeGenerationProgressWithIndex(quint64 index, quint64 count) override
    {
        // The lock lets the report call this from another thread than the test's. The test reads
        // the vector without it and relies on run() having seen the completion by then.
        std::lock_guard lock(mutex);
        // Stores the fraction and not the index, so the test checks bodyProgress() as well as how
        // often the hook is called.
        progress.push_back(bodyProgress(index, count));
    }
    std::mutex mutex;
    std::vector<double> progress;
};

// Makes its body until a cancel comes, as a long report would.
class ReportWaitingForACancel : public ZNHTMLScriptReportGenerateTask {
public:
    // Holds the report inside its body. The flag tells the test that the body is under way, and
    // the loop then polls cancelled() every 5 ms. Its 4000 rounds make a limit of about 20
    // seconds: without a cancel the report goes on and the test fails, where an endless loop would
    // hang. The call blocks its thread, so the test can act only while the body is made on another
    // one.
    void updateBodyNodeGenerationProgressWithIndex(quint64, quint64) override
    {
        reached = true;
        for (int i = 0; i < 4000 && !cancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Atomic because the report writes it and the test polls it while the report still runs.
    std::atomic_bool reached{false};
};

// Gives each test a temporary folder, settings of its own and a document holding the report
// fixture. A test hands a report to run() and looks at the result and the file afterwards.
class HTMLReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left over from an earlier test are handled before this one sets anything up.
        drainEvents();
        // Switched off before the project is in place, so that no autosave snapshot runs beside
        // the report under test.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The fixture's project goes into the context first: findOrCreateProject() then has one to
        // find and does not make a second, empty one.
        fixture = buildReportFixture(*document.managedObjectContext());
        document.findOrCreateProject();
    }
    // Runs a report to its end and returns its success. The task answers through its completion
    // block, so events are handled until that has been called or 20 seconds are over; a timeout
    // fails the test and returns false. The last argument chooses another document than the
    // fixture's.
    bool run(ZNReportGeneratingTask& report, const QString& path, ZNError* error = nullptr, Document* on = nullptr)
    {
        ZNTaskCommon& task = report.reportTask();
        task.setZnDocument(on ? on : &document);
        report.setFileURL(path);
        bool called = false, ok = false;
        // The error is overwritten on success too, so a test that reuses one ZNError sees the
        // outcome of the latest run.
        task.setCompletionBlock([&](bool success, const ZNError& e) {
            called = true;
            ok = success;
            if (error)
                *error = e;
        });
        task.start();
        EXPECT_TRUE(runUntil([&] { return called; }, 20000));
        return ok;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The order matters: the settings file lies in the folder and the document points to the
    // settings. Members are destroyed in reverse, so the document goes first and the folder last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ReportFixture fixture;
};

TEST_F(HTMLReports, BoxesAndSetUpMessages)
{
    ObjectContext& c = *document.managedObjectContext();
    ZNScene* scene = addScene(c, fixture.project, QStringLiteral("Many"), 500.0, QStringLiteral("S-M"));
    std::vector<ZNFilmedLine*> lines;
    for (int i = 0; i < 23; ++i) {
        // The numbers 1 to 23 are set by hand, so the cells of the last row can be named below.
        lines.push_back(addLine(scene, fixture.anna, 500.0 + i, 0.5, {}));
        lines.back()->setLineNumber(i + 1);
    }
    // With ten to a row, 23 numbers need three rows. These have 30 cells, so 30 - 23 = 7 are
    // filled with a non-breaking space, and the last row holds 21, 22, 23 and the seven fillers.
    const QString box = Builders::htmlStringForLineNumberBoxWithLines(lines, 10, {}, {});
    EXPECT_EQ(box.count(QStringLiteral("<tr>")), 3);
    EXPECT_EQ(box.count(QStringLiteral("&nbsp;")), 7);
    EXPECT_TRUE(box.contains(QStringLiteral("<td>21</td><td>22</td><td>23</td><td>&nbsp;</td>")));
    EXPECT_TRUE(box.endsWith(QStringLiteral("</tr>\n</table>")));
    // Without lines the box keeps one row of ten fillers, so it still has its shape on the page.
    const QString empty = Builders::htmlStringForLineNumberBoxWithLines({}, 10, {}, {});
    EXPECT_EQ(empty.count(QStringLiteral("<tr>")), 1);
    EXPECT_EQ(empty.count(QStringLiteral("&nbsp;")), 10);

    // A mistake in the set-up comes back as text in place of the table. Each width belongs to one
    // column, so two columns with three widths are refused.
    Builders builders;
    EXPECT_EQ(
        builders.htmlStringForLineTablesInArray(lines, {QStringLiteral("lineNumber"), QStringLiteral("scriptText")},
                                                {QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("70%")}),
        QStringLiteral("Invalid Set Up: 2 columns, 3 width list"));
    // No lines means no table at all, unlike the number box above.
    EXPECT_EQ(builders.htmlStringForLineTablesInArray({}, {QStringLiteral("lineNumber")}, {QStringLiteral("10%")}),
              QString());
    // One title against no values is a mismatch. The check after it has none of either, which
    // matches and gives an empty string.
    EXPECT_EQ(Builders::htmlStringForLineStatsBoxWithRowTitle({QStringLiteral("a")}, {}, {}, {}, {}),
              QStringLiteral("Invalid line stats (the number of title/value items mismatches)"));
    EXPECT_EQ(Builders::htmlStringForLineStatsBoxWithRowTitle({}, {}, {}, {}, {}), QString());
}

TEST_F(HTMLReports, ScriptReportShowsEveryLineAsTheModelHasIt)
{
    // Four passes: each frame rate with and without the duration column. The expected timecodes
    // are asked of the model after the option is set, so the test pins that report and model
    // agree, not the timecode text itself.
    for (const bool dropFrame : {false, true}) {
        SCOPED_TRACE(dropFrame);
        fixture.project->setTimeCodeOptionWithFramerate(dropFrame ? 29.97f : 25.0f, dropFrame);
        for (const bool showDuration : {false, true}) {
            SCOPED_TRACE(showDuration);
            auto report = std::make_shared<ZNHTMLScriptReportGenerateTask>();
            report->setShowDuration(showDuration);
            const QString file = path("script.html");
            ASSERT_TRUE(run(*report, file));
            const QJsonObject html = parseHTML(file);
            expectValidHTML(html);
            // The duration switch also changes the title: with durations the same task is the
            // export report.
            EXPECT_EQ(
                strings(html.value(QStringLiteral("h1"))),
                QStringList{showDuration ? QStringLiteral("Export Script Report") : QStringLiteral("Script Report")});
            EXPECT_EQ(strings(html.value(QStringLiteral("h2"))),
                      QStringList{QStringLiteral("For Untitled ZN2 Project")});
            // Scene heading, the scene's lines, then the empty scene's heading alone.
            ASSERT_EQ(tableCount(html), 3);
            // The heading row is text, start and end, with the duration as a fourth cell only when
            // it is shown.
            QStringList heading{fixture.opening->scriptText(), fixture.opening->startTimeCode(),
                                fixture.opening->endTimeCode()};
            if (showDuration)
                heading << fixture.opening->durationTimeCode();
            EXPECT_EQ(rows(html, 0), std::vector<QStringList>{heading});
            const std::vector<QStringList> lines = rows(html, 1);
            ASSERT_EQ(lines.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                ZNFilmedLine* line = fixture.lines[i];
                // The columns are number, character, text, start, end and perhaps duration. The
                // text at index 2 is empty at first and is filled in below.
                QStringList expected{QString::number(i + 1), line->character()->name().value_or(QString()), QString(),
                                     line->startTimeCode(), line->endTimeCode()};
                if (showDuration)
                    expected << line->durationTimeCode();
                // Cell 5 exists only with durations, so it is cleared only in that branch;
                // touching it otherwise would run past the end of the list. The third line still
                // shows its number and its character.
                if (i == 2) // no default-language line: no timecodes
                    expected[3] = expected[4] = showDuration ? (expected[5] = QString()) : QString();
                // The two languages stand together without a space because the parser joins the
                // text of a cell and drops the tags between. Hello there and Bonjour thus read as
                // Hello thereBonjour.
                expected[2] = i == 0   ? QStringLiteral("Hello thereBonjour")
                              : i == 1 ? QStringLiteral("Who's <there> & whyQui")
                              : i == 2 ? QString()
                                       : QStringLiteral("ByeSalut");
                EXPECT_EQ(lines[i], expected) << i;
            }
            EXPECT_EQ(rows(html, 2).at(0).at(0), QStringLiteral("Empty"));
            // The parser reads differently spelled pages as the same tree, so the start, the end
            // and the place of the empty scene are checked on the raw bytes as well.
            const QByteArray bytes = contentsOf(file);
            EXPECT_TRUE(bytes.startsWith(documentTypeLine().toUtf8() + "<html>\n<head>\n<meta"));
            EXPECT_TRUE(bytes.endsWith("</div>\n</body>\n</html>"));
            EXPECT_TRUE(bytes.contains("</table>\n\n</div>"))
                << "the empty scene's heading is followed by a line feed only";
        }
    }
}

TEST_F(HTMLReports, PerCharacterFilesAreNamedSafelyAndNeverShared)
{
    // The fixture already has A/B\C. Both names turn into A_B_C once the slashes are replaced, so
    // without a number the second report would overwrite the first.
    addCharacter(*document.managedObjectContext(), fixture.project, QStringLiteral("A_B/C"), 3);
    auto report = std::make_shared<ZNHTMLCharacterScriptReportGenerateTask>();
    report->setReportFileNamePrefix(QStringLiteral("Character_Script_Report"));
    report->setIndividualCharacterReports(true);
    // With one file per character the target is a folder, which is made here before the run.
    QDir folder(path("each"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(run(*report, folder.path()));
    const QStringList expected{QStringLiteral("Character_Script_Report_A_B_C.html"),
                               QStringLiteral("Character_Script_Report_A_B_C_2.html"),
                               QStringLiteral("Character_Script_Report_ANNA.html"),
                               QStringLiteral("Character_Script_Report_") + kTomName + QStringLiteral(".html")};
    // Both lists go through the same sort below, so the comparison does not hang on the order in
    // which the folder is read.
    QStringList files = folder.entryList(QDir::Files, QDir::Name);
    QStringList sorted = expected;
    sorted.sort();
    files.sort();
    EXPECT_EQ(files, sorted);

    const QJsonObject anna = parseHTML(folder.filePath(expected[2]));
    expectValidHTML(anna);
    EXPECT_EQ(strings(anna.value(QStringLiteral("p"))), QStringList{QStringLiteral("ANNA")});
    ASSERT_EQ(tableCount(anna), 1);
    // ANNA has two lines. Her second row shows 4, the number in the whole script: numbering does
    // not start again for each character.
    EXPECT_EQ(rows(anna, 0).size(), 2u);
    EXPECT_EQ(rows(anna, 0)[1].at(0), QStringLiteral("4"));
    // The file name is altered, but the paragraph inside keeps the name as typed. It also tells
    // which character got the number 2: the one added last.
    const QJsonObject second = parseHTML(folder.filePath(expected[1]));
    EXPECT_EQ(strings(second.value(QStringLiteral("p"))), QStringList{QStringLiteral("A_B/C")});
    EXPECT_EQ(tableCount(second), 0) << "a character without lines has no table";
    // Parsing the entities gives back the exact name, so this fails if the name is escaped twice
    // or not at all.
    const QJsonObject tom = parseHTML(folder.filePath(expected[3]));
    EXPECT_EQ(strings(tom.value(QStringLiteral("p"))), QStringList{kTomName});
}

TEST_F(HTMLReports, PerCharacterWithoutCharactersWritesNothing)
{
    // This document has a project but no characters. That counts as success with nothing to write,
    // not as an error, so the folder stays empty.
    Document bare(&defaults);
    bare.findOrCreateProject();
    auto report = std::make_shared<ZNHTMLCharacterScriptReportGenerateTask>();
    report->setIndividualCharacterReports(true);
    QDir folder(path("none"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(run(*report, folder.path(), nullptr, &bare));
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
}

TEST_F(HTMLReports, SummaryAndProgressCountLinesLettersAndTime)
{
    // Formats seconds with the project's own option, so the expected times follow its frame rate.
    const auto timeCode = [&](double seconds) {
        return fixture.project->timeCodeOption()->timeCodeStringFromTimeInterval(seconds);
    };
    {
        auto report = std::make_shared<ZNHTMLCharacterLineSummaryReportGenerateTask>();
        const QString file = path("summary.html");
        ASSERT_TRUE(run(*report, file));
        const QJsonObject html = parseHTML(file);
        expectValidHTML(html);
        // Per character a number box and a stats box, then the totals.
        ASSERT_EQ(tableCount(html), 7);
        EXPECT_EQ(rows(html, 0).at(0).mid(0, 3),
                  (QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("\u00a0")}));
        EXPECT_EQ(rows(html, 1).at(0), (QStringList{QStringLiteral("Total line count for ANNA"), QStringLiteral("2")}));
        EXPECT_EQ(rows(html, 5).at(0).at(0), QStringLiteral("Total line count for ") + kTomName);
        // Five rows: the header, three characters and the sum. ANNA's two lines last 3.0 seconds
        // together, and the four lines of the project 7.5.
        const std::vector<QStringList> totals = rows(html, 6);
        ASSERT_EQ(totals.size(), 5u);
        EXPECT_EQ(totals[1].mid(0, 2), (QStringList{QStringLiteral("ANNA"), QStringLiteral("2")}));
        EXPECT_EQ(totals[1][3], timeCode(3.0));
        EXPECT_EQ(totals[3][0], kTomName);
        EXPECT_EQ(totals[4][0], QStringLiteral("Total line counts"));
        EXPECT_EQ(totals[4][1], QStringLiteral("4"));
        EXPECT_EQ(totals[4][3], timeCode(7.5));
        EXPECT_TRUE(
            strings(html.value(QStringLiteral("h1"))).contains(QStringLiteral("Character Line Summary Report")));
    }
    {
        auto report = std::make_shared<ZNHTMLCharacterLineProgressReportGenerateTask>();
        const QString file = path("progress.html");
        ASSERT_TRUE(run(*report, file));
        const QJsonObject html = parseHTML(file);
        expectValidHTML(html);
        // The totals are the last table, whatever the number of boxes before it. With ANNA's
        // finished line left out, the sum falls from four lines to three and from 7.5 seconds to
        // 5.5, so that line lasts 2.0.
        const std::vector<QStringList> totals = rows(html, tableCount(html) - 1);
        ASSERT_EQ(totals.size(), 5u);
        // ANNA's first line is done; A/B\C's line has no English line and counts as open.
        EXPECT_EQ(totals[1].mid(0, 2), (QStringList{QStringLiteral("ANNA"), QStringLiteral("1")}));
        EXPECT_EQ(totals[2].mid(0, 2), (QStringList{QStringLiteral("A/B\\C"), QStringLiteral("1")}));
        EXPECT_EQ(totals[4][1], QStringLiteral("3"));
        EXPECT_EQ(totals[4][3], timeCode(5.5));
        const QStringList paragraphs = strings(html.value(QStringLiteral("p")));
        EXPECT_TRUE(paragraphs.contains(QStringLiteral("Incomplete line numbers for ") + kTomName));
        // One such paragraph for each of the three characters.
        EXPECT_EQ(paragraphs.count(QStringLiteral("Incomplete Lines")), 3);
    }
}

TEST_F(HTMLReports, AdrCueListHasThirteenTakeBoxesAndTheNote)
{
    auto report = std::make_shared<ZNHTMLADRCueReportGenerateTask>();
    const QString file = path("adr.html");
    ASSERT_TRUE(run(*report, file));
    const QJsonObject html = parseHTML(file);
    expectValidHTML(html);
    // The spans are counted by class. Each of the four lines gets thirteen cue_box spans, 52
    // together, and one pref_take.
    const QJsonObject spans = html.value(QStringLiteral("spans")).toObject();
    EXPECT_EQ(spans.value(QStringLiteral("cue_box")).toInt(), 4 * 13);
    EXPECT_EQ(spans.value(QStringLiteral("pref_take")).toInt(), 4);
    const QStringList p = strings(html.value(QStringLiteral("p")));
    // A cue shows the start time and only the first word of the name; ANNA is a single word and
    // stays whole.
    EXPECT_TRUE(p.contains(fixture.lines[0]->startTimeCode() + QStringLiteral(" ANNA")));
    EXPECT_TRUE(p.contains(fixture.lines[1]->startTimeCode() + QStringLiteral(" Tom"))) << "the first word of the name";
    EXPECT_TRUE(p.contains(QStringLiteral("Cue: 2")));
    EXPECT_TRUE(p.contains(QStringLiteral("mind the <gap> & \"run\"")));
    EXPECT_TRUE(p.contains(QStringLiteral("Who's <there> & why")));
    // One of the four lines has a note. The other three get a paragraph holding just a
    // non-breaking space.
    EXPECT_EQ(p.count(QStringLiteral("\u00a0")), 3) << "lines without a note";
}

TEST_F(HTMLReports, ReportsBodyProgressEveryFifthLine)
{
    // The fixture's four lines and these eight make twelve, enough for two calls of the progress
    // hook.
    for (int i = 0; i < 8; ++i)
        addLine(fixture.empty, fixture.anna, 100.0 + i, 0.5, {{fixture.en, QStringLiteral("x")}});
    auto report = std::make_shared<ProgressRecordingReport>();
    ASSERT_TRUE(run(*report, path("progress.html")));
    ASSERT_EQ(report->progress.size(), 2u);
    // Body progress is scaled into the stretch from 0.1 to 0.9. The calls come at the sixth and
    // the eleventh line of twelve: 0.1 + 0.8 * 6 / 12 = 0.5, and 0.1 + 0.8 * 11 / 12 is about
    // 0.833.
    EXPECT_DOUBLE_EQ(report->progress[0], 0.5);
    EXPECT_NEAR(report->progress[1], 0.1 + 0.8 * 11.0 / 12.0, 1e-12);
}

TEST_F(HTMLReports, FailuresKeepWhatWasThere)
{
    // The folder in this path does not exist, so the file cannot be written and the error of Qt's
    // file class reaches the completion block.
    ZNError error;
    auto report = std::make_shared<ZNHTMLScriptReportGenerateTask>();
    EXPECT_FALSE(run(*report, path("missing folder/x.html"), &error));
    EXPECT_EQ(error.domain, QStringLiteral("QFileDevice"));
    EXPECT_FALSE(error.message.isEmpty());

    // findOrCreateProject() is not called for this document, so it has no project. The task must
    // fail with its own code and leave no file, not even an empty one.
    Document noProject(&defaults);
    auto none = std::make_shared<ZNHTMLScriptReportGenerateTask>();
    EXPECT_FALSE(run(*none, path("none.html"), &error, &noProject));
    EXPECT_EQ(error.code, kZNReportNoProjectErrorCode);
    EXPECT_EQ(error.message, QStringLiteral("No Project found."));
    EXPECT_FALSE(QFile::exists(path("none.html")));
}

// The sheet's Cancel, quitting and closing the project each end a report under way, and the
// file it would have replaced stays as it was.
TEST_F(HTMLReports, CancelQuitOrClosingTheProjectLeavesTheFileTheReportWouldReplace)
{
    // The progress hook, in which the report waits, is first called at the sixth line. The
    // fixture's four lines alone would let the report finish before a cancel could reach it.
    for (int i = 0; i < 8; ++i)
        addLine(fixture.empty, fixture.anna, 100.0 + i, 0.5, {{fixture.en, QStringLiteral("x")}});
    FakeSheetView sheet;
    document.setProgressSheetView(&sheet);
    struct Case {
        const char* way;
        std::function<void()> act;
    };
    // Each entry ends the report by another road. Quitting also waits: cancelAndWaitForAll() must
    // return true within its 20 seconds.
    const Case cases[] = {
        {"the sheet's Cancel", [&] { sheet.cancel(); }},
        {"quit", [] { EXPECT_TRUE(ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(20))); }},
        // Last: the document stays closed.
        {"closing the project", [&] { document.close(); }},
    };
    const QString earlier = path("earlier.html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // The old text is written anew for each case, so each starts from the same file whatever
        // the one before did to it.
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the report of yesterday");
        file.close();
        auto report = std::make_shared<ReportWaitingForACancel>();
        ZNTaskCommon& task = report->reportTask();
        task.setZnDocument(&document);
        // With progress shown, the sheet is given its Cancel, which is asserted below before any
        // of the cases acts.
        task.setShouldShowProgress(true);
        report->setFileURL(earlier);
        // An empty optional means that the completion block has not been called yet, which is not
        // the same as a call that tells of failure.
        std::optional<bool> ok;
        task.setCompletionBlock([&](bool success, const ZNError&) { ok = success; });
        task.start();
        // The cancel has to land while the body is being made. Acting sooner could stop the report
        // before it had begun and would show nothing about a half-made file.
        ASSERT_TRUE(runUntil([&] { return bool(report->reached); }, 20000));
        ASSERT_TRUE(sheet.cancel) << "the sheet has Cancel";
        c.act();
        ASSERT_TRUE(runUntil([&] { return ok.has_value(); }, 20000)) << "the report ends at the cancel";
        EXPECT_FALSE(*ok);
        // The QFile was closed after writing and is opened again by its name, so it reads what now
        // stands at that path.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the report of yesterday"));
    }
    // The sheet is a local and the document outlives it, so the pointer is taken back before the
    // function returns.
    document.setProgressSheetView(nullptr);
}

// A single report's body goes to the file in pieces as it is made: the bytes are those of the
// body made whole, whether it goes after every scene or in the usual pieces.
TEST_F(HTMLReports, ABodyWrittenInPiecesIsTheBodyMadeWhole)
{
    for (const ZNFixedReport kind : {ZNFixedReport::Script, ZNFixedReport::ExportScript}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<QByteArray> written;
        // Three piece lengths give three files, named by length so that they lie side by side. The
        // first is the reference for the other two.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(128 * 1024)}) {
            auto report = znMakeFixedReportTask(kind);
            report->setBodyPieceLength(piece);
            const QString target = path(("pieces" + std::to_string(piece) + ".html").c_str());
            ASSERT_TRUE(run(*report, target));
            written.push_back(contentsOf(target));
        }
        // Equal files prove little if they are empty or cut short, so the reference is checked for
        // a known timecode cell and for its proper end.
        EXPECT_TRUE(written[0].contains("<td width=\"10%\">00:00:10:00</td>"));
        EXPECT_TRUE(written[0].endsWith("</div>\n</body>\n</html>"));
        EXPECT_EQ(written[1], written[0]);
        EXPECT_EQ(written[2], written[0]);
    }
}

// What a browser shows is what the parser read: same tables, rows and cells, headings,
// paragraphs and spans, for every report of the menu.
TEST_F(HTMLReports, BrowserEngineBuildsEveryReportAsTheParserReadsIt)
{
    // The text says why the engine cannot be used; the test is then skipped with that reason and
    // does not fail.
    if (const QString missing = missingBrowserEngine(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const std::vector<ZNFixedReport> reports{ZNFixedReport::Script,
                                             ZNFixedReport::ExportScript,
                                             ZNFixedReport::CharacterScript,
                                             ZNFixedReport::IndividualCharacterScripts,
                                             ZNFixedReport::CharacterLineSummary,
                                             ZNFixedReport::CharacterLineProgress,
                                             ZNFixedReport::ADRCue};
    // The files are gathered first and handed over together. parseHTML and renderHTML return one
    // object per file in the order given, so index i means the same file in the three lists.
    QStringList files;
    for (const ZNFixedReport kind : reports) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto report = znMakeFixedReportTask(kind);
        // Only the report with a file per character takes a folder as its target; the others take
        // a file name.
        const bool folder = kind == ZNFixedReport::IndividualCharacterScripts;
        const QString target =
            path(("report" + std::to_string(static_cast<int>(kind)) + (folder ? "" : ".html")).c_str());
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(run(*report, target));
            const QStringList names = QDir(target).entryList(QDir::Files);
            // The fixture has three characters, hence three files.
            EXPECT_EQ(names.size(), 3);
            for (const QString& name : names)
                files << QDir(target).filePath(name);
        } else {
            ASSERT_TRUE(run(*report, target));
            files << target;
        }
    }
    const std::vector<QJsonObject> parsings = parseHTML(files);
    const std::vector<QJsonObject> renderings = renderHTML(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        const QJsonObject& parsed = parsings[i];
        expectValidHTML(parsed);
        const QJsonObject& rendered = renderings[i];
        expectValidHTML(rendered); // the engine keeps the legacy document type
        // Two empty pages would also compare equal, so the rendering must have at least one
        // heading.
        EXPECT_FALSE(rendered.value(QStringLiteral("h1")).toArray().isEmpty());
        // The error lists are not among these keys, as each was checked on its own above.
        for (const char* key : {"tables", "h1", "h2", "h3", "p", "title", "spans", "bold", "imgs"})
            EXPECT_EQ(rendered.value(QLatin1String(key)), parsed.value(QLatin1String(key))) << key;
    }
}

// A report that reads no words copies the project without them: what it writes is what it
// writes from a whole copy, file for file.
TEST_F(HTMLReports, ReportsWithoutWordsWriteWhatTheyWriteWithThem)
{
    // If the fixture had no words, the two copies would be the same and the comparison would show
    // nothing.
    ASSERT_FALSE(document.managedObjectContext()->fetch<ZNWord>().empty()); // the fixture's lines have words
    for (const ZNFixedReport kind : {ZNFixedReport::Script, ZNFixedReport::ExportScript, ZNFixedReport::CharacterScript,
                                     ZNFixedReport::IndividualCharacterScripts, ZNFixedReport::CharacterLineSummary,
                                     ZNFixedReport::CharacterLineProgress, ZNFixedReport::ADRCue}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const bool folder = kind == ZNFixedReport::IndividualCharacterScripts;
        std::vector<std::map<QString, QByteArray>> written;
        // The run without words comes first, so written[0] is the lean result and written[1] the
        // whole one.
        for (const bool wordsCopied : {false, true}) {
            auto report = znMakeFixedReportTask(kind);
            report->setWordsCopiedAnyway(wordsCopied);
            const QString target = path(("kind" + std::to_string(static_cast<int>(kind)) +
                                         (wordsCopied ? "-whole" : "-lean") + (folder ? "" : ".html"))
                                            .c_str());
            if (folder) {
                ASSERT_TRUE(QDir().mkpath(target));
            }
            ASSERT_TRUE(run(*report, target));
            // Keyed by file name, so that a folder and a single file compare alike. The single
            // file goes under one fixed key, because its real name differs between the two runs.
            std::map<QString, QByteArray> files;
            if (folder) {
                for (const QString& name : QDir(target).entryList(QDir::Files))
                    files[name] = contentsOf(QDir(target).filePath(name));
            } else {
                files[QString()] = contentsOf(target);
            }
            written.push_back(files);
        }
        // The number of files is checked on its own because two folders left empty would also be
        // equal.
        EXPECT_EQ(written[0].size(), folder ? 3u : 1u);
        EXPECT_EQ(written[0], written[1]);
    }
}

TEST(FixedReports, CommandsNameTheirTasksAndFiles)
{
    // The proposed name is the project's name followed by the report's and the ending .html.
    EXPECT_EQ(znFixedReportDefaultFileName(ZNFixedReport::Script, QStringLiteral("Film")),
              QStringLiteral("Film Script Report.html"));
    EXPECT_EQ(znFixedReportDefaultFileName(ZNFixedReport::ADRCue, QStringLiteral("Film")),
              QStringLiteral("Film ADR Cue Report.html"));
    EXPECT_EQ(znMakeFixedReportTask(ZNFixedReport::ExportScript)->reportTitle(),
              QStringLiteral("Export Script Report"));
    // The maker already sets the mode with a file per character and the file prefix, so a caller
    // need not know either.
    auto each = znMakeFixedReportTask(ZNFixedReport::IndividualCharacterScripts);
    EXPECT_TRUE(each->individualCharacterReports());
    EXPECT_EQ(each->reportFileNamePrefix(), QStringLiteral("Character_Script_Report"));
    // This report is written into a folder, so there is no file name to propose.
    EXPECT_TRUE(
        znFixedReportDefaultFileName(ZNFixedReport::IndividualCharacterScripts, QStringLiteral("Film")).isEmpty());
}

} // namespace
} // namespace zn::test
