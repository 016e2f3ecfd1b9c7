/*
 * Checks the loop count report from its column titles to the bytes of finished files. The first
 * test asks a task for its titles without a document; the others build on a small project with one
 * character and three scenes, whose loops can be counted by hand. A test sets options on the
 * exporter, calls prepareReportGeneration() and then exports by format name, waiting for the
 * completion. One prepared generator serves several formats, so the count is made once. The last
 * fixture adds characters and lines and compares several layouts with golden files.
 */
#include "ReportFixture.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/UserDefaults.h"
#include "Reports/BackgroundTask/ZNTextLoopCountReportGenerateTask.h"
#include "Reports/LoopCountReport/ZNLoopCountReportExporter.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(LoopCountReportTitles, FollowTheLayoutAndTheAttributeColumns)
{
    struct Case {
        bool lines, reels, actor, gender, description, talent;
        QStringList titles;
    };
    // Three rules make up the titles: chosen attributes follow Character in a fixed order, reels
    // put one Reel Number in place of Scene and Scene Number, and lines add In and Line before the
    // last column. The second case, with lines, reels, actor and gender, has 1 + 2 + 1 + 2 + 2 + 1
    // = 9 titles.
    const Case cases[] = {
        {false,
         false,
         false,
         false,
         false,
         false,
         {"Character", "Scene", "Scene Number", "Loop Number", "Completed", "Number of Loops"}},
        {true,
         true,
         true,
         true,
         false,
         false,
         {"Character", "Actor", "Gender", "Reel Number", "Loop Number", "Completed", "In", "Line", "Number of Loops"}},
        {true,
         false,
         true,
         true,
         true,
         true,
         {"Character", "Actor", "Gender", "Description", "Talent", "Scene", "Scene Number", "Loop Number", "Completed",
          "In", "Line", "Number of Loops"}},
        {false,
         true,
         false,
         false,
         false,
         false,
         {"Character", "Reel Number", "Loop Number", "Completed", "Number of Loops"}},
    };
    for (const Case& c : cases) {
        ZNTextLoopCountReportGenerateTask task;
        // The task learns of the reel choice through its generator, so one is needed even though
        // nothing is counted here.
        auto generator = std::make_shared<ZNLoopGenerator>();
        generator->setUseReel(c.reels);
        task.setGenerator(generator);
        task.includeLines = c.lines;
        task.includeCharacterActor = c.actor;
        task.includeCharacterGender = c.gender;
        task.includeCharacterDescription = c.description;
        task.includeCharacterTalent = c.talent;
        EXPECT_EQ(task.headerTitles(), c.titles);
    }
}

// Holds a project whose third scene has two lines of HERO, and an exporter set to report just that
// scene.
class LoopCountReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ObjectContext& c = *document.managedObjectContext();
        project = c.insert<ZNProject>();
        en = addEnglish(c);
        hero = addCharacter(c, project, QStringLiteral("HERO"), 0);
        addScene(c, project, QStringLiteral("One"), 0, QStringLiteral("S-1"));
        addScene(c, project, QStringLiteral("Two"), 100, QStringLiteral("S-2"));
        third = addScene(c, project, QStringLiteral("Three"), 200, QStringLiteral("S-3"));
        // The loops of this scene are numbered from 4. The first line runs from 215 to 225 and
        // crosses the end of a loop, so it is in 4 and 5; the second, from 230 to 235, lies wholly
        // in 5.
        third->setLoopStartNumber(4);
        addLine(third, hero, 215, 10, {{en, QStringLiteral("Hi, \"you\"")}}, true); // loops 4 and 5
        addLine(third, hero, 230, 5, {{en, QStringLiteral("Bye")}}); // loop 5
        c.processPendingChanges();
        // Called after the insertions, so it finds the project made above and does not create a
        // second one.
        document.findOrCreateProject();
        exporter.languageCode = QStringLiteral("en");
        // Scenes are chosen by UUID and characters by name. The counts below come from S-3 alone.
        exporter.sceneUUIDs = {QStringLiteral("S-3")};
        exporter.characterNames = {QStringLiteral("HERO")};
        exporter.includeHeader = true;
        exporter.includeCompleted = true;
        exporter.includeGrandTotal = true;
    }
    bool exportAs(const QString& format, const QString& path, ZNError* error = nullptr)
    {
        return exportWith(exporter, format, path, error);
    }
    // Static and given its exporter, so a test can also run one that belongs to another document.
    // The completion may come before startExportTo() returns, as for a refused format; runUntil()
    // then finds the flag already set.
    static bool exportWith(ZNLoopCountReportExporter& exporter, const QString& format, const QString& path,
                           ZNError* error)
    {
        bool called = false, ok = false;
        exporter.startExportTo(path, format, [&](bool success, const ZNError& e) {
            called = true;
            ok = success;
            if (error)
                *error = e;
        });
        EXPECT_TRUE(runUntil([&] { return called; }, 20000));
        return ok;
    }
    QString contents(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // Each of the helpers leans on one before it: the settings on the folder, the document on the
    // settings, the exporter on the document. Destruction runs the other way, so the exporter goes
    // first.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ZNProject* project = nullptr;
    ZNLanguage* en = nullptr;
    ZNCharacter* hero = nullptr;
    ZNScene* third = nullptr;
    ZNLoopCountReportExporter exporter{&document};
};

TEST_F(LoopCountReport, CsvTotalsAreTheWorkedExample)
{
    // Comes after the options are set and before the export, which works with the generator made
    // ready here.
    exporter.prepareReportGeneration();
    const QString path = dir.filePath(QStringLiteral("loops.csv"));
    ASSERT_TRUE(exportAs(QStringLiteral("csv"), path));
    // The first row is the completed total, the second the grand total, whose Completed field is
    // empty. The finished line covers loops 4 and 5 and the open one lies in 5, so together they
    // still make 2 loops and not 3. Titles stand without quotes, values with them, and no line
    // feed follows the last row.
    EXPECT_EQ(contents(path), QStringLiteral("Character,Scene,Scene Number,Loop Number,Completed,Number of Loops\n"
                                             "\"HERO\",\"1 scenes\",\"3\",\"4, 5\",\"X\",\"2\"\n"
                                             "\"HERO\",\"1 scenes\",\"3\",\"4, 5\",\"\",\"2\""));
}

TEST_F(LoopCountReport, OneExportCountsOnceForEveryFormat)
{
    exporter.includeLine = true;
    exporter.reportPerScene = true;
    exporter.includeUncompleted = true;
    exporter.prepareReportGeneration();
    // Kept to show that the three exports go on using one generator and its finished count.
    const auto generator = exporter.generator();
    const QString txt = dir.filePath(QStringLiteral("loops.txt")), csv = dir.filePath(QStringLiteral("loops.csv")),
                  html = dir.filePath(QStringLiteral("loops.html"));
    // The case of a format name does not matter: TXT, Csv and html each work here.
    ASSERT_TRUE(exportAs(QStringLiteral("TXT"), txt));
    ASSERT_TRUE(generator->isCompleted());
    ASSERT_TRUE(exportAs(QStringLiteral("Csv"), csv));
    ASSERT_TRUE(exportAs(QStringLiteral("html"), html));
    EXPECT_EQ(exporter.generator(), generator);

    const QStringList txtLines = contents(txt).split(u'\n');
    // One header, two lines, three totals for the scene and three over the scenes together make 9
    // rows. Each group of totals runs completed, uncompleted, all lines.
    ASSERT_EQ(txtLines.size(), 1 + 2 + 3 + 3);
    EXPECT_EQ(txtLines[1], QStringLiteral("HERO\tThree\t3\t4, 5\tX\t00:03:35\tHi, \"you\"\t2"))
        << "tabs, nothing quoted";
    EXPECT_EQ(txtLines[5], QStringLiteral("HERO\tThree\t3\t4, 5\t\t\tAll Lines\t2")) << "per-scene rows: plain numbers";
    const QStringList csvLines = contents(csv).split(u'\n');
    // CSV writes a quote inside a field twice, so the two around you become four.
    EXPECT_EQ(csvLines[1],
              QStringLiteral("\"HERO\",\"Three\",\"3\",\"4, 5\",\"X\",\"00:03:35\",\"Hi, \"\"you\"\"\",\"2\""));
    // Only the open line counts here. It lies in loop 5 alone, hence 1.
    EXPECT_EQ(csvLines[4], QStringLiteral("\"HERO\",\"Three\",\"3\",\"5\",\"\",,\"Uncompleted Lines\",\"1\""))
        << "the In field of a total stays bare";

    const QJsonObject page = parseHTML(html);
    for (const QJsonValue& error : page.value(QStringLiteral("errors")).toArray())
        EXPECT_EQ(error.toString(), QStringLiteral("unknown-doctype"));
    EXPECT_EQ(page.value(QStringLiteral("title")).toArray().at(0).toString(),
              QStringLiteral("Report for Untitled ZN2 Project"));
    const QJsonArray tables = page.value(QStringLiteral("tables")).toArray();
    ASSERT_EQ(tables.size(), 3); // the lines, the scene's totals, the totals over all scenes
    // Row 1 is the first line under the titles and cell 6 the Line column. Parsing gives the
    // quotes back as typed.
    EXPECT_EQ(tables[0].toArray().at(1).toArray().at(6).toString(), QStringLiteral("Hi, \"you\""));
    const QJsonArray overall = tables[2].toArray();
    ASSERT_EQ(overall.size(), 4) << "the header row, left open, still makes a row";
    EXPECT_EQ(overall[0].toArray().at(1).toString(), QStringLiteral("Total 1 Scenes"));
    // Row 3 is the total of all lines, with the same loops as in the other formats.
    EXPECT_EQ(overall[3].toArray().at(2).toString(), QStringLiteral("4, 5"));
    EXPECT_EQ(tables[1].toArray().at(0).toArray().at(1).toString(), QStringLiteral("Scene 3: Three"));
    // A browser engine closes the open header row as the parser does.
    if (missingBrowserEngine().isEmpty()) {
        EXPECT_EQ(renderHTML({html}).at(0).value(QStringLiteral("tables")), page.value(QStringLiteral("tables")));
    }
}

TEST_F(LoopCountReport, FormatsAndCountFailuresReachTheCompletion)
{
    exporter.prepareReportGeneration();
    bool called = false;
    ZNError error;
    // There is no runUntil() here: an unknown format is refused before startExportTo() returns,
    // and htm is not taken as short for html.
    exporter.startExportTo(dir.filePath(QStringLiteral("x.htm")), QStringLiteral("htm"),
                           [&](bool ok, const ZNError& e) {
                               called = true;
                               EXPECT_FALSE(ok);
                               error = e;
                           });
    EXPECT_TRUE(called) << "at once";
    EXPECT_EQ(error, ZNError(QStringLiteral("com.oltodigital.Zarnel2"), 20000, QStringLiteral("Invalid format")));

    // A line without English text makes the count fail. The exporter is prepared again because the
    // project has changed since the last time, and the failure must leave no file behind.
    addLine(third, hero, 260, 1, {});
    exporter.prepareReportGeneration();
    EXPECT_FALSE(exportAs(QStringLiteral("txt"), dir.filePath(QStringLiteral("x.txt")), &error));
    EXPECT_EQ(error.message, QStringLiteral("Missing spoken lines in English"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.txt"))));
}

TEST_F(LoopCountReport, NothingToCountNamesWhatIsMissing)
{
    struct Case {
        QStringList scenes;
        QString language;
        QString message;
    };
    // One thing is missing in each case, with a message of its own: no scene chosen, a chosen
    // scene that is gone, no language. The three share one path, at which no file may appear.
    const Case cases[] = {
        {{}, QStringLiteral("en"), QStringLiteral("No scene is chosen: choose the scenes to count the loops of.")},
        {{QStringLiteral("S-9")},
         QStringLiteral("en"),
         QStringLiteral("None of the chosen scenes is in the project any more.")},
        {{QStringLiteral("S-3")}, QString(), QStringLiteral("No language is chosen: choose the language to count.")},
    };
    for (const Case& c : cases) {
        exporter.sceneUUIDs = c.scenes;
        exporter.languageCode = c.language;
        exporter.prepareReportGeneration();
        ZNError error;
        const QString path = dir.filePath(QStringLiteral("nothing.csv"));
        EXPECT_FALSE(exportAs(QStringLiteral("csv"), path, &error));
        // Compared as std::string, so that gtest prints a mismatch as readable text.
        EXPECT_EQ(error.message.toStdString(), c.message.toStdString());
        EXPECT_FALSE(QFile::exists(path));
    }

    // This project has no scenes at all. The exporter's scene choice is left unset too, yet the
    // message names what the project lacks and not the missing choice.
    Document empty{&defaults};
    empty.findOrCreateProject();
    ZNLoopCountReportExporter onEmpty{&empty};
    onEmpty.languageCode = QStringLiteral("en");
    onEmpty.includeGrandTotal = true;
    onEmpty.prepareReportGeneration();
    ZNError error;
    EXPECT_FALSE(exportWith(onEmpty, QStringLiteral("csv"), dir.filePath(QStringLiteral("empty.csv")), &error));
    EXPECT_EQ(error.message.toStdString(), "The project has no scenes to count the loops of.");
}

// Returns void so that ASSERT_TRUE can be used. A failed assertion leaves only this function, and
// the calling test goes on.
void expectMatchesGoldenFile(const QString& writtenPath, const QString& name)
{
    QFile written(writtenPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    expectMatchesGolden(written.readAll(), name);
}

// Three scenes, characters whose lines interleave within and across them, done and open lines,
// lines over two loops, a character without lines and one the report was not asked for.
class LoopCountReportBytes : public LoopCountReport {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the rest adds to its scenes, to HERO and to the lines of
        // the third scene.
        LoopCountReport::SetUp();
        ObjectContext& c = *document.managedObjectContext();
        hero->setActorName(QStringLiteral("Ann Actor"));
        hero->setGender(1);
        // Names and texts here hold commas, quotes, a tab and angle brackets, so each format meets
        // characters that have a meaning in it.
        ZNCharacter* villain = addCharacter(c, project, QStringLiteral("VILLAIN, \"V\""), 1);
        villain->setActorName(QStringLiteral("Bo <Bold> & Co"));
        villain->setTalent(QStringLiteral("growl"));
        villain->setCharacterDesc(QStringLiteral("tall\tdark"));
        addCharacter(c, project, QStringLiteral("SIDE"), 2);
        ZNCharacter* other = addCharacter(c, project, QStringLiteral("OTHER"), 3);
        const std::vector<ZNScene*> scenes = project->allSortedScenes();
        // Scenes one and two share reel 1, so a count by reels joins what a count by scenes keeps
        // apart.
        scenes[0]->setReelNumber(1);
        scenes[1]->setReelNumber(1);
        scenes[2]->setReelNumber(2);
        addLine(scenes[0], hero, 5, 3, {{en, QStringLiteral("One, <b>two</b>")}}, true);
        addLine(scenes[0], villain, 12, 4, {{en, QStringLiteral("Three & four")}});
        addLine(scenes[0], other, 14, 2, {{en, QStringLiteral("Not asked")}});
        addLine(scenes[0], hero, 25, 2, {{en, QStringLiteral("Five")}});
        addLine(scenes[0], villain, 38, 5, {{en, QStringLiteral("Six \"quoted\"")}}, true);
        addLine(scenes[0], villain, 70, 2, {{en, QStringLiteral("Seven")}});
        // Times run through the project and do not restart in a scene: scene two begins at 100.
        // This line lasts until 112 and overlaps the next, which begins at 111.
        addLine(scenes[1], villain, 110, 2, {{en, QStringLiteral("Eight")}}, true);
        addLine(scenes[1], hero, 111, 2, {{en, QStringLiteral("Nine")}}, true);
        // Falls between HERO's lines at 215 and 230 from the base set-up, so the speakers
        // alternate in this scene as well.
        addLine(third, villain, 220, 3, {{en, QStringLiteral("Ten")}});
        c.processPendingChanges();
        // Replaces the choice made in the base set-up. SIDE is asked for but has no line; OTHER
        // has a line but is not asked for.
        exporter.sceneUUIDs = {QStringLiteral("S-1"), QStringLiteral("S-2"), QStringLiteral("S-3")};
        exporter.characterNames = {QStringLiteral("HERO"), QStringLiteral("VILLAIN, \"V\""), QStringLiteral("SIDE")};
    }
};

TEST_F(LoopCountReportBytes, EveryLayoutWritesTheSameBytesAsBefore)
{
    struct Case {
        const char* name;
        bool reels, skipGaps, lines, perScene, prefixed, attributes;
    };
    // Four layouts in three formats give twelve golden files.
    const Case cases[] = {
        {"scenes-all", false, true, true, true, true, true},
        {"scenes-strict", false, false, false, true, false, false},
        {"reels-all", true, true, true, true, true, false},
        {"reels-totals", true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The cases share one exporter, so each option in Case is assigned on each pass; one left
        // out would keep the value from the case before.
        exporter.useReel = c.reels;
        exporter.skipGaps = c.skipGaps;
        exporter.includeLine = c.lines;
        exporter.reportPerScene = c.perScene;
        exporter.sceneNumberFollowedByLoopNumberWhenExport = c.prefixed;
        exporter.includeUncompleted = true;
        // A single flag switches the four attribute columns together.
        exporter.includeCharacterActor = exporter.includeCharacterGender = exporter.includeCharacterTalent =
            exporter.includeCharacterDescription = c.attributes;
        // Stands outside the format loop, so the three formats share one count, while each new
        // layout gets its own.
        exporter.prepareReportGeneration();
        for (const char* format : {"txt", "csv", "html"}) {
            // The same name serves for the written file and for the golden file it is compared
            // with.
            const QString name = QStringLiteral("loopcount-%1.%2").arg(QString::fromLatin1(c.name), format);
            ASSERT_TRUE(exportAs(QString::fromLatin1(format), dir.filePath(name)));
            expectMatchesGoldenFile(dir.filePath(name), name);
        }
    }
}

} // namespace
} // namespace zn::test
