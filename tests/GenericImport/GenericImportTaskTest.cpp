/*
 * Runs table imports from cells in memory to the finished result. Helpers turn lists of cells and
 * column types into an import task, start it and turn the event loop until its completion block is
 * called. The tests then read the document back, either as one text dump or as single times, names
 * and identifiers. Imports in one fixture test share that test's document, so a second import
 * meets the lines and scenes of the first. Further tests compare two ways of adjusting end times,
 * check the comparison of identifiers before a merge, and run a detection that yields script nodes
 * instead of lines.
 */
#include "GenericImport/Merge/ZNMergeProjectEvaluator.h"
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"
#include "GenericImport/ZNAutoDetectionGenericImportTask.h"
#include "GenericImport/ZNImportTimingPasses.h"
#include "GenericImport/ZNGenericImportTask.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <limits>

namespace zn {
namespace {

using K = ZNImportColumnType;
using test::runUntil;

// Rounds to whole milliseconds, so times worked out in floating point can be compared exactly: a
// start stored as 0.9199999 s still gives 920. Truncating would give 919.
long long ms(double seconds)
{
    return std::llround(seconds * 1000.0);
}

// A clock format needs both the format on the column type and a converter built for the same
// format. A timecode column keeps the converter it was made with.
ZNScriptImportDataColumn timeColumn(K kind, ZNTimeFormatType format)
{
    auto column = ZNScriptImportDataColumn::ofType(kind);
    column.type->setTimeFormatType(format);
    if (format != ZNTimeFormatType::Timecode)
        column.timeConverter = ZNTimeStringConverter(format);
    return column;
}

// Puts an Include column before the given ones. The rows in these tests have no cell for it: a
// table of one Script column has rows of one cell.
ZNScriptImportDataColumns columnsOf(std::vector<ZNScriptImportDataColumn> data)
{
    ZNScriptImportDataColumns columns{ZNScriptImportDataColumn::ofType(K::Include)};
    columns.insert(columns.end(), data.begin(), data.end());
    return columns;
}

// Rows are numbered from 1, since the index is raised before it is used. The timing warnings count
// the same way: "row 4" is the fourth row of the table.
ZNScriptImportDataRows rowsOf(const std::vector<QStringList>& cells)
{
    ZNScriptImportDataRows rows;
    std::uint64_t index = 0;
    for (const auto& c : cells)
        rows.push_back(std::make_shared<ZNScriptImportDataRow>(c, ++index, true));
    return rows;
}

// Without a code the column has no language of its own, and its text goes to the task's default
// language.
ZNScriptImportDataColumn col(K kind, std::optional<QString> code = {})
{
    return ZNScriptImportDataColumn::ofType(kind, std::move(code));
}

// Holds one fresh document per test, with helpers to fill it through an import and to write it out
// as text.
class GenericImportTaskTest : public ::testing::Test {
protected:
    // The events are drained before anything else, so that work still queued does not run in the
    // middle of this test. The project must exist before the test body, which uses
    // document.project() without checking it.
    void SetUp() override
    {
        test::drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document.findOrCreateProject();
    }

    // Builds a task that is ready to start but not started, so a test can still change its options
    // or rows. The task gets a plain pointer to the document, which has to outlive it.
    std::shared_ptr<ZNGenericImportTask> makeTask(ZNScriptImportDataColumns columns,
                                                  const std::vector<QStringList>& cells)
    {
        auto task = std::make_shared<ZNGenericImportTask>(&document);
        task->columns = std::move(columns);
        task->dataRows = rowsOf(cells);
        task->defaultLanguageCode = QStringLiteral("en");
        // At 25 fps a frame lasts 40 ms, so times that were moved to a frame show up in the
        // expected texts as multiples of 40.
        task->fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.f, false);
        // As the sheet does before it starts the import: it tells the scene rows.
        for (const auto& row : task->dataRows)
            row->validateRowDataAndStoreValuesWithColumnTypes(task->columns, std::numeric_limits<double>::max(), false);
        return task;
    }

    // Returns the success flag given to the completion block. If the block is not called within
    // the limit, the expectation fails and the result stays false.
    bool run(const std::shared_ptr<ZNGenericImportTask>& task)
    {
        bool done = false, ok = false;
        task->setCompletionBlock([&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        return ok;
    }

    // The configure function runs after makeTask has validated the rows and before the task
    // starts. A rate set there therefore takes effect in the run itself, not in that validation.
    bool import(ZNScriptImportDataColumns columns, const std::vector<QStringList>& cells,
                const std::function<void(ZNGenericImportTask&)>& configure = {})
    {
        auto task = makeTask(std::move(columns), cells);
        if (configure)
            configure(*task);
        return run(task);
    }

    ObjectContext& context() { return *document.managedObjectContext(); }

    // Scenes in order with their lines, spoken lines and words; then languages and characters.
    std::string dump() { return dump(document); }

public:
    // Static and public because the timing pass test, which does not use this fixture, dumps
    // documents of its own. The text begins with a line break to match raw strings that open with
    // one.
    static std::string dump(Document& doc)
    {
        QStringList out;
        for (ZNScene* scene : doc.project()->allSortedScenes()) {
            out << QStringLiteral("scene %1 @%2").arg(scene->scriptText()).arg(ms(scene->startTime()));
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                QString note;
                if (const auto archived = line->note())
                    note = ZNNoteArchive::unarchive(*archived).value_or(ZNStyledText()).string();
                out << QStringLiteral("  line @%1 %2 cue=%3 note=%4 '%5'")
                           .arg(ms(line->startTime()))
                           .arg(line->character() ? line->character()->name().value_or(QString()) : QStringLiteral("-"))
                           .arg(line->cueNumber().value_or(QString()), note, line->name().value_or(QString()));
                // Sorted by language code, on a copy, so that the dump does not depend on the
                // order in which the line hands out its spoken lines.
                auto spoken = line->spokenLines();
                std::sort(spoken.begin(), spoken.end(),
                          [](auto* a, auto* b) { return a->language()->code() < b->language()->code(); });
                for (ZNSpokenLine* s : spoken) {
                    QStringList words;
                    for (ZNWord* w : s->sortedWordList())
                        words << w->name().value_or(QString());
                    out << QStringLiteral("    %1 @%2+%3 done=%4 osn='%5' '%6' [%7]")
                               .arg(s->language()->code().value_or(QString()))
                               .arg(ms(s->startTime()))
                               .arg(ms(s->durationTime()))
                               .arg(s->done().value_or(false) ? 1 : 0)
                               .arg(s->onScreenNote().value_or(QString()), s->scriptText(), words.join(u'|'));
                }
            }
        }
        // Languages and characters are fetched from the whole context, not through the scenes, so
        // one that no line uses would show up here too.
        auto languages = doc.managedObjectContext()->fetch<ZNLanguage>();
        std::sort(languages.begin(), languages.end(), [](auto* a, auto* b) { return a->code() < b->code(); });
        for (ZNLanguage* l : languages) {
            out << QStringLiteral("language %1%2%3")
                       .arg(l->code().value_or(QString()),
                            l->isDefault().value_or(false) ? QStringLiteral(" default") : QString(),
                            l->isSecondary().value_or(false) ? QStringLiteral(" secondary") : QString());
        }
        QStringList characters;
        // An actor follows the name after a slash, as in "Anna/Jo". Sorting the finished strings
        // makes the order independent of the fetch.
        for (ZNCharacter* c : doc.managedObjectContext()->fetch<ZNCharacter>())
            characters << c->name().value_or(QString()) + (c->actorName() ? u'/' + *c->actorName() : QString());
        characters.sort();
        out << QStringLiteral("characters ") + characters.join(u',');
        return (u'\n' + out.join(u'\n') + u'\n').toStdString();
    }

    // The order of these three members matters. The defaults file lies in the directory and the
    // document points to the defaults, so each must be built after the one it uses and destroyed
    // before it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
};

// Each follows 0.75 s after the line before it, or 1 s after a scene row, on the nearest frame;
// its estimated end lies on a frame too (25 fps: 0.14 s for "Hi" ends on 0.16 s).
TEST_F(GenericImportTaskTest, LinesWithoutTimesFollowTheLineOrSceneBefore)
{
    ASSERT_TRUE(import(
        columnsOf({col(K::Scene), col(K::Character), col(K::Script), col(K::Actor)}),
        {{"", "Anna", "Hi", "Jo"}, {"", " Anna ", "Two words", ""}, {"Scene 2", "", "", ""}, {"", "Paul", "", ""}}));
    // "Two words" starts at 160 + 750 = 910 ms, moved to the frame at 920. Its nine characters
    // take 630 ms, ending at 1550, moved to 1560, where Scene 2 begins. Paul's 3320 fits 1560 +
    // 1000 + 750 = 3310 on the nearest frame. " Anna " is the same character as "Anna" and keeps
    // the actor from the first row, and a row without text gets '*'.
    EXPECT_EQ(dump(), R"(
scene Automatically Generated Scene @0
  line @0 Anna cue= note= 'Hi'
    en @0+160 done=0 osn='' 'Hi' [Hi]
  line @920 Anna cue= note= 'Two words'
    en @920+640 done=0 osn='' 'Two words' [Two|words]
scene Scene 2 @1560
  line @3320 Paul cue= note= '*'
    en @3320+120 done=0 osn='' '*' [*]
language en default
characters Anna/Jo,Paul
)");
}

TEST_F(GenericImportTaskTest, TimesDurationsNotesAndLanguages)
{
    ASSERT_TRUE(import(
        columnsOf({timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS),
                   timeColumn(K::Duration, ZNTimeFormatType::HHMMSS), col(K::Character),
                   col(K::Script, QStringLiteral("en")), col(K::Script, QStringLiteral("fr")),
                   col(K::OnScreenNote, QStringLiteral("fr")), col(K::Comments), col(K::CueNumber)}),
        {{"00:00:10", "00:00:04", "Anna", "Hello (off) world", "(rire)", "", " a comment ", "12"},
         {"00:00:20", "", "Paul", "Bye", "", "SUB", "", ""}},
        [](ZNGenericImportTask& t) { t.onScreenNoteDetector = ZNNoteStringDetectorGroup({ZNNoteStringDetector()}); }));
    // The line's name joins the texts of both languages as the table has them, while each spoken
    // line loses its bracketed note. A text that is nothing but a note leaves '*'. A given
    // duration holds for both languages; without one, each gets an estimate from its own text,
    // here 200 and 120 ms. The comment keeps its outer spaces, so the two spaces before the name
    // are part of the expected text.
    EXPECT_EQ(dump(), R"(
scene Automatically Generated Scene @10000
  line @10000 Anna cue=12 note= a comment  'Hello (off) world (rire)'
    en @10000+4000 done=0 osn='(off)' 'Hello world' [Hello|world]
    fr @10000+4000 done=0 osn='(rire)' '*' [*]
  line @20000 Paul cue= note= 'Bye'
    en @20000+200 done=0 osn='' 'Bye' [Bye]
    fr @20000+120 done=0 osn='SUB' '*' [*]
language en default
language fr secondary
characters Anna,Paul
)");
}

TEST_F(GenericImportTaskTest, LongTextsNameTheirLineShortened)
{
    // QString counts UTF-16 units, and the emoji takes two, numbers 500 and 501. The name is cut
    // after 500 units, which would leave half of the pair.
    QString text = QString(499, u'a') + QStringLiteral("\U0001F600") + QString(120, u'b');
    ASSERT_TRUE(import(columnsOf({col(K::Script)}), {{text}}));
    const auto lines = context().fetch<ZNFilmedLine>();
    ASSERT_EQ(lines.size(), 1u);
    // The cut falls inside the emoji's surrogate pair: the whole character goes.
    EXPECT_EQ(lines[0]->name(), QString(499, u'a') + QStringLiteral(" ..."));
    // Only the line's name is shortened. The spoken line must keep the full text, or an import
    // would lose script.
    EXPECT_EQ(lines[0]->spokenLines().at(0)->scriptText(), text);
    EXPECT_EQ(ZNGenericImportTask::filmedLineName(QString(600, u'x')), QString(500, u'x') + QStringLiteral(" ..."));
}

TEST_F(GenericImportTaskTest, DoneColumns)
{
    ASSERT_TRUE(import(columnsOf({col(K::Script), col(K::Done)}), {{"One", "yes"}, {"Two", "0"}, {"Three", " +01"}}));
    std::vector<bool> done;
    for (ZNFilmedLine* line : document.project()->sortedFilmedLinesWithoutFiltering())
        done.push_back(line->spokenLines().at(0)->done().value_or(false));
    // The cell " +01" is read as a number despite its space, sign and leading zero, so it counts
    // as done just as "yes" does.
    EXPECT_EQ(done, (std::vector<bool>{true, false, true}));
}

// The columns the sheet detects for a table, imported at each rate a broadcaster counts at, as the
// sheet hands over a rate it does not list. Frames up to the rate's last are frames, a clock time
// names its label, and rows whose starts cannot be read lie between the lines around them, or
// before the first, ending where the table says.
TEST_F(GenericImportTaskTest, DetectedTablesAtEveryRateLandEveryRowOnItsFrame)
{
    // The last frame is one less than the whole number of frames counted in a second: 23.976
    // counts 24, so its labels run from 00 to 23.
    struct Rate {
        float fps;
        bool drop;
        int lastFrame;
    };
    for (const Rate& rate : {Rate{23.976f, false, 23}, Rate{29.97f, true, 29}, Rate{50.0f, false, 49},
                             Rate{59.94f, false, 59}, Rate{60.0f, false, 59}}) {
        SCOPED_TRACE(testing::Message() << rate.fps << (rate.drop ? " DF" : ""));
        const QString last = QString::number(rate.lastFrame);
        // A frame in the middle of the second, always two digits wide as the labels are: 23 gives
        // 11, 29 gives 14, 59 gives 29.
        const QString half = QStringLiteral("%1").arg(rate.lastFrame / 2, 2, 10, QLatin1Char('0'));
        // A new document for each rate, because an import sets the rate of the project and leaves
        // its lines there.
        Document project(&defaults);
        project.findOrCreateProject();
        ZNScriptColumnTypeDetector detector;
        detector.setLanguageCode(QStringLiteral("en"));
        detector.headerForHint = QStringList{"Character", "Start", "End", "Dialogue"};
        // Rows 1 and 4 have starts that are not times, one with no readable start before it and
        // one with. Rows 3 and 5 overlap at 10:00:07, and the start of row 3 has no frames, so it
        // must be read beside full timecodes in the same column.
        detector.dataRows = rowsOf({
            {"ANNA", "soon", "10:00:00:" + last, "Wait for me."},
            {"BEN", "10:00:01:" + last, "10:00:03:00", "Who is there at this hour?"},
            {"ANNA", "10:00:05", "10:00:07:" + half, "Only the wind in the shutters."},
            {"BEN", "??", "10:00:09:00", "Then close them."},
            {"ANNA", "10:00:07:00", "10:00:10:" + last, "Then we wait."},
        });
        const auto fps = ZNFramesPerSecondOption::fpsOptionWithFrameRate(rate.fps, rate.drop);
        // Detection has to run before the recommended columns are read. It gets the exact rate
        // behind the rounded number, while the task below gets the option made from that number.
        detector.detectWithFramerate(ZNFramesPerSecondOption::exactFrameRateOf(rate.fps));
        auto task = std::make_shared<ZNGenericImportTask>(&project);
        task->columns = detector.recommendedColumns();
        // The task takes over the row objects the detector worked on, not new ones. Unlike in
        // makeTask, the test does not validate them again before the start.
        task->dataRows = detector.dataRows;
        task->defaultLanguageCode = QStringLiteral("en");
        task->fpsOption = fps;
        ASSERT_TRUE(run(task));
        // The two unreadable starts give different messages. Row 4 has a line before it to follow,
        // whereas row 1 has none and must be placed by the first line whose start could be read.
        EXPECT_EQ(task->timingWarnings().join(u' ').toStdString(),
                  "The times of 1 row could not be read (row 4): its line follows the line before it. The start of 1 "
                  "row could not be read before any other (row 1): its line comes before the first line whose start "
                  "could be read.");
        // Read from the project after the import, so the labels below are written at the rate the
        // import left there, not at one the test supplies.
        const ZNTimeCodeOption& option = *project.project()->timeCodeOption();
        QStringList lines;
        for (ZNFilmedLine* line : project.project()->sortedFilmedLinesWithoutFiltering()) {
            const QString text = line->spokenLines().at(0)->scriptText();
            // The starts of these two lines are worked out by the import and stand in no cell, so
            // they are masked. Their ends come from the table and are still compared.
            const bool placed = text == QStringLiteral("Wait for me.") || text == QStringLiteral("Then close them.");
            lines << (placed ? QStringLiteral("…") : option.timeCodeStringFromTimeInterval(line->startTime())) + u'-' +
                         option.timeCodeStringFromTimeInterval(line->end()) + u' ' + text;
        }
        // Drop-frame labels are written with semicolons. Replacing each colon is enough, because
        // the dialogue in this table contains none.
        const auto label = [&](QString text) { return rate.drop ? text.replace(u':', u';') : text; };
        EXPECT_EQ(lines.join(u'\n').toStdString(),
                  label(QStringLiteral("…-10:00:00:%1 Wait for me.\n"
                                       "10:00:01:%1-10:00:03:00 Who is there at this hour?\n"
                                       "10:00:05:00-10:00:07:%2 Only the wind in the shutters.\n"
                                       "…-10:00:09:00 Then close them.\n"
                                       "10:00:07:00-10:00:10:%1 Then we wait.")
                            .arg(last, half))
                      .toStdString());
        project.close();
    }
}

// A drop-frame count has no labels 00 and 01 at the start of most minutes: a clock time on such a
// minute names the minute's first label as the project counts it, not the last frames of the
// minute before.
TEST_F(GenericImportTaskTest, ClockTimesOnADroppedMinuteNameItsFirstLabel)
{
    struct Case {
        float fps;
        QStringList labels;
    };
    // Minute 01 drops its first labels, so 10:01:00 names frame 02 at both rates. Minute 10 is one
    // of the tenth minutes, which drop none, so 10:10:00 keeps frame 00.
    for (const Case& c : {Case{29.97f, {"10;01;00;02", "10;10;00;00", "10;10;05;00"}},
                          Case{59.94f, {"10;01;00;02", "10;10;00;00", "10;10;05;00"}}}) {
        SCOPED_TRACE(c.fps);
        Document project(&defaults);
        project.findOrCreateProject();
        auto task = std::make_shared<ZNGenericImportTask>(&project);
        // The time column is given no clock format here, so times without frames have to be
        // understood in a plain timecode column.
        task->columns = columnsOf({col(K::TimecodeIn), col(K::Script)});
        task->dataRows = rowsOf({{"10:01:00", "One"}, {"10:10:00", "Ten"}, {"10:10:05", "Five past"}});
        task->defaultLanguageCode = QStringLiteral("en");
        task->fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(c.fps, true);
        ASSERT_TRUE(run(task));
        QStringList labels;
        for (ZNFilmedLine* line : project.project()->sortedFilmedLinesWithoutFiltering())
            labels << line->startTimeCode();
        EXPECT_EQ(labels.join(u' ').toStdString(), c.labels.join(u' ').toStdString());
        project.close();
    }
}

// A project that writes feet and frames counts its labels by the clock all the same.
TEST_F(GenericImportTaskTest, ClockTimesNameTheirLabelInAFeetAndFramesProject)
{
    ASSERT_TRUE(import(columnsOf({timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS), col(K::Script)}),
                       {{"00:00:02", "Two seconds in."}}, [](ZNGenericImportTask& t) {
                           // The expected 2002 ms tells a label from elapsed time. The label
                           // 00:00:02:00 is frame 2 × 24 = 48, which at this rate falls 2 ms after
                           // two real seconds; reading the cell as plain seconds would give 2000.
                           t.fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(23.976f, false);
                           t.asFeetAndFrames = true;
                       }));
    const auto lines = document.project()->sortedFilmedLinesWithoutFiltering();
    ASSERT_EQ(lines.size(), 1u);
    // 48 frames of 1001/24000 s.
    EXPECT_EQ(ms(lines.front()->startTime()), 2002);
}

TEST_F(GenericImportTaskTest, UntimedRowBetweenTimedRowsIsRespaced)
{
    // The untimed row follows the 13 s row's line in the import; the rearrangement puts it
    // between the anchors it sits between in the table: 10 + (13 − 10) / 3.
    ASSERT_TRUE(import(columnsOf({timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS), col(K::Script)}),
                       {{"00:00:13", "First"}, {"00:00:10", "Second"}, {"", "Third"}, {"00:00:13", "Fourth"}}));
    std::vector<long long> starts;
    for (ZNFilmedLine* line : context().fetch<ZNFilmedLine>())
        if (line->name() == QStringLiteral("Third"))
            starts.push_back(ms(line->startTime()));
    // Comparing the whole list also checks that exactly one line is named "Third".
    EXPECT_EQ(starts, std::vector<long long>{11000});
}

TEST_F(GenericImportTaskTest, RespacingNeverMovesLinesBeforeTheirAnchor)
{
    // An excluded last row has no start: spacing towards it would put D before C, below 5 s.
    auto task = makeTask(columnsOf({timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS), col(K::Script)}),
                         {{"00:00:10", "A"}, {"", "B"}, {"00:00:05", "C"}, {"", "D"}, {"", ""}});
    // Done after makeTask has validated the row, so the row stays in the table, after D, and is
    // merely left out of the import.
    task->dataRows.back()->shouldImport = false;
    ASSERT_TRUE(run(task));
    std::map<QString, long long> starts;
    for (ZNFilmedLine* line : context().fetch<ZNFilmedLine>())
        starts[line->name().value_or(QString())] = ms(line->startTime());
    // Checked before the lookups below, because operator[] on the map would add a missing name
    // with a start of 0. Four names also show that the excluded row made no line.
    EXPECT_EQ(starts.size(), 4u);
    EXPECT_GT(starts["D"], starts["C"]);
    EXPECT_LT(starts["B"], starts["A"] + 1000);
}

TEST_F(GenericImportTaskTest, SplitRowsAreTheRowsTheTimingWalks)
{
    ASSERT_TRUE(import(columnsOf({timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS), col(K::Script)}),
                       {{"00:00:10", "First."}, {"", "One. Two."}},
                       [](ZNGenericImportTask& t) { t.shouldSplitSentences = true; }));
    std::vector<long long> starts;
    for (ZNFilmedLine* line : document.project()->sortedFilmedLinesWithoutFiltering())
        starts.push_back(ms(line->startTime()));
    // The second row becomes two lines, so two table rows give three. Their starts must rise
    // strictly: if both sentences took the one start of their row, the last check would fail.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], 10000);
    EXPECT_GT(starts[1], starts[0]);
    EXPECT_GT(starts[2], starts[1]);
}

TEST_F(GenericImportTaskTest, ScenesStartAtTheirLines)
{
    ASSERT_TRUE(import(columnsOf({col(K::Scene), col(K::TimecodeIn), col(K::TimecodeOut), col(K::Script)}),
                       {{"A", "00:00:10:00", "00:00:20:00", "a"}, {"B", "00:00:30:00", "00:00:31:00", "b"}}));
    const auto scenes = document.project()->allSortedScenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(ms(scenes[0]->startTime()), 10000);
    // The second scene begins where the last line of the first one ends, at 20 s, and not at its
    // own first line at 30 s. This leaves no gap between the scenes.
    EXPECT_EQ(ms(scenes[1]->startTime()), 20000);
}

TEST_F(GenericImportTaskTest, AFirstSceneTakesTheHourOfItsFirstLine)
{
    // A scene row gives its scene a start of its own: only its hour moves to the line's.
    ASSERT_TRUE(import(columnsOf({col(K::Scene), col(K::TimecodeIn), col(K::Script)}),
                       {{"A", "00:00:00:00", ""}, {"", "10:00:05:00", "a"}}));
    // Ten hours are 10 × 3600 × 1000 ms. The 5 s of the line are not added, as they would be if
    // the scene simply took over the line's start.
    EXPECT_EQ(ms(document.project()->allSortedScenes().at(0)->startTime()), 36000000);
}

// A scene made for rows of lines starts at its first line, not at 0 where it would sort before
// the project's scenes and, running to its last line, hide their lines on the timeline (which
// shows the first scene in order that holds a time).
TEST_F(GenericImportTaskTest, AMadeSceneStartsAtItsFirstLineAndHidesNoOtherScene)
{
    ASSERT_TRUE(import(columnsOf({col(K::Scene), col(K::TimecodeIn), col(K::Script)}),
                       {{"X", "00:00:00:00", "x"}, {"Y", "00:01:40:00", "y"}}));
    ASSERT_TRUE(import(columnsOf({col(K::TimecodeIn), col(K::Script)}), {{"00:10:00:00", "late"}}));
    ASSERT_TRUE(import(columnsOf({col(K::TimecodeIn), col(K::Script)}), {{"00:20:00:00", "alone"}}));
    const auto scenes = document.project()->allSortedScenes();
    // X and Y from the first table, and one made scene for each of the two later imports, whose
    // tables have no Scene column.
    ASSERT_EQ(scenes.size(), 4u);
    for (ZNFilmedLine* line : document.project()->sortedFilmedLinesWithoutFiltering()) {
        SCOPED_TRACE(line->name().value_or(QString()).toStdString());
        // Looks for the scene as the timeline does: the first in order that holds the line's
        // start, passing over empty scenes. If an earlier scene also covered that time, it would
        // be found instead of the line's own.
        const auto shown = std::find_if(scenes.begin(), scenes.end(), [line](ZNScene* scene) {
            return scene->containsTime(line->startTime()) && !scene->isEmptyScene();
        });
        ASSERT_NE(shown, scenes.end());
        EXPECT_EQ(*shown, line->scene());
    }
}

TEST_F(GenericImportTaskTest, TheTablesRateStaysOnlyAfterASuccess)
{
    document.project()->setTimeCodeOptionWithFramerate(25.f, false);
    auto cancelled = makeTask(columnsOf({col(K::TimecodeIn), col(K::Script)}), {{"00:00:01;00", "a"}});
    cancelled->fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(29.97f, true);
    // Cancelled before it starts. The completion block must still be called, with success false,
    // or run would wait until its limit.
    cancelled->setCancelled(true);
    EXPECT_FALSE(run(cancelled));
    // 25 can be stored exactly in a float, so plain equality will do. For 29.97 below, the
    // comparison allows for rounding.
    EXPECT_EQ(document.project()->masterFrameRate(), 25.f);
    EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());

    auto task = makeTask(columnsOf({col(K::TimecodeIn), col(K::Script)}), {{"00:00:01;00", "a"}});
    task->fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(29.97f, true);
    EXPECT_TRUE(run(task));
    EXPECT_FLOAT_EQ(document.project()->masterFrameRate(), 29.97f);
    EXPECT_TRUE(document.project()->masterDropFrames());
}

TEST_F(GenericImportTaskTest, EndTimePasses)
{
    const auto columns = columnsOf({col(K::Character), timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS),
                                    timeColumn(K::Duration, ZNTimeFormatType::HHMMSS), col(K::Script)});
    const std::vector<QStringList> rows = {{"Anna", "00:00:10", "00:00:05", "a"},
                                           {"Anna", "00:00:12", "00:00:02", "b"}};
    ASSERT_TRUE(import(columns, rows, [](ZNGenericImportTask& t) {
        t.avoidOverlap = true;
        t.avoidOverlapMargin = 0.5;
    }));
    const auto lines = document.project()->sortedFilmedLinesWithoutFiltering();
    ASSERT_EQ(lines.size(), 2u);
    // The first line would last from 10 to 15 s and run into the second at 12 s. With a margin of
    // half a second it ends at 11.5 s. That is 287.5 frames at 25 fps, so this pass does not move
    // the end to a frame.
    EXPECT_EQ(ms(lines[0]->end()), 11500);
}

// Builds the same document three times and adjusts the end times in three ways: with the model's
// functions, with the two import passes one after the other, and with both passes in one call. The
// dumps must agree, so a change to the rules in one place has to be made in the other.
TEST(ImportTimingPassesTest, AgreeWithTheModelsOwnPasses)
{
    const auto columns =
        columnsOf({col(K::Character), timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS), col(K::Script)});
    std::vector<QStringList> rows;
    const char* names[] = {"Anna", "Paul", "Eva"};
    // Characters take turns, and each fourth row starts 3 s early, before the row above it: row 2
    // is at 14 s and row 3 at 13 s. The texts are cut to lengths from 10 to 21, which keeps them
    // distinct, as the lookup by name needs, and gives them from two to five words.
    for (int i = 0; i < 12; ++i) {
        rows.push_back({QString::fromLatin1(names[(i * 7) % 3]),
                        QStringLiteral("00:00:%1").arg(10 + i * 2 - (i % 4 == 3 ? 3 : 0), 2, 10, QLatin1Char('0')),
                        QStringLiteral("Some words for line %1").arg(i).left(10 + i)});
    }
    // Three lines at one time, ordered by their creation dates against the order they were
    // made in: the undated one first, the one made first last.
    rows.push_back({"Eva", "00:00:40", "made first, dated last"});
    rows.push_back({"Eva", "00:00:40", "made second"});
    rows.push_back({"Paul", "00:00:40", "made third, undated"});
    // Lines without a next line take the mean of the lines with as many words, or without any,
    // the mean per word of all; a group of two shares one duration.
    rows.push_back({"Eva", "", "untimed at the end"});
    rows.push_back({"Paul", "", "also untimed here"});
    rows.push_back({"Anna", "", "eleven words that no other line of this table has at all"});
    // Each variant needs a document and defaults of its own, since the passes change the lines
    // they are given. The members are declared in the order they depend on each other, as in the
    // fixture.
    struct Imported {
        QTemporaryDir dir;
        UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
        Document document{&defaults};
        std::vector<ZNFilmedLine*> lines; // in table order
    };
    auto importInto = [&](Imported& into) {
        into.document.findOrCreateProject();
        auto task = std::make_shared<ZNGenericImportTask>(&into.document);
        task->columns = columns;
        task->dataRows = rowsOf(rows);
        task->defaultLanguageCode = QStringLiteral("en");
        bool done = false;
        task->setCompletionBlock([&](bool, const ZNError&) { done = true; });
        task->start();
        ASSERT_TRUE(runUntil([&] { return done; }, 20000));
        const auto all = into.document.managedObjectContext()->fetch<ZNFilmedLine>();
        // The fetch promises no order, so the lines are collected by name, row by row. The fixed
        // indices used further down, such as 5 or 12, rely on this table order.
        for (const auto& row : rows) {
            for (ZNFilmedLine* l : all)
                if (l->name() == row[2])
                    into.lines.push_back(l);
        }
        // An assertion in a lambda only leaves the lambda, which must return nothing for it to
        // compile. The count fails if a text was changed on import or shared by two rows.
        ASSERT_EQ(into.lines.size(), rows.size());
    };
    // Every other line also in French, whose duration follows the default line's, and German,
    // whose duration stays; one default line starts after its cue, which moves it past its
    // neighbours in the order of lines.
    auto addLanguages = [](Imported& into) {
        ObjectContext& context = *into.document.managedObjectContext();
        auto language = [&](const char* code) {
            auto* l = context.insert<ZNLanguage>();
            l->setCode(QString::fromLatin1(code));
            l->setName(QString::fromLatin1(code));
            return l;
        };
        ZNLanguage* french = language("fr");
        ZNLanguage* german = language("de");
        for (size_t i = 0; i < into.lines.size(); i += 2) {
            // The flag says whether the spoken line is anchored to the default line's duration.
            // Both kinds start with the same 1.25 s, so a difference after the passes comes from
            // the flag alone.
            for (auto [other, follows] : {std::pair{french, true}, std::pair{german, false}}) {
                auto* spoken = context.insert<ZNSpokenLine>();
                spoken->setParent(into.lines[i]);
                spoken->setProject(into.document.project());
                spoken->setLanguage(other);
                spoken->setStartOffset(0.0);
                spoken->setDuration(1.25);
                spoken->setAnchorDuration(follows);
            }
        }
        // Row 5 starts at 10 + 5 × 2 = 20 s. With the offset its spoken line starts at 22.5 s,
        // after rows 6 and 7 at 22 and 21 s.
        into.lines[5]->currentlyDefaultSpokenLine()->setStartOffset(2.5);
        // Sets up the tie at 40 s: the line made first gets a date one day after the second one's,
        // and the third has none. Sorting by the order of creation would give a different next
        // line.
        into.lines[12]->setCreatedAt(into.lines[13]->createdAt()->addDays(1));
        into.lines[14]->setCreatedAt(std::nullopt);
    };
    for (bool perCharacter : {false, true}) {
        SCOPED_TRACE(perCharacter);
        Imported theirs, ours, together;
        for (Imported* into : {&theirs, &ours, &together}) {
            importInto(*into);
            addLanguages(*into);
        }
        // The order of the two passes matters: ends are first drawn to the next start, then held
        // back by the margin. The other two variants must end up with the result of this order.
        ZNFilmedLine::adjustEndTimesToNextStartTimesOfFilmedLines(theirs.lines, perCharacter);
        ZNFilmedLine::adjustEndTimesOfFilmedLines(theirs.lines, 0.25);
        ZNImportTimingPasses passes(*ours.document.managedObjectContext());
        passes.adjustEndTimesToNextStartTimes(ours.lines, perCharacter);
        passes.adjustEndTimesNotToOverlap(ours.lines, 0.25);
        EXPECT_EQ(GenericImportTaskTest::dump(ours.document), GenericImportTaskTest::dump(theirs.document));
        // Worked out on plain numbers and set once, as the import does: the same times.
        ZNImportTimingPasses(*together.document.managedObjectContext())
            .adjustEndTimes(together.lines,
                            {.toNextStart = true, .perCharacter = perCharacter, .avoidOverlap = true, .margin = 0.25});
        // If only this check fails and the one before it holds, the fault lies in the combined
        // calculation and not in the single passes.
        EXPECT_EQ(GenericImportTaskTest::dump(together.document), GenericImportTaskTest::dump(theirs.document));
    }
}

TEST_F(GenericImportTaskTest, MergeUpdatesTheNamedLinesAndDeletesOnlyWhatWasChosen)
{
    ASSERT_TRUE(import(columnsOf({col(K::Scene), col(K::Character), col(K::TimecodeIn), col(K::Script)}),
                       {{"S1", "Anna", "00:00:01:00", "one"},
                        {"S1", "Paul", "00:00:05:00", "two"},
                        {"S2", "Anna", "00:00:09:00", "three"}}));
    const auto before = document.project()->sortedFilmedLinesWithoutFiltering();
    ASSERT_EQ(before.size(), 3u);
    // The identifiers are copied out before the merge, because the import deletes some of these
    // lines and their pointers may not be used after it.
    const QString keep = before[0]->uuid().value();
    const QString drop = before[1]->uuid().value();
    // Turns the case of the letters round, whichever case the identifiers are written in, so the
    // table names the line in a spelling that differs from the stored one.
    const QString upperKeep = keep.toUpper() == keep ? keep.toLower() : keep.toUpper();
    const QString sceneOfThird = before[2]->scene()->uuid().value();

    ZNMergeProjectEvaluator evaluator;
    for (ZNScene* s : document.project()->allSortedScenes())
        evaluator.existingSceneUUIDs << s->uuid().value();
    for (ZNFilmedLine* l : before)
        evaluator.existingFilmedLineUUIDs << l->uuid().value();
    // The table to merge names one existing line and has one row without an identifier. That
    // leaves Paul's line and the third one as missing, hence two, and the empty value as the one
    // to add.
    evaluator.mergingFilmedLineUUIDs = {upperKeep, QString()};
    evaluator.evaluate();
    // Case does not count: the kept line is shared, not missing.
    EXPECT_TRUE(evaluator.sharedFilmedLineUUIDs().contains(keep));
    EXPECT_EQ(evaluator.numberOfMissingFilmedLineUUIDs(), 2);
    EXPECT_EQ(evaluator.numberOfAddingFilmedLineUUIDs(), 1); // the empty value

    // A table of Line ID and Script only: the named line keeps its character, scene and time.
    ASSERT_TRUE(
        import(columnsOf({col(K::LineID), col(K::Script)}), {{upperKeep, "one again"}, {"", "new line"}},
               [&](ZNGenericImportTask& t) {
                   // The kept line is put on the list of lines to delete as well. Because the
                   // table names it, it must survive, whatever the list says. The scene of the
                   // third line goes through its own switch and list.
                   t.shouldDeleteMergingLines = true;
                   t.deletingLineUUIDs =
                       QStringList(evaluator.missingFilmedLineUUIDs().begin(), evaluator.missingFilmedLineUUIDs().end())
                       << keep;
                   t.shouldDeleteMergingScenes = true;
                   t.deletingSceneUUIDs = {sceneOfThird};
               }));
    EXPECT_EQ(ZNFilmedLine::filmedLineWithUUID(drop, &context()), nullptr);
    ZNFilmedLine* kept = ZNFilmedLine::filmedLineWithUUID(keep, &context());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->name(), QStringLiteral("one again"));
    EXPECT_EQ(kept->character()->name(), QStringLiteral("Anna"));
    EXPECT_EQ(kept->scene()->scriptText(), QStringLiteral("S1"));
    EXPECT_EQ(ms(kept->startTime()), 1000);
    EXPECT_EQ(ZNScene::sceneWithUUID(sceneOfThird, &context()), nullptr);
    // The kept line and the new one. Paul's line and the third one, whose scene went too, are
    // gone.
    EXPECT_EQ(context().fetch<ZNFilmedLine>().size(), 2u);
}

// The task's copy moves the line; the document's line must show its new times when read.
TEST_F(GenericImportTaskTest, ALineMovedByAMergeShowsItsNewTimeCodes)
{
    const auto columns = columnsOf({col(K::LineID), col(K::TimecodeIn), col(K::Script)});
    ASSERT_TRUE(import(columns, {{"L-1", "00:00:10:00", "one"}}));
    // The same pointer is read before and after the second import. Reading the time code first
    // matters: if the line held on to that label, the check after the move would fail.
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("L-1"), &context());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->startTimeCode(), QStringLiteral("00:00:10:00"));
    // The start is 20.48 s, and 0.21 s of text are 5.25 frames. The end at frame 17.25 of that
    // second is moved to 17.
    ASSERT_TRUE(import(columns, {{"L-1", "00:00:20:12", "one"}}));
    EXPECT_EQ(line->startTimeCode(), QStringLiteral("00:00:20:12"));
    EXPECT_EQ(line->endTimeCode(), QStringLiteral("00:00:20:17")); // "one" lasts 0.07 s × 3 letters
}

TEST_F(GenericImportTaskTest, RepeatedLineIDUpdatesOneLineAndUnknownSceneIDNamesTheNewScene)
{
    ASSERT_TRUE(import(columnsOf({col(K::SceneID), col(K::Scene), col(K::LineID), col(K::Script)}),
                       {{"SC-1", "Intro", "L-1", "first"}, {"SC-1", "", "L-1", "second"}, {"SC-1", "", "", "third"}}));
    // Three rows give two lines: the first two rows share one identifier, so the second updates
    // what the first made, and the row without an identifier makes a line of its own.
    ASSERT_EQ(context().fetch<ZNFilmedLine>().size(), 2u);
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("L-1"), &context());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), QStringLiteral("second"));
    // Looked up in lower case although the table wrote it in capitals, so the case of scene
    // identifiers does not count either.
    ZNScene* scene = ZNScene::sceneWithUUID(QStringLiteral("sc-1"), &context());
    ASSERT_NE(scene, nullptr);
    // The Scene cells of the later rows are empty. They must not clear the text the first row gave
    // the scene.
    EXPECT_EQ(scene->scriptText(), QStringLiteral("Intro"));
    EXPECT_EQ(context().fetch<ZNScene>().size(), 1u);
}

TEST_F(GenericImportTaskTest, SplitSentencesBecomeLinesOfTheirOwn)
{
    ASSERT_TRUE(import(columnsOf({col(K::LineID), timeColumn(K::TimecodeIn, ZNTimeFormatType::HHMMSS),
                                  timeColumn(K::TimecodeOut, ZNTimeFormatType::HHMMSS), col(K::Script)}),
                       {{"L-9", "00:00:10", "00:00:20", "Yes. I will come tomorrow."}, {"", "", "", "After."}},
                       [](ZNGenericImportTask& t) { t.shouldSplitSentences = true; }));
    // Both sentences survive although the row named one line; the row after them follows.
    EXPECT_EQ(dump(), R"(
scene Automatically Generated Scene @10000
  line @10000 - cue= note= 'Yes.'
    en @10000+2000 done=0 osn='' 'Yes.' [Yes.]
  line @12000 - cue= note= 'I will come tomorrow.'
    en @12000+8000 done=0 osn='' 'I will come tomorrow.' [I|will|come|tomorrow.]
  line @20760 - cue= note= 'After.'
    en @20760+440 done=0 osn='' 'After.' [After.]
language en default
characters 
)");
}

TEST(MergeEvaluatorTest, ExactIdentifiers)
{
    ZNMergeProjectEvaluator evaluator;
    evaluator.existingSceneUUIDs = {"A", "B"};
    // "B" is listed twice but is one identifier, so the shared count below is 2 and the scenes
    // count as unchanged.
    evaluator.mergingSceneUUIDs = {"A", "B", "B"};
    evaluator.existingFilmedLineUUIDs = {"1", "2"};
    evaluator.mergingFilmedLineUUIDs = {"1", "2"};
    evaluator.evaluate();
    EXPECT_FALSE(evaluator.numberOfScenesChanged());
    EXPECT_FALSE(evaluator.numberOfLinesChanged());
    EXPECT_EQ(evaluator.numberOfSharedSceneUUIDs(), 2);
}

} // namespace
} // namespace zn

namespace zn {
namespace {

// Reuses the fixture's document only to give the task something to work on and to show that it
// stays empty; the results are read from the task itself.
class AutoDetectionImportTest : public GenericImportTaskTest {
protected:
    std::shared_ptr<ZNAutoDetectionGenericImportTask>
    runDetection(ZNScriptImportDataColumns columns, const std::vector<QStringList>& cells, const QString& defaultCode)
    {
        auto task = std::make_shared<ZNAutoDetectionGenericImportTask>(&document);
        task->columns = std::move(columns);
        task->dataRows = rowsOf(cells);
        task->defaultLanguageCode = defaultCode;
        task->onScreenNoteDetector = ZNNoteStringDetectorGroup({ZNNoteStringDetector()});
        bool done = false;
        task->setCompletionBlock([&](bool, const ZNError&) { done = true; });
        task->start();
        // Callers may thus still set things up after start() returns. A completion called from
        // within start() would break that, so it is checked before the event loop turns.
        EXPECT_FALSE(done); // the completion comes on a later turn
        EXPECT_TRUE(runUntil([&] { return done; }, 30000));
        return task;
    }
};

TEST_F(AutoDetectionImportTest, RowsWithScriptBecomeNodesAndNothingIsWritten)
{
    const auto task = runDetection(columnsOf({col(K::Character), col(K::Script), col(K::Script, QStringLiteral("fr")),
                                              col(K::OnScreenNote), col(K::CueNumber)}),
                                   {{"Anna", "Hello (off)", "Bonjour", "SUB", "7"}, {"Paul", "", "", "note", "8"}},
                                   QStringLiteral("en"));
    ASSERT_TRUE(task->success());
    // The second row has a note and a cue number but no script in either language, so it makes no
    // node.
    ASSERT_EQ(task->scriptNodes().size(), 1u);
    const auto& node = task->scriptNodes()[0];
    EXPECT_EQ(node.characterName, QStringLiteral("Anna"));
    EXPECT_EQ(node.cueNumber, QStringLiteral("7"));
    // Taking out "(off)" leaves the space before it, so the script here is "Hello " with its
    // trailing space.
    EXPECT_EQ(node.scripts, (std::map<QString, QString>{{"en", "Hello "}, {"fr", "Bonjour"}}));
    // The note column has no language, so its text goes to both languages of the row. In English
    // the note found in the script is added after it, giving "SUB (off)".
    EXPECT_EQ(node.onScreenNotes, (std::map<QString, QString>{{"en", "SUB (off)"}, {"fr", "SUB"}}));
    EXPECT_EQ(task->containingLanguageCodes(), (QStringList{"en", "fr"}));
    EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
}

TEST_F(AutoDetectionImportTest, AColumnWithoutLanguageNeedsADefault)
{
    const auto task = runDetection(columnsOf({col(K::Script), col(K::Script, QStringLiteral("fr"))}),
                                   {{"Hello", "Bonjour"}}, QString());
    ASSERT_EQ(task->scriptNodes().size(), 1u);
    // With no default, the text of the first column belongs to no language. It is left out, while
    // the French text of the same row is kept.
    EXPECT_EQ(task->scriptNodes()[0].scripts, (std::map<QString, QString>{{"fr", "Bonjour"}}));
    EXPECT_EQ(task->containingLanguageCodes(), QStringList{"fr"});

    const auto german =
        runDetection(columnsOf({col(K::Script, QStringLiteral("fr")), col(K::Script, QStringLiteral("en"))}),
                     {{"Bonjour", "Hello"}}, QStringLiteral("de"));
    // The default language is not listed, because both columns name their own. The codes come
    // sorted, not in the order of the columns, which has French first.
    EXPECT_EQ(german->containingLanguageCodes(), (QStringList{"en", "fr"}));
}

} // namespace
} // namespace zn
