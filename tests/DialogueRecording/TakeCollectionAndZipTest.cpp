/*
 * Checks how take files in a recording folder are found, numbered, chosen and named, and how they
 * leave in a zip archive or an AAF file. The tests write files into a temporary folder, mark some
 * as selected in a table, and hand both to the collector or an export task. Archives and AAF files
 * are read back through Python and compared as text. Take file names carry the line's uuid, the
 * language and the recording time, so their spelling matters.
 */
#include "DialogueRecording/AAFExport/ZNExportRecordingAAFTask.h"
#include "DialogueRecording/ZNExportAllRecordingTask.h"
#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"
#include "DialogueRecording/ZNTakeLines.h"

#include "Support/MediaTestUtil.h"
#include "TakeExportSupport.h"

#include <QFileInfo>

using namespace zn;
using namespace zn::test;

namespace {

// Every entry of a zip archive as Python's zipfile reads it after checking every CRC: one line
// "name size" per entry, in archive order.
QString zipListing(const QString& path)
{
    // A script that fails, as on a bad CRC or an unreadable archive, gives "<failed: …>" instead
    // of a listing, so a comparison with an expected listing fails and shows Python's error.
    return python(QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "for i in z.infolist(): print(i.filename, i.file_size)\n"),
                  {path});
}

class TakeCollection : public TakeExportTest {
protected:
    void SetUp() override
    {
        TakeExportTest::SetUp();
        ZNScene* first = addScene(0.0);
        ZNScene* second = addScene(25.0);
        // Added out of order: numbers follow the script, not the making.
        l3 = addLine(second, QStringLiteral("ANNA"), 30.0);
        l1 = addLine(first, QStringLiteral("ANNA"), 10.0);
        l2 = addLine(first, QStringLiteral("A/B"), 20.0);
        // Lines get their numbers here: l1 becomes 1, l2 becomes 2 and l3, though made first,
        // becomes 3. The expected L00001 to L00003 rest on this.
        ZNTakeLines::renumbered(&context());
    }

    // Uuids of the lines in script order. They begin the take file names and are the outer keys of
    // the table that mark() fills.
    QString l1, l2, l3;
};

} // namespace

TEST_F(TakeCollection, GathersTakesPerCharacterAndChoosesTheLastTakeOfALineWithNoneChosen)
{
    QVariantMap table;
    // Line 1: nothing chosen, so its last take goes; its companion and cache are no takes.
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"));
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-05.aiff"));
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00-output.wav"));
    put(QStringLiteral("Cached_%1_en-US_2021-01-01_10-00-00.wav.waveform").arg(l1));
    // The time after the date is missing, so the name is too short for a take and the file is not
    // expected in the list.
    put(l1 + QStringLiteral("_en-US_2021.wav")); // three parts
    // Line 2 (A/B): two chosen takes both go; a synthesised preview counts as a take.
    put(l2 + QStringLiteral("_en-US_2021-01-01_11-00-00.m4a"));
    put(l2 + QStringLiteral("_en-US_2021-01-01_11-00-01.m4a"));
    put(l2 + QStringLiteral("_en-US_2021-01-01_11-00-02_Veritone.mp3"));
    mark(table, l2, l2 + QStringLiteral("_en-US_2021-01-01_11-00-00.m4a"), true);
    mark(table, l2, l2 + QStringLiteral("_en-US_2021-01-01_11-00-01.m4a"), true);
    // Line 3: two languages are takes 1 and 2 of one line; the French one, last, goes.
    put(l3 + QStringLiteral("_fr-FR_2021-01-01_09-00-00.wav"));
    // Written second and recorded later in the day, yet take 1: takes are numbered in order of
    // file name, where en-US comes before fr-FR.
    put(l3 + QStringLiteral("_en-US_2021-01-01_12-00-00.wav"));
    // A line deleted since, its extension in capitals.
    put(QStringLiteral("GONE_en-US_2021-01-01_08-00-00.WAV"));
    put(QStringLiteral("recordings.json"), "{}");
    put(QStringLiteral("notes.txt"));

    ZNLocalRecordingFileInformationCollector collector;
    collector.setWorkingDirectoryPath(folder);
    collector.setRecordingFileInformation(table);
    collector.setManagedObjectContext(&context());
    collector.setAcceptedFileExtensions(
        {QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("aiff")});
    QStringList got;
    // The groups come in order of character name, A-B, ANNA, NoChr, and within a group by line
    // number and then take number.
    for (const auto& [character, takes] : collector.collectedRecordingFileInformation())
        for (const ZNRecordFileInfoPtr& take : takes) {
            EXPECT_EQ(take->characterName, character);
            EXPECT_EQ(take->fullSourceAudioFilePath, take->fullOriginalSourceAudioFilePath);
            // The start of the line is a double, which arg() prints as short as it can, so 20.0
            // reads 20.
            got << QStringLiteral("%1 @%2 %3").arg(take->description()).arg(take->startTime).arg(take->languageCode);
        }
    const QStringList expected{
        QStringLiteral("* A-B(en-US) L00002 T001 %1_en-US_2021-01-01_11-00-00.m4a @20 en-US").arg(l2),
        QStringLiteral("* A-B(en-US) L00002 T002 %1_en-US_2021-01-01_11-00-01.m4a @20 en-US").arg(l2),
        QStringLiteral("A-B(en-US) L00002 T003 %1_en-US_2021-01-01_11-00-02_Veritone.mp3 @20 en-US").arg(l2),
        QStringLiteral("ANNA(en-US) L00001 T001 %1_en-US_2021-01-01_10-00-00.wav @10 en-US").arg(l1),
        QStringLiteral("* ANNA(en-US) L00001 T002 %1_en-US_2021-01-01_10-00-05.aiff @10 en-US").arg(l1),
        QStringLiteral("ANNA(en-US) L00003 T001 %1_en-US_2021-01-01_12-00-00.wav @30 en-US").arg(l3),
        QStringLiteral("* ANNA(fr-FR) L00003 T002 %1_fr-FR_2021-01-01_09-00-00.wav @30 fr-FR").arg(l3),
        QStringLiteral("* NoChr(en-US) L00000 T001 GONE_en-US_2021-01-01_08-00-00.WAV @0 en-US"),
    };
    EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    collector.setWorkingDirectoryPath(dir.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(collector.collectedRecordingFileInformation().empty());
}

TEST(ZNRecordFileInfo, NamesATakeByCharacterLanguageLineAndTake)
{
    struct Case {
        QString character, language, path, outputName, clipName;
    };
    // The second case has no character, which gives NoChr, and a language with an underscore,
    // which comes out as en-US. The third keeps the dot and space of the character's name, and
    // takes just the extension from a path ending in -output.wav.
    const Case cases[] = {
        {QStringLiteral("Anna"), QStringLiteral("en-US"), QStringLiteral("/r/x.wav"),
         QStringLiteral("Anna_en-US_00012_002.wav"), QStringLiteral("Anna(en-US) L00012 T002")},
        {QString(), QStringLiteral("en_US"), QStringLiteral("/r/x.m4a"), QStringLiteral("NoChr_en-US_00012_002.m4a"),
         QStringLiteral("NoChr(en-US) L00012 T002")},
        {QStringLiteral("DR. WHO"), QStringLiteral("fr"), QStringLiteral("/r/x-output.wav"),
         QStringLiteral("DR. WHO_fr_00012_002.wav"), QStringLiteral("DR. WHO(fr) L00012 T002")},
    };
    for (const Case& c : cases) {
        ZNRecordFileInfo info;
        info.characterName = c.character;
        info.languageCode = c.language;
        info.lineNumber = 12;
        info.takeNumber = 2;
        info.fullSourceAudioFilePath = c.path;
        EXPECT_EQ(info.recommendedOutputFilename(), c.outputName);
        EXPECT_EQ(info.recomendedClipName(), c.clipName);
    }
    // The name used inside the zip archive has another order: character, line, language, take,
    // then 1 for a chosen take or 0, then the line's uuid.
    EXPECT_EQ(takeExportName(QStringLiteral("A/B"), 12, QStringLiteral("en-US"), 2, true, QStringLiteral("U"),
                             QStringLiteral("wav")),
              QStringLiteral("A-B_00012_en-US_T002_1_U.wav"));
}

TEST_F(TakeCollection, ZipHoldsEveryTakeUnderItsExportNameWithTheBookkeepingOnTop)
{
    QVariantMap table;
    // 70000 is more than 65536, so a size cut to 16 bits would show in the listing as 4464.
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"), QByteArray(70000, 'a'));
    put(l1 + QStringLiteral("_fr-FR_2021-01-01_09-00-00.m4a"), "fr");
    mark(table, l1, l1 + QStringLiteral("_fr-FR_2021-01-01_09-00-00.m4a"), true);
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00-output.wav"));
    put(l2 + QStringLiteral("_en-US_2021-01-01_11-00-00.wav"), "ab");
    put(QStringLiteral("GONE_en-US_2021-01-01_08-00-00.wav"), "gone");
    put(QStringLiteral("Cached_%1_en-US_2021-01-01_10-00-00.wav.waveform").arg(l1));
    put(QStringLiteral(".%1_en-US_2021-01-01_10-00-09.wav").arg(l1));
    // Not packed, for the name has no date or time, yet it takes a number. By name the order is
    // _en-US, _en.wav, _fr-FR, because '-' sorts before '.', so the French take is number 3.
    put(QStringLiteral("%1_en.wav").arg(l1));
    put(QStringLiteral("recordings.json"), "{}");
    put(QStringLiteral("veritone_conf.json"), "{}");
    // Left alone: an unrelated archive of the same stem's folder is no staging folder of ours.
    const QString archive = dir.filePath(QStringLiteral("Recordings.zip"));

    auto task = std::make_shared<ZNExportAllRecordingTask>(&document);
    task->setWorkingDirectory(folder);
    task->setRecordingFileInformation(table);
    // The archive's name without .zip becomes the folder at the top of it, here Recordings.
    task->setOutputFileURL(archive);
    const auto [ok, error] = run(task);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString media = QStringLiteral("Recordings/MediaFiles/");
    QStringList expected{
        QStringLiteral("Recordings/ 0"),
        QStringLiteral("Recordings/MediaFiles/ 0"),
        media + QStringLiteral("ANNA_00001_en-US_T001_0_%1.wav 70000").arg(l1),
        // Numbered as the take list numbers it, where the stray "<uuid>_en.wav" is take 2.
        media + QStringLiteral("ANNA_00001_fr-FR_T003_1_%1.m4a 2").arg(l1),
        media + QStringLiteral("A-B_00002_en-US_T001_0_%1.wav 2").arg(l2),
        media + QStringLiteral("NoChr_00000_en-US_T001_0_GONE.wav 4"),
        QStringLiteral("Recordings/recordings.json 2"),
    };
    QStringList listed = zipListing(archive).split(u'\n', Qt::SkipEmptyParts);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // The takes themselves are where they were.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"))));
    // Hidden files are listed as well, so an unfinished archive left under a name with a leading
    // dot would be found too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("partial")), QStringList());
}

TEST_F(TakeCollection, ZipReplacesAnOldArchiveAndTakesAnyFolderName)
{
    // Quotes, spaces, $( ) and backticks all mean something to a shell. The path has to be used as
    // plain text for the archive to land in this folder.
    const QString odd = dir.filePath(QStringLiteral("we\"ird $(touch pwned) `touch pwned2`"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString archive = QDir(odd).filePath(QStringLiteral("Take \"s\" $(x).zip"));
    // A real archive rather than loose bytes, so that adding to it instead of replacing it would
    // work and leave stale.txt in the listing.
    python(QStringLiteral("import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('stale.txt', 'old')\n"),
           {archive});
    ASSERT_TRUE(zipListing(archive).contains(QStringLiteral("stale.txt")));
    // The value just tells the rounds apart: first a folder with one take, then, for the empty
    // string, an empty folder. The second round writes over the archive of the first, so the take
    // must be gone from it.
    for (const QString& recordings : {folder, QString()}) {
        SCOPED_TRACE(recordings.toStdString());
        // The comma keeps both calls in one branch. removeRecursively() deletes the folder itself
        // too, and a missing recording folder would make the task fail rather than pack nothing.
        if (recordings.isEmpty()) // an empty recording folder: only the folders
            QDir(folder).removeRecursively(), QDir().mkpath(folder);
        else
            put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"));
        auto task = std::make_shared<ZNExportAllRecordingTask>(&document);
        task->setWorkingDirectory(folder);
        task->setOutputFileURL(archive);
        ASSERT_TRUE(run(task).first);
        const QString listing = zipListing(archive);
        EXPECT_FALSE(listing.contains(QStringLiteral("stale.txt"))) << listing.toStdString();
        EXPECT_EQ(listing.contains(l1), !recordings.isEmpty()) << listing.toStdString();
        // The listing keeps archive order, so this also asks that the two folder entries come
        // first.
        EXPECT_TRUE(listing.startsWith(QStringLiteral("Take \"s\" $(x)/ 0\nTake \"s\" $(x)/MediaFiles/ 0\n")))
            << listing.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(odd).filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(odd).filePath(QStringLiteral("pwned2"))));
}

TEST_F(TakeCollection, AZipThatCannotBeWrittenFailsAndLeavesTheOldArchive)
{
    put(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"));
    const QString archive = dir.filePath(QStringLiteral("old.zip"));
    QFile old(archive);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
    old.close();
    struct Case {
        const char* what;
        QString recordings, output;
    };
    const Case cases[] = {
        {"no recording folder", dir.filePath(QStringLiteral("missing")), archive},
        {"no folder for the archive", folder, dir.filePath(QStringLiteral("missing/x.zip"))},
        {"a folder in the archive's place", folder, dir.filePath(QStringLiteral("taken.zip"))},
    };
    // Holds a folder of its own, so it cannot be removed as an empty directory, and the check
    // after the loop shows that it was left alone.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("taken.zip/inside"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = std::make_shared<ZNExportAllRecordingTask>(&document);
        task->setWorkingDirectory(c.recordings);
        task->setOutputFileURL(c.output);
        const auto [ok, error] = run(task);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.code, kZNZipFailedCode);
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Failed to zip files."))) << error.message.toStdString();
        // The fixed opening is 20 characters long, so more than 25 means that at least six follow
        // it.
        EXPECT_GT(error.message.size(), 25) << "the cause is named";
        QFile kept(archive);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old bytes"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("partial")),
                  QStringList());
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("taken.zip/inside"))));
}

TEST_F(TakeCollection, TheAAFTaskPlacesEachLinesChosenTakeOnItsCharactersTrackFromTheProjectsStart)
{
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    // One second of a 440 Hz sine at half volume, in stereo at 44100 Hz. The export has to turn it
    // into mono at 48000 Hz, so the length inside the AAF file must come out as 48000.
    const auto tone = [&](const QString& name) {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(
            runTool(QStringLiteral("sox"),
                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                     QStringLiteral("2"), path, QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
                     QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")}));
        return path;
    };
    QVariantMap table;
    tone(l1 + QStringLiteral("_en-US_2021-01-01_10-00-00.wav"));
    const QString aac = tone(QStringLiteral("source.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), aac,
                         QDir(folder).filePath(l2 + QStringLiteral("_en-US_2021-01-01_11-00-00.m4a"))}));
    // It was just the source of the m4a take. Left here, it would be one more wav in the recording
    // folder when the task runs.
    QFile::remove(aac);
    mark(table, l2, l2 + QStringLiteral("_en-US_2021-01-01_11-00-00.m4a"), true);
    tone(l3 + QStringLiteral("_en-US_2021-01-01_12-00-00.aiff"));
    tone(l3 + QStringLiteral("_fr-FR_2021-01-01_09-00-00.wav"));
    document.project()->setMasterStartOffsetTime(8.0);
    const ZNFramesPerSecondOption rate = document.project()->framerateOption();
    // Positions and lengths are counted in edit units of the project's frame rate, so the expected
    // numbers are worked out from it instead of written down.
    const ZNAAFEditRate editRate{std::int64_t(rate.rationalNumerator()), std::int64_t(rate.rationalDenominator())};
    const QString units = QStringLiteral("%1/%2").arg(editRate.numerator).arg(editRate.denominator);
    const std::int64_t second = editUnitsOfTime(1.0, editRate);

    const QString aaf = dir.filePath(QStringLiteral("takes.aaf"));
    const auto runTask = [&] {
        auto task = std::make_shared<ZNExportRecordingAAFTask>(&document);
        task->setAafFileURL(aaf);
        task->setWorkingDirectory(folder);
        task->setRecordingFileInformation(table);
        task->setProductName(QStringLiteral("My Film"));
        return run(task);
    };
    const auto [ok, error] = runTask();
    ASSERT_TRUE(ok) << error.message.toStdString();
    // In the checker's text F stands before the length of a gap and C before the length of a clip,
    // followed by its name. Between ANNA's two clips the gap is 22 - 2 - 1 = 19 seconds, or 475
    // units at 25 a second.
    const QString composition =
        python(QStringLiteral("exec(open(%1).read())").arg(QStringLiteral("'" ZN_AAF_CHECKER "'")), {aaf});
    // Relative to the start at 8 s: line 1 at 2 s, line 2 at 12 s, line 3 at 22 s.
    const QStringList expected{
        QStringLiteral(" ANNA %1 origin 0: F%2 C%3->ANNA(en-US) L00001 T001/")
            .arg(units)
            .arg(editUnitsOfTime(2.0, editRate))
            .arg(second),
        QStringLiteral(" F%1 C%2->ANNA(fr-FR) L00003 T002/")
            .arg(editUnitsOfTime(22.0, editRate) - editUnitsOfTime(2.0, editRate) - second)
            .arg(second),
        QStringLiteral(" A-B %1 origin 0: F%2 C%3->A-B(en-US) L00002 T001/")
            .arg(units)
            .arg(editUnitsOfTime(12.0, editRate))
            .arg(second),
    };
    for (const QString& part : expected)
        EXPECT_TRUE(composition.contains(part)) << part.toStdString() << "\n" << composition.toStdString();
    // Mono 16-bit WAVE at 48 kHz inside; the conversions do not stay.
    EXPECT_TRUE(composition.contains(QStringLiteral("-> file 48000/1 len 48000 AAF essence md5 ")))
        << composition.toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*-output.wav")}, QDir::Files), QStringList());

    // A take of a line deleted since has no track: the file holds the others and the error names it.
    put(QStringLiteral("GONE_en-US_2021-01-01_08-00-00.wav"), "not a wave file");
    // The added take is not marked in the table, but as the last take of its line it goes to the
    // export all the same, and so can make it fail.
    const auto [partial, why] = runTask();
    EXPECT_FALSE(partial);
    EXPECT_TRUE(why.message.contains(QStringLiteral("GONE_en-US_2021-01-01_08-00-00.wav")))
        << why.message.toStdString();
    EXPECT_TRUE(python(QStringLiteral("exec(open(%1).read())").arg(QStringLiteral("'" ZN_AAF_CHECKER "'")), {aaf})
                    .contains(QStringLiteral("A-B(en-US) L00002 T001")));
}
