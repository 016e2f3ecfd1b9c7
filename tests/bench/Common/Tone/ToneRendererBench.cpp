#include "Common/Tone/ToneRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

// One audio buffer as the output asks for it: the render callback's whole cost per call.
static void BM_ToneRenderBuffer(benchmark::State& state)
{
    zn::ToneRenderer renderer;
    std::vector<float> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        renderer.render(buffer.data(), static_cast<qsizetype>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToneRenderBuffer)->Arg(512)->Arg(4096);
