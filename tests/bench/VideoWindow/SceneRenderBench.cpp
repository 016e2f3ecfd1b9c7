// The OpenGL scene at 1920 x 1080 under whatever OpenGL the machine offers (llvmpipe under
// xvfb-run): three bands of 40 words, every cue and both strips. The calling thread's CPU time
// of update + render (llvmpipe's own threads are not counted), the wait in glFinish, the strips' redraw against their
// upload alone, and what an unchanged frame costs (operator new calls and cue texture uploads per frame, both should be
// 0).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-release/tests/bench/VideoWindow/VideoWindowSceneBench

#include "FullSceneFixture.h"
#include "VideoWindow/GLRenderers/ZNOpenGLDynamicOnScreenComponentRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_2_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> gNews{0};
} // namespace

void* operator new(std::size_t size)
{
    ++gNews;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace zn {
namespace {

constexpr int W = 1920, H = 1080;

struct Fixture {
    Fixture()
    {
        QSurfaceFormat format;
        format.setVersion(3, 2);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setAlphaBufferSize(8);
        context.setFormat(format);
        if (!context.create())
            qFatal("no OpenGL 3.2 core context");
        surface.setFormat(context.format());
        surface.create();
        context.makeCurrent(&surface);
        gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_2_Core>(&context);
        fbo = std::make_unique<QOpenGLFramebufferObject>(W, H);
        fbo->bind();
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        settings = bench::fullSceneSettings(defaults);
        scene.setAudioCountdownRenderer(bench::silentAudioCountdownRenderer());
        scene.setSettings(settings);
        scene.setHideDoneLines(false);
        scene.setTransparentWindowMode(true);
        scene.setViewportSize(QSizeF(W, H));
        scene.prepare();
        scene.setSyncTimingData(band());
        scene.setTimecodeString(QStringLiteral("00:01:00:00"));
    }
    ~Fixture()
    {
        scene.unloadResources();
        fbo.reset();
        context.doneCurrent();
    }
    std::shared_ptr<ZNSyncTimingSnapshot> band(double fontSize = 40) { return bench::fullSceneBand(manager, fontSize); }
    void at(double t)
    {
        scene.setCurrentTime(t);
        scene.setStartTime(t - 1);
        scene.setEndTime(t + 3);
    }

    QOpenGLContext context;
    QOffscreenSurface surface;
    QOpenGLFunctions_3_2_Core* gl = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    NNTextBinManager manager;
    ZNOpenGLVideoWindowSceneRenderer scene;
};

std::unique_ptr<Fixture> gFixture;

Fixture& fixture()
{
    if (!gFixture)
        gFixture = std::make_unique<Fixture>();
    return *gFixture;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A playing frame: the time moves by 1/25 s, so the band, the strips and the cues all move.
void BM_FullScene(benchmark::State& state)
{
    Fixture& f = fixture();
    double t = 60.0;
    double finish = 0;
    f.at(t);
    f.scene.update(); // the atlas bins' first upload, not part of a playing frame
    f.scene.render();
    f.gl->glFinish();
    for (auto _ : state) {
        f.at(t += 0.04);
        f.scene.update();
        f.scene.render();
        state.PauseTiming();
        const auto before = std::chrono::steady_clock::now();
        f.gl->glFinish();
        finish += seconds(std::chrono::steady_clock::now() - before);
        state.ResumeTiming();
    }
    state.counters["glFinish_ms"] = benchmark::Counter(finish * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame in which nothing changed: no allocation and no texture upload may happen.
void BM_UnchangedFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    f.at(61.3);
    for (int i = 0; i < 3; ++i) { // settle textures and pools
        f.scene.update();
        f.scene.render();
    }
    f.gl->glFinish();
    const long long newsBefore = gNews.load();
    const quint64 uploadsBefore = ZNGLBitmapTexture::uploadCount();
    for (auto _ : state) {
        f.scene.update();
        f.scene.render();
        state.PauseTiming();
        f.gl->glFinish();
        state.ResumeTiming();
    }
    state.counters["news_per_frame"] =
        benchmark::Counter(double(gNews.load() - newsBefore), benchmark::Counter::kAvgIterations);
    state.counters["uploads_per_frame"] = benchmark::Counter(double(ZNGLBitmapTexture::uploadCount() - uploadsBefore),
                                                             benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The strips redrawn and uploaded for a moving range, against the upload of the same rows alone.
void BM_StripsRedraw(benchmark::State& state)
{
    Fixture& f = fixture();
    auto* strips = f.scene.dynamicComponenetRenderer();
    f.scene.update(); // hands the strips their settings
    double t = 60.0;
    for (auto _ : state) {
        f.at(t += 0.04);
        strips->update();
        f.gl->glFinish();
    }
    state.counters["rows"] = strips->usedRows();
}
BENCHMARK(BM_StripsRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripsUploadAlone(benchmark::State& state)
{
    Fixture& f = fixture();
    auto* strips = f.scene.dynamicComponenetRenderer();
    f.at(60);
    f.scene.update();
    const int rows = strips->usedRows();
    const QImage bitmap = strips->bitmap();
    GLuint texture = 0;
    f.gl->glGenTextures(1, &texture);
    f.gl->glBindTexture(GL_TEXTURE_2D, texture);
    f.gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2048, 2048, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    for (auto _ : state) {
        f.gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2048, rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                              bitmap.constBits());
        f.gl->glFinish();
    }
    f.gl->glBindTexture(GL_TEXTURE_2D, 0);
    f.gl->glDeleteTextures(1, &texture);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_StripsUploadAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole 4096 x 4096 atlas bin uploaded through its refresh, against a bare glTexImage2D of
// the same pixels (the eager bins that remain: the timecode's and any drawn bin).
void BM_BinUpload(benchmark::State& state)
{
    Fixture& f = fixture();
    auto bin = std::make_shared<NNGLTextTextureBin>(QSizeF(4096, 4096), 1.0, 4);
    bin->draw();
    for (auto _ : state) {
        state.PauseTiming();
        bin->draw(); // marks it for upload; not timed
        f.gl->glFinish();
        state.ResumeTiming();
        bin->refreshTextureIfRequired();
        f.gl->glFinish();
    }
    bin->invalidateTexture();
}
BENCHMARK(BM_BinUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareTexImage4096(benchmark::State& state)
{
    Fixture& f = fixture();
    QImage pixels(4096, 4096, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent); // written memory, as a drawn bin's (untouched pages all read as one zero page)
    GLuint texture = 0;
    f.gl->glGenTextures(1, &texture);
    f.gl->glBindTexture(GL_TEXTURE_2D, texture);
    for (auto _ : state) {
        f.gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4096, 4096, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                           pixels.constBits());
        f.gl->glFinish();
    }
    f.gl->glBindTexture(GL_TEXTURE_2D, 0);
    f.gl->glDeleteTextures(1, &texture);
}
BENCHMARK(BM_BareTexImage4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the band's text costs a frame when a word first shows: its image drawn at the size
// shown (a 160-point word on bands 15% of 1080 rows) and written into a resident bin.
void BM_ResidentWordUpload(benchmark::State& state)
{
    Fixture& f = fixture();
    NNResidentTextAtlas atlas;
    atlas.setBinMaker([](QSizeF size) { return std::make_shared<NNGLTextTextureBin>(size, 1.0, 4); });
    atlas.setUploader([](NNTextBin& bin, QPoint at, const QImage& image) {
        static_cast<NNGLTextTextureBin&>(bin).uploadSubImage(at, image);
    });
    ZNTextAttributes a;
    a.font = ZNTextFont{QStringLiteral("DejaVu Sans"), 160, false, false};
    a.foregroundColour = QColor(Qt::white);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto item = std::make_shared<NNTextItemForBin>(ZNStyledText(QStringLiteral("mikalo%1").arg(i++), a),
                                                       QSizeF(2048, 2048));
        item->bounds(); // measured by the provider's worker, not by the renderer
        atlas.beginFrame();
        state.ResumeTiming();
        benchmark::DoNotOptimize(atlas.residentItem(item, 0.9 * 0.15 * 1080));
        f.gl->glFinish();
    }
    atlas.clear();
}
BENCHMARK(BM_ResidentWordUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The stall of the first frame after a snapshot whose every word is new (the band's font
// changed: nothing resident fits), against the next frame. A repack that keeps the words
// reuses their images: only a changed word is drawn again.
void BM_RepackStall(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto original = f.scene.syncTimingData();
    double size = 41;
    double next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.scene.setSyncTimingData(f.band(size += 1));
        f.at(61.3);
        f.gl->glFinish();
        state.ResumeTiming();
        f.scene.update();
        f.scene.render();
        f.gl->glFinish();
        state.PauseTiming();
        const auto before = std::chrono::steady_clock::now();
        f.scene.update();
        f.scene.render();
        f.gl->glFinish();
        next += seconds(std::chrono::steady_clock::now() - before);
        state.ResumeTiming();
    }
    state.counters["next_frame_ms"] = benchmark::Counter(next * 1000, benchmark::Counter::kAvgIterations);
    f.scene.setSyncTimingData(original);
}
BENCHMARK(BM_RepackStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    zn::gFixture.reset(); // its context goes before the application
    benchmark::Shutdown();
    return 0;
}
