/*
 * Exports the sound of small generated media to WAV or M4A and examines the files that come out.
 * The exports go through run(), which fills a task with source, option, output path and progress
 * receiver, starts it and waits for the completion block, so that a test gets back a finished
 * TaskOutcome. Successful output is then probed for codec, rate, channels and length, or decoded
 * to find where a burst of sound lies. The last test stands apart: it reads export options from
 * stored settings and exports nothing.
 */
#include "ExportTestSupport.h"

#include "BackgroundTask/ZNProgressReporting.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/ZNAudioExportTask.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

namespace zn::test {
namespace {

// Keeps the reported fractions in order of arrival. The list is guarded by the mutex, so a test
// must hold it too while reading, as reports may come from another thread than the test's.
class RecordingProgress final : public ZNProgressReporting {
public:
    void updateProgressMessage(const QString&) override { }
    void updateProgress(double fraction) override
    {
        std::lock_guard lock(mutex);
        fractions.push_back(fraction);
    }
    std::mutex mutex;
    std::vector<double> fractions;
};

class AudioExportTaskTest : public ::testing::Test {
protected:
    void SetUp() override { ZN_REQUIRE_TOOL("ffmpeg"); }

    // Runs one export to its end and returns the result. The exported length is the timeline end
    // less the offset, so the defaults cover 0 to 3 s of the media. A missing completion fails the
    // test after 60 seconds, and the outcome then still has finished unset.
    TaskOutcome run(const QString& source, const ZNAudioExportOption& option, const QString& out,
                    double timelineEnd = 3.0, double offset = 0.0)
    {
        auto task = std::make_shared<ZNAudioExportTask>();
        ZNExportSourceInfo info;
        info.mediaPath = source;
        info.actualTimelineEndTime = timelineEnd;
        info.startTimeOffset = offset;
        task->setSource(info);
        task->setExportOption(option);
        task->setFileExportURL(out);
        task->setProgressReceiver(&progress);
        TaskOutcome outcome;
        // The fields are finished, success and error. The block writes to a local of run(), which
        // is why run() waits for it before returning.
        task->startExportWithCompletionBlock([&](bool ok, const ZNError& error) { outcome = {true, ok, error}; });
        EXPECT_TRUE(runUntil([&] { return outcome.finished; }, 60000));
        return outcome;
    }

    // Builds an option from the four values that the tests vary; the bit depth keeps its default.
    // With extract set, the stream is copied, so the rate and channels given here have no effect
    // on the output.
    static ZNAudioExportOption option(const char* format, float rate, int channels, bool extract = false)
    {
        ZNAudioExportOption o;
        o.fileFormat = QString::fromLatin1(format);
        o.samplingRate = rate;
        o.numberOfChannels = channels;
        o.justExtract = extract;
        return o;
    }

    MediaFolder media;
    RecordingProgress progress;
};

TEST_F(AudioExportTaskTest, WritesTheChosenEncodingRateAndChannels)
{
    // A stereo 44.1 kHz AAC source, as a movie soundtrack would be.
    const QString source =
        media.ffmpeg("stereo.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2",
                                    "-c:a", "aac"});
    ASSERT_FALSE(source.isEmpty());
    // The first three cases convert, so the file must have the rate and channels asked for. The
    // last one asks for 8000 Hz mono but copies the stream, so the source's 44100 Hz and two
    // channels are expected. The long container string is how ffprobe names the whole QuickTime
    // and MP4 family.
    const struct {
        const char* name;
        ZNAudioExportOption option;
        const char* codec;
        int rate;
        int channels;
        const char* container;
    } cases[] = {
        {"m4a 16 kHz mono", option("m4a", 16000, 1), "aac", 16000, 1, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"m4a 48 kHz stereo", option("m4a", 48000, 2), "aac", 48000, 2, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"wav 8 kHz mono", option("wav", 8000, 1), "pcm_s16le", 8000, 1, "wav"},
        {"pass-through ignores rate and channels", option("m4a", 8000, 1, true), "aac", 44100, 2,
         "mov,mp4,m4a,3gp,3g2,mj2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so the cases do not overwrite each other. The WAV
        // header check after the loop opens its file by this name, so renaming that case means
        // changing the path there too.
        const QString out = media.path(QString::fromLatin1(c.name) + "." + c.option.fileFormat);
        const TaskOutcome outcome = run(source, c.option, out);
        ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
        const QJsonObject audio = probeStream(out, "a");
        EXPECT_EQ(audio.value("codec_name").toString(), c.codec);
        // ffprobe writes the sample rate and duration as JSON strings but the channel count as a
        // number. Calling toInt() directly on a string value would give 0.
        EXPECT_EQ(audio.value("sample_rate").toString().toInt(), c.rate);
        EXPECT_EQ(audio.value("channels").toInt(), c.channels);
        EXPECT_EQ(probeFormatName(out), c.container);
        EXPECT_NEAR(audio.value("duration").toString().toDouble(), 3.0, 0.05);
    }
    // A WAV is a RIFF/WAVE file, not a QuickTime one.
    QFile wav(media.path("wav 8 kHz mono.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    // Bytes 0 to 3 hold RIFF, 4 to 7 a size that is not checked, and 8 to 11 WAVE.
    const QByteArray header = wav.read(12);
    EXPECT_EQ(header.left(4), "RIFF");
    EXPECT_EQ(header.mid(8, 4), "WAVE");
}

TEST_F(AudioExportTaskTest, TheRangeRunsFromZeroToTheTimelineEndLessTheOffset)
{
    // The media lasts 5 s, longer than the range, so a length of 2 s can only come from 12 - 10.
    const QString source = media.sine("long.wav", 5.0, 440, 48000);
    ASSERT_FALSE(source.isEmpty());
    const QString out = media.path("range.wav");
    // The media starts at project time 10 s; the timeline ends at 12 s.
    const TaskOutcome outcome = run(source, option("wav", 16000, 1), out, 12.0, 10.0);
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    EXPECT_NEAR(probeStream(out, "a").value("duration").toString().toDouble(), 2.0, 0.01);
    // Taken because RecordingProgress fills the list under the same lock.
    std::lock_guard lock(progress.mutex);
    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
}

// The export starts at the first picture of a movie whose sound starts apart from it: the sound
// keeps its place against the picture, decoded or copied.
TEST_F(AudioExportTaskTest, TheSoundKeepsItsPlaceAgainstThePicture)
{
    // A positive soundStart puts the sound after the picture, a negative one before it. Both
    // decoding and copying are covered for each direction.
    const struct {
        const char* what;
        const char* file;
        double soundStart;
        QStringList audio;
        ZNAudioExportOption option;
    } cases[] = {
        {"AAC after the picture, to WAV", "late.mp4", 0.5, {"-c:a", "aac"}, option("wav", 16000, 1)},
        {"AAC after the picture, to M4A", "late.mp4", 0.5, {"-c:a", "aac"}, option("m4a", 16000, 1)},
        {"PCM after the picture, copied to WAV", "late.mov", 0.5, {"-c:a", "pcm_s16le"}, option("wav", 16000, 1, true)},
        {"AAC before the picture (edit list), to WAV", "early.mp4", -0.5, {"-c:a", "aac"}, option("wav", 16000, 1)},
        {"PCM before the picture (edit list), copied to WAV",
         "early.mov",
         -0.5,
         {"-c:a", "pcm_s16le"},
         option("wav", 16000, 1, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString movie = media.offsetSoundMovie(QString::fromLatin1(c.file), c.soundStart, c.audio);
        ASSERT_FALSE(movie.isEmpty());
        const QString out = media.path(QStringLiteral("out.") + c.option.fileFormat);
        const TaskOutcome outcome = run(movie, c.option, out, 4.0);
        ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
        const std::vector<qint16> sound = soundFromFilesStart(out);
        // The samples run at 8000 per second, so the index divided by 8000 is the burst's time in
        // the file. The tolerance of 0.01 s is 80 samples, while an ignored offset would shift the
        // burst by 0.5 s, or 4000 samples.
        const qsizetype burst = firstLoudSample(sound.data(), qsizetype(sound.size()), 32768.0);
        EXPECT_NEAR(double(burst) / 8000.0, MediaFolder::kOffsetSoundBurst, 0.01);
    }
}

TEST_F(AudioExportTaskTest, FailuresReachTheCompletionWithTheirError)
{
    const QString silent = media.ffmpeg("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.5",
                                                       "-c:v", "libx264", "-preset", "ultrafast"});
    const QString aac = media.sine("aac.m4a", 1.0, 440, 48000, {"-c:a", "aac"});
    const QString pcm = media.sine("pcm.wav", 1.0, 440, 48000);
    ASSERT_FALSE(silent.isEmpty());
    // A folder in the way of the output file cannot be deleted as a file.
    QTemporaryDir blocked;
    // The inner folder keeps in_the_way.wav from being empty, so it could not be removed as an
    // empty folder either.
    QDir(blocked.path()).mkpath("in_the_way.wav/inner");
    // An empty message means that the wording is left open; the loop still requires some text. The
    // two unconverted cases fail because the copied codec does not suit the container.
    const struct {
        const char* name;
        QString source;
        ZNAudioExportOption option;
        QString out;
        QString message;
    } cases[] = {
        {"no audio track", silent, option("m4a", 16000, 1), media.path("a.m4a"), "No source audio track found"},
        {"AAC unconverted into WAV", aac, option("wav", 16000, 1, true), media.path("b.wav"), QString()},
        {"PCM unconverted into M4A", pcm, option("m4a", 16000, 1, true), media.path("c.m4a"), QString()},
        {"undeletable file in the way", pcm, option("wav", 16000, 1), blocked.filePath("in_the_way.wav"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskOutcome outcome = run(c.source, c.option, c.out, 1.0);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.code, kZNVideoExportErrorCode);
        EXPECT_FALSE(outcome.error.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(outcome.error.message, c.message);
        }
    }
}

TEST(AudioExportOption, UserDefaultsAreReadWithTheirFloorsAndFallbacks)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // Read before anything is stored, since the settings file is new and this checks the
    // fallbacks.
    const ZNAudioExportOption unset = ZNAudioExportOption::audioExportOptionFromUserDefaults(defaults);
    EXPECT_EQ(unset.fileFormat, "m4a");
    EXPECT_EQ(unset.samplingRate, 8000.0f);

    // 4000 lies below the floor, so the sampling rate is expected to come back as 8000.
    defaults.setDouble(kZNAnalysisAudioSampleRateKey, 4000);
    defaults.setBool(kZNAnalysisAudioMonoKey, false);
    defaults.setBool(kZNAnalysisAudioUseOriginalKey, true);
    defaults.setString(kZNAnalysisAudioFileFormatKey, "wav");
    const ZNAudioExportOption read = ZNAudioExportOption::audioExportOptionFromUserDefaults(defaults);
    EXPECT_EQ(read.samplingRate, 8000.0f);
    EXPECT_EQ(read.numberOfChannels, 2);
    EXPECT_TRUE(read.justExtract);
    EXPECT_EQ(read.fileFormat, "wav");
    EXPECT_EQ(read.bitDepth, 16);
}

} // namespace
} // namespace zn::test
