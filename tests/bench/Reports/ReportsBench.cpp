// The loop count on the 10,000-line project beside the bare sweep it is measured against, and
// the line popover's count for a line of the last scene with the longest stretch it holds up
// the main thread.

#include "LargeProject.h"

#include "Models/ZNProjectModel.h"
#include "Platform/UserDefaults.h"
#include "Reports/LoopCountLogic/ZNLoopCounterOperation.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"
#include "BenchMain.h"
#include "InTurns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace zn::bench {
namespace {

struct Large {
    Large()
    {
        buildLargeProject(context, {QStringLiteral("en")});
        readyAsIfOpened(context);
        for (ZNScene* scene : ZNProject::projectInManagedObjectContext(&context)->allSortedScenes())
            uuids << scene->uuid().value_or(QString());
        for (ZNCharacter* character : context.fetch<ZNCharacter>())
            names << character->name().value_or(QString());
        defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), 20.0);
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ObjectContext context{ZNProjectModel::sharedModel()};
    QStringList uuids;
    QSet<QString> names;
};

Large& large()
{
    static Large project;
    return project;
}

void BM_LoopCountWholeProject(benchmark::State& state)
{
    Large& p = large();
    for (auto _ : state) {
        ZNLoopGenerator generator(&p.defaults);
        generator.setManagedObjectContext(&p.context);
        generator.setLanguageCode(QStringLiteral("en"));
        generator.setSceneUUIDs(p.uuids);
        generator.setCharacterNames(p.names);
        generator.setStrict(state.range(0) != 0);
        generator.prepare();
        if (!generator.startGeneratingLoopCount())
            state.SkipWithError("count failed");
        benchmark::DoNotOptimize(generator.sortedAllLoopLines().size());
    }
}

// The yardstick: each scene's spoken lines and fixed windows read once, each line placed in its
// windows by binary search.
void BM_LoopSweepByBinarySearch(benchmark::State& state)
{
    Large& p = large();
    ZNLanguage* en = ZNLanguage::currentDefaultLanguageInContext(&p.context);
    for (auto _ : state) {
        std::size_t placed = 0;
        for (ZNScene* scene : ZNProject::projectInManagedObjectContext(&p.context)->allSortedScenes()) {
            std::vector<double> windows;
            for (double t = scene->startTime(); t <= scene->end(); t += 20.0)
                windows.push_back(t);
            for (ZNSpokenLine* line : scene->sortedSpokenLinesInLanguage(en)) {
                const double start = line->start().value_or(0.0), end = line->end().value_or(0.0);
                auto it = std::upper_bound(windows.begin(), windows.end(), start - 20.0);
                for (; it != windows.end() && *it < end; ++it)
                    placed += start < *it + 20.0 ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(placed);
    }
}

void BM_PopoverCountLastScene(benchmark::State& state)
{
    Large& p = large();
    double worstStall = 0.0, worstStart = 0.0, worstBusy = 0.0;
    for (auto _ : state) {
        auto operation = std::make_shared<ZNLoopCounterOperation>();
        operation->setParentManagedObjectContext(&p.context);
        operation->setLanguageCode(QStringLiteral("en"));
        operation->setCharacterNames({QStringLiteral("CHARACTER 0")});
        operation->setSceneUUIDs(p.uuids);
        bool done = false;
        operation->setFinishBlock([&](bool, std::shared_ptr<ZNLoopGenerator>) { done = true; });
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        double busySince = bench::threadSeconds();
        int ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            worstStall = std::max(worstStall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double now = bench::threadSeconds();
            worstBusy = std::max(worstBusy, (now - busySince) * 1e3);
            busySince = now;
        });
        ticker.start();
        sinceTick.start();
        QElapsedTimer startCall;
        startCall.start();
        operation->start();
        worstStart = std::max(worstStart, double(startCall.nsecsElapsed()) / 1e6);
        worstStall = std::max(worstStall, worstStart);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The popover lets go of its count on the main thread as soon as it has the answer: that
        // turn counts too, up to the next tick.
        operation.reset();
        const int ticksBefore = ticks;
        while (ticks == ticksBefore || QThreadPool::globalInstance()->activeThreadCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["worst_main_thread_ms"] = worstStall;
    // Of it, the start (the copy of the project).
    state.counters["worst_start_ms"] = worstStart;
    // The main thread's own processor time between two turns, at most: the stall without the
    // time a loaded machine left the thread waiting for a processor.
    state.counters["worst_main_thread_busy_ms"] = worstBusy;
}

BENCHMARK(BM_LoopCountWholeProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoopSweepByBinarySearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PopoverCountLastScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
