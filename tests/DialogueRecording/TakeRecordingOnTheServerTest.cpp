#include "DialogueRecording/OTDialogueRecordingManager.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/SoundServerDefaults.h"
#include "RecordingTestSupport.h"
#include "ServerRecordingSupport.h"
#include "Support/AudioServer.h"

#include <gtest/gtest.h>

#include <QAudioSink>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <ostream>
#include <cmath>

using namespace zn;
using namespace zn::test;

namespace {

struct FormatCase {
    const char* format;
    const char* codec; // as ffprobe names it
    int rate;
    int channels;
};

// What a failing case prints, instead of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.format << ", " << c.rate << " Hz, " << c.channels << " ch";
}

class LastLevels final : public OTDialogueRecordingAudioLevelPreview {
public:
    void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double) override
    {
        if (connection && !connection->channels.empty()) {
            averages.push_back(connection->channels[0].averagePowerLevel);
            peaks.push_back(connection->channels[0].peakHoldLevel);
        }
    }
    // The middle of the reports: a glitch of the tone's output under load moves a few.
    static float median(std::vector<float> values)
    {
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    }
    std::vector<float> averages;
    std::vector<float> peaks;
};

class TakeOnTheServer : public ::testing::TestWithParam<FormatCase> { };

// A 1 kHz tone at -6 dBFS on the default output (which the test microphone hears); none when the
// output cannot start.
std::unique_ptr<AudioOutput> playTone(int rate)
{
    std::unique_ptr<AudioOutput> output = AudioOutput::create();
    ZNError error;
    const bool started = output->start(
        {rate, 1},
        [rate, phase = 0.0](float* s, qsizetype frames) mutable {
            for (qsizetype i = 0; i < frames; ++i) {
                s[i] = float(0.5 * std::sin(phase));
                phase = std::fmod(phase + 2.0 * M_PI * 1000.0 / rate, 2.0 * M_PI);
            }
        },
        &error);
    return started ? std::move(output) : nullptr;
}

// Modules loaded into the test server for one test, unloaded at its end, last first.
class ServerModules {
public:
    ~ServerModules()
    {
        while (!m_loaded.empty())
            unload(m_loaded.back());
    }
    bool load(const QStringList& args)
    {
        const std::optional<QByteArray> module = pactl(QStringList{QStringLiteral("load-module")} + args);
        if (module)
            m_loaded.push_back(QString::fromUtf8(module->trimmed()));
        return module.has_value();
    }
    // The module loaded n-th (from 0), as if it were unplugged.
    bool unload(int n) { return unload(m_loaded.at(size_t(n))); }
    // A second microphone, "zn_test_booth", hearing what the test microphone hears; true once it is listed.
    bool loadBooth()
    {
        return load({QStringLiteral("module-remap-source"), QStringLiteral("source_name=zn_test_booth"),
                     QStringLiteral("master=zn_test_output.monitor")}) &&
               runUntil([] {
                   const std::vector<AudioInputDevice> inputs = AudioInput::availableDevices();
                   return std::any_of(inputs.begin(), inputs.end(),
                                      [](const AudioInputDevice& d) { return d.id == "zn_test_booth"; });
               });
    }
    static bool setDefaultSource(const QString& name)
    {
        return pactl({QStringLiteral("set-default-source"), name}).has_value();
    }

private:
    static std::optional<QByteArray> pactl(const QStringList& args)
    {
        return runToolToPipe(QStringLiteral("pactl"), args, 30000);
    }
    bool unload(QString module)
    {
        m_loaded.erase(std::find(m_loaded.begin(), m_loaded.end(), module));
        return pactl({QStringLiteral("unload-module"), module}).has_value();
    }
    std::vector<QString> m_loaded;
};

} // namespace

// What the default output plays (a 1 kHz tone at −6 dBFS) is recorded from the test server's
// microphone into a take of each format, rate and channel count, read back by ffmpeg.
TEST_P(TakeOnTheServer, RecordsWhatTheMicrophoneHears)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    ZN_REQUIRE_TOOL("ffprobe");
    const FormatCase& c = GetParam();
    const std::unique_ptr<AudioOutput> output = playTone(c.rate);
    ASSERT_TRUE(output);
    MicrophoneCapture tone(*testMicrophone());
    ASSERT_TRUE(tone.waitForSound(0.05)) << "the tone plays before the take begins";

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const std::unique_ptr<OTDialogueRecordingManager> owned =
        serverEngine(defaults, dir.filePath(QStringLiteral("Takes")), QString::fromUtf8(c.format), c.rate, c.channels);
    OTDialogueRecordingManager& engine = *owned;
    ASSERT_TRUE(engine.currentlySelectedCaptureDevice());
    EXPECT_EQ(engine.currentlySelectedCaptureDevice()->uniqueID, QByteArray("zn_test_microphone"));
    LastLevels levels;
    engine.addAudioLevelPreviewer(&levels);

    TakeResult result;
    const QString name = QStringLiteral("L_en.") + engine.currentRecordingOutputFileExtension();
    engine.startRecording(engine.nextTakeFullFilepath(name), engine.currentCodecSettings(), 0.3, 1.0,
                          result.completion());
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 20000));
    engine.removeAudioLevelPreviewer(&levels);
    engine.closeSession();
    ASSERT_TRUE(result.success) << result.error.message.toStdString();

    const std::optional<QByteArray> probe = runToolToPipe(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                                    QStringLiteral("csv=p=0"), result.path});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->trimmed(),
              QStringLiteral("%1,%2,%3").arg(QString::fromUtf8(c.codec)).arg(c.rate).arg(c.channels).toUtf8());
    const std::optional<std::vector<float>> samples = decodedSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(double(samples->size()), c.rate * 1.0, c.rate * 0.05);
    const std::vector<float> middle(samples->begin() + samples->size() / 4, samples->end() - samples->size() / 4);
    EXPECT_NEAR(amplitudeOf(middle, c.rate), 0.5, 0.05);
    EXPECT_NEAR(frequencyOf(middle, c.rate), 1000.0, 10.0);
    ASSERT_GT(levels.averages.size(), 30u);
    EXPECT_NEAR(LastLevels::median(levels.averages), -9.03, 0.5);
    EXPECT_NEAR(LastLevels::median(levels.peaks), -6.02, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, TakeOnTheServer,
    ::testing::Values(FormatCase{"wav", "pcm_s16le", 44100, 1}, FormatCase{"wav", "pcm_s16le", 48000, 2},
                      FormatCase{"aiff (Lossless)", "pcm_s16be", 48000, 1},
                      FormatCase{"aiff (Lossless)", "pcm_s16be", 44100, 2}, FormatCase{"m4a (AAC)", "aac", 44100, 1},
                      FormatCase{"m4a (AAC)", "aac", 48000, 2}, FormatCase{"m4a (Lossless)", "alac", 48000, 1},
                      FormatCase{"m4a (Lossless)", "alac", 44100, 2}),
    [](const ::testing::TestParamInfo<FormatCase>& testCase) {
        return std::string(testCase.param.codec) + "_" + std::to_string(testCase.param.rate) + "_" +
               std::to_string(testCase.param.channels) + "ch";
    });

// With monitoring on, what the microphone hears plays on the output chosen for it (a second
// sink, heard here through its monitor), and stops when monitoring is turned off.
TEST(TakeOnTheServer, MonitorsTheMicrophoneOnTheChosenOutput)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    ServerModules modules;
    ASSERT_TRUE(modules.load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zn_test_headphones")}));
    ASSERT_TRUE(modules.load({QStringLiteral("module-remap-source"), QStringLiteral("source_name=zn_test_ear"),
                              QStringLiteral("master=zn_test_headphones.monitor")}));
    std::optional<QAudioDevice> ear;
    ASSERT_TRUE(runUntil([&] {
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (device.id() == "zn_test_ear")
                ear = device;
        const std::vector<AudioOutputDevice> outputs = AudioOutput::availableDevices();
        return ear && std::any_of(outputs.begin(), outputs.end(),
                                  [](const AudioOutputDevice& d) { return d.id == "zn_test_headphones"; });
    }));

    const std::unique_ptr<AudioOutput> output = playTone(44100);
    ASSERT_TRUE(output);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const std::unique_ptr<OTDialogueRecordingManager> engine =
        serverEngine(defaults, dir.filePath(QStringLiteral("Takes")), QStringLiteral("wav"), 44100, 1);
    const std::vector<OTAudioOutputDevice>& outputs = engine->audioOutputDevices();
    const auto headphones = std::find_if(outputs.begin(), outputs.end(), [](const OTAudioOutputDevice& d) {
        return d.deviceUID == "zn_test_headphones";
    });
    ASSERT_NE(headphones, outputs.end());
    engine->setIndexOfSelectedOutputDevice(std::uint64_t(headphones - outputs.begin()));
    engine->setPreviewOutputEnabled(true);
    EXPECT_TRUE(engine->isMonitoring());

    MicrophoneCapture heard(*ear);
    ASSERT_TRUE(heard.waitForSound(0.5));
    const std::vector<float> monitored = heard.last(0.5);
    EXPECT_NEAR(amplitudeOf(monitored, heard.sampleRate()), 0.5, 0.1);
    EXPECT_NEAR(frequencyOf(monitored, heard.sampleRate()), 1000.0, 20.0);

    engine->setPreviewOutputEnabled(false);
    EXPECT_FALSE(engine->isMonitoring());
    const qsizetype off = heard.frames();
    ASSERT_TRUE(runUntil([&] { return heard.frames() >= off + heard.sampleRate(); }, 10000));
    EXPECT_LT(peakOf(heard.last(0.5)), 0.01);
    engine->closeSession();
}

// Devices plugged in and out of the sound server during a take: another device leaves the take
// alone; the take's own microphone going away ends it as failed, with what it heard kept.
TEST(TakeOnTheServerHotPlug, OnlyTheTakesOwnMicrophoneLeavingEndsIt)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    ServerModules modules;
    ASSERT_TRUE(modules.loadBooth());

    // The booth hears a tone played on the default output.
    const std::unique_ptr<AudioOutput> output = playTone(44100);
    ASSERT_TRUE(output);

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    registerRecordingDefaults(defaults);
    defaults.setString(QStringLiteral("ot_rec_pref_last_selected_capture_dev"), QStringLiteral("zn_test_booth"));
    defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    OTDialogueRecordingManager::Environment env;
    env.defaults = &defaults;
    OTDialogueRecordingManager engine(std::move(env));
    engine.setWorkingDirectoryPath(dir.filePath(QStringLiteral("Takes")));
    engine.startSession();
    ASSERT_TRUE(engine.currentlySelectedCaptureDevice());
    ASSERT_EQ(engine.currentlySelectedCaptureDevice()->uniqueID, QByteArray("zn_test_booth"));
    int reloads = 0;
    QObject::connect(&engine, &OTDialogueRecordingManager::devicesChanged, [&] { ++reloads; });
    TakeResult result;
    engine.startRecording(engine.nextTakeFullFilepath(QStringLiteral("L_en.wav")), engine.currentCodecSettings(), 0.0,
                          0.0, result.completion());
    ASSERT_TRUE(runUntil([&] { return !engine.prepareRecording(); }, 10000)) << "the take starts";
    runUntil([] { return false; }, 500);

    const int before = reloads;
    ASSERT_TRUE(modules.load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zn_test_headphones")}));
    ASSERT_TRUE(runUntil([&] { return reloads > before; }, 10000)) << "the new device is seen";
    runUntil([] { return false; }, 500);
    EXPECT_EQ(result.calls, 0) << result.error.message.toStdString();
    EXPECT_TRUE(engine.isRecording());

    ASSERT_TRUE(modules.unload(0));
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 10000));
    engine.closeSession();
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.message.isEmpty());
    const std::optional<std::vector<float>> samples = decodedSamples(result.path);
    ASSERT_TRUE(samples) << "the take is kept and decodes";
    EXPECT_GT(samples->size(), size_t(engine.currentSamplingRate())) << "more than a second, unbroken";
    // The default output is the whole test server's: a test running beside this one may add its own
    // sound to the tone, never take it away.
    EXPECT_GT(peakOf(*samples), 0.45) << "the booth heard the tone";
}

// The capture has a thread of its own: a main thread that stops answering for 200 ms mid-take
// loses no frame of it. A click every 3989 frames (a prime: a lost block of any usual size shows)
// is played into the test server; in the take every click stands 3989 frames after the one
// before (one frame either way: the server may resample), where lost frames would bring two
// clicks closer.
TEST(TakeOnTheServer, LosesNothingWhileTheMainThreadIsBlocked)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    ZN_REQUIRE_TOOL("paplay");
    constexpr int kRate = 44100;
    constexpr int kPeriod = 3989;
    QTemporaryDir dir;
    const QString clicks = dir.filePath(QStringLiteral("clicks.raw"));
    {
        QByteArray pcm(8 * kRate * 2, '\0');
        for (int frame = 0; frame < 8 * kRate; frame += kPeriod)
            qToLittleEndian<qint16>(16384, pcm.data() + frame * 2);
        QFile file(clicks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pcm);
    }
    QProcess player;
    player.start(QStringLiteral("paplay"),
                 {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                  QStringLiteral("--channels=1"), clicks});
    ASSERT_TRUE(player.waitForStarted());
    const auto stopPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished();
    });

    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const std::unique_ptr<OTDialogueRecordingManager> owned =
        serverEngine(defaults, dir.filePath(QStringLiteral("Takes")), QStringLiteral("wav"), kRate, 1);
    OTDialogueRecordingManager& engine = *owned;
    runUntil([] { return false; }, 500); // the clicks reach the server

    TakeResult result;
    engine.startRecording(engine.nextTakeFullFilepath(QStringLiteral("L_en.wav")), engine.currentCodecSettings(), 0.1,
                          3.0, result.completion());
    ASSERT_TRUE(runUntil([&] { return !engine.prepareRecording(); }, 10000)) << "the take starts";
    runUntil([] { return false; }, 500);
    QThread::msleep(200);
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 20000));
    engine.closeSession();
    ASSERT_TRUE(result.success) << result.error.message.toStdString();

    const std::optional<std::vector<float>> samples = decodedSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), size_t(3 * kRate));
    std::vector<qsizetype> heard;
    for (qsizetype i = 0; i < qsizetype(samples->size()); ++i)
        if (std::fabs((*samples)[size_t(i)]) > 0.25f && (heard.empty() || i - heard.back() > 100))
            heard.push_back(i);
    ASSERT_GE(heard.size(), 20u) << "the clicks were heard";
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_NEAR(double(heard[i] - heard[i - 1]), kPeriod, 1.0) << "between clicks " << i - 1 << " and " << i;
}

// What the microphone heard at a host time stands in the take at that time from the take's start.
// The blocks reach the capture in bursts, a fragment or more after they were heard: timed by the
// first block alone, the click below was found 14 to 86 ms late. A click played 1 s after the
// take's start is found at 1 s, within a frame and a half at 25 fps (a loaded machine wakes the
// capture late now and then: 28 ms at most in 18 runs at a load of 40 on 8 cores).
TEST(TakeOnTheServer, AClickIsWhereItWasHeard)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    constexpr int kRate = 48000;
    ClickedBooth booth(*testMicrophone(), kRate);
    ASSERT_TRUE(booth.click.ok());
    OTDialogueRecordingManager& engine = *booth.engine;
    ClickOnTheServer& click = booth.click;
    runUntil([] { return false; }, 1500); // the capture and the output run, the server settles

    // The first take starts 2.5 s into the capture, while its clock still settles; the second
    // long after. Each has a click 1 s after its start.
    std::vector<double> offsets;
    for (const char* which : {"first", "later"}) {
        SCOPED_TRACE(which);
        TakeResult result;
        const int underrunsBefore = click.underruns();
        const std::int64_t requested = HostClock::nowNanoseconds();
        engine.startRecording(engine.nextTakeFullFilepath(QStringLiteral("L_en.wav")), engine.currentCodecSettings(),
                              1.0, 2.0, result.completion());
        click.clickAt(requested + 2'000'000'000);
        ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 20000));
        ASSERT_TRUE(result.success) << result.error.message.toStdString();
        const std::optional<std::vector<float>> samples = decodedSamples(result.path);
        ASSERT_TRUE(samples);
        const auto first = std::find_if(samples->begin(), samples->end(), [](float s) { return std::fabs(s) > 0.25f; });
        ASSERT_NE(first, samples->end()) << "the click was heard";
        offsets.push_back((double(first - samples->begin()) / kRate - 1.0) * 1000.0);
        RecordProperty(std::string(which) + "_click_offset_ms", std::to_string(offsets.back()));
        EXPECT_LT(std::fabs(offsets.back()), 60.0) << "a frame and a half at 25 fps; the click's output ran dry "
                                                   << click.underruns() - underrunsBefore << " times";
        runUntil([] { return false; }, 3000);
    }
    engine.closeSession();
}

// Two microphones on the server and none chosen: the session records from the server's default
// one, whichever is listed first, and keeps it as no choice of the user's, so that a later default
// is followed. (Qt marks no input as the default on the server: the first listed was taken, and
// then kept as if chosen.)
TEST(TakeOnTheServer, WithoutAChoiceRecordsFromTheServersDefaultInput)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    ServerModules modules;
    ASSERT_TRUE(modules.loadBooth());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    registerRecordingDefaults(defaults);
    // The booth is listed after the test microphone; the test microphone is the default again at the end.
    for (const char* source : {"zn_test_booth", "zn_test_microphone"}) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(ServerModules::setDefaultSource(QString::fromLatin1(source)));
        // The server tells its change to the connection the application keeps, a moment later.
        ASSERT_TRUE(runUntil(
            [&] {
                const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask();
                return server && server->source == QByteArray(source);
            },
            5000));
        OTDialogueRecordingManager::Environment env;
        env.defaults = &defaults;
        env.watchSystemDevices = false;
        OTDialogueRecordingManager engine(std::move(env));
        engine.startSession();
        ASSERT_TRUE(engine.currentlySelectedCaptureDevice());
        EXPECT_EQ(engine.currentlySelectedCaptureDevice()->uniqueID, QByteArray(source));
        EXPECT_TRUE(engine.currentlySelectedCaptureDevice()->isDefault);
        engine.closeSession();
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("ot_rec_pref_last_selected_capture_dev")), QString());
    }
}
