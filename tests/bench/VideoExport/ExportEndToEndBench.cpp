// The whole movie export as File ▸ Export Video… runs it (the export task, its frame renderer
// and the writer) side by side with `ffmpeg -i IN -c:v libx264` at the writer's settings
// (preset veryfast, crf 20, a key frame every 12 frames, the sound copied), from one 1080p
// 25 fps H.264 source with sound of ZN_BENCH_SECONDS (default 20) seconds: the picture alone,
// and the picture with the band and cues of a 10,000-line project burnt in, in the default
// drawing method (the cue layers painted over the picture, "layers") and in the OpenGL one (the
// scene rendered on whatever OpenGL the display offers, "cues"). The four run in turn, each
// first in one of the iterations. Reported per kind: wall seconds, throughput (frames a second)
// over ffmpeg's, the process's CPU seconds over ffmpeg's; peak resident memory of ffmpeg, of
// this process, and what the exports added to this process's peak beyond the project loaded
// (the picture alone: its first run, before any other export).
// Needs an X server with OpenGL 3.2:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-release/tests/bench/VideoExport/ExportEndToEndBench

#include "BenchMemory.h"
#include "LargeProject.h"

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/OpenGL/ZNOpenGLMovieFrameRenderer.h"
#include "VideoExport/ZNSourcePictureFrameRenderer.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoExport/ZNVideoExportTask.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

namespace zn {
namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

int seconds()
{
    const char* value = std::getenv("ZN_BENCH_SECONDS");
    return value ? std::max(2, std::atoi(value)) : 20;
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            QStringList{"-v", "error", "-y", "-nostdin"} + args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

const QString& source()
{
    static const QString path = [] {
        const QString out = folder().filePath(QStringLiteral("source.mp4"));
        const QString d = QString::number(seconds());
        ffmpeg({"-f",   "lavfi",   "-i",        "testsrc2=size=1920x1080:rate=25:duration=" + d,
                "-f",   "lavfi",   "-i",        "sine=duration=" + d,
                "-c:v", "libx264", "-preset",   "veryfast",
                "-crf", "20",      "-pix_fmt",  "yuv420p",
                "-c:a", "aac",     "-shortest", out});
        return out;
    }();
    return path;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall = 0;
    double cpu = 0;
};

enum class Kind { Picture, Layers, OpenGL };

class ExportRig {
public:
    ExportRig()
    {
        // The cue elements the application registers at start-up.
        ZNVideoScrollingTextController::registerMaker();
        ZNVideoCountdownController::registerMaker();
        ZNVideoStreamerController::registerMaker();
        registerOverlayCueElements();
        QVariantMap factory;
        for (const ZNPreferenceKey& key : preferenceKeyTable())
            if (key.factoryValue.isValid())
                factory.insert(key.key, key.factoryValue);
        m_defaults.registerDefaults(factory);
        m_defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        m_document.findOrCreateProject();
        ZNProject* project = m_document.project();
        bench::buildLargeProject(*m_document.managedObjectContext(), {QStringLiteral("en")}, project);
        project->currentSetting()->setVideoShowScrollLines(true);
        m_document.managedObjectContext()->processPendingChanges();
        for (ZNCharacter* character : m_document.managedObjectContext()->fetch<ZNCharacter>())
            m_characters.insert(character->uuid().value_or(QString()));
    }
    ~ExportRig() { m_document.close(); }

    // One export; false when it failed.
    bool exportMovie(Kind kind, Run& run)
    {
        ZNExportSourceInfo info;
        info.mediaPath = source();
        info.actualTimelineEndTime = seconds();
        info.startTimeOffset = 0.0;
        info.minFrameTime = ZNMediaTime{1, 25};
        ZNVideoExportOption option;
        option.startTime = 0.0;
        option.durationTime = seconds() - 0.08; // the last frame the source holds
        option.frameDuration = ZNMediaTime{1, 25};
        option.videoSize = QSize(1920, 1080);
        option.selectedCharacterUUIDs = m_characters;
        auto task = std::make_shared<ZNVideoExportTask>();
        task->setSource(info);
        task->setExportOption(option);
        task->setFileExportURL(folder().filePath(QStringLiteral("export%1.mov").arg(int(kind))));
        task->setFrameRendererMaker([this, info, kind]() -> std::unique_ptr<ZNMovieFrameRenderer> {
            switch (kind) {
            case Kind::OpenGL:
                return std::make_unique<ZNOpenGLMovieFrameRenderer>(m_document, info, ZNVideoWindowSceneMaker{},
                                                                    &m_defaults);
            case Kind::Layers:
                return ZNVideoExportManager::makeMovieFrameRenderer(m_document, info, 0);
            case Kind::Picture:
                break;
            }
            return std::make_unique<ZNSourcePictureFrameRenderer>(info.mediaPath);
        });
        bool finished = false, ok = false;
        const double cpu = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        task->startExportWithCompletionBlock([&](bool success, const ZNError&) {
            finished = true;
            ok = success;
        });
        // As the application's run loop: the default method's cues are painted on this thread.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        run.wall += double(wall.nsecsElapsed()) / 1e9;
        run.cpu += processCpuSeconds() - cpu;
        return ok;
    }

private:
    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.ini"))};
    Document m_document{&m_defaults};
    QSet<QString> m_characters;
};

// ffmpeg's own peak memory comes from its -benchmark report. It runs as the child of a shell,
// not straight from here: a child forked from this process keeps this process's peak as its own.
bool ffmpegSameSettings(Run& run, double& peakMegabytes)
{
    const double cpu = childrenCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {"-c",
                                        "\"$0\" \"$@\"; exit $?",
                                        QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                                        "-v",
                                        "info",
                                        "-nostats",
                                        "-benchmark",
                                        "-y",
                                        "-nostdin",
                                        "-i",
                                        source(),
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "veryfast",
                                        "-crf",
                                        "20",
                                        "-g",
                                        "12",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-c:a",
                                        "copy",
                                        folder().filePath(QStringLiteral("ffmpeg.mov"))});
    const bool ok = p.waitForFinished(-1) && p.exitCode() == 0;
    run.wall += double(wall.nsecsElapsed()) / 1e9;
    run.cpu += childrenCpuSeconds() - cpu;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("maxrss=(\\d+)kB")).match(QString::fromLocal8Bit(p.readAllStandardError()));
    if (m.hasMatch())
        peakMegabytes = std::max(peakMegabytes, m.captured(1).toDouble() / 1024.0);
    return ok;
}

void BM_ExportBesideFfmpeg1080p(benchmark::State& state)
{
    if (source().isEmpty() || !QFile::exists(source())) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    ExportRig rig;
    const double before = bench::peakResidentMegabytes();
    double ffmpegPeak = 0, pictureAdded = 0, layersAdded = 0;
    Run picture, layers, cues, plain;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            switch ((k + turn) % 4) {
            case 0:
                if (!rig.exportMovie(Kind::Picture, picture))
                    state.SkipWithError("the picture-only export failed");
                if (turn == 0) // the first export: what the picture alone adds to the peak
                    pictureAdded = bench::peakResidentMegabytes() - before;
                break;
            case 1:
                if (!rig.exportMovie(Kind::Layers, layers))
                    state.SkipWithError("the export with cue layers failed");
                if (turn == 0) // after the picture alone, before the OpenGL scene
                    layersAdded = bench::peakResidentMegabytes() - before;
                break;
            case 3:
                if (!rig.exportMovie(Kind::OpenGL, cues))
                    state.SkipWithError("the export with cues failed");
                break;
            case 2:
                if (!ffmpegSameSettings(plain, ffmpegPeak))
                    state.SkipWithError("ffmpeg failed");
                break;
            }
        }
        ++turn;
    }
    const double frames = double(seconds()) * 25.0 * double(state.iterations());
    state.counters["ffmpeg_s"] = plain.wall / double(state.iterations());
    state.counters["picture_s"] = picture.wall / double(state.iterations());
    state.counters["layers_s"] = layers.wall / double(state.iterations());
    state.counters["cues_s"] = cues.wall / double(state.iterations());
    state.counters["ffmpeg_fps"] = frames / plain.wall;
    state.counters["picture_throughput_x"] = plain.wall / picture.wall;
    state.counters["layers_throughput_x"] = plain.wall / layers.wall;
    state.counters["cues_throughput_x"] = plain.wall / cues.wall;
    state.counters["picture_cpu_x"] = picture.cpu / plain.cpu;
    state.counters["layers_cpu_x"] = layers.cpu / plain.cpu;
    state.counters["cues_cpu_x"] = cues.cpu / plain.cpu;
    state.counters["ffmpeg_peak_MB"] = ffmpegPeak;
    state.counters["peak_MB"] = bench::peakResidentMegabytes();
    state.counters["peak_before_exports_MB"] = before; // the project and the application
    state.counters["exports_added_MB"] = bench::peakResidentMegabytes() - before;
    state.counters["picture_added_MB"] = pictureAdded;
    // The first iteration runs the picture alone, the layers, ffmpeg, then the OpenGL scene:
    // the picture and the layers as they add to the peak, exports_added_MB mostly the OpenGL's.
    state.counters["layers_added_MB"] = layersAdded;
}
BENCHMARK(BM_ExportBesideFfmpeg1080p)->Unit(benchmark::kSecond)->Iterations(4);

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    qputenv("ZN_TEST_MODE", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
