// The sound server of the launched application killed, as a crash or an update kills it, while a
// take is recorded or the film plays, and started again: the user is told once, and Play and
// Record work again without a relaunch.

#include "RecordWindowOnTheServer.h"
#include "ServerRecordingSupport.h"

#include "Platform/Audio/SoundServerDefaults.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

QStringList nulSeparated(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList items;
    for (const QByteArray& item : file.readAll().split('\0'))
        if (!item.isEmpty())
            items << QString::fromLocal8Bit(item);
    return items;
}

int pactl(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("pactl"),
                             QStringList{QStringLiteral("-s"), qEnvironmentVariable("PULSE_SERVER")} + arguments);
}

// The test server killed and started again on its socket, with its modules and its environment.
// The one started here goes with this object (and with the test's process).
class RestartedServer {
public:
    ~RestartedServer()
    {
        if (m_process) {
            m_process->terminate();
            m_process->waitForFinished(3000);
        }
    }

    // Kills it as a crash does; answers whether it went.
    bool kill()
    {
        const pid_t pid = soundServerProcess();
        if (pid <= 0)
            return false;
        m_arguments = nulSeparated(QStringLiteral("/proc/%1/cmdline").arg(pid));
        m_environment = nulSeparated(QStringLiteral("/proc/%1/environ").arg(pid));
        if (m_arguments.isEmpty() || ::kill(pid, SIGKILL) != 0)
            return false;
        return runUntil([] { return soundServerProcess() == 0; }, 5000);
    }

    // Starts it again; answers once it answers with its default output and microphone set.
    bool start()
    {
        auto process = std::make_unique<QProcess>();
        process->setEnvironment(m_environment);
        process->setProgram(QStringLiteral("setpriv"));
        process->setArguments(QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--")} +
                              m_arguments);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted(5000))
            return false;
        m_process = std::move(process);
        if (!runUntil([] { return pactl({QStringLiteral("info")}) == 0; }, 15000))
            return false;
        return pactl({QStringLiteral("set-default-sink"), QStringLiteral("zn_test_output")}) == 0 &&
               pactl({QStringLiteral("set-default-source"), QStringLiteral("zn_test_microphone")}) == 0;
    }

private:
    QStringList m_arguments;
    QStringList m_environment;
    std::unique_ptr<QProcess> m_process;
};

// What the test microphone hears, through a process of its own (the application's is the one
// under test).
class OutputListener {
public:
    bool start()
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=zn_test_microphone"), QStringLiteral("--format=float32le"),
                         QStringLiteral("--rate=%1").arg(Booth::kRate), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=20")});
        return m_process.waitForStarted(5000);
    }
    std::vector<float> samples()
    {
        m_bytes += m_process.readAllStandardOutput();
        std::vector<float> result(size_t(m_bytes.size()) / sizeof(float));
        std::memcpy(result.data(), m_bytes.constData(), result.size() * sizeof(float));
        return result;
    }
    ~OutputListener()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

// The film's clicks (0.8 of full scale, one a second) among the samples.
int clicksIn(const std::vector<float>& samples)
{
    int clicks = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i] > 0.5f && samples[i - 1] <= 0.5f)
            ++clicks;
    return clicks;
}

// Play is heard on the output (the film's clicks) and Record writes a take that holds the film:
// the film's stream runs on the server.
void expectTheFilmHeard(Booth& booth, const QString& uuid)
{
    OutputListener output;
    ASSERT_TRUE(output.start());
    runUntil([] { return false; }, 500);
    booth.menuCommand("playMenuItem");
    EXPECT_TRUE(runUntil([&] { return booth.transport()->isPlaying(); }, 15000));
    runUntil([] { return false; }, 3000);
    EXPECT_TRUE(booth.transport()->isPlaying()) << "the play goes on";
    booth.menuCommand("playMenuItem");
    runUntil([] { return false; }, 500);
    EXPECT_GE(clicksIn(output.samples()), 2) << "the film's clicks heard on the output";

    Booth::Watched recorded;
    const std::optional<QString> take = booth.recordLine(&recorded, uuid);
    ASSERT_TRUE(take) << "Record writes a take";
    const std::optional<std::vector<float>> sound = wavSamples(*take);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(firstPast(*sound, 0.2f)) << "the take holds the film's click";
}

// Close, answered Don't Save should it ask, takes a moment whatever the sound server does.
void expectTheProjectClosesAtOnce(Booth& booth)
{
    booth.alerts->enqueue(1);
    QElapsedTimer clock;
    clock.start();
    booth.menuCommand("closeMenuItem");
    ASSERT_TRUE(runUntil([&] { return booth.app->documentController()->documents().empty(); }, 10000));
    EXPECT_LT(clock.elapsed(), 2000) << "ms to close the project";
}

// Killed during a take, the take keeps what it has; killed during a plain Play, the play stops
// rather than stand with its clock frozen; either way the user is told once. With the server back,
// the next Play is heard on the output and the next Record writes a take that holds the film.
TEST_F(RecordWindowOnTheServer, AfterTheSoundServerRestartsPlayAndRecordWorkAgain)
{
    ZN_REQUIRE_TOOL("parec");
    ZN_REQUIRE_TOOL("setpriv");
    struct Case {
        bool duringTake;
        const char* what;
    };
    const QString uuid = QStringLiteral("F-4");
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    RestartedServer server;
    for (const Case& c : {Case{true, "killed during a take"}, Case{false, "killed during a plain Play"}}) {
        SCOPED_TRACE(c.what);
        booth.select(uuid);
        const size_t asked = booth.alerts->requests().size();
        const size_t takesBefore = booth.window()->recordingFilesOfSelectedLine().size();
        if (c.duringTake) {
            booth.window()->recordSelectedLinesButton()->click();
            ASSERT_TRUE(runUntil([&] { return engine.isRecording() && !engine.prepareRecording(); }, 20000));
        } else {
            booth.menuCommand("playMenuItem");
            ASSERT_TRUE(runUntil([&] { return booth.transport()->isPlaying(); }, 15000));
        }
        runUntil([] { return false; }, 1500);

        ASSERT_TRUE(server.kill()) << "the test server's process";
        EXPECT_TRUE(runUntil([&] { return !booth.transport()->isPlaying(); }, 5000))
            << "the transport stopped with the sound";
        runUntil([] { return false; }, 2500);
        const std::vector<AlertRequest>& alerts = booth.alerts->requests();
        EXPECT_EQ(alerts.size() - asked, 1u) << "told:" << alertsFrom(alerts, asked);
        if (c.duringTake) {
            ASSERT_TRUE(runUntil([&] { return !engine.isRecording(); }, 5000));
            runUntil([&] { return booth.window()->recordingFilesOfSelectedLine().size() > takesBefore; }, 5000);
            const std::vector<ZNRecordingFilePtr>& takes = booth.window()->recordingFilesOfSelectedLine();
            ASSERT_EQ(takes.size(), takesBefore + 1) << "the take is kept";
            const std::optional<std::vector<float>> sound = wavSamples(takes.back()->filepath);
            ASSERT_TRUE(sound);
            EXPECT_GT(double(sound->size()) / Booth::kRate, 1.0) << "s of the take, with what it had";
        }

        ASSERT_TRUE(server.start()) << "the server started again";
        const size_t toldBefore = booth.alerts->requests().size();
        // The capture finds the server again by itself; the film's sound does within a second.
        ASSERT_TRUE(runUntil([&] { return engine.captureFormat().has_value(); }, 15000)) << "the microphone is back";
        runUntil([] { return false; }, 2000);

        expectTheFilmHeard(booth, uuid);
        EXPECT_EQ(booth.alerts->requests().size(), toldBefore) << "told:" << alertsFrom(alerts, toldBefore);
    }
}

// The sound server killed while the Record window is open and nothing plays: the user is told once,
// under a title that says the sound server went away, not that the microphones cannot be reached.
TEST_F(RecordWindowOnTheServer, TheSoundServerGoneWithTheRecordWindowOpenIsToldAsSuch)
{
    ZN_REQUIRE_TOOL("setpriv");
    RestartedServer server;
    const size_t asked = booth.alerts->requests().size();
    ASSERT_TRUE(server.kill()) << "the test server's process";
    ASSERT_TRUE(runUntil([&] { return booth.alerts->requests().size() > asked; }, 10000)) << "not told";
    runUntil([] { return false; }, 2000);
    const std::vector<AlertRequest>& alerts = booth.alerts->requests();
    ASSERT_EQ(alerts.size() - asked, 1u) << "told:" << alertsFrom(alerts, asked);
    EXPECT_EQ(alerts[asked].title.toStdString(), "The sound server went away") << alertsFrom(alerts, asked);
    EXPECT_TRUE(server.start()) << "the server started again";
}

// The film's stream started again while the sound server is held (a loaded or hung server takes
// seconds to run a new stream; here the output chosen anew) leaves the windows responsive, the
// user is told once that the server does not answer, and the project closes at once meanwhile,
// its threads with it.
TEST_F(RecordWindowOnTheServer, AStreamStartedOnAHeldServerNeitherFreezesTheWindowNorHoldsTheClose)
{
    const pid_t process = soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    ASSERT_EQ(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=zn_second_output")}),
              0);
    runUntil([] { return false; }, 1000); // the output popup lists it
    HeldServer server(process);
    server.hold();
    Heartbeat heartbeat;
    // What the output popup of the preferences sends when the user picks an output.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification), nullptr,
        {{QStringLiteral("UID"), QStringLiteral("zn_second_output")}});
    const size_t asked = booth.alerts->requests().size();
    runUntil([] { return false; }, 5000);
    EXPECT_LT(heartbeat.longest(), 500) << "ms the window stood still";
    const std::vector<AlertRequest>& alerts = booth.alerts->requests();
    ASSERT_EQ(alerts.size() - asked, 1u) << "told once:" << alertsFrom(alerts, asked);
    EXPECT_EQ(alerts.back().title.toStdString(), "The sound server is not answering");
    EXPECT_EQ(alerts.back().message.toStdString(),
              "The sound server is not answering. Play and Record work again once it answers.");
    expectTheProjectClosesAtOnce(booth);
}

// Another microphone chosen while the sound server is held (the input popup of the recording
// preferences): the capture is started again without the window standing still, the user is told
// once that the server does not answer, and the project closes at once meanwhile.
TEST_F(RecordWindowOnTheServer, AMicrophoneChosenOnAHeldServerNeitherFreezesTheWindowNorHoldsTheClose)
{
    const pid_t process = soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    ASSERT_EQ(
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("source_name=zn_second_microphone"), QStringLiteral("master=zn_test_output.monitor")}),
        0);
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    std::optional<std::uint64_t> second;
    ASSERT_TRUE(runUntil(
        [&] {
            engine.reloadDevices();
            const std::vector<OTCaptureDevice>& devices = engine.audioCaptureDevices();
            for (std::uint64_t i = 0; i < devices.size(); ++i)
                if (devices[i].uniqueID == "zn_second_microphone")
                    second = i;
            return second.has_value();
        },
        10000));
    HeldServer server(process);
    server.hold();
    Heartbeat heartbeat;
    const size_t asked = booth.alerts->requests().size();
    engine.setIndexOfSelectedCaptureDevice(*second);
    runUntil([] { return false; }, 5000);
    EXPECT_LT(heartbeat.longest(), 500) << "ms the window stood still";
    const std::vector<AlertRequest>& alerts = booth.alerts->requests();
    ASSERT_EQ(alerts.size() - asked, 1u) << "told once:" << alertsFrom(alerts, asked);
    EXPECT_EQ(alerts.back().title.toStdString(), "The sound server is not answering");
    expectTheProjectClosesAtOnce(booth);
}

// The sound server is not there when the project opens and starts later: the film's stream, whose
// first start failed, starts as soon as the server answers, and Play is heard without the project
// being opened again.
class ProjectOpenedBeforeTheSoundServer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testMicrophone())
            GTEST_SKIP() << kNoAudioServer;
        ZN_REQUIRE_TOOL("ffmpeg");
        ZN_REQUIRE_TOOL("parec");
        ZN_REQUIRE_TOOL("setpriv");
        ASSERT_TRUE(server.kill()) << "the test server's process";
        const std::optional<QString> failed = booth.open();
        ASSERT_FALSE(failed) << failed->toStdString();
    }

    RestartedServer server;
    Booth booth; // goes before the server
};

TEST_F(ProjectOpenedBeforeTheSoundServer, PlayIsHeardOnceTheServerStarts)
{
    runUntil([] { return false; }, 2000); // the film's first start fails meanwhile
    ASSERT_TRUE(server.start()) << "the server started";
    runUntil([] { return false; }, 1500);
    const QString uuid = QStringLiteral("F-4");
    booth.select(uuid);
    expectTheFilmHeard(booth, uuid);
}

// The sound server is held (a hung daemon) before the project opens: the film opens and is ready
// all the same, the menus are looked at as when the user opens one (the project settings and the
// live feed's devices with them), the user is told once that the server does not answer, the window
// never stands still, and the project closes at once.
TEST(ProjectOpenedOnAHeldSoundServer, TheFilmOpensTheUserIsToldOnceAndTheProjectClosesAtOnce)
{
    // Not testMicrophone(): Qt's media devices, which it asks, would be connected before the hold.
    if (!qEnvironmentVariableIsSet("ZN_TEST_AUDIO_SERVER"))
        GTEST_SKIP() << kNoAudioServer;
    ZN_REQUIRE_TOOL("ffmpeg");
    const pid_t process = soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    HeldServer server(process);
    // A main thread that waited on the server would wait for ever: let the server go after a while,
    // so that the wait shows as the window standing still.
    std::mutex ending;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(ending);
        if (!ended.wait_for(lock, std::chrono::seconds(15), [&] { return done; }))
            ::kill(process, SIGCONT);
    });
    const auto stopWatchdog = qScopeGuard([&] {
        {
            std::lock_guard lock(ending);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
    });
    Booth booth;
    RecordWindowInTheApplication::Options options;
    options.pastSettling = false;
    // Held once the movie is made, before the application launches and opens the project.
    std::optional<Heartbeat> heartbeat;
    options.adjust = [&](ObjectContext&, ZNProject*) {
        server.hold();
        heartbeat.emplace();
    };
    const std::optional<QString> failed = booth.open(options);
    ASSERT_FALSE(failed) << failed->toStdString();

    booth.app->validateMenuItems();
    runUntil([] { return false; }, 5000);
    EXPECT_LT(heartbeat->longest(), 500) << "ms the window stood still";
    const std::vector<AlertRequest>& alerts = booth.alerts->requests();
    ASSERT_EQ(alerts.size(), 1u) << "told once:" << alertsFrom(alerts, 0);
    EXPECT_EQ(alerts.back().title.toStdString(), "The sound server is not answering");
    EXPECT_EQ(alerts.back().message.toStdString(),
              "The sound server is not answering. Play and Record work again once it answers.");

    expectTheProjectClosesAtOnce(booth);
}

// No sound server answers at launch: the Record window says the sound server cannot be reached,
// and so does Record, rather than that there is no input or no microphone.
class RecordWindowWithoutASoundServer : public testing::Test {
protected:
    void SetUp() override
    {
        // A process that found a server before knows its devices went with it, not that none is there.
        if (SoundServerDefaults::answeredBefore())
            GTEST_SKIP() << "runs in a process of its own, as ctest runs each case";
        ZN_REQUIRE_TOOL("ffmpeg");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(nowhere.filePath(QStringLiteral("native"))));
        const std::optional<QString> failed = booth.open();
        ASSERT_FALSE(failed) << failed->toStdString();
    }

    struct ServerSetting {
        ~ServerSetting() { qputenv("PULSE_SERVER", before); }
        QByteArray before = qgetenv("PULSE_SERVER");
    } setting; // put back after the booth has gone
    QTemporaryDir nowhere;
    RecordWindowInTheApplication booth;
};

TEST_F(RecordWindowWithoutASoundServer, TheRecordWindowSaysTheSoundServerCannotBeReached)
{
    const QString uuid = QStringLiteral("F-3");
    booth.select(uuid);
    EXPECT_EQ(booth.window()->inputDeviceLabel()->text().toStdString(), "Input: the sound server cannot be reached");
    const size_t asked = booth.alerts->requests().size();
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return booth.alerts->requests().size() > asked; }, 15000));
    EXPECT_EQ(booth.alerts->requests().back().message.toStdString(),
              "The sound server cannot be reached: nothing can be played or recorded.");
    EXPECT_TRUE(runUntil([&] { return !booth.transport()->isPlaying(); }, 15000));
}

} // namespace
} // namespace zn::test
