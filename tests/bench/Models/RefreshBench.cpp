// The refresh after every read-write task over the 10,000-line project, the walk alone: each
// scene's counts, time codes (announced) and note colour, as the task's main-thread step runs it.
// One filmed line in ten carries a note already in the standard colour, as most notes are once
// a first refresh has recoloured them; an observer watches one line, as an open editor would.

#include "../LargeProject.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProjectModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

namespace zn::bench {
namespace {

struct RefreshSource {
    RefreshSource() : context(ZNProjectModel::sharedModel())
    {
        buildLargeProject(context, {QStringLiteral("en"), QStringLiteral("fr")});
        readyAsIfOpened(context);
        ZNTextAttributes attributes;
        attributes.foregroundColour = znTextColor();
        const ZNStyledText note(QStringLiteral("Watch the door on the way out"), attributes);
        int n = 0;
        for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>())
            if (n++ % 10 == 0)
                line->setNoteForTextField(note);
        scenes = context.fetch<ZNScene>();
        context.addObserver(scenes.front()->child().front(), QString(),
                            [](ManagedObject&, const QString&, ChangePhase) {});
        context.processPendingChanges();
        refresh();
    }
    void refresh()
    {
        for (ZNScene* scene : scenes)
            scene->refreshCountsTimeCodesAndNoteColour();
    }
    ObjectContext context;
    std::vector<ZNScene*> scenes;
};

void BM_RefreshEverySceneAfterATask(benchmark::State& state)
{
    static RefreshSource* source = new RefreshSource; // kept: must not outlive the application
    for (auto _ : state)
        source->refresh();
}

// The refresh holds each node's values as it found its note, so the first change to a node after
// it copies them: every spoken line read, then changed once right after a refresh, then once more.
void BM_ChangeEveryLineAfterARefresh(benchmark::State& state)
{
    static RefreshSource* source = new RefreshSource;
    const std::vector<ZNSpokenLine*> lines = source->context.fetch<ZNSpokenLine>();
    double first = 0;
    double second = 0;
    double step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        source->refresh();
        step += 1.0;
        // Read first, so that the first change does not also pay for bringing the lines in.
        for (ZNSpokenLine* line : lines)
            benchmark::DoNotOptimize(line->duration());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        for (ZNSpokenLine* line : lines)
            line->setDuration(2.5 + step * 1e-6);
        first += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        for (ZNSpokenLine* line : lines)
            line->setDuration(2.5 - step * 1e-6);
        second += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["first_change_ms"] = first / double(state.iterations());
    state.counters["second_change_ms"] = second / double(state.iterations());
}

BENCHMARK(BM_RefreshEverySceneAfterATask)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChangeEveryLineAfterARefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace zn::bench
