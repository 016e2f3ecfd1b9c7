#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"
#include "SubtitleTestSupport.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

namespace zn::test {
namespace {

class CaptionSync : public SubtitleTest {
protected:
    // The captions of an out file as "start+duration text [word@start+duration …] (issue)".
    QStringList read(const QByteArray& bytes, double offset = 0.0)
    {
        ZNPSyncOutFileApplyTask task;
        task.setFileURL(writeNamed(QStringLiteral("sync.out"), bytes));
        task.setProjectStartOffsetTime(offset);
        const std::optional<ZNCaptionSyncTimings> captions = task.dataRows();
        EXPECT_TRUE(captions.has_value());
        QStringList out;
        for (const auto& caption : captions.value_or(ZNCaptionSyncTimings())) {
            QStringList words;
            for (const auto& word : caption->wordSyncTimings())
                words << QStringLiteral("%1@%2+%3#%4")
                             .arg(word->word)
                             .arg(word->start, 0, 'f', 3)
                             .arg(word->duration, 0, 'f', 3)
                             .arg(word->originalLineNumber);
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
        if (!m_scene)
            m_scene = addScene(QStringLiteral("Scene"), 0.0);
        return m_scene;
    }
    // Words of a line, with the fractions given, evenly when none.
    ZNFilmedLine* line(const QString& text, double start, double duration)
    {
        return addLine(scene(), QStringLiteral("ANNA"), start, duration, { text });
    }
    ZNWordSyncTimings records(const QList<std::tuple<QString, double, double>>& rows)
    {
        ZNWordSyncTimings out;
        for (const auto& [word, start, end] : rows) {
            auto record = std::make_shared<ZNWordSyncTiming>();
            record->word = word;
            record->start = start;
            record->setEnd(end);
            out.push_back(record);
        }
        return out;
    }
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
    struct Applied {
        bool ok = false;
        ZNError error;
        std::vector<ZNCaptionSyncIssue> issues;
        std::size_t adjusted = 0;
    };
    Applied apply(const QByteArray& out, bool words, double documentOffset = 0.0)
    {
        auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("apply.out"), out));
        task->setShouldApplyWordTimings(words);
        task->setSimilarity(std::make_shared<ZNDamerauLevenshteinSimilarity>());
        task->setDocumentStartOffsetTime(documentOffset);
        const Result r = run(task);
        return { r.ok, r.error, task->issues(), task->numberOfAdjustedLines() };
    }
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

private:
    ZNScene* m_scene = nullptr;
};

TEST_F(CaptionSync, OutFileRowsBecomeCaptionsWithTheirWords)
{
    const struct {
        const char* name;
        QByteArray file;
        double offset;
        QStringList expected;
    } cases[] = {
        { "example",
            "# created by the caption tool\nCaption: 1000 2500 Hello there\nWord: 1000 1600 Hello\n"
            "Word: 1700 2500 there\nCaption: 3000 3600 Fine\n",
            0.0,
            { "1.000+1.500 Hello there #2 [Hello@1.000+0.600#3 there@1.700+0.800#4]",
                "3.000+0.600 Fine #5 [Fine@3.000+0.600#5] (generated)" } },
        // A rejected caption's words join the caption before it; a word row keeps its fourth token.
        { "rejected rows",
            "Caption: 1000 2000 One\r\nCaption: 1000 1000 Hi\r\nWord: 1000 1500 well known\r\n"
            "Caption: 1000 2000\r\n #   note\r\nBogus: 1 2 3\r\n",
            0.0, { "1.000+1.000 One #1 [well@1.000+0.500#3]" } },
        { "tabs, blanks and a start offset", "\n\nCaption:\t1000   3000  Two\t\twords\n", 3600.0,
            { "3601.000+2.000 Two words #3 [Two@3601.000+1.000#3 words@3602.000+1.000#3] (generated)" } },
        // Read the same whatever the user's locale; a number with an exponent and a sign.
        { "numbers", "Caption: 1e3 +2000.5 x\nWord: 1000 2000.5 x\n", 0.0, { "1.000+1.001 x #1 [x@1.000+1.001#2]" } },
        // Not UTF-8: Mac OS Roman.
        { "Mac OS Roman", "Caption: 0 1000 Caf\x8E\n", 0.0,
            { QString::fromUtf8("0.000+1.000 Café #1 [Café@0.000+1.000#1] (generated)") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.file, c.offset), c.expected) << c.name;
}

TEST_F(CaptionSync, WordsTakeTheirRecordsTimesAndTheRepairsMendCountsThatDiffer)
{
    ZNPSyncOutFileApplyTask task;
    ZNFilmedLine* four = line(QStringLiteral("one two three four"), 10.0, 2.0);
    task.adjustWordTime(four->currentlyDefaultSpokenLine()->sortedWordList(),
        records({ { "one", 10.0, 10.5 }, { "two", 10.5, 11.0 }, { "three", 11.0, 11.5 }, { "four", 11.5, 12.0 } }));
    EXPECT_EQ(fractions(four), QStringLiteral("one:0.000/0.250 two:0.250/0.250 three:0.500/0.250 four:0.750/0.250"));
    // A span of 0.06 s is too short to lay words over.
    const QString before = fractions(four);
    task.adjustWordTime(four->currentlyDefaultSpokenLine()->sortedWordList(),
        records(
            { { "one", 10.0, 10.01 }, { "two", 10.01, 10.02 }, { "three", 10.02, 10.03 }, { "four", 10.03, 10.06 } }));
    EXPECT_EQ(fractions(four), before);

    const struct {
        const char* text;
        QList<std::tuple<QString, double, double>> sync;
        bool (ZNPSyncOutFileApplyTask::*repair)(const std::vector<ZNWord*>&, const ZNWordSyncTimings&);
        bool applies;
        const char* expected;
    } cases[] = {
        { "a well-known fact", { { "a", 0.0, 1.0 }, { "well", 1.0, 2.0 }, { "known", 2.0, 3.0 }, { "fact", 3.0, 4.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithHyphens, true,
            "a:0.000/0.250 well-known:0.250/0.500 fact:0.750/0.250" },
        { "we are here now", { { "we", 0.0, 1.0 }, { "were", 1.0, 2.0 }, { "here", 2.0, 3.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithHyphens, false, nullptr },
        { "we did go home", { { "we", 0.0, 1.0 }, { "go", 2.0, 3.0 }, { "home", 3.0, 4.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithFilling, true,
            "we:0.000/0.250 did:0.250/0.250 go:0.500/0.250 home:0.750/0.250" },
        { "we did go home", { { "we", 0.0, 2.0 }, { "go", 2.0, 3.0 }, { "home", 3.0, 4.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithFilling, false, nullptr },
        { "we go home", { { "we", 0.0, 2.0 }, { "now", 2.0, 3.0 }, { "go", 3.0, 4.0 }, { "home", 4.0, 5.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithFilling, false, nullptr },
        { "the red car", { { "the", 0.0, 1.0 }, { "blue", 1.0, 3.0 }, { "car", 3.0, 4.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithReplacement, true,
            "the:0.000/0.250 red:0.250/0.500 car:0.750/0.250" },
        // Script words with no out-file words between them share the gap of their neighbours.
        { "the red big car", { { "the", 0.0, 1.0 }, { "car", 3.0, 4.0 } },
            &ZNPSyncOutFileApplyTask::adjustWordsWithReplacement, true,
            "the:0.000/0.250 red:0.250/0.250 big:0.500/0.250 car:0.750/0.250" },
    };
    for (const auto& c : cases) {
        ZNFilmedLine* l = line(QString::fromUtf8(c.text), 0.0, 4.0);
        const QString untouched = fractions(l);
        EXPECT_EQ((task.*c.repair)(l->currentlyDefaultSpokenLine()->sortedWordList(), records(c.sync)), c.applies)
            << c.text;
        EXPECT_EQ(fractions(l), c.expected ? QString::fromUtf8(c.expected) : untouched) << c.text;
    }
}

TEST_F(CaptionSync, MatchedLinesTakeTheirCaptionsAndTheRestFollowTheirNeighbours)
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
    EXPECT_EQ(times(),
        (QStringList { "Hello there. 1.000-2.000", "“Where” are (you) going? 3.000-4.500",
            "Nobody said this. 4.500-5.000", "Goodbye. 7.000-8.000" }));
    ASSERT_EQ(applied.issues.size(), 1u);
    EXPECT_EQ(applied.issues[0].message,
        QStringLiteral(
            "Error: Couldn't find any matching words from out file for 'Nobody said this.'. Word timing ignore."));
    EXPECT_EQ(applied.adjusted, 3u);
    EXPECT_EQ(fractions(project().sortedFilmedLines().front()), QStringLiteral("Hello:0.000/0.400 there.:0.500/0.500"));
}

TEST_F(CaptionSync, LineTimingsOnlyLeaveWordsAloneAndAFileWithoutCaptionsChangesNothing)
{
    ZNFilmedLine* l = line(QStringLiteral("one two"), 0.0, 1.0);
    const QString words = fractions(l);
    Applied applied = apply("Caption: 2000 4000 one two\nWord: 2000 2200 one\nWord: 3000 4000 two\n", false);
    ASSERT_TRUE(applied.ok);
    EXPECT_EQ(times(), QStringList { "one two 2.000-4.000" });
    EXPECT_EQ(fractions(l), words);
    EXPECT_EQ(applied.adjusted, 1u);

    applied = apply("# nothing\nCaption: 1000 1000 void\n", true);
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.error.domain, QStringLiteral("CaptionSyncImportErrorDomain"));
    EXPECT_EQ(applied.error.message, QStringLiteral("No matching synch data found from 'apply.out'"));
    EXPECT_EQ(times(), QStringList { "one two 2.000-4.000" });
}

TEST_F(CaptionSync, ALeadingUnmatchedLineStartsAtTheDocumentsOffset)
{
    line(QStringLiteral("Nothing like it."), 3600.0, 2.0);
    line(QStringLiteral("Found."), 3700.0, 1.0);
    const Applied applied = apply("Caption: 10000 11000 Found.\n", false, 3600.0);
    ASSERT_TRUE(applied.ok);
    EXPECT_EQ(times(), (QStringList { "Nothing like it. 3600.000-3602.000", "Found. 3610.000-3611.000" }));
}

TEST_F(CaptionSync, TheDebugReportHasItsSectionsAndAFolderItCannotWriteChangesNothingElse)
{
    line(QStringLiteral("Hello there."), 0.0, 1.0);
    const QByteArray out = "Caption: 1000 2000 Hello there.\nWord: 1000 1400 Hello\nWord: 1500 2000 there.\n";
    const QString folder = dir.filePath(QStringLiteral("Desktop"));
    for (const QString& where : { dir.filePath(QStringLiteral("missing/deeper")), folder }) {
        QDir().mkpath(folder);
        auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("debug.out"), out));
        task->setShouldApplyWordTimings(true);
        task->setSaveDebugInfo(true);
        task->setDebugInfoFolder(where);
        task->setProjectNameForPrint(QStringLiteral("Episode"));
        ASSERT_TRUE(run(task).ok) << where.toStdString();
        EXPECT_EQ(times(), QStringList { "Hello there. 1.000-2.000" });
        const QString report = task->debugInfo();
        qsizetype at = -1;
        for (const char* section : { "#### Synch Data", "#### Diff", "#### Synch Update Process", "#### Result" }) {
            const qsizetype next = report.indexOf(QLatin1String(section));
            EXPECT_GT(next, at) << section;
            at = next;
        }
        EXPECT_TRUE(report.contains(QStringLiteral("1/1 = 100.000000%")));
    }
    const QStringList written = QDir(folder).entryList({ QStringLiteral("CaptionSynch_Debug_Info_Episode_*.txt") });
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(readFile(QDir(folder).filePath(written.front())).startsWith("#### Synch Data"));
}

} // namespace
} // namespace zn::test
