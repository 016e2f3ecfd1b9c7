/*
 * Checks how a caption tool's text file is imported into a project, from parsing its rows to
 * listing the script lines it could not place. The tests write the file's bytes to disk, pass the
 * path to an apply task or to the import manager, and compare the project afterwards as strings of
 * times and word fractions. The helpers share one document and one scene made on demand, so script
 * lines must be added before an import runs, and a loop that needs a new script must clear the old
 * one first. File times are in milliseconds, project times in seconds.
 */
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"
#include "SubtitleFormats/ImportSynchData/ZNSynchDataImportManager.h"
#include "SubtitleTestSupport.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace zn::test {
namespace {

// read(), fractions() and times() render results as text with three decimals. One comparison then
// covers values and order together, a failure prints the whole state, and tiny floating-point
// differences drop out.
class CaptionSync : public SubtitleTest {
protected:
    // The captions of an out file as "start+duration text [word@start+duration …] (issue)".
    QStringList read(const QByteArray& bytes, double offset = 0.0)
    {
        // Parsing needs no document: the task is built without one and only dataRows() is called,
        // so nothing in the project can change here.
        ZNPSyncOutFileApplyTask task;
        task.setFileURL(writeNamed(QStringLiteral("sync.out"), bytes));
        task.setProjectStartOffsetTime(offset);
        const std::optional<ZNCaptionSyncTimings> captions = task.dataRows();
        EXPECT_TRUE(captions.has_value());
        QStringList out;
        // An absent result has already failed the expectation above; the empty fallback lets the
        // helper return an empty list instead of dereferencing nothing.
        for (const auto& caption : captions.value_or(ZNCaptionSyncTimings())) {
            QStringList words;
            for (const auto& word : caption->wordSyncTimings())
                words << QStringLiteral("%1@%2+%3#%4")
                             .arg(word->word)
                             .arg(word->start, 0, 'f', 3)
                             .arg(word->duration, 0, 'f', 3)
                             .arg(word->originalLineNumber);
            // The issue's wording is left out on purpose. A caption with a non-empty issue just
            // ends in " (generated)", which in the cases below marks captions whose words were
            // made from the caption text for want of usable Word rows.
            out << QStringLiteral("%1+%2 %3 #%4 [%5]%6")
                       .arg(caption->start, 0, 'f', 3)
                       .arg(caption->duration, 0, 'f', 3)
                       .arg(caption->captionText)
                       .arg(caption->originalLineNumber)
                       .arg(words.join(u' '))
                       .arg(caption->issue.isEmpty() ? QString() : QStringLiteral(" (generated)"));
        }
        return out;
    }
    ZNScene* scene()
    {
        // The scene is made on first use and then reused, so lines added one after another share a
        // scene until clearScript() resets the pointer.
        if (!m_scene)
            m_scene = addScene(QStringLiteral("Scene"), 0.0);
        return m_scene;
    }
    // Words of a line, with the fractions given, evenly when none.
    ZNFilmedLine* line(const QString& text, double start, double duration)
    {
        return addLine(scene(), QStringLiteral("ANNA"), start, duration, {text});
    }
    ZNWordSyncTimings records(const QList<std::tuple<QString, double, double>>& rows)
    {
        ZNWordSyncTimings out;
        // The triples hold a word, its start and its end in seconds. They are given as ends
        // because out-file rows are too, while read() prints durations.
        for (const auto& [word, start, end] : rows) {
            auto record = std::make_shared<ZNWordSyncTiming>();
            record->word = word;
            record->start = start;
            record->setEnd(end);
            out.push_back(record);
        }
        return out;
    }
    // Gives the words as name:start/duration, both as fractions of the line's own span: a word at
    // 10.5 s in a line from 10.0 to 12.0 s starts at 0.250. A missing value prints as -1.000,
    // which no valid fraction can equal.
    static QString fractions(ZNFilmedLine* line)
    {
        QStringList out;
        for (const ZNWord* word : line->currentlyDefaultSpokenLine()->sortedWordList())
            out << QStringLiteral("%1:%2/%3")
                       .arg(word->name().value_or(QString()).trimmed())
                       .arg(word->normalStart().value_or(-1), 0, 'f', 3)
                       .arg(word->normalDuration().value_or(-1), 0, 'f', 3);
        return out.join(u' ');
    }
    // What a run left behind, copied out for the assertions. The task itself is kept as well,
    // because the issue window test hands it to the manager after the run has ended.
    struct Applied {
        bool ok = false;
        ZNError error;
        std::vector<ZNCaptionSyncIssue> issues;
        std::size_t adjusted = 0;
        std::shared_ptr<ZNPSyncOutFileApplyTask> task;
    };
    // Runs the task directly, without the question or the manager. With words false the lines are
    // still retimed but the word fractions stay; documentOffset is in seconds and is added to the
    // file's times.
    Applied apply(const QByteArray& out, bool words, double documentOffset = 0.0)
    {
        auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("apply.out"), out));
        task->setShouldApplyWordTimings(words);
        task->setSimilarity(std::make_shared<ZNDamerauLevenshteinSimilarity>());
        task->setDocumentStartOffsetTime(documentOffset);
        const Result r = run(task);
        return {r.ok, r.error, task->issues(), task->numberOfAdjustedLines(), task};
    }
    // Through the import's question ("Line" or "Word") and its task, as the menu command runs them.
    std::pair<bool, ZNError> importThroughManager(ZNSynchDataImportManager& manager, const QString& path, bool words)
    {
        ScriptedAlertService* alerts = installScriptedAlerts();
        // Answers left over from an earlier import are dropped and the new one is queued before
        // the import starts, because the question is asked during importPSyncOutFile(). Answer 1
        // picks word timings and 0 line timings.
        alerts->clear();
        alerts->enqueue(words ? 1 : 0);
        bool answered = false;
        manager.importPSyncOutFile(path, [&](bool ok) { answered = ok; });
        // The answer arrives through a callback, so the event loop has to run until it does.
        // EXPECT is used because ASSERT cannot return from a function that has a return value.
        EXPECT_TRUE(runUntil([&] { return answered; }));
        std::optional<std::pair<bool, ZNError>> done;
        manager.startApplyTask([&](bool ok, const ZNError& error) { done = {ok, error}; });
        EXPECT_TRUE(runUntil([&] { return done.has_value(); }, 60000));
        // If the task never reports back, the caller gets a plain failure with an empty error
        // rather than a read of an empty optional.
        return done.value_or(std::pair<bool, ZNError>{false, ZNError()});
    }
    // The lines come in the project's sorted order, which follows their current start times. An
    // import that moves a line can therefore change its index here.
    QStringList times()
    {
        QStringList out;
        for (ZNFilmedLine* l : project().sortedFilmedLines())
            out << QStringLiteral("%1 %2-%3")
                       .arg(l->currentlyDefaultSpokenLine()->scriptText())
                       .arg(l->startTime(), 0, 'f', 3)
                       .arg(l->end(), 0, 'f', 3);
        return out;
    }

    // Deletes the scenes so that a loop can build a new script in the same document; the lines
    // have to go with them, since later checks address lines by index.
    void clearScript()
    {
        for (ZNScene* s : project().allSortedScenes()) {
            ZNError error;
            ASSERT_TRUE(context().deleteObject(s, &error));
        }
        // The scene behind this pointer has just been deleted. Without the reset, scene() would
        // hand the dead object to the next line().
        m_scene = nullptr;
    }

private:
    // Not owned: the scene belongs to the document's context. Null means that the next call to
    // scene() creates one.
    ZNScene* m_scene = nullptr;
};

// The number after # is the row's position in the file, counted from 1 with comments and blank
// rows included. In the first case the comment is row 1, so "Caption: 1000 2500" becomes
// 1.000+1.500 at #2. Its second caption has no Word rows, so its word is made from the text and
// carries the caption's own row, #5.
TEST_F(CaptionSync, OutFileRowsBecomeCaptionsWithTheirWords)
{
    // A caption of zero length or without text is rejected. Words made from a caption's text share
    // its time evenly: "Two words" over 2 s gives 1 s to each, whatever their length. In
    // "numbers", 2000.5 less 1e3 leaves 1000.5 ms, printed as 1.001.
    const struct {
        const char* name;
        QByteArray file;
        // Seconds added to the starts of captions and words alike: with 3600.0, a row at 1000 ms
        // is read as 3601.000. Durations do not change.
        double offset;
        QStringList expected;
    } cases[] = {
        {"example",
         "# created by the caption tool\nCaption: 1000 2500 Hello there\nWord: 1000 1600 Hello\n"
         "Word: 1700 2500 there\nCaption: 3000 3600 Fine\n",
         0.0,
         {"1.000+1.500 Hello there #2 [Hello@1.000+0.600#3 there@1.700+0.800#4]",
          "3.000+0.600 Fine #5 [Fine@3.000+0.600#5] (generated)"}},
        // A rejected caption's words join the caption before it; a word row keeps its fourth token.
        {"rejected rows",
         "Caption: 1000 2000 One\r\nCaption: 1000 1000 Hi\r\nWord: 1000 1500 well known\r\n"
         "Caption: 1000 2000\r\n #   note\r\nBogus: 1 2 3\r\n",
         0.0,
         {"1.000+1.000 One #1 [well@1.000+0.500#3]"}},
        {"tabs, blanks and a start offset",
         "\n\nCaption:\t1000   3000  Two\t\twords\n",
         3600.0,
         {"3601.000+2.000 Two words #3 [Two@3601.000+1.000#3 words@3602.000+1.000#3] (generated)"}},
        // Read the same whatever the user's locale; a number with an exponent and a sign.
        {"numbers", "Caption: 1e3 +2000.5 x\nWord: 1000 2000.5 x\n", 0.0, {"1.000+1.001 x #1 [x@1.000+1.001#2]"}},
        // Past a double's range: rejected rows, not infinite times.
        {"numbers out of range",
         "Caption: 1000 2000 x\nWord: 1000 1e400 x\nCaption: 0 1e400 Forever\nCaption: -1e400 0 Never\n",
         0.0,
         {"1.000+1.000 x #1 [x@1.000+1.000#1] (generated)"}},
        // Not UTF-8: Mac OS Roman.
        {"Mac OS Roman",
         "Caption: 0 1000 Caf\x8E\n",
         0.0,
         {QString::fromUtf8("0.000+1.000 Café #1 [Café@0.000+1.000#1] (generated)")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.file, c.offset), c.expected) << c.name;
}

// First checks the plain case of one record for each word, then the three repairs used when the
// counts or the words differ. The repairs are called directly on the word lists, so no file or
// matching is involved.
TEST_F(CaptionSync, WordsTakeTheirRecordsTimesAndTheRepairsMendCountsThatDiffer)
{
    ZNPSyncOutFileApplyTask task;
    // The records span 10.0 to 12.0 s, the same as the line, so "two" at 10.5 s lands at 0.5 / 2.0
    // = 0.250 of it.
    ZNFilmedLine* four = line(QStringLiteral("one two three four"), 10.0, 2.0);
    task.adjustWordTime(
        four->currentlyDefaultSpokenLine()->sortedWordList(),
        records({{"one", 10.0, 10.5}, {"two", 10.5, 11.0}, {"three", 11.0, 11.5}, {"four", 11.5, 12.0}}));
    EXPECT_EQ(fractions(four), QStringLiteral("one:0.000/0.250 two:0.250/0.250 three:0.500/0.250 four:0.750/0.250"));
    // A span of 0.06 s is too short to lay words over.
    const QString before = fractions(four);
    task.adjustWordTime(
        four->currentlyDefaultSpokenLine()->sortedWordList(),
        records({{"one", 10.0, 10.01}, {"two", 10.01, 10.02}, {"three", 10.02, 10.03}, {"four", 10.03, 10.06}}));
    EXPECT_EQ(fractions(four), before);

    // The hyphen repair gives "well-known" the records of "well" and "known", 1.0 to 3.0 s, hence
    // 0.250/0.500. The filling repair puts "did" in the gap between "we" ending at 1.0 and "go"
    // starting at 2.0; it refuses when there is no gap or when the file has more words than the
    // script. The replacement repair lets "red" take the time of "blue".
    const struct {
        const char* text;
        QList<std::tuple<QString, double, double>> sync;
        // A member pointer lets one loop drive the three repairs. The returned bool says whether
        // the repair took charge of the words.
        bool (ZNPSyncOutFileApplyTask::*repair)(const std::vector<ZNWord*>&, const ZNWordSyncTimings&);
        bool applies;
        // Null when the repair must refuse. The loop then compares with the fractions read
        // beforehand, so a refusal that had already moved some words would fail.
        const char* expected;
    } cases[] = {
        {"a well-known fact",
         {{"a", 0.0, 1.0}, {"well", 1.0, 2.0}, {"known", 2.0, 3.0}, {"fact", 3.0, 4.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithHyphens,
         true,
         "a:0.000/0.250 well-known:0.250/0.500 fact:0.750/0.250"},
        {"we are here now",
         {{"we", 0.0, 1.0}, {"were", 1.0, 2.0}, {"here", 2.0, 3.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithHyphens,
         false,
         nullptr},
        {"we did go home",
         {{"we", 0.0, 1.0}, {"go", 2.0, 3.0}, {"home", 3.0, 4.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithFilling,
         true,
         "we:0.000/0.250 did:0.250/0.250 go:0.500/0.250 home:0.750/0.250"},
        {"we did go home",
         {{"we", 0.0, 2.0}, {"go", 2.0, 3.0}, {"home", 3.0, 4.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithFilling,
         false,
         nullptr},
        {"we go home",
         {{"we", 0.0, 2.0}, {"now", 2.0, 3.0}, {"go", 3.0, 4.0}, {"home", 4.0, 5.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithFilling,
         false,
         nullptr},
        {"the red car",
         {{"the", 0.0, 1.0}, {"blue", 1.0, 3.0}, {"car", 3.0, 4.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithReplacement,
         true,
         "the:0.000/0.250 red:0.250/0.500 car:0.750/0.250"},
        // Script words with no out-file words between them share the gap of their neighbours.
        {"the red big car",
         {{"the", 0.0, 1.0}, {"car", 3.0, 4.0}},
         &ZNPSyncOutFileApplyTask::adjustWordsWithReplacement,
         true,
         "the:0.000/0.250 red:0.250/0.250 big:0.500/0.250 car:0.750/0.250"},
    };
    for (const auto& c : cases) {
        // Lines last 4 s, so a fraction is the record's time divided by four. In the last case
        // "red" and "big" share the 2 s between 1.0 and 3.0, which gives 0.250 each.
        ZNFilmedLine* l = line(QString::fromUtf8(c.text), 0.0, 4.0);
        const QString untouched = fractions(l);
        EXPECT_EQ((task.*c.repair)(l->currentlyDefaultSpokenLine()->sortedWordList(), records(c.sync)), c.applies)
            << c.text;
        EXPECT_EQ(fractions(l), c.expected ? QString::fromUtf8(c.expected) : untouched) << c.text;
    }
}

// The second line differs from its caption in quote style and brackets and still matches. The
// third has no caption, so it becomes the single issue and keeps 9.000-9.500.
TEST_F(CaptionSync, MatchedLinesTakeTheirCaptionsAndTheRestKeepTheirTimes)
{
    line(QStringLiteral("Hello there."), 0.0, 1.0);
    line(QStringLiteral("“Where” are (you) going?"), 5.0, 1.0);
    line(QStringLiteral("Nobody said this."), 9.0, 0.5);
    line(QStringLiteral("Goodbye."), 20.0, 1.0);
    const QByteArray out = "Caption: 1000 2000 hello there\nWord: 1000 1400 hello\nWord: 1500 2000 there\n"
                           "Caption: 3000 4500 \"Where\" are you going?\n"
                           "Caption: 7000 8000 Goodbye.\nWord: 7000 8000 Goodbye.\n";
    const Applied applied = apply(out, true);
    ASSERT_TRUE(applied.ok) << applied.error.message.toStdString();
    // Goodbye moves from 20 s to 7 s and so passes the unmatched line at 9 s in the sorted order.
    EXPECT_EQ(times(), (QStringList{"Hello there. 1.000-2.000", "“Where” are (you) going? 3.000-4.500",
                                    "Goodbye. 7.000-8.000", "Nobody said this. 9.000-9.500"}));
    ASSERT_EQ(applied.issues.size(), 1u);
    EXPECT_EQ(
        applied.issues[0].message,
        QStringLiteral(
            "Error: Couldn't find any matching words from out file for 'Nobody said this.'. Word timing ignore."));
    EXPECT_EQ(applied.adjusted, 3u);
    // "there." takes the record "there" although the full stop differs. It starts at 1.5 s in a
    // line from 1.0 to 2.0, hence 0.500, and the pause after Hello, which ends at 0.400, is kept
    // as a gap.
    EXPECT_EQ(fractions(project().sortedFilmedLines().front()), QStringLiteral("Hello:0.000/0.400 there.:0.500/0.500"));
    EXPECT_EQ(context().undoManager()->undoActionName(), QStringLiteral("Caption Sync"));
}

// The second import runs on the document as the first one left it, so the line has to stay at
// 2.000-4.000 rather than at its original 0.000-1.000.
TEST_F(CaptionSync, LineTimingsOnlyLeaveWordsAloneAndAFileWithoutCaptionsChangesNothing)
{
    ZNFilmedLine* l = line(QStringLiteral("one two"), 0.0, 1.0);
    const QString words = fractions(l);
    // Had the Word rows been applied, "one" would last 0.2 of 2 s, or 0.100, and "two" would start
    // at 0.500. Unchanged fractions show that they were ignored while the line itself moved.
    Applied applied = apply("Caption: 2000 4000 one two\nWord: 2000 2200 one\nWord: 3000 4000 two\n", false);
    ASSERT_TRUE(applied.ok);
    EXPECT_EQ(times(), QStringList{"one two 2.000-4.000"});
    EXPECT_EQ(fractions(l), words);
    EXPECT_EQ(applied.adjusted, 1u);

    // The only caption has zero length and is rejected, so no captions remain and the run fails.
    // The message gives the file's name without its folder.
    applied = apply("# nothing\nCaption: 1000 1000 void\n", true);
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.error.domain, QStringLiteral("CaptionSyncImportErrorDomain"));
    EXPECT_EQ(applied.error.message, QStringLiteral("No matching synch data found from 'apply.out'"));
    EXPECT_EQ(times(), QStringList{"one two 2.000-4.000"});
}

// Found. is at 10000 ms, so with an offset of 3600 s it lands at 3610.000. The offset applies to
// times from the file: the unmatched line stays at 3650.000 instead of being shifted, and
// therefore sorts second.
TEST_F(CaptionSync, TheFilesTimesCountFromTheDocumentsOffsetAndALeadingUnmatchedLineKeepsItsTime)
{
    line(QStringLiteral("Nothing like it."), 3650.0, 2.0);
    line(QStringLiteral("Found."), 3700.0, 1.0);
    const Applied applied = apply("Caption: 10000 11000 Found.\n", false, 3600.0);
    ASSERT_TRUE(applied.ok);
    EXPECT_EQ(times(), (QStringList{"Found. 3610.000-3611.000", "Nothing like it. 3650.000-3652.000"}));
}

TEST_F(CaptionSync, TheDebugReportHasItsSectionsAndAFolderItCannotWriteChangesNothingElse)
{
    line(QStringLiteral("Hello there."), 0.0, 1.0);
    const QByteArray out = "Caption: 1000 2000 Hello there.\nWord: 1000 1400 Hello\nWord: 1500 2000 there.\n";
    const QString folder = dir.filePath(QStringLiteral("Desktop"));
    // The first folder does not exist, because mkpath() creates just "Desktop". The run must still
    // succeed, time the line and keep its report in memory; the second run repeats the import on a
    // line already in place.
    for (const QString& where : {dir.filePath(QStringLiteral("missing/deeper")), folder}) {
        QDir().mkpath(folder);
        auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("debug.out"), out));
        task->setShouldApplyWordTimings(true);
        task->setSaveDebugInfo(true);
        task->setDebugInfoFolder(where);
        task->setProjectNameForPrint(QStringLiteral("Episode"));
        ASSERT_TRUE(run(task).ok) << where.toStdString();
        EXPECT_EQ(times(), QStringList{"Hello there. 1.000-2.000"});
        const QString report = task->debugInfo();
        // Starting at -1 allows the first heading to stand at position 0. A missing heading also
        // gives -1, which can never be greater than the last position, so one check covers both
        // presence and order.
        qsizetype at = -1;
        for (const char* section : {"#### Synch Data", "#### Diff", "#### Synch Update Process", "#### Result"}) {
            const qsizetype next = report.indexOf(QLatin1String(section));
            EXPECT_GT(next, at) << section;
            at = next;
        }
        EXPECT_TRUE(report.contains(QStringLiteral("1/1 = 100.000000%")));
    }
    // One file after two runs: the report meant for the missing folder was not put here instead.
    // The count is asserted because front() needs a non-empty list.
    const QStringList written = QDir(folder).entryList({QStringLiteral("CaptionSynch_Debug_Info_Episode_*.txt")});
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(readFile(QDir(folder).filePath(written.front())).startsWith("#### Synch Data"));
}

// The last two string cases bracket the limit for a whole match: one wrong character in 60 leaves
// 59/60, about 0.983 alike, and passes, while one in 20 leaves 0.95 and fails. Both are a single
// unbroken word, so there are no other words by which the line could be placed.
TEST_F(CaptionSync, ACaptionMatchesItsLineThroughQuotesBracketsCaseAndOneCharacterInSixty)
{
    const QString sixty = QString(60, u'a');
    const QString twenty = QString(20, u'b');
    const struct {
        const char* name;
        QString line;
        QString caption;
        bool matches;
    } cases[] = {
        {"identical", QStringLiteral("Hello there."), QStringLiteral("Hello there."), true},
        {"quotes, brackets, case and the closing mark", QStringLiteral("“Where” are (you) going?"),
         QStringLiteral("\"where\" are you going"), true},
        {"one character apart in 60", sixty, QString(sixty).replace(30, 1, u'x'), true},
        {"one character apart in 20", twenty, QString(twenty).replace(10, 1, u'x'), false},
        {"another line", QStringLiteral("Nobody said this."), QStringLiteral("Something else entirely."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearScript();
        // This line matches in each case. Without it, the cases that should not match would place
        // no line at all, and the import would fail as a whole instead of listing an issue.
        line(QStringLiteral("Anchor line."), 0.0, 1.0);
        line(c.line, 20.0, 1.5);
        const Applied applied =
            apply("Caption: 1000 2000 Anchor line.\nCaption: 5000 7000 " + c.caption.toUtf8() + "\n", false);
        ASSERT_TRUE(applied.ok);
        // Unmatched, the line keeps its times and is listed.
        EXPECT_EQ(times().value(1),
                  c.line + (c.matches ? QStringLiteral(" 5.000-7.000") : QStringLiteral(" 20.000-21.500")));
        EXPECT_EQ(applied.issues.size(), c.matches ? 0u : 1u);
        EXPECT_EQ(applied.adjusted, c.matches ? 2u : 1u);
    }
}

// Two captions, "Where" and "going?", cover parts of one line. It runs from the start of the
// first, 3.000, to the end of the second, 5.000, and counts as found, yet it is still listed
// because "are" and "you" have no record.
TEST_F(CaptionSync, ALineFoundBySomeOfItsWordsIsListedWithTheWordsThatAreMissing)
{
    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "word timings" : "line timings");
        clearScript();
        line(QStringLiteral("Anchor line."), 0.0, 1.0);
        line(QStringLiteral("Where are you going?"), 20.0, 1.0);
        const Applied applied =
            apply("Caption: 1000 2000 Anchor line.\nCaption: 3000 3500 Where\nCaption: 4500 5000 going?\n", words);
        ASSERT_TRUE(applied.ok);
        EXPECT_EQ(times().value(1), QStringLiteral("Where are you going? 3.000-5.000"));
        ASSERT_EQ(applied.issues.size(), 1u);
        EXPECT_EQ(applied.issues[0].message.toStdString(), "Word chunk (are, you) missing.");
    }
}

// A line with one word changed is not matched whole, but its other words still say where it is
// spoken: it is timed from them, however far the line before it ends, and listed with the word.
TEST_F(CaptionSync, ALineWithOneChangedWordIsTimedFromItsOtherWordsAndListed)
{
    // At the start, "door" is found at 10.7 s but the caption begins at 10.0, so the line start
    // moves back by 0.7 s and Kitchen gets 0.7 / 2.0 = 0.350. At the end, "the" stops at 10.7 and
    // the caption at 11.5, so the line end moves by 0.8 s and "kitchen." gets 0.8 / 1.5 = 0.533.
    const struct {
        const char* name;
        QString script;
        QByteArray caption; // said from 10 s on, 0.1 s for each letter of its words (times in ms)
        // Expected in both modes, because the line is placed from its other words even when word
        // timings are not applied.
        const char* times;
        const char* fractions;
        // The full text expected with word timings. A changed opening word is reported twice, as
        // the cause of the moved start and as a missing chunk; a changed closing word is reported
        // once.
        QString issue;
    } cases[] = {
        {"at the start", QStringLiteral("Kitchen door is open."),
         "Caption: 10000 12000 Cellar door is open.\nWord: 10000 10600 Cellar\nWord: 10700 11100 door\n"
         "Word: 11200 11400 is\nWord: 11500 12000 open.\n",
         "10.000-12.000", "Kitchen:0.000/0.350 door:0.350/0.200 is:0.600/0.100 open.:0.750/0.250",
         QStringLiteral("Opening word chunk (Kitchen) missing. Line start time is adjusted by 0.700000s. "
                        "Word chunk (Kitchen) missing.")},
        {"in the middle", QStringLiteral("The kitchen door is open."),
         "Caption: 10000 12000 The cellar door is open.\nWord: 10000 10300 The\nWord: 10300 10900 cellar\n"
         "Word: 11000 11400 door\nWord: 11500 11700 is\nWord: 11800 12000 open.\n",
         "10.000-12.000", "The:0.000/0.150 kitchen:0.150/0.350 door:0.500/0.200 is:0.750/0.100 open.:0.900/0.100",
         QStringLiteral("Word chunk (kitchen) missing.")},
        {"at the end", QStringLiteral("Open the kitchen."),
         "Caption: 10000 11500 Open the cellar.\nWord: 10000 10400 Open\nWord: 10400 10700 the\n"
         "Word: 10800 11500 cellar.\n",
         "10.000-11.500", "Open:0.000/0.267 the:0.267/0.200 kitchen.:0.467/0.533",
         QStringLiteral("Closing word chunk (kitchen.) missing. Line end time is adjusted by 0.800000s.")},
        // The changed word is shorter than the script's: the caption's own words and ends say
        // where it is spoken, not the script word's letters.
        {"a shorter word at the start", QStringLiteral("Kitchen door is open."),
         "Caption: 10000 11800 Hall door is open.\nWord: 10000 10400 Hall\nWord: 10500 10900 door\n"
         "Word: 11000 11200 is\nWord: 11300 11800 open.\n",
         "10.000-11.800", "Kitchen:0.000/0.278 door:0.278/0.222 is:0.556/0.111 open.:0.722/0.278",
         QStringLiteral("Opening word chunk (Kitchen) missing. Line start time is adjusted by 0.500000s. "
                        "Word chunk (Kitchen) missing.")},
        {"a shorter word at the end", QStringLiteral("Open the kitchen."),
         "Caption: 10000 11300 Open the hall.\nWord: 10000 10400 Open\nWord: 10400 10700 the\n"
         "Word: 10800 11300 hall.\n",
         "10.000-11.300", "Open:0.000/0.308 the:0.308/0.231 kitchen.:0.538/0.462",
         QStringLiteral("Closing word chunk (kitchen.) missing. Line end time is adjusted by 0.600000s.")},
    };
    for (const auto& c : cases) {
        for (const bool words : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (words ? ", word timings" : ", line timings"));
            clearScript();
            line(QStringLiteral("Anchor line."), 0.0, 1.0);
            // The pointer is kept because the import moves the line from 30 s to 10 s. It stays
            // second, between the anchor at 1 s and Goodbye, which moves from 40 s to 20 s.
            ZNFilmedLine* changed = line(c.script, 30.0, 1.0);
            const QString untouched = fractions(changed);
            line(QStringLiteral("Goodbye."), 40.0, 1.0);
            const QString path =
                writeNamed(QStringLiteral("changed.out"),
                           "Caption: 1000 2000 Anchor line.\nWord: 1000 1500 Anchor\nWord: 1500 2000 line.\n" +
                               c.caption + "Caption: 20000 21000 Goodbye.\nWord: 20000 21000 Goodbye.\n");

            // A new manager for each pass starts without an issue window, so the single row
            // checked below can come from this import alone.
            ZNSynchDataImportManager manager(document, defaults);
            ASSERT_TRUE(importThroughManager(manager, path, words).first);

            EXPECT_EQ(times().value(1).toStdString(), (c.script + u' ' + QLatin1String(c.times)).toStdString());
            EXPECT_EQ(fractions(changed).toStdString(),
                      (words ? QString::fromLatin1(c.fractions) : untouched).toStdString());
            auto* window = manager.issueNavigationWindowController();
            ASSERT_NE(window, nullptr);
            QTableWidget* table = window->issueTableView();
            ASSERT_EQ(table->rowCount(), 1);
            // Column 1 holds the script line and column 2 the message. With line timings the test
            // asks just that something is reported missing, not for the exact wording.
            EXPECT_EQ(table->item(0, 1)->text(), c.script);
            if (words)
                EXPECT_EQ(table->item(0, 2)->text().toStdString(), c.issue.toStdString());
            else
                EXPECT_TRUE(table->item(0, 2)->text().contains(QStringLiteral("missing")));
        }
    }
}

// A scene from 5 s to 15 s whose lines the file finds nowhere, then only partly.
TEST_F(CaptionSync, AFileThatPlacesNoLineChangesNothingAndOneThatPlacesALineBeforeItsSceneMovesTheScene)
{
    // The helper creates the scene at 0.0. It has to start later than the caption at 2 s, or the
    // last import would have no reason to move it.
    scene()->setStart(5.0);
    line(QStringLiteral("First words here."), 5.0, 2.0);
    line(QStringLiteral("Second words there."), 9.0, 2.0);
    line(QStringLiteral("Third words everywhere."), 13.0, 2.0);
    // The times and the undo name are recorded before the imports. A failed import must leave both
    // as they are, which also shows that it added no undo step of its own.
    const QStringList before = times();
    const QString undoBefore = context().undoManager()->undoActionName();
    // The same manager serves the failed imports and the good one, so the null check in the loop
    // shows that a failure opens no issue window.
    ZNSynchDataImportManager manager(document, defaults);

    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "word timings" : "line timings");
        const auto [ok, error] = importThroughManager(
            manager,
            writeNamed(QStringLiteral("elsewhere.out"), "Caption: 0 2000 Nothing alike.\nWord: 0 1000 Nothing\n"
                                                        "Word: 1000 2000 alike.\nCaption: 3000 4000 Unrelated\n"),
            words);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, QStringLiteral("CaptionSyncImportErrorDomain"));
        EXPECT_EQ(error.message.toStdString(),
                  "No line of the project matches the sync data of 'elsewhere.out'. No line was changed.");
        EXPECT_EQ(times(), before);
        EXPECT_EQ(scene()->startTime(), 5.0);
        EXPECT_EQ(context().undoManager()->undoActionName(), undoBefore);
        EXPECT_EQ(manager.issueNavigationWindowController(), nullptr);
    }

    // The first line is found 3 s before the scene's start; the others keep their times.
    const auto [ok, error] = importThroughManager(
        manager, writeNamed(QStringLiteral("first.out"), "Caption: 2000 3500 First words here.\n"), false);
    ASSERT_TRUE(ok) << error.message.toStdString();
    EXPECT_EQ(times(), (QStringList{"First words here. 2.000-3.500", "Second words there. 9.000-11.000",
                                    "Third words everywhere. 13.000-15.000"}));
    // The scene start follows its earliest line from 5.0 back to 2.0. The other two lines keep
    // their absolute times; they are not shifted along with the scene.
    EXPECT_EQ(scene()->startTime(), 2.0);
    ASSERT_NE(manager.issueNavigationWindowController(), nullptr);
    EXPECT_EQ(manager.issueNavigationWindowController()->issueTableView()->rowCount(), 2);
    EXPECT_EQ(context().undoManager()->undoActionName(), QStringLiteral("Caption Sync"));
    // A single undo restores the line and the scene start together, so the import must record both
    // in one step.
    context().undoManager()->undo();
    EXPECT_EQ(times(), before);
    EXPECT_EQ(scene()->startTime(), 5.0);
}

// One caption holds the text of two script lines. Each takes the span of its own words, so the
// first ends with "there." at 3.000 and the second starts with "Where" at 3.200, and the pause
// between them is kept.
TEST_F(CaptionSync, LinesTheToolMergedAreTimedFromTheirOwnWordsAndALineWithoutWordsKeepsItsTimes)
{
    line(QStringLiteral("Hello there."), 0.0, 1.0);
    line(QStringLiteral("Where are you going?"), 10.0, 1.0);
    // A line whose words have all gone.
    for (ZNWord* word : line(QStringLiteral("Unheard."), 15.0, 2.0)->currentlyDefaultSpokenLine()->sortedWordList()) {
        ZNError error;
        ASSERT_TRUE(context().deleteObject(word, &error));
    }
    line(QStringLiteral("Goodbye."), 20.0, 1.0);
    const QByteArray out = "Caption: 2000 5000 Hello there. Where are you going?\nWord: 2000 2400 Hello\n"
                           "Word: 2500 3000 there.\nWord: 3200 3600 Where\nWord: 3600 4000 are\n"
                           "Word: 4000 4400 you\nWord: 4400 5000 going?\nCaption: 9000 9500 Goodbye.\n";
    const Applied applied = apply(out, true);
    ASSERT_TRUE(applied.ok);
    // The line without words has nothing to be timed from.
    EXPECT_EQ(times(), (QStringList{"Hello there. 2.000-3.000", "Where are you going? 3.200-5.000",
                                    "Goodbye. 9.000-9.500", "Unheard. 15.000-17.000"}));
    EXPECT_EQ(fractions(project().sortedFilmedLines()[3]), QString());
    // The line now lasts 1.8 s, from 3.2 to 5.0. "going?" starts 1.2 s into it and lasts 0.6 s,
    // giving 0.667 and 0.333.
    EXPECT_EQ(fractions(project().sortedFilmedLines()[1]),
              QStringLiteral("Where:0.000/0.222 are:0.222/0.222 you:0.444/0.222 going?:0.667/0.333"));
    ASSERT_EQ(applied.issues.size(), 1u);
    EXPECT_TRUE(applied.issues[0].message.startsWith(QStringLiteral("Error: Couldn't find any matching words")));
    EXPECT_EQ(applied.adjusted, 3u);
}

// Words are made from the caption's text when it has no Word rows: two words over 2 s get 1 s
// each, or half the line.
TEST_F(CaptionSync, ACaptionWithoutWordRowsTimesTheWordsOfItsLine)
{
    ZNFilmedLine* l = line(QStringLiteral("Fine thanks"), 0.0, 1.0);
    const Applied applied = apply("Caption: 3000 5000 Fine thanks\n", true);
    ASSERT_TRUE(applied.ok);
    EXPECT_EQ(times(), QStringList{"Fine thanks 3.000-5.000"});
    EXPECT_EQ(fractions(l), QStringLiteral("Fine:0.000/0.500 thanks:0.500/0.500"));
    EXPECT_EQ(applied.adjusted, 1u);
}

TEST_F(CaptionSync, TheIssueWindowKeepsTheLastIssuesGreysGoneLinesAndSelectsTheOthers)
{
    line(QStringLiteral("Hello there."), 0.0, 1.0);
    line(QStringLiteral("Nobody said this."), 5.0, 1.0);
    line(QStringLiteral("Nor that."), 9.0, 1.0);
    ZNSynchDataImportManager manager(document, defaults);
    // Collects what the window asks the editor to select. The last entry is the current selection,
    // and an empty one means that nothing is selected.
    std::vector<std::vector<ManagedObject*>> selected;
    manager.setLineSelector([&](const std::vector<ManagedObject*>& lines) { selected.push_back(lines); });

    // The import runs without the manager here so that the finished task can be passed in by hand,
    // which lets the test choose when the window is offered new issues.
    const Applied first = apply("Caption: 1000 2000 Hello there.\n", false);
    ASSERT_TRUE(first.ok);
    manager.showIssueNavigationWindowIfRequired(*first.task);
    auto* window = manager.issueNavigationWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTableWidget* table = window->issueTableView();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Nobody said this."));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Nor that."));

    // A later import without issues leaves the window and its list as they were.
    const Applied second = apply(
        "Caption: 1000 2000 Hello there.\nCaption: 3000 4000 Nobody said this.\nCaption: 5000 6000 Nor that.\n", false);
    ASSERT_TRUE(second.ok);
    ASSERT_TRUE(second.issues.empty());
    manager.showIssueNavigationWindowIfRequired(*second.task);
    EXPECT_EQ(manager.issueNavigationWindowController(), window);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Nobody said this."));

    // The second import placed these lines at 3 s and 5 s, after Hello at 1 s, so indexes 1 and 2
    // are the lines listed in rows 0 and 1.
    ZNFilmedLine* gone = project().sortedFilmedLines()[1];
    ZNFilmedLine* kept = project().sortedFilmedLines()[2];
    table->selectRow(0);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), std::vector<ManagedObject*>{gone});

    // The script editor deletes a line and says so: its row is greyed and selects nothing.
    ZNError error;
    ASSERT_TRUE(context().deleteObject(gone, &error));
    // The window learns of the deletion from this notification, so it is posted after the delete,
    // and pending events are run before the rows are read. The entry stays in the list and is only
    // marked invalid, so row numbers do not shift.
    NotificationCenter::defaultCenter().post(QStringLiteral("SearchWindowShouldReloadLinesNotification"),
                                             document.notificationObject());
    drainEvents();
    EXPECT_FALSE(window->issues()[0].valid);
    EXPECT_TRUE(window->issues()[1].valid);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(table->item(0, 1)->foreground().color(), palette.color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(table->item(1, 1)->foreground().color(), palette.color(QPalette::Active, QPalette::Text));
    // Row 0 is still selected from before the deletion. Selecting it again would change nothing
    // and send no signal, so the selection is cleared first.
    table->clearSelection();
    table->selectRow(0);
    EXPECT_TRUE(selected.back().empty());
    table->selectRow(1);
    EXPECT_EQ(selected.back(), std::vector<ManagedObject*>{kept});

    // The next list starts with nothing selected.
    table->selectRow(0);
    // Hello is matched and one of the two unmatched lines is gone, so a single issue remains. Row
    // 0 was selected just before, which is why a selection carried over to the new list would show
    // up.
    const Applied third = apply("Caption: 1000 2000 Hello there.\n", false);
    ASSERT_EQ(third.issues.size(), 1u);
    manager.showIssueNavigationWindowIfRequired(*third.task);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Nor that."));
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());

    // Rows as high as the script's: one line of text each, or the wrapped text when the script
    // shows whole texts, measured again when a column narrows.
    EXPECT_EQ(table->rowHeight(0), 21);
    bool multiple = true;
    // The window asks this query when it measures its rows. The lambda captures the local by
    // reference, so changing the variable changes the next answer.
    window->setMultipleLinesQuery([&] { return multiple; });
    // While the last section stretches, the header sets its width itself, and a width given by
    // hand would not hold there.
    table->horizontalHeader()->setStretchLastSection(false);
    table->setColumnWidth(2, 1500);
    const int wide = table->rowHeight(0);
    EXPECT_GE(wide, 21);
    table->setColumnWidth(2, 140);
    EXPECT_GT(table->rowHeight(0), wide) << "the message wraps in its narrower column";
    multiple = false;
    // Changing the query's answer alone sends no signal. Showing the window again makes it measure
    // its rows anew, and they return to one line of text.
    window->hide();
    window->show();
    EXPECT_EQ(table->rowHeight(0), 21);
    // Empty text and a zero width leave nothing to wrap, so both fall back to the height of a
    // single row.
    EXPECT_EQ(ZNCaptionSyncIssueNavigationWindowController::recommendedHeightOf(QString(), 100, nullptr), 21);
    EXPECT_EQ(ZNCaptionSyncIssueNavigationWindowController::recommendedHeightOf(QStringLiteral("x"), 0, nullptr), 21);

    // The window has its own way out.
    auto* close = window->findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    // click() runs the button's handlers before it returns, so no events need draining. The window
    // is hidden but not destroyed, as it is still read on the next line.
    close->click();
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace zn::test
