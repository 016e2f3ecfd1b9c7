// One main tick of the playback clock at 60 fps while a project plays: the clock samples the
// player and updates its observers (the transport moves the play head and the time code on the
// minor ticks, about 12 a second). The target is well under 0.5 ms a tick and no heap
// allocation; "allocations" counts calls to operator new per tick, "minor_tick_us" is the cost of
// the ticks that carry a minor update.

#include "PlaybackBenchSupport.h"
#include "PlaybackFakes.h"
#include "Playback/ZNTimelinePlayController.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace zn {
namespace {

using namespace zn::test;

const QString kMovie = QStringLiteral("/movies/reel1.mov");

void BM_MainTickWhilePlaying(benchmark::State& state)
{
    double host = 100.0;
    ZNVideoOverlayTimeUpdateController::Sources sources;
    auto tickSource = std::make_unique<ManualTickSource>();
    ManualTickSource* ticks = tickSource.get();
    sources.tickSource = std::move(tickSource);
    sources.hostSeconds = [&] { return host; };
    ZNVideoOverlayTimeUpdateController clock(std::move(sources));

    FakeTransportDocument document;
    document.end = 3600.0;
    FakeHostLink link;
    FakeLiveFeed feed;
    RecordingTimeline timeline;
    FakePlayer* player = nullptr;
    ZNTimelinePlayController::Environment env;
    env.document = &document;
    env.clock = &clock;
    env.hostLink = &link;
    env.liveFeed = &feed;
    env.playerFactory = [&](PlayerItemPtr item) {
        auto made = std::make_unique<FakePlayer>(std::move(item));
        player = made.get();
        return made;
    };
    env.assetOpener = [](const QString& path, bool) -> Expected<ZNSourceAsset> {
        return fakeSourceAsset(path, 3600.0);
    };
    env.videoWindowManagerFactory = [] { return std::make_unique<ZNVideoWindowManaging>(); };
    ZNTimelinePlayController transport(std::move(env));
    transport.awakeFromNib();
    transport.setTimelineEditorViewController(&timeline);
    transport.openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    if (!player) {
        state.SkipWithError("no player");
        return;
    }
    transport.playerItemForEditing()->setStatus(PlayerItemStatus::ReadyToPlay);
    QCoreApplication::processEvents();
    transport.play();
    QCoreApplication::processEvents();
    if (!transport.isPlaying() || !ticks->running) {
        state.SkipWithError("the transport did not start");
        return;
    }

    using Clock = std::chrono::steady_clock;
    std::size_t allocations = 0;
    double minorNs = 0;
    std::size_t minorTicks = 0;
    double worstNs = 0;
    for (int i = 0; i < 120; ++i) { // settle: first time-code strings and the like
        host += 1.0 / 60.0;
        player->setTime(player->currentTime() + 1.0 / 60.0);
        ticks->tick();
    }
    timeline.moves.reserve(timeline.moves.size() + std::size_t(state.max_iterations)); // the fake's own record
    const std::size_t movesBefore = timeline.moves.size();
    for (auto _ : state) {
        host += 1.0 / 60.0;
        player->setTime(player->currentTime() + 1.0 / 60.0);
        const std::size_t moves = timeline.moves.size();
        const std::size_t before = bench::allocationCount();
        const Clock::time_point start = Clock::now();
        ticks->tick();
        const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        allocations += bench::allocationCount() - before;
        worstNs = std::max(worstNs, ns);
        if (timeline.moves.size() != moves) {
            minorNs += ns;
            ++minorTicks;
        }
    }
    const double n = double(state.iterations());
    state.counters["allocations"] = double(allocations) / n;
    state.counters["minor_tick_us"] = minorTicks ? minorNs / double(minorTicks) / 1000.0 : 0.0;
    state.counters["worst_tick_us"] = worstNs / 1000.0;
    state.counters["minor_ticks"] = double(timeline.moves.size() - movesBefore);
    transport.stop();
    transport.close();
}
BENCHMARK(BM_MainTickWhilePlaying)->Iterations(6000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
