// The OpenGL picture alone at 1920 x 1080: a new frame uploaded and drawn each time, the upload
// by itself, and a bare glTexSubImage2D of the same 8 MB as the floor the upload is held to.
// Needs an X server with OpenGL 3.2 (xvfb-run with Mesa llvmpipe):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-release/tests/bench/VideoWindow/VideoWindowPictureBench

#include "AlternatingFrames.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/GLWindow/ZNOpenGLPictureScene.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFunctions_3_2_Core>

#include <benchmark/benchmark.h>

#include <chrono>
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
