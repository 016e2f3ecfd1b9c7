/*
 * Runs the text script export and import against real documents and checks both sides of the
 * format: the exact text written, and the scenes, characters and lines read back. The export tests
 * fill a project, run the export and compare the result, and the rate test carries one file from a
 * source document into a fresh target. The import tests feed small hand-written scripts and
 * inspect the project afterwards, including scripts with bad times and scripts that must be
 * refused. Times are held in seconds in the project and as frame labels in the file, so the
 * expected numbers depend on the frame rate in force.
 */
#include "NativeScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {
namespace {

using TextScript = NativeScriptTest;

TEST_F(TextScript, ExportsTheExampleScriptLeavingOutUnchosenAndCharacterlessLines)
{
    project().setTimeCodeOptionWithFramerate(25.0f, false);
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    ZNScene* scene = addScene(QStringLiteral("Opening"), 10.0);
    // At 25 fps the end, 10 + 2.48 = 12.48 s, is labelled 00:00:12:12, since 0.48 × 25 = 12
    // frames.
    addLine(scene, QStringLiteral("ANNA"), 10.0, 2.48, {QStringLiteral("Hello."), QStringLiteral("Bonjour.")});
    addLine(scene, QStringLiteral("BEN"), 13.0, 1.0, {QStringLiteral("Hi."), QString()});
    // Without a character there is no id to choose it by, so this line is missing even when every
    // character is exported.
    addLine(scene, QString(), 15.0, 1.0, {QStringLiteral("(nobody)"), QString()});
    // Tabs separate fields and newlines separate records, so both must come out as spaces or this
    // text would break its own record.
    addLine(addScene(QStringLiteral("Later"), 100.0), QStringLiteral("CARL"), 100.0, 1.0,
            {QStringLiteral("Two\tcolumns\nand lines"), QString()});

    // An empty translation still gets its tab, which keeps the text columns lined up with the
    // languages in the header.
    EXPECT_EQ(exportText(everyCharacter()),
              QStringLiteral("%!Zarnel/25\ten\tfr\n"
                             "***Opening\t00:00:10:00\n"
                             "ANNA\t00:00:10:00\t00:00:12:12\tHello.\tBonjour.\n"
                             "BEN\t00:00:13:00\t00:00:14:00\tHi.\t\n"
                             "***Later\t00:01:40:00\n"
                             "CARL\t00:01:40:00\t00:01:41:00\tTwo columns and lines\t\n"));

    std::vector<ObjectId> onlyBen;
    for (const ZNCharacter* c : context().fetch<ZNCharacter>())
        if (c->name() == QStringLiteral("BEN"))
            onlyBen.push_back(c->objectId());
    // Scenes are written whether or not a chosen character speaks in them: Later keeps its record
    // though CARL is left out.
    EXPECT_EQ(exportText(onlyBen), QStringLiteral("%!Zarnel/25\ten\tfr\n"
                                                  "***Opening\t00:00:10:00\n"
                                                  "BEN\t00:00:13:00\t00:00:14:00\tHi.\t\n"
                                                  "***Later\t00:01:40:00\n"));
}

TEST_F(TextScript, NtscRatesComeBackFromTheirTruncatedHeader)
{
    struct Case {
        float rate;
        bool drop;
        const char* header;
    };
    // The header holds only the whole part of the rate, so the import has to turn 23 back into
    // 23.976. The 24 case guards the other side: a true 24 must stay 24.
    for (const Case& c : {Case{23.976f, false, "%!Zarnel/23"}, Case{29.97f, true, "%!Zarnel/29"},
                          Case{59.94f, false, "%!Zarnel/59"}, Case{24.0f, false, "%!Zarnel/24"}}) {
        SCOPED_TRACE(c.header);
        Document source(&defaults);
        source.findOrCreateProject();
        ObjectContext& sc = *source.managedObjectContext();
        source.project()->setTimeCodeOptionWithFramerate(c.rate, c.drop);
        auto* scene = sc.insert<ZNScene>();
        scene->setProject(source.project());
        scene->setName(QStringLiteral("S"));
        scene->setStart(0.0);
        // The last frame of a second: a reader at the integer rate would refuse it.
        const Expected<double> read = source.project()->timeCodeOption()->timeCodeStringToTimeInterval(
            c.drop ? QStringLiteral("00:01:00;29") : QStringLiteral("00:00:01:23"));
        // At a plain 23 fps frames run from 0 to 22, so label 23 would not exist. In the
        // drop-frame case minute 1 skips frames 00 and 01, but 29 is a real label.
        ASSERT_TRUE(read);
        const double start = *read;
        auto* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
            ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), &sc), scene, start,
            QStringLiteral("Go."));
        // The 2.0 is the length that the imported line is expected to show as its duration.
        ZNSpokenLine::spokenLine(QStringLiteral("Go."), line, 2.0, ZNLanguage::currentDefaultLanguageInContext(&sc));

        const QString path = dir.filePath(QStringLiteral("ntsc.txt"));
        auto exportTask = std::make_shared<ZNTextExportTask>(&source);
        exportTask->setURL(path);
        std::vector<ObjectId> ids;
        for (const ZNCharacter* ch : sc.fetch<ZNCharacter>())
            ids.push_back(ch->objectId());
        exportTask->setCharacterObjectIDs(ids);
        ASSERT_TRUE(run(exportTask).ok);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        EXPECT_TRUE(written.startsWith(c.header)) << written.toStdString();

        // No rate is set on the target, so the one checked below can only come from the import.
        Document target(&defaults);
        target.findOrCreateProject();
        auto importTask = std::make_shared<ZNTextImportTask>(&target);
        importTask->setURL(path);
        const Result r = run(importTask);
        ASSERT_TRUE(r.ok) << r.error.message.toStdString();
        EXPECT_FLOAT_EQ(target.project()->timeCodeOption()->frameRate(), c.rate);
        EXPECT_EQ(target.project()->timeCodeOption()->dropFrames(), c.drop);
        const std::vector<ZNFilmedLine*> imported = target.managedObjectContext()->fetch<ZNFilmedLine>();
        ASSERT_EQ(imported.size(), 1u);
        // An unset time becomes NaN, which is near nothing and so fails the check.
        EXPECT_NEAR(imported[0]->start().value_or(NAN), start, 1e-3);
        // The tolerance is looser than for the start because 2 s need not fall on a frame: at
        // 23.976 fps it is 47.952 frames.
        EXPECT_NEAR(imported[0]->duration().value_or(NAN), 2.0, 0.05);
        target.close();
        source.close();
    }
}

TEST_F(TextScript, ImportBuildsScenesCharactersAndLinesFromTheRecords)
{
    const QString hundred(100, u'x');
    const Result r = import(QStringLiteral("%!Zarnel/25\tEN\tfr\r\n"
                                           "ANNA\t\t\t%1\tfr one\r\n"
                                           "BEN\t\t\t\r\n"
                                           "only\tthree\tfields\r\n"
                                           "***Bold ***scene***\t00:00:20:00\r\n"
                                           "ANNA\t00:00:20:00\t00:00:21:00\tHello.\r\n"
                                           "\t\t\tNobody speaks.\tPersonne.\r\n")
                                .arg(hundred)
                                .toUtf8());
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    // The header says EN, so language codes match whatever their case, and the first one becomes
    // the default language.
    EXPECT_EQ(ZNLanguage::currentDefaultLanguageInContext(&context())->code(), QStringLiteral("en"));
    // ANNA and BEN come before any scene record and land in Default Scene. Asterisk runs are
    // removed inside a scene name as well as around it.
    EXPECT_EQ(sceneNames(), (QStringList{QStringLiteral("Default Scene"), QStringLiteral("Bold scene")}));
    const std::vector<Line> got = lines();
    // The record with three fields is passed over without failing the import; the other four
    // become lines.
    ASSERT_EQ(got.size(), 4u);
    // No start: the first at 0, the next 0.75 s after the end of the one before; no end: the
    // length follows the first text, at least 0.1 s.
    EXPECT_EQ(got[0].character, QStringLiteral("ANNA"));
    EXPECT_NEAR(got[0].start, 0.0, 1e-9);
    EXPECT_NEAR(got[0].duration, 0.16, 1e-6);
    EXPECT_EQ(got[0].texts, (QStringList{hundred, QStringLiteral("fr one")}));
    // 0.16 s, the end of the first line, plus the 0.75 s gap.
    EXPECT_NEAR(got[1].start, 0.91, 1e-6);
    // BEN has no text at all, so the minimum length applies.
    EXPECT_NEAR(got[1].duration, 0.1, 1e-6);
    EXPECT_EQ(got[2].character, QStringLiteral("ANNA"));
    EXPECT_NEAR(got[2].start, 20.0, 1e-6);
    EXPECT_NEAR(got[2].duration, 1.0, 1e-6);
    EXPECT_EQ(got[3].character, QString());
    // Each scene lists the characters speaking in it once.
    for (ZNScene* scene : project().allSortedScenes()) {
        QStringList names;
        for (const ZNSceneCharacterOption* o : scene->characterOption())
            names << o->character()->name().value_or(QString());
        // Sorted because the check is about which names appear, not their order; a repeated ANNA
        // would still fail it.
        names.sort();
        const QStringList expected = scene->scriptText() == QStringLiteral("Default Scene")
                                         ? QStringList{QStringLiteral("ANNA"), QStringLiteral("BEN")}
                                         : QStringList{QStringLiteral("ANNA")};
        EXPECT_EQ(names, expected);
    }
}

TEST_F(TextScript, AFileWithoutHeaderTakesTheDefaultLanguageAndTwentyFiveFrames)
{
    // Starts away from 25 fps so that the change made by the import shows.
    project().setTimeCodeOptionWithFramerate(30.0f, false);
    const Result r = import("ANNA\t00:00:01:24\t00:00:02:00\tHello.\textra\n");
    // Frame 24 only exists at 25 fps and above: it reads because the import sets 25 fps first.
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    EXPECT_FLOAT_EQ(project().timeCodeOption()->frameRate(), 25.0f);
    const std::vector<Line> got = lines();
    ASSERT_EQ(got.size(), 1u);
    // 1 s + 24/25 s = 1.96 s; at the project's earlier 30 fps the same label would give 1.8 s.
    EXPECT_NEAR(got[0].start, 1.96, 1e-6);
    EXPECT_EQ(got[0].texts.front(), QStringLiteral("Hello."));
}

TEST_F(TextScript, UnreadableTimesNeverReachTheProject)
{
    const Result r = import("%!Zarnel/25\ten\n"
                            "***S\t99:99:99:99\n"
                            "ANNA\t00:00:05:00\t00:00:06:00\tFirst.\n"
                            "ANNA\tsoon\t00:00:09:00\tSecond, twenty letters.\n"
                            "ANNA\t00:00:10:00\tlater\tThird.\n"
                            "ANNA\t00:00:12:00\t00:00:11:00\tBackwards.\n");
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    // The scene label 99:99:99:99 is unreadable, yet the scene must still end up with a usable
    // start.
    for (const ZNScene* scene : project().allSortedScenes())
        EXPECT_TRUE(std::isfinite(scene->start().value_or(NAN)));
    const std::vector<Line> got = lines();
    // A bad time costs a record its time, not its place: all four lines are kept.
    ASSERT_EQ(got.size(), 4u);
    for (const Line& l : got) {
        SCOPED_TRACE(l.texts.front().toStdString());
        EXPECT_TRUE(std::isfinite(l.start));
        EXPECT_TRUE(std::isfinite(l.duration));
        // The last record ends at 11 s but starts at 12 s, so taking its end as it stands would
        // give a length of -1 s.
        EXPECT_GT(l.duration, 0.0);
    }
    // The first line ends at 6 s, and the 0.75 s gap gives 6.75.
    EXPECT_NEAR(got[1].start, 6.75, 1e-6); // after the first line, as without a start
}

TEST_F(TextScript, RefusedFilesLeaveTheProjectUntouched)
{
    addScene(QStringLiteral("Kept"), 0.0);
    context().processPendingChanges();
    struct Case {
        const char* name;
        QByteArray bytes;
        int code; // 0: any error
    };
    // The bytes ff and fe never occur in UTF-8. The space after them matters: a hex escape takes
    // every hex digit that follows, so a b placed directly there would be swallowed.
    for (const Case& c : {Case{"unknown language", "%!Zarnel/25\ten\txx\nANNA\t\t\tHi.\tSalut.\n", 10020},
                          Case{"not UTF-8", "%!Zarnel/25\ten\nANNA\t\t\t\xff\xfe broken\n", 10020}}) {
        SCOPED_TRACE(c.name);
        const Result r = import(c.bytes);
        EXPECT_FALSE(r.ok);
        if (c.code) {
            EXPECT_EQ(r.error.code, c.code);
        }
        EXPECT_FALSE(r.error.message.isEmpty());
        // Both cases run on the same project, so anything left by the first would also show up in
        // the second.
        EXPECT_EQ(sceneNames(), QStringList{QStringLiteral("Kept")});
        EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
    }

    auto task = std::make_shared<ZNTextImportTask>(&document);
    task->setURL(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_FALSE(run(task).ok);
}

TEST_F(TextScript, AnUnwritableDestinationFailsTheExportWithItsReason)
{
    auto task = std::make_shared<ZNTextExportTask>(&document);
    // The parent folder is never created, so the file cannot be opened for writing.
    task->setURL(dir.filePath(QStringLiteral("no-such-folder/out.txt")));
    const Result r = run(task);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.message.contains(QStringLiteral("out.txt"))) << r.error.message.toStdString();
}

} // namespace
} // namespace zn::test
