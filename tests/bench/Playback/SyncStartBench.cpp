// The synchronised start from the host's time code, end to end: the host sends Continue and then
// quarter frames completing a time code, all stamped with one host time H; the MIDI connector
// and the manager start the project's transport, which starts the FFmpeg player (paced null
// output) at the host time. At H the player must stand at the time code + 2 frames + the latency,
// within one audio period (10 ms). The player's time is sampled for 60 ms after the start and
// referred back to H; "worst_error_ms" is the largest distance of a start from the target (the
// median of its samples), "start_ms" the time from the last quarter frame to the player running.
//   build-release/tests/bench/Playback/SyncStartBench

#include "ExternalLinkFakes.h"
#include "PlaybackFakes.h"
#include "PlaybackBenchSupport.h"
#include "Platform/AppPaths.h"
#include "Platform/Media/Player/FFmpegPlayer.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNTimelinePlayController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zn {
namespace {

using namespace zn::test;

constexpr double kLatency = 0.1; // the host's latency setting, seconds
constexpr double kFrame = 1.0 / 25.0;

using bench::runUntil;

QString movie(const QString& dir)
{
    const QString file = dir + QStringLiteral("/sync-30s.mp4");
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=s=640x360:r=25:d=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=f=440:r=48000:d=30"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-c:a"),
             QStringLiteral("aac"), file});
    return p.waitForFinished(-1) && p.exitCode() == 0 ? file : QString();
}

// The project document as the host link sees it: its host commands drive the transport as the
// document's command handlers do.
class LinkedDocument final : public ZNExternalApplicationDocument {
public:
    bool chaseExternalTimeCode() const override { return true; }
    std::shared_ptr<ZNTimeCodeOption> projectTimeCodeOption() const override { return option; }
    double masterStartOffsetTime() const override { return 0.0; }
    void handleMIDIStartCommand() override { handleMIDIContinueCommand(); }
    void handleMIDIContinueCommand() override
    {
        transport->setPlayTriggeredByMIDI(true);
        transport->play();
    }
    void handleMIDIStopCommand() override
    {
        if (transport->isPlaying())
            transport->stop();
    }
    void handleMIDILocateCommandWithTime(double) override { }
    void handleMIDISongPositionCommand(double) override { }
    void handleMIDIQuarterFrameCommandWithTime(double) override { }
    void handleMIDITriggerStreamerCommand() override { }
    void showProgressSheetWithMessage(const QString&) override { }
    void updateProgress(double) override { }
    void hideProgressSheet() override { }
    void showMessage(const QString&, const QString&) override { }

    ZNTimelinePlayController* transport = nullptr;
    std::shared_ptr<ZNTimeCodeOption> option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
};

// Quarter frames 0-7 of hh:mm:ss:ff at 25 fps.
std::vector<std::uint8_t> quarterFrames(int hours, int minutes, int seconds, int frames)
{
    return {std::uint8_t(0x00 | (frames & 0x0F)),  std::uint8_t(0x10 | (frames >> 4)),
            std::uint8_t(0x20 | (seconds & 0x0F)), std::uint8_t(0x30 | (seconds >> 4)),
            std::uint8_t(0x40 | (minutes & 0x0F)), std::uint8_t(0x50 | (minutes >> 4)),
            std::uint8_t(0x60 | (hours & 0x0F)),   std::uint8_t(0x72 | (hours >> 4))};
}

void BM_SynchronisedStartFromTimeCode(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = movie(dir.path());
    if (path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.registerDefaults({{"midi_should_send_msgs", true},
                               {"midi_send_msgs_to_name", "ZN & PT"},
                               {"midi_streamer_msg", ""},
                               {"midi_seek_compensate", 0.0},
                               {"midi_latency_test_result", 0},
                               {"ext_app_latency", kLatency * 1000.0},
                               {"zn_midi_sync_option", "MTC"}});
    FakeMIDIEndpoints endpoints;
    LinkedDocument linked;
    ZNExternalApplicationCommunicationManager::Environment linkEnv;
    linkEnv.endpoints = &endpoints;
    linkEnv.defaults = &defaults;
    linkEnv.currentDocument = [&]() -> ZNExternalApplicationDocument* { return &linked; };
    linkEnv.documents = [&] { return std::vector<ZNExternalApplicationDocument*>{&linked}; };
    linkEnv.isReWireInstalled = [] { return false; };
    ZNExternalApplicationCommunicationManager manager(std::move(linkEnv));
    manager.prepareCommunicationManager();
    manager.receivingMayHaveChanged();

    ZNVideoOverlayTimeUpdateController clock;
    FakeTransportDocument document;
    document.end = 30.0;
    document.chase = true;
    FFmpegPlayer* player = nullptr;
    ZNTimelinePlayController::Environment env;
    env.document = &document;
    env.clock = &clock;
    env.hostLink = &manager;
    env.playerFactory = [&](PlayerItemPtr item) {
        FFmpegPlayerOptions options;
        options.outputFactory = [](const QByteArray&) { return std::make_unique<PacedAudioOutput>(); };
        auto made = std::make_unique<FFmpegPlayer>(std::move(item), std::move(options));
        player = made.get();
        return made;
    };
    env.videoWindowManagerFactory = [] { return std::make_unique<ZNVideoWindowManaging>(); };
    ZNTimelinePlayController transport(std::move(env));
    linked.transport = &transport;
    transport.awakeFromNib();
    transport.openAssetWithURLIfRequired(QUrl::fromLocalFile(path));
    if (!player || !runUntil([&] { return transport.playerReady(); }, 30000)) {
        state.SkipWithError("the movie did not open");
        return;
    }

    double worst = 0.0;
    double sum = 0.0;
    double startMs = 0.0;
    int starts = 0;
    int second = 2;
    for (auto _ : state) {
        second = second % 20 + 3;
        const double target = second + 2 * kFrame + kLatency;
        endpoints.receive({0xFB}, HostClock::nowNanoseconds());
        const std::vector<std::uint8_t> pieces = quarterFrames(0, 0, second, 0);
        const std::int64_t h = HostClock::nowNanoseconds();
        for (std::uint8_t piece : pieces)
            endpoints.receive({0xF1, piece}, h);
        QElapsedTimer started;
        started.start();
        if (!runUntil([&] { return player->rate() != 0.0f && player->currentTime() > target; }, 10000)) {
            state.SkipWithError("the transport did not start");
            return;
        }
        startMs += double(started.nsecsElapsed()) / 1e6;
        ++starts;
        // Sampled just after the start: the player's time less the host time since H is where it
        // stood at H. The median of the samples of each start is its error.
        std::vector<double> errors;
        QElapsedTimer sampling;
        sampling.start();
        while (sampling.elapsed() < 60) {
            const double before = double(HostClock::nowNanoseconds() - h) / 1e9;
            const double at = player->currentTime();
            const double after = double(HostClock::nowNanoseconds() - h) / 1e9;
            errors.push_back(at - (before + after) / 2.0 - target);
            if (qEnvironmentVariableIsSet("ZN_BENCH_TRACE"))
                std::fprintf(stderr, "%.4f s after H: %+.1f ms\n", (before + after) / 2.0, errors.back() * 1000.0);
            QCoreApplication::processEvents();
            QThread::usleep(2000);
        }
        std::sort(errors.begin(), errors.end());
        const double error = errors[errors.size() / 2];
        worst = std::max(worst, std::abs(error));
        sum += error;
        endpoints.receive({0xFC}, HostClock::nowNanoseconds());
        runUntil([&] { return !transport.isPlaying(); }, 5000);
    }
    state.counters["worst_error_ms"] = worst * 1000.0;
    state.counters["mean_error_ms"] = starts ? sum / starts * 1000.0 : 0.0;
    state.counters["start_ms"] = starts ? startMs / starts : 0.0;
    state.counters["period_ms"] = 1000.0 * PacedAudioOutput::kPeriodFrames / 48000.0;
    transport.close();
}
BENCHMARK(BM_SynchronisedStartFromTimeCode)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    qputenv("ZN_TEST_MODE", "1");
    qunsetenv("ZN_AUDIO_OUTPUT");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
