// One external-output frame at 1920 x 1080 on a fake card: the scene rendered offscreen with a
// new picture and read back into the card's frame, as the card's thread asks for it. Shares of
// a 50 fps (20 ms) and a 25 fps (40 ms) frame period. Needs an X server with OpenGL 3.2:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-release/tests/bench/VideoExport/DeviceFrameBench

#include "AlternatingFrames.h"
#include "FakeDeckLink.h"

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/OpenGL/ZNDeckLinkOpenGLOutputRenderer.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace zn {
namespace {

using bench::AlternatingFrames;
constexpr QSize kFrameSize = AlternatingFrames::kFrameSize;

void BM_DeviceFrame1080p(benchmark::State& state)
{
    test::FakeDeckLinkAPI api;
    api.addCard("Bench").addMode("HD 1080p 25", 1000, 25000, kFrameSize.width(), kFrameSize.height());
    ZNError error;
    auto devices = OTDeckLinkDevice::allDeckLinkDevices(api, &error);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // The application's factory settings: the picture at its full size.
    QVariantMap factory;
    for (const ZNPreferenceKey& key : preferenceKeyTable())
        if (key.factoryValue.isValid())
            factory.insert(key.key, key.factoryValue);
    defaults.registerDefaults(factory);
    ZNVideoWindowManager::Services services;
    services.defaults = &defaults;
    ZNVideoWindowManager manager(services);
    AlternatingFrames frames;
    ZNDeckLinkOpenGLOutputRenderer renderer(manager, &defaults);
    renderer.setPlayer(&frames);
    if (devices.empty() || !renderer.prepareRenderers(&error)) {
        state.SkipWithError("no card or no OpenGL 3.2 context");
        return;
    }
    renderer.prepareWithSize(QSizeF(kFrameSize));
    std::vector<uchar> frame(size_t(kFrameSize.width()) * kFrameSize.height() * 4);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        renderer.renderFrameToDevice(*devices.front(), frame.data(), nullptr, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    const double ms = 1000.0 * total / double(state.iterations());
    state.counters["frame_ms"] = ms;
    state.counters["share_of_20ms_%"] = 100.0 * ms / 20.0;
    state.counters["share_of_40ms_%"] = 100.0 * ms / 40.0;
    renderer.unloadOpenGLResources();
}
BENCHMARK(BM_DeviceFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
