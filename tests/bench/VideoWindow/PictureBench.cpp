// The OpenGL picture alone at 1920 x 1080: a new frame uploaded and drawn each time, the upload
// by itself, and a bare glTexSubImage2D of the same 8 MB as the floor the upload is held to;
// then the whole frame: a new picture with the full scene over it (three bands, 40 words, every
// cue, both strips).
// Needs an X server with OpenGL 3.2 (xvfb-run with Mesa llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-release/tests/bench/VideoWindow/VideoWindowPictureBench

#include "AlternatingFrames.h"
#include "FullSceneFixture.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/GLWindow/ZNOpenGLPictureScene.h"
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFunctions_3_2_Core>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace zn {
namespace {

constexpr double kFrameMilliseconds = 1000.0 / 60.0;
using bench::AlternatingFrames;
constexpr QSize kFrameSize = AlternatingFrames::kFrameSize;

struct Picture {
    Picture()
    {
        ZNError error;
        ready = view.prepareOpenGLContext(&error);
        if (!ready)
            return;
        renderer->setPlayer(&frames);
        scene->setVideoRenderer(renderer);
        view.setSceneRenderer(scene);
        view.perform([&] { scene->prepare(); });
    }
    ~Picture()
    {
        view.perform([&] { scene->unloadResources(); });
    }

    AlternatingFrames frames;
    ZNOpenGLOffscreenView view;
    std::shared_ptr<ZNOpenGLPictureScene> scene = std::make_shared<ZNOpenGLPictureScene>();
    std::shared_ptr<OTAVVideoRenderer> renderer = std::make_shared<OTAVVideoRenderer>();
    bool ready = false;
};

// Made and dropped by main, inside the application's lifetime (the view's surface needs it).
Picture* gPicture = nullptr;

Picture& picture()
{
    return *gPicture;
}

using Clock = std::chrono::steady_clock;
double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One frame of the scene: CPU time of the calls, then the wait for the GPU to finish them.
void renderFrames(benchmark::State& state, QSizeF viewport)
{
    Picture& p = picture();
    if (!p.ready) {
        state.SkipWithError("no OpenGL 3.2 context");
        return;
    }
    p.view.updateSize(viewport);
    p.view.perform([&] { // the first frame makes the texture and the programs
        p.view.render();
        currentGLFunctions()->glFinish();
    });
    double cpu = 0, finish = 0;
    for (auto _ : state) {
        p.view.perform([&] {
            const Clock::time_point start = Clock::now();
            p.view.render();
            const Clock::time_point issued = Clock::now();
            currentGLFunctions()->glFinish();
            const Clock::time_point done = Clock::now();
            cpu += milliseconds(issued - start);
            finish += milliseconds(done - issued);
            state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        });
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["finish_ms"] = finish / n;
    state.counters["cpu_share_%"] = 100.0 * cpu / n / kFrameMilliseconds;
    state.counters["frame_share_%"] = 100.0 * (cpu + finish) / n / kFrameMilliseconds;
}

// The picture alone: a new 1080p frame uploaded and drawn over the whole viewport.
void BM_PictureAlone(benchmark::State& state)
{
    renderFrames(state, QSizeF(kFrameSize));
}
BENCHMARK(BM_PictureAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

// The upload by itself: the same new frame, drawn into a single pixel.
void BM_FrameUpload(benchmark::State& state)
{
    renderFrames(state, QSizeF(1, 1));
}
BENCHMARK(BM_FrameUpload)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: glTexSubImage2D of the 8 MB straight from the picture's memory.
void BM_BareTexSubImage2D(benchmark::State& state)
{
    Picture& p = picture();
    if (!p.ready) {
        state.SkipWithError("no OpenGL 3.2 context");
        return;
    }
    GLuint texture = 0;
    p.view.perform([&] {
        QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
        f->glGenTextures(1, &texture);
        f->glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        f->glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kFrameSize.width(), kFrameSize.height(), 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    });
    int i = 0;
    for (auto _ : state) {
        p.view.perform([&] {
            QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
            const Clock::time_point start = Clock::now();
            f->glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, kFrameSize.width(), kFrameSize.height(), GL_BGRA,
                               GL_UNSIGNED_INT_8_8_8_8_REV, p.frames.frame(i ^= 1).constBits());
            f->glFinish();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        });
    }
    p.view.perform([&] { currentGLFunctions()->glDeleteTextures(1, &texture); });
}
BENCHMARK(BM_BareTexSubImage2D)->UseManualTime()->Unit(benchmark::kMillisecond);

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The picture's part of a whole frame (on a software renderer mostly the frame's copy into
// the texture), timed around the real renderer.
class TimedVideoRenderer final : public OTVideoRenderer {
public:
    explicit TimedVideoRenderer(std::shared_ptr<OTVideoRenderer> inner) : m_inner(std::move(inner)) { }
    double renderMilliseconds = 0;
    double renderCpuMilliseconds = 0;

    void prepare() override { m_inner->prepare(); }
    void updateSizes() override { m_inner->updateSizes(); }
    bool hasNewFrame() const override { return m_inner->hasNewFrame(); }
    void render() override
    {
        const double cpuStart = threadCpuMilliseconds();
        const Clock::time_point start = Clock::now();
        m_inner->render();
        renderMilliseconds += milliseconds(Clock::now() - start);
        renderCpuMilliseconds += threadCpuMilliseconds() - cpuStart;
    }
    void unloadResources() override { m_inner->unloadResources(); }
    QSizeF videoSize() const override { return m_inner->videoSize(); }
    void setVideoSize(QSizeF size) override { m_inner->setVideoSize(size); }
    QSizeF viewportSize() const override { return m_inner->viewportSize(); }
    void setViewportSize(QSizeF size) override { m_inner->setViewportSize(size); }
    bool needsToUpdateSizes() const override { return m_inner->needsToUpdateSizes(); }
    void setNeedsToUpdateSizes(bool needs) override { m_inner->setNeedsToUpdateSizes(needs); }
    bool reserveBottomSpace() const override { return m_inner->reserveBottomSpace(); }
    void setReserveBottomSpace(bool reserve) override { m_inner->setReserveBottomSpace(reserve); }
    float bottomSpace() const override { return m_inner->bottomSpace(); }
    void setBottomSpace(float fraction) override { m_inner->setBottomSpace(fraction); }
    float videoScaleMult() const override { return m_inner->videoScaleMult(); }
    void setVideoScaleMult(float scale) override { m_inner->setVideoScaleMult(scale); }
    float brightness() const override { return m_inner->brightness(); }
    void setBrightness(float brightness) override { m_inner->setBrightness(brightness); }
    bool isFlipped() const override { return m_inner->isFlipped(); }
    void setFlipped(bool flipped) override { m_inner->setFlipped(flipped); }

private:
    std::shared_ptr<OTVideoRenderer> m_inner;
};

// A playing frame of the OpenGL window: the time moves by 1/25 s and a new picture arrives, so
// the picture, the band, the strips and the cues all change. Times of the render thread:
// `cpu_ms` its CPU time for update and render (llvmpipe's own threads not counted),
// `issue_ms` the wall time of the same calls, `picture_ms` and `picture_cpu_ms` the picture's
// part of them (the frame's copy into its texture), `cpu_without_picture_ms` the rest, `finish_ms` the wait in
// glFinish for the drawing, and shares of a 60 Hz frame.
void BM_WholeFrame(benchmark::State& state)
{
    Picture& p = picture();
    if (!p.ready) {
        state.SkipWithError("no OpenGL 3.2 context");
        return;
    }
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    NNTextBinManager manager;
    auto scene = std::make_shared<ZNOpenGLSceneWithCues>();
    auto timed = std::make_shared<TimedVideoRenderer>(p.renderer);
    p.view.perform([&] {
        scene->renderer().setAudioCountdownRenderer(bench::silentAudioCountdownRenderer());
        scene->renderer().setHideDoneLines(false);
        scene->setSettings(bench::fullSceneSettings(defaults));
        scene->setTransparentWindowMode(false);
        scene->setVideoRenderer(timed);
        scene->prepare();
        scene->setSyncTimingData(bench::fullSceneBand(manager));
        scene->setTimecodeString(QStringLiteral("00:01:00:00"));
    });
    p.view.setSceneRenderer(scene);
    p.view.updateSize(QSizeF(kFrameSize));
    double cpu = 0, issue = 0, finish = 0, t = 60.0;
    p.view.perform([&] { // the atlas bins' first upload and the pools, not part of a playing frame
        for (int i = 0; i < 3; ++i) {
            scene->setCurrentTime(t);
            scene->setStartTime(t - 1);
            scene->setEndTime(t + 3);
            scene->update();
            p.view.render();
        }
        currentGLFunctions()->glFinish();
    });
    timed->renderMilliseconds = timed->renderCpuMilliseconds = 0;
    for (auto _ : state) {
        p.view.perform([&] {
            t += 0.04;
            scene->setCurrentTime(t);
            scene->setStartTime(t - 1);
            scene->setEndTime(t + 3);
            const double cpuStart = threadCpuMilliseconds();
            const Clock::time_point start = Clock::now();
            scene->update();
            p.view.render();
            const Clock::time_point issued = Clock::now();
            cpu += threadCpuMilliseconds() - cpuStart;
            currentGLFunctions()->glFinish();
            const Clock::time_point done = Clock::now();
            issue += milliseconds(issued - start);
            finish += milliseconds(done - issued);
            state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        });
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["issue_ms"] = issue / n;
    state.counters["picture_ms"] = timed->renderMilliseconds / n;
    state.counters["picture_cpu_ms"] = timed->renderCpuMilliseconds / n;
    state.counters["cpu_without_picture_ms"] = (cpu - timed->renderCpuMilliseconds) / n;
    state.counters["finish_ms"] = finish / n;
    state.counters["cpu_share_%"] = 100.0 * cpu / n / kFrameMilliseconds;
    state.counters["finish_share_%"] = 100.0 * finish / n / kFrameMilliseconds;
    state.counters["frame_share_%"] = 100.0 * (issue + finish) / n / kFrameMilliseconds;
    p.view.perform([&] { scene->unloadResources(); });
    p.view.setSceneRenderer(p.scene);
}
BENCHMARK(BM_WholeFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    auto picture = std::make_unique<zn::Picture>();
    zn::gPicture = picture.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zn::gPicture = nullptr;
    return 0;
}
