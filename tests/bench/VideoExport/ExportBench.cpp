// The movie writer and the audio export side by side with the ffmpeg command doing the same
// work: H.264 (libx264, preset veryfast, crf 20) from the same raw BGRA 1080p frames (one
// second of them in a loop) with the source's audio copied; AAC 16 kHz mono and packet copy of
// a long stereo AAC track. Media is made once in a temporary folder (ZN_BENCH_SECONDS sets the movie length, default 10
// s; ZN_BENCH_AUDIO_MINUTES the audio length, default 120). Peak memory is printed per run.

#include "BenchMemory.h"
#include "Platform/Media/MediaFileWriters.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

bool run(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStandardPaths::findExecutable("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

QString sourceWithAudio(int seconds)
{
    const QString path = folder().filePath(QStringLiteral("source%1.m4a").arg(seconds));
    if (!QFile::exists(path))
        run({"-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds), "-c:a", "aac", path});
    return path;
}

// One BGRA frame of 1920 x 1080 whose content changes with k (the encoder must work).
void fillFrame(std::vector<uchar>& frame, int k)
{
    for (size_t i = 0; i < frame.size(); i += 4) {
        const size_t pixel = i / 4;
        frame[i] = uchar((pixel % 1920 + k * 3) & 0xff);
        frame[i + 1] = uchar((pixel / 1920 + k) & 0xff);
        frame[i + 2] = uchar(k & 0xff);
        frame[i + 3] = 255;
    }
}

// A second of distinct frames, made once and shown in a loop to both encoders, so that neither
// timing includes making pictures; ffmpeg reads the same bytes from a file.
constexpr int kCycleFrames = 25;
constexpr size_t kFrameBytes = size_t(1920) * 1080 * 4;

const std::vector<std::vector<uchar>>& frameCycle()
{
    static const std::vector<std::vector<uchar>> frames = [] {
        std::vector<std::vector<uchar>> made(kCycleFrames, std::vector<uchar>(kFrameBytes));
        for (int k = 0; k < kCycleFrames; ++k)
            fillFrame(made[size_t(k)], k);
        return made;
    }();
    return frames;
}

QString frameCycleFile()
{
    const QString path = folder().filePath(QStringLiteral("cycle.bgra"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            for (const auto& frame : frameCycle())
                file.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    }
    return path;
}

void BM_MovieWriter1080p(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    const QString source = sourceWithAudio(seconds);
    const auto& frames = frameCycle();
    for (auto _ : state) {
        zn::MovieFileWriter::Settings settings;
        settings.sourcePath = source;
        settings.range = {0.0, double(seconds)};
        settings.outputPath = folder().filePath("bench.mov");
        settings.videoSize = QSize(1920, 1080);
        settings.frameDurationValue = 1;
        settings.frameDurationTimescale = 25;
        auto writer = zn::MovieFileWriter::open(settings);
        if (!writer) {
            state.SkipWithError("cannot open the writer");
            return;
        }
        while ((*writer)->copyNextAudioPacket() == zn::MediaCopyStep::Copied) { }
        for (int k = 0; k < seconds * 25; ++k)
            (*writer)->appendVideoFrame(frames[size_t(k % kCycleFrames)].data(), 1920 * 4, k);
        zn::ZNError error;
        (*writer)->finish(&error);
    }
    state.counters["peak_MB"] = zn::bench::peakResidentMegabytes();
}

// The writer's own settings: libx264 veryfast, crf 20, a key frame every 12 frames.
void BM_FfmpegSameFrames1080p(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    const QString source = sourceWithAudio(seconds);
    const QString cycle = frameCycleFile();
    for (auto _ : state) {
        run({"-stream_loop",
             "-1",
             "-f",
             "rawvideo",
             "-pix_fmt",
             "bgra",
             "-s",
             "1920x1080",
             "-r",
             "25",
             "-i",
             cycle,
             "-i",
             source,
             "-map",
             "0:v",
             "-map",
             "1:a",
             "-frames:v",
             QString::number(seconds * 25),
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
             folder().filePath("ffmpeg.mov")});
    }
}

QString longStereo()
{
    const int minutes = envInt("ZN_BENCH_AUDIO_MINUTES", 120);
    const QString path = folder().filePath(QStringLiteral("long%1.m4a").arg(minutes));
    if (!QFile::exists(path))
        run({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(minutes * 60),
             "-ac", "2", "-c:a", "aac", path});
    return path;
}

void exportAudio(benchmark::State& state, bool passThrough)
{
    const QString source = longStereo();
    const int minutes = envInt("ZN_BENCH_AUDIO_MINUTES", 120);
    for (auto _ : state) {
        zn::AudioFileExporter::Settings settings;
        settings.sourcePath = source;
        settings.range = {0.0, minutes * 60.0};
        settings.outputPath = folder().filePath("audio.m4a");
        settings.passThrough = passThrough;
        auto exporter = zn::AudioFileExporter::open(settings);
        if (!exporter) {
            state.SkipWithError("cannot open the exporter");
            return;
        }
        while ((*exporter)->step() == zn::MediaCopyStep::Copied) { }
        zn::ZNError error;
        (*exporter)->finish(&error);
    }
}

void BM_AudioTo16kMonoAAC(benchmark::State& state)
{
    exportAudio(state, false);
}
void BM_AudioPassThrough(benchmark::State& state)
{
    exportAudio(state, true);
}

void BM_FfmpegAudioTo16kMono(benchmark::State& state)
{
    const QString source = longStereo();
    for (auto _ : state)
        run({"-i", source, "-vn", "-ac", "1", "-ar", "16000", "-c:a", "aac", "-b:a", "64k",
             folder().filePath("ffmpeg16k.m4a")});
}

void BM_FfmpegAudioCopy(benchmark::State& state)
{
    const QString source = longStereo();
    for (auto _ : state)
        run({"-i", source, "-vn", "-c:a", "copy", folder().filePath("ffmpegcopy.m4a")});
}

} // namespace

BENCHMARK(BM_MovieWriter1080p)->Arg(envInt("ZN_BENCH_SECONDS", 10))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FfmpegSameFrames1080p)->Arg(envInt("ZN_BENCH_SECONDS", 10))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AudioTo16kMonoAAC)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FfmpegAudioTo16kMono)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AudioPassThrough)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FfmpegAudioCopy)->Unit(benchmark::kMillisecond)->Iterations(1);
