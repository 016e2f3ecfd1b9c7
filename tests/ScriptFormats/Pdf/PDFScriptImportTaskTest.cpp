/*
 * Runs the import task as a whole, from a generated PDF to the scenes, characters and lines of a
 * project, or to an exported table. The fixture builds the PDFs and wraps a task run in importPDF
 * and exportPDF, which both give a Result; the tests then read the project or the written file.
 * Times follow from text length at 0.008 s a unit, so two helpers make speeches of exact length.
 * Exports and failures are held against the project's size taken before them.
 */
#include "PDFScriptTestSupport.h"

#include "ScriptFormats/NativeScriptTestSupport.h"
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportTask.h"

namespace zn {
namespace {

using test::block;
using test::page;

class PDFScriptImportTask : public test::NativeScriptTest {
protected:
    // Each call writes a new numbered file, so one test can hold several PDFs. append() takes each
    // page as a single value, which keeps the pages nested instead of merging their blocks.
    QString pdf(std::initializer_list<QJsonArray> pages)
    {
        QJsonArray all;
        for (const QJsonArray& p : pages)
            all.append(p);
        return test::makePDF(dir, QStringLiteral("play%1.pdf").arg(++m_pdfs),
                             {QStringLiteral("script"), test::scriptJSON(all)});
    }

    // Page numbers count from 1 here, and the defaults 1 and -1 read the whole document.
    Result importPDF(const QString& path, int from = 1, int to = -1)
    {
        auto task = std::make_shared<ZNPDFScriptImportTask>(&document);
        task->setPDFFileURL(path);
        task->setPageRange(from, to);
        return run(task);
    }

    // Exactly one format flag is set, and the output path goes through the same setter for both
    // formats. No page range is given, so the task's own default applies.
    Result exportPDF(const QString& path, const QString& out, bool excel)
    {
        auto task = std::make_shared<ZNPDFScriptImportTask>(&document);
        task->setPDFFileURL(path);
        task->setExportAsCSV(!excel);
        task->setExportAsXLSX(excel);
        task->setExportCSVFileURL(out);
        return run(task);
    }

    // Scenes, characters and lines: what an import would add to.
    std::array<std::size_t, 3> projectSize()
    {
        return {context().fetch<ZNScene>().size(), context().fetch<ZNCharacter>().size(),
                context().fetch<ZNFilmedLine>().size()};
    }

    int m_pdfs = 0;
};

// A speech of exactly n code units, spread over two dialogue lines.
QJsonArray dialogueOf(int units)
{
    // The two lines are joined with a space, which counts as a unit and is taken off the second:
    // 100 gives 50 + 1 + 49. Both lines hold text only from 3 units up.
    const int first = units / 2;
    return block({"dialogue", QString(first, u'a'), QString(units - first - 1, u'b')});
}

// A cue and a speech of n code units in lines narrow enough for one of two columns.
QJsonArray narrowColumnOf(const char* name, int units)
{
    QJsonArray column{QString::fromUtf8(name)};
    // Each line but the last gives up one letter for the space that joins it to the next. For 250
    // units that is nine lines of 24 and one of 25: 9 * (24 + 1) + 25 = 250.
    for (int left = units; left > 0; left -= 25)
        column.append(QString(std::min(left, 25) - (left > 25 ? 1 : 0), u'c'));
    return column;
}

TEST_F(PDFScriptImportTask, ScenesAndLinesFollowOneAnotherFromTheProjectStart)
{
    project().setMasterStartOffsetTime(3600);
    const QString path = pdf({page({block({"heading", "INT. HOUSE - NIGHT"}), block({"cue", "JOHN"}), dialogueOf(100),
                                    block({"heading", "EXT. YARD - NIGHT"}), block({"heading", "INT. CAR - DAY"}),
                                    block({"dual", narrowColumnOf("JOHN", 250), QJsonArray{"MARY", "Hi."}}),
                                    block({"cue", "MARY"}), block({"dialogue", "(beat)"})})});
    const Result result = importPDF(path);
    ASSERT_TRUE(result.ok) << result.error.message.toStdString();

    std::vector<std::pair<QString, double>> scenes;
    // NAN equals nothing, so a scene that lacks a start fails the comparison instead of passing as
    // some number.
    for (ZNScene* scene : project().allSortedScenes())
        scenes.emplace_back(scene->name().value_or(QString()), scene->start().value_or(NAN));
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].first, QStringLiteral("INT. HOUSE - NIGHT"));
    EXPECT_DOUBLE_EQ(scenes[0].second, 3600);
    // 100 units last 0.8 s; then 0.75 s after the group and 1 s after the scene.
    EXPECT_DOUBLE_EQ(scenes[1].second, 3602.55);
    // A scene without lines takes 1.2 s.
    EXPECT_DOUBLE_EQ(scenes[2].second, 3603.75);

    const auto made = lines();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].character.toStdString(), "JOHN");
    EXPECT_DOUBLE_EQ(made[0].start, 3600);
    EXPECT_NEAR(made[0].duration, 0.8, 1e-9);
    // Side by side: one start, and the longer speech (250 units, 2 s) sets both lengths.
    std::set<QString> pair{made[1].character, made[2].character};
    // Both lines have the same start, so their order is left open and the names are compared as a
    // set.
    EXPECT_EQ(pair, (std::set<QString>{"JOHN", "MARY"}));
    EXPECT_DOUBLE_EQ(made[1].start, 3603.75);
    EXPECT_DOUBLE_EQ(made[2].start, 3603.75);
    EXPECT_NEAR(made[1].duration, 2.0, 1e-9);
    EXPECT_NEAR(made[2].duration, 2.0, 1e-9);
    // The parenthetical alone is a speech of its own, 6 units: the 0.1 s floor does not apply.
    EXPECT_EQ(made[3].character.toStdString(), "MARY");
    EXPECT_EQ(made[3].texts.value(0).toStdString(), "(beat)");
    EXPECT_DOUBLE_EQ(made[3].start, 3603.75 + 2 + 0.75);
    // JOHN and MARY speak twice each, yet a name gives only one character in the project.
    EXPECT_EQ(context().fetch<ZNCharacter>().size(), 2u);
    // A scene's options count those who speak in it: JOHN alone in the first, nobody in the empty
    // second, both in the third.
    for (ZNScene* scene : project().allSortedScenes())
        EXPECT_EQ(scene->characterOption().size(), scene->sortedFilmedLine().empty()         ? 0u
                                                   : scene == project().allSortedScenes()[0] ? 1u
                                                                                             : 2u);
}

TEST_F(PDFScriptImportTask, TheFirstPageIsLeftOutWhenAsked)
{
    // Both pages have a heading, so a title page that was read would show as a second scene.
    const QString path =
        pdf({page({block({"heading", "INT. TITLE - DAY"})}),
             page({block({"heading", "INT. ROOM - DAY"}), block({"cue", "JOHN"}), block({"dialogue", "Hello."})})});
    ASSERT_TRUE(importPDF(path, 2, 2).ok);
    const std::vector<ZNScene*> scenes = project().allSortedScenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0]->name(), QStringLiteral("INT. ROOM - DAY"));
}

TEST_F(PDFScriptImportTask, ExportsWriteTheAnalysisTableAndAddNothing)
{
    const QString path =
        pdf({page({block({"heading", "INT. HOUSE, UPSTAIRS - NIGHT"}), block({"cue", "JOHN"}),
                   block({"dialogue", "He said \"no\", twice."}), block({"heading", "EXT. YARD - DAY"})})});
    const auto before = projectSize();
    const QString csv = dir.filePath(QStringLiteral("table.csv"));
    const Result result = exportPDF(path, csv, false);
    ASSERT_TRUE(result.ok) << result.error.message.toStdString();
    // In the expected table a field with a comma or a quote is quoted and its inner quotes are
    // doubled, while the heading without a comma stays bare. A scene's own row leaves speaker, end
    // time and script empty.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 21 units: 0.168 s (frame 4 at 25 fps); the next scene 0.75 + 1 s later, at 1.918 s (frame 23).
    EXPECT_EQ(
        QString::fromUtf8(file.readAll()).toStdString(),
        std::string("SCENE,CHARACTER,START TIME,END TIME,SCRIPT\n"
                    "\"S1 INT. HOUSE, UPSTAIRS - NIGHT\",,00:00:00:00,,\n"
                    "\"S1 INT. HOUSE, UPSTAIRS - NIGHT\",JOHN,00:00:00:00,00:00:00:04,\"He said \"\"no\"\", twice.\"\n"
                    "S2 EXT. YARD - DAY,,00:00:01:23,,\n"));
    EXPECT_EQ(projectSize(), before);

    const QString xlsx = dir.filePath(QStringLiteral("table.xlsx"));
    ASSERT_TRUE(exportPDF(path, xlsx, true).ok);
    // openpyxl reads the workbook back independently of the code that wrote it. The script prints
    // the widths of columns A and E first and then the table, with empty cells as empty strings.
    // That makes five lines: rows[0] the widths, rows[1] the header, rows[3] the speech.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print(ws.column_dimensions['A'].width, ws.column_dimensions['E'].width)\n"
                                 "for r in ws.iter_rows(values_only=True): print('|'.join(v or '' for v in r))"),
                  xlsx});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QStringList rows = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("50"))) << rows[0].toStdString();
    EXPECT_EQ(rows[1].toStdString(), "SCENE|CHARACTER|START TIME|END TIME|SCRIPT");
    EXPECT_EQ(rows[3].toStdString(),
              "S1 INT. HOUSE, UPSTAIRS - NIGHT|JOHN|00:00:00:00|00:00:00:04|He said \"no\", twice.");
    EXPECT_EQ(projectSize(), before);
}

TEST_F(PDFScriptImportTask, FailuresSayWhyAndChangeNothing)
{
    const QString notPDF = write("just some text, no PDF at all");
    const QString blank = test::makePDF(dir, QStringLiteral("blank.pdf"), {QStringLiteral("blank")});
    const QString locked = test::makePDF(dir, QStringLiteral("locked.pdf"), {QStringLiteral("encrypted")});
    const QString good =
        pdf({page({block({"heading", "INT. ROOM - DAY"}), block({"cue", "JOHN"}), block({"dialogue", "Hi."})})});
    // A start other than 0 shows whether a failed run resets or moves the project's start.
    project().setMasterStartOffsetTime(10);
    const auto before = projectSize();
    // A PDF that opens but yields no scene shares its code with one that cannot be opened, so the
    // message tells them apart. The range case asks for pages 3 to 4 of a one-page file. The last
    // two write into a folder that was not created, and each format has its own code.
    struct Case {
        const char* what;
        std::function<Result()> run;
        int code;
        const char* message;
    } cases[] = {
        {"not a PDF", [&] { return importPDF(notPDF); }, kZNPDFImportFailedCode, "Failed to open PDF file."},
        {"locked", [&] { return importPDF(locked); }, kZNPDFImportFailedCode, "password"},
        {"no text", [&] { return importPDF(blank); }, kZNPDFImportFailedCode,
         "Failed to import PDF file. No scenes found!"},
        {"a range past the end", [&] { return importPDF(good, 3, 4); }, kZNPDFImportFailedCode, "No scenes found!"},
        {"an unwritable table",
         [&] { return exportPDF(good, dir.filePath(QStringLiteral("missing/table.csv")), false); },
         kZNScriptExportWriteFailedCode, "table.csv"},
        {"an unwritable workbook",
         [&] { return exportPDF(good, dir.filePath(QStringLiteral("missing/table.xlsx")), true); },
         kZNWorkbookFailedCode, "table.xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The work is stored as a function and starts only here. The cases share one project, so
        // each must leave it as it was for the next.
        const Result result = c.run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.code, c.code);
        EXPECT_TRUE(result.error.message.contains(QLatin1String(c.message))) << result.error.message.toStdString();
        EXPECT_EQ(projectSize(), before);
        EXPECT_DOUBLE_EQ(project().masterStartOffsetTime(), 10);
    }
}

} // namespace
} // namespace zn
