// Where a take sits against the picture, end to end on the test audio server: a click played when
// the picture shows a frame (a host time on the transport's schedule) is recorded into a take
// started a pre-roll after that schedule's start, and the take is played back as its preview plays
// it. Figures, in milliseconds, over the rounds (median and worst):
// - recorded: the click's place in the take against the frame's place in the line (the capture's
//   clock);
// - played_back: in what the microphone hears of the playback, the take's click against a marker
//   click played when the frame 100 ms later shows, less what the take's place put off;
// - floor: the same two clicks both played by an output placed on its own clock, no take: what the
//   server's timing allows at best.
// The machine may be shared: the playback and its floor are taken in turns.
//
// Run: scripts/with-audio-server build-release/tests/bench/DialogueRecording/TakeAgainstThePictureBench

#include "BenchMain.h"
#include "DialogueRecording/ZNTakePlayback.h"
#include "ServerRecordingSupport.h"
#include "Support/AudioServer.h"
#include "Support/PlayerSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zn::bench {
namespace {

using namespace zn::test;

constexpr int kRate = 48000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr double kPreroll = 1.0;
constexpr double kFrameInLine = 0.5;
constexpr double kLaterFrame = 0.1;
constexpr int kRounds = 5;

// Plays one round: `start` sets off what marks the frame (the take player, or the floor's click)
// at the line's host time; answers where the positive click was heard against the negative marker
// 100 ms later, less that 100 ms, or none when either was not heard.
std::optional<double> heardAgainstMarker(ClickOnTheServer& marker, const std::function<void(std::int64_t)>& start,
                                         const std::function<void()>& stop)
{
    const qsizetype before = marker.framesHeard();
    const std::int64_t lineStarts = HostClock::nowNanoseconds() + std::llround(kPreroll * kSecond);
    start(lineStarts);
    marker.clickAt(lineStarts + std::llround((kFrameInLine + kLaterFrame) * kSecond), -0.8f);
    runUntil([] { return false; }, 2500);
    stop();
    runUntil([] { return false; }, 300);
    const std::vector<float> heard = marker.heardSince(before);
    const std::optional<qsizetype> frame = firstPast(heard, -0.5f);
    const std::optional<qsizetype> click = firstPast(heard, 0.25f);
    if (!frame || !click)
        return std::nullopt;
    return (double(*click - *frame) / kRate + kLaterFrame) * 1000.0;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? std::nan("") : v[v.size() / 2];
    }
    double worst() const
    {
        double w = 0.0;
        for (double v : values)
            w = std::fabs(v) > std::fabs(w) ? v : w;
        return w;
    }
};

void BM_TakeAgainstThePicture(benchmark::State& state)
{
    if (!testMicrophone()) {
        state.SkipWithError(kNoAudioServer);
        return;
    }
    ClickedBooth booth(*testMicrophone(), kRate);
    OTDialogueRecordingManager& engine = *booth.engine;
    // The floor's click: an output of its own placed on its own clock.
    ClickOutput floorClick(kRate);
    runUntil([] { return false; }, 6000); // past the capture clock's settling

    Figures recorded;
    Figures played;
    Figures floor;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            TakeResult result;
            const std::int64_t recordAt = HostClock::nowNanoseconds();
            engine.startRecording(engine.nextTakeFullFilepath(QStringLiteral("L_en.wav")),
                                  engine.currentCodecSettings(), kPreroll, 1.5, result.completion());
            booth.click.clickAt(recordAt + std::llround((kPreroll + kFrameInLine) * kSecond));
            if (!runUntil([&] { return result.calls > 0; }, 20000) || !result.success) {
                state.SkipWithError("the take was not recorded");
                return;
            }
            const std::optional<std::vector<float>> take = decodedSamples(result.path);
            const std::optional<qsizetype> inTake = take ? firstPast(*take, 0.25f) : std::nullopt;
            if (!inTake) {
                state.SkipWithError("the click was not recorded");
                return;
            }
            const double recordedMs = (double(*inTake) / kRate - kFrameInLine) * 1000.0;
            recorded.add(recordedMs);

            Expected<PlayerItemPtr> item = takePlayerItem(result.path);
            if (!item) {
                state.SkipWithError("the take does not play");
                return;
            }
            const std::unique_ptr<Player> player = makeTakePlayer(*item);
            runUntil([&] { return (*item)->status() != PlayerItemStatus::Unknown; }, 10000);
            runUntil([] { return false; }, 1000);
            const std::optional<double> heard = heardAgainstMarker(
                booth.click,
                [&](std::int64_t at) {
                    player->prerollAtRate(1.0f,
                                          [&, at](bool) { player->setRateAtHostTime(1.0f, MediaTime(0, 1), at); });
                },
                [&] { player->pause(); });
            if (heard)
                played.add(*heard - recordedMs);
            const std::optional<double> best = heardAgainstMarker(
                booth.click, [&](std::int64_t at) { floorClick.clickAt(at + std::llround(kFrameInLine * kSecond)); },
                [] {});
            if (best)
                floor.add(*best);
        }
    }
    engine.closeSession();
    state.counters["recorded_median_ms"] = recorded.median();
    state.counters["recorded_worst_ms"] = recorded.worst();
    state.counters["played_back_median_ms"] = played.median();
    state.counters["played_back_worst_ms"] = played.worst();
    state.counters["floor_median_ms"] = floor.median();
    state.counters["floor_worst_ms"] = floor.worst();
}
BENCHMARK(BM_TakeAgainstThePicture)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    const zn::test::ScopedPlayer programsPlayer;
    return zn::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
