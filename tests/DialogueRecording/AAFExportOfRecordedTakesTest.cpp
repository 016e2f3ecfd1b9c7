#include "DialogueRecording/AAFExport/ZNExportRecordingAAFTask.h"
#include "DialogueRecording/UI/ZNRecordingFile.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNTakeLines.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Models/ZNLanguage.h"
#include "Platform/NotificationCenter.h"

#include "FakeRecordingDocument.h"
#include "RecordingTestSupport.h"
#include "TakeExportSupport.h"

#include <QRegularExpression>
#include <QtEndian>

#include <cmath>

using namespace zn;
using namespace zn::test;

namespace {

// Seconds of a 440 Hz tone, mono at 48 kHz, as the take writer writes them.
void recordTone(const QString& path, AudioTakeWriter::Container container, double seconds)
{
    Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open({path, container, 48000, 1});
    ASSERT_TRUE(writer.has_value()) << path.toStdString();
    std::vector<float> tone(std::size_t(seconds * 48000));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    ASSERT_TRUE((*writer)->write(tone.data(), std::int64_t(tone.size())));
    ZNError error;
    ASSERT_TRUE((*writer)->finish(&error)) << error.message.toStdString();
}

// Takes as the recording window leaves them: written by Zarnel's own take writer (FFmpeg's WAV
// with its LIST chunk, AIFF, AAC), one chosen and one not on each line, and exported through the
// task; the strict checker then reads every file the export makes.
class AAFOfRecordedTakes : public TakeExportTest {
protected:
    void SetUp() override
    {
        TakeExportTest::SetUp();
        ZNScene* scene = addScene(0.0);
        wavLine = addLine(scene, QStringLiteral("ANNA"), 2.0);
        aacLine = addLine(scene, QStringLiteral("BOB"), 4.0);
        aiffLine = addLine(scene, QStringLiteral("ANNA"), 6.0);
        ZNTakeLines::renumbered(&context());
        const struct {
            const QString& line;
            AudioTakeWriter::Container container;
            const char* extension;
        } takes[] = {{wavLine, AudioTakeWriter::Container::Wav, "wav"},
                     {aiffLine, AudioTakeWriter::Container::Aiff, "aiff"},
                     {aacLine, AudioTakeWriter::Container::M4aAac, "m4a"}};
        for (const auto& t : takes)
            for (const bool chosen : {false, true}) {
                const QString name = QStringLiteral("%1_en-US_2021-01-01_1%2-00-00.%3")
                                         .arg(t.line)
                                         .arg(chosen ? 1 : 0)
                                         .arg(QLatin1String(t.extension));
                record(QDir(folder).filePath(name), t.container);
                mark(table, t.line, name, chosen);
            }
    }

    static void record(const QString& path, AudioTakeWriter::Container container) { recordTone(path, container, 1.0); }

    std::pair<bool, ZNError> exportTakes(bool embed)
    {
        auto task = std::make_shared<ZNExportRecordingAAFTask>(&document);
        task->setAafFileURL(aaf);
        task->setEmbedAudioFiles(embed);
        task->setWorkingDirectory(folder);
        task->setRecordingFileInformation(table);
        task->setProductName(QStringLiteral("My Film"));
        return run(task);
    }

    QString checked() const
    {
        return python(QStringLiteral("exec(open(%1).read())").arg(QStringLiteral("'" ZN_AAF_CHECKER "'")), {aaf});
    }

    // The checker's master mob lines without their lengths: "<name> <container>[ locator <file>]", one a line.
    static std::string masterMobs(const QString& composition)
    {
        static const QRegularExpression master(QStringLiteral("^master (.*) slot .* (AAF|External)( locator \\S+)?"),
                                               QRegularExpression::MultilineOption);
        QStringList found;
        for (auto m = master.globalMatch(composition); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            found << match.captured(1) + u' ' + match.captured(2) + match.captured(3);
        }
        return found.join(u'\n').toStdString();
    }

    QString wavLine, aiffLine, aacLine;
    QVariantMap table;
    QString aaf = dir.filePath(QStringLiteral("takes.aaf"));
};

// Where the checker's composition places each clip: its line number and its frames on the timeline,
// [first, last) at the slot's edit rate, and that rate.
struct PlacedClip {
    int lineNumber = 0;
    double first = 0.0;
    double last = 0.0;
};

std::vector<PlacedClip> placedClips(const QString& composition, double* editRate)
{
    static const QRegularExpression slot(QStringLiteral("^ slot .* (\\d+)/(\\d+) origin (-?\\d+): (.*)$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression part(QStringLiteral("F(\\d+)|C(\\d+)->[^/]* L(\\d+) T\\d+/\\d+"));
    std::vector<PlacedClip> clips;
    for (auto s = slot.globalMatch(composition); s.hasNext();) {
        const QRegularExpressionMatch match = s.next();
        *editRate = match.captured(1).toDouble() / match.captured(2).toDouble();
        double at = 0.0;
        for (auto p = part.globalMatch(match.captured(4)); p.hasNext();) {
            const QRegularExpressionMatch piece = p.next();
            if (!piece.captured(1).isEmpty()) {
                at += piece.captured(1).toDouble();
                continue;
            }
            const double length = piece.captured(2).toDouble();
            clips.push_back({piece.captured(3).toInt(), at, at + length});
            at += length;
        }
    }
    return clips;
}

} // namespace

TEST_F(AAFOfRecordedTakes, EmbeddedFileHoldsTheChosenTakesAndPassesTheStrictChecker)
{
    const auto [ok, error] = exportTakes(true);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString composition = checked();
    EXPECT_EQ(masterMobs(composition), "ANNA(en-US) L00001 T002 AAF\n"
                                       "ANNA(en-US) L00003 T002 AAF\n"
                                       "BOB(en-US) L00002 T002 AAF")
        << composition.toStdString();
    // Each take's clip and essence are the second it holds, in each format: the AAC encoder's
    // priming and its last frame's padding are no sound.
    static const QRegularExpression lengths(QStringLiteral("^master (\\S+) .* len (\\d+) -> file (\\S+) len (\\d+)"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    for (auto m = lengths.globalMatch(composition); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        found << QStringLiteral("%1 %2 %3 %4")
                     .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
    }
    EXPECT_EQ(found.join(u'\n').toStdString(), "ANNA(en-US) 25 48000/1 48000\n"
                                               "ANNA(en-US) 25 48000/1 48000\n"
                                               "BOB(en-US) 25 48000/1 48000")
        << composition.toStdString();
    // 25 fps: lines at 2 s and 6 s, takes of 1 s.
    EXPECT_TRUE(composition.contains(QStringLiteral(": F50 C25->ANNA(en-US) L00001 T002/")))
        << composition.toStdString();
    EXPECT_TRUE(composition.contains(QStringLiteral(" F75 C25->ANNA(en-US) L00003 T002/")))
        << composition.toStdString();
    EXPECT_TRUE(composition.contains(QStringLiteral(": F100 C")) &&
                composition.contains(QStringLiteral("->BOB(en-US)")))
        << composition.toStdString();
}

// A project at 59.94 (off the frame-rate menu, as a project-data or XML import leaves it) counts at
// 60000/1001, and so does its composition: readers take 59940/1000 for another rate.
TEST_F(AAFOfRecordedTakes, AProjectAt5994IsComposedAtItsExactEditRate)
{
    document.project()->setTimeCodeOptionWithFramerate(59.94f, false, false);
    const auto [ok, error] = exportTakes(true);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString composition = checked();
    static const QRegularExpression slot(QStringLiteral("^ slot .* (\\d+/\\d+) origin"),
                                         QRegularExpression::MultilineOption);
    QStringList rates;
    for (auto m = slot.globalMatch(composition); m.hasNext();)
        rates << m.next().captured(1);
    rates.removeDuplicates();
    EXPECT_EQ(rates, QStringList{QStringLiteral("60000/1001")}) << composition.toStdString();
    // The first line, at 2 s: frame 119 (119.88 truncated).
    EXPECT_TRUE(composition.contains(QStringLiteral(": F119 C60->ANNA(en-US) L00001 T002/")))
        << composition.toStdString();
}

// A Broadcast WAVE as recorders write it: a bext and an iXML chunk before the samples, their
// header past the file's first 4 KiB.
TEST_F(AAFOfRecordedTakes, ABroadcastWaveTakeWithLongChunksBeforeItsSamplesIsExported)
{
    const QString path = QDir(folder).filePath(QStringLiteral("%1_en-US_2021-01-01_11-00-00.wav").arg(wavLine));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray wav = file.readAll();
    qsizetype data = 12;
    while (data + 8 <= wav.size() && wav.mid(data, 4) != "data")
        data += 8 + qFromLittleEndian<quint32>(wav.constData() + data + 4) + (wav[data + 4] & 1);
    ASSERT_LT(data + 8, wav.size());
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body;
    };
    QByteArray bwf = wav.left(data) + chunk("bext", QByteArray(602, '\0')) +
                     chunk("iXML", "<?xml version=\"1.0\"?><BWFXML>" + QByteArray(4600 - 30, ' ') + "</BWFXML>") +
                     wav.mid(data);
    qToLittleEndian(quint32(bwf.size() - 8), bwf.data() + 4);
    ASSERT_TRUE(file.resize(0) && file.seek(0) && file.write(bwf) == bwf.size());
    file.close();
    EXPECT_EQ(
        python(QStringLiteral("import subprocess,sys;print(subprocess.run(['ffprobe','-v','error','-show_entries',"
                              "'stream=duration','-of','csv=p=0',sys.argv[1]],capture_output=True,text=True)"
                              ".stdout.strip())"),
               {path})
            .trimmed(),
        QStringLiteral("1.000000"));

    const auto [ok, error] = exportTakes(true);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString composition = checked();
    EXPECT_TRUE(composition.contains(QStringLiteral(": F50 C25->ANNA(en-US) L00001 T002/")))
        << composition.toStdString();
}

// The takes left out are named each with its own reason: one whose sound cannot be read, one of
// a line no longer in the project.
TEST_F(AAFOfRecordedTakes, SaysForEachTakeLeftOutWhy)
{
    const QString unreadable = aacLine + QStringLiteral("_en-US_2021-01-01_12-00-00.m4a");
    put(unreadable, "not sound");
    mark(table, aacLine, unreadable, true);
    put(QStringLiteral("GONE_en-US_2021-01-01_08-00-00.wav"));
    const auto [ok, error] = exportTakes(true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, ZNExportRecordingAAFTask::kTakesLeftOutErrorCode);
    EXPECT_TRUE(error.message.contains(unreadable + QStringLiteral(" (its sound could not be read)")))
        << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(
        QStringLiteral("GONE_en-US_2021-01-01_08-00-00.wav (its line is not in the project or has no character)")))
        << error.message.toStdString();
    // The others are there all the same.
    EXPECT_EQ(masterMobs(checked()), "ANNA(en-US) L00001 T002 AAF\n"
                                     "ANNA(en-US) L00003 T002 AAF\n"
                                     "BOB(en-US) L00002 T002 AAF");
}

TEST_F(AAFOfRecordedTakes, LinkedFileHoldsEveryTakeChosenOrNotBesideIt)
{
    const auto [ok, error] = exportTakes(false);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString composition = checked();
    EXPECT_EQ(masterMobs(composition), "ANNA(en-US) L00001 T001 External locator ANNA_en-US_00001_001.wav\n"
                                       "ANNA(en-US) L00001 T002 External locator ANNA_en-US_00001_002.wav\n"
                                       "ANNA(en-US) L00003 T001 External locator ANNA_en-US_00003_001.wav\n"
                                       "ANNA(en-US) L00003 T002 External locator ANNA_en-US_00003_002.wav\n"
                                       "BOB(en-US) L00002 T001 External locator BOB_en-US_00002_001.wav\n"
                                       "BOB(en-US) L00002 T002 External locator BOB_en-US_00002_002.wav")
        << composition.toStdString();
    // Only the chosen takes are placed.
    EXPECT_EQ(composition.count(QStringLiteral(" T001/")), 0) << composition.toStdString();
    EXPECT_EQ(QDir(ZNExportRecordingAAFTask::mediaFolderFor(aaf)).entryList(QDir::Files).size(), 6);
}

// A pass over three lines of three characters recorded through the Record window: each line's take
// in the AAF covers its own line, from its start to its end plus the post-roll (stopped where the
// next line begins), never another line of the pass, which a mix would otherwise play twice. The
// first line's take in the window is its part too; the whole pass is kept aside. A compressed pass
// is cut the same way.
class APass : public TakeExportTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> { };

TEST_P(APass, GivesEveryLineAnAAFClipOfItsOwnLineOnly)
{
    const QString format = QString::fromLatin1(GetParam().second); // the take files' extension
    const auto samplesOf = [&](const QString& path) {
        return format == QLatin1String("wav") ? wavSamples(path) : decodedSamples(path);
    };
    // An encoder's last frame may carry up to a frame of padding past the sound.
    const double slack = format == QLatin1String("wav") ? 0.0 : 2048.0;
    ScriptedAlertService* alerts = installScriptedAlerts();
    const QString aaf = dir.filePath(QStringLiteral("pass.aaf"));
    ZNScene* scene = addScene(0.0);
    const struct {
        const char* character;
        double start, end;
    } spec[] = {{"ANNA", 2.0, 3.0}, {"BOB", 4.0, 5.0}, {"CARL", 9.0, 9.5}};
    std::vector<ZNFilmedLine*> lines;
    for (const auto& l : spec) {
        lines.push_back(
            ZNFilmedLine::filmedLineWithUUID(addLine(scene, QString::fromLatin1(l.character), l.start), &context()));
        ASSERT_TRUE(lines.back());
        lines.back()->setEnd(l.end);
        lines.back()->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(&context()));
    }
    ZNTakeLines::renumbered(&context());

    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return 0.25f * float(std::sin(double(frame) * 0.05)); });
    fake.defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
    fake.defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("Root")));
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 48000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QString::fromLatin1(GetParam().first));
    fake.engine->startSession();
    auto owned = std::make_unique<FakeRecordingDocument>(lines[0]);
    FakeRecordingDocument& recording = *owned;
    recording.selection = lines;
    recording.tasks = &document;
    ZNLocalRecordingManager manager(std::move(owned), *fake.engine, fake.defaults);
    manager.setRevealFile([](const QString&) {});

    // From the first line's start to 1.5 s past the last one's end.
    ASSERT_TRUE(manager.startRecordFor(lines[0]->currentlyDefaultSpokenLine(), 0.0, 9.0));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                             &recording);
    fake.hear(9.5);
    ASSERT_FALSE(fake.engine->isRecording());
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().message.toStdString();

    manager.exportAAFTo(aaf);
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(aaf); }, 60000));
    drainEvents();
    const QString composition =
        python(QStringLiteral("exec(open(%1).read())").arg(QStringLiteral("'" ZN_AAF_CHECKER "'")), {aaf});
    double rate = 0.0;
    const std::vector<PlacedClip> clips = placedClips(composition, &rate);
    ASSERT_EQ(clips.size(), 3u) << composition.toStdString();
    for (const PlacedClip& clip : clips) {
        SCOPED_TRACE(testing::Message() << "line " << clip.lineNumber);
        ASSERT_TRUE(clip.lineNumber >= 1 && clip.lineNumber <= 3) << composition.toStdString();
        const auto& own = spec[clip.lineNumber - 1];
        EXPECT_NEAR(clip.first, own.start * rate, 1.0);
        for (int other = 1; other <= 3; ++other)
            if (other != clip.lineNumber) {
                const auto& theirs = spec[other - 1];
                EXPECT_TRUE(clip.last <= theirs.start * rate + 0.5 || clip.first >= theirs.end * rate - 0.5)
                    << "covers line " << other << ": " << composition.toStdString();
            }
    }

    // The first line's take, as its row plays it: up to where the second line begins.
    const std::vector<ZNRecordingFilePtr> firstTakes = manager.recordingFilesOfSelectedLine();
    ASSERT_EQ(firstTakes.size(), 1u);
    EXPECT_EQ(QFileInfo(firstTakes[0]->filepath).suffix(), format);
    const std::optional<std::vector<float>> firstTake = samplesOf(firstTakes[0]->filepath);
    ASSERT_TRUE(firstTake);
    EXPECT_NEAR(double(firstTake->size()), 2.0 * 48000, slack);
    const QString takes = dir.filePath(QStringLiteral("Root/My_Film"));
    const QStringList passes = QDir(QDir(takes).filePath(QStringLiteral("Passes"))).entryList(QDir::Files);
    ASSERT_EQ(passes.size(), 1);
    EXPECT_EQ(passes[0], QFileInfo(firstTakes[0]->filepath).fileName()) << "the whole pass, under its own name";
    const std::optional<std::vector<float>> pass =
        samplesOf(QDir(takes).filePath(QStringLiteral("Passes/") + passes[0]));
    ASSERT_TRUE(pass);
    EXPECT_NEAR(double(pass->size()), 9.0 * 48000, slack);
    EXPECT_EQ(QDir(takes).entryList({QStringLiteral("*.") + format}, QDir::Files).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, APass, ::testing::Values(std::pair{"wav", "wav"}, std::pair{"m4a (AAC)", "m4a"}));

// Two lines of one character two seconds apart in a project starting at 10:00:00:00, each with a
// take of 3 s (a single take keeps its post-roll): exported relative to the project's start, the
// outside reader finds each clip on its line's frame, the first one ending where the second begins.
TEST_F(TakeExportTest, ATakeRunningPastTheNextLineEndsWhereThatLineBegins)
{
    const QString aaf = dir.filePath(QStringLiteral("lines.aaf"));
    document.project()->setMasterStartOffsetTime(36000.0);
    ZNScene* scene = addScene(36000.0);
    const QString first = addLine(scene, QStringLiteral("ANNA"), 36005.0);
    const QString second = addLine(scene, QStringLiteral("ANNA"), 36007.0);
    QVariantMap table;
    for (const QString& line : {first, second}) {
        const QString name = line + QStringLiteral("_en-US_2021-01-01_10-00-00.wav");
        recordTone(QDir(folder).filePath(name), AudioTakeWriter::Container::Wav, 3.0);
        mark(table, line, name, true);
    }
    auto task = std::make_shared<ZNExportRecordingAAFTask>(&document);
    task->setAafFileURL(aaf);
    task->setEmbedAudioFiles(true);
    task->setUseRelativeTime(true);
    task->setWorkingDirectory(folder);
    task->setRecordingFileInformation(table);
    const auto [ok, error] = run(task);
    ASSERT_TRUE(ok) << error.message.toStdString();
    const QString composition =
        python(QStringLiteral("exec(open(%1).read())").arg(QStringLiteral("'" ZN_AAF_CHECKER "'")), {aaf});
    double rate = 0.0;
    const std::vector<PlacedClip> clips = placedClips(composition, &rate);
    ASSERT_EQ(clips.size(), 2u) << composition.toStdString();
    EXPECT_EQ(rate, 25.0);
    EXPECT_EQ(clips[0].first / rate, 5.0) << composition.toStdString();
    EXPECT_EQ(clips[0].last / rate, 7.0) << composition.toStdString();
    EXPECT_EQ(clips[1].first / rate, 7.0) << composition.toStdString();
    EXPECT_EQ(clips[1].last / rate, 10.0) << composition.toStdString();
}
