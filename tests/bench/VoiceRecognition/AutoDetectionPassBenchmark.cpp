// The detection assistant's heavy steps over one hour of media, side by side with their
// yardsticks: decoding the audio track to 16 kHz mono against the ffmpeg command line doing the
// same, and saving a one-hour pass into the large project with how much of it the main thread
// carries. Run one case at a time (--benchmark_filter) to read its peak resident set alone.

#include "Document/Document.h"
#include "Models/ZNMediaFile.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/Assistant/ZNAssistantAudioLoader.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"

#include "BenchMemory.h"
#include "InTurns.h"
#include "LargeProject.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

namespace zn::bench {
namespace {

// The resident set (VmRSS), or a part of it: RssAnon (the heap, stacks) or RssFile (mapped files:
// the libraries' code as it is first run).
double residentMegabytes(const QByteArray& key = QByteArrayLiteral("VmRSS:"))
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

// One hour of stereo AAC, made once per machine (it takes a while) and kept in the temp folder.
QString hourOfStereoAac()
{
    const QString path = QDir::temp().filePath(QStringLiteral("zn-bench-hour-stereo.m4a"));
    if (QFileInfo(path).size() > 1000000)
        return path;
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {"-y",
                  "-loglevel",
                  "error",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=330:sample_rate=48000",
                  "-f",
                  "lavfi",
                  "-i",
                  "anoisesrc=color=pink:sample_rate=48000:amplitude=0.1",
                  "-filter_complex",
                  "[0][1]amerge=inputs=2[a]",
                  "-map",
                  "[a]",
                  "-t",
                  "3600",
                  "-c:a",
                  "aac",
                  "-b:a",
                  "128k",
                  path});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// Runs the main loop until done, measuring the longest stretch the main thread could not turn
// (a 1 ms timer measures the gaps between its ticks).
struct LoopGaps {
    double longestMs = 0.0; // wall clock between two turns
    // The main thread's own processor time between two turns: what it worked, without the
    // time a loaded machine left it waiting for a processor.
    double longestBusyMs = 0.0;
};

LoopGaps runLoopUntil(const bool& done)
{
    QElapsedTimer sinceTick;
    sinceTick.start();
    double busySince = bench::threadSeconds();
    LoopGaps gaps;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        gaps.longestMs = std::max(gaps.longestMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        const double now = bench::threadSeconds();
        gaps.longestBusyMs = std::max(gaps.longestBusyMs, (now - busySince) * 1e3);
        busySince = now;
    });
    ticks.start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return gaps;
}

void BM_FfmpegCommandLineTo16kMono(benchmark::State& state)
{
    const QString source = hourOfStereoAac();
    if (source.isEmpty()) {
        state.SkipWithError("no ffmpeg to make the hour of audio");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                     {"-loglevel", "error", "-i", source, "-ac", "1", "-ar", "16000", "-f", "s16le", "-"});
        bytes = 0;
        while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable() > 0) {
            ffmpeg.waitForReadyRead(100);
            bytes += ffmpeg.readAllStandardOutput().size();
        }
    }
    state.counters["bytes"] = double(bytes);
    // The largest resident set of a finished child: the ffmpeg run (the hour is made beforehand).
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_rss_mb"] = double(children.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FfmpegCommandLineTo16kMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AssistantExtractionTo16kMono(benchmark::State& state)
{
    const QString source = hourOfStereoAac();
    if (source.isEmpty()) {
        state.SkipWithError("no ffmpeg to make the hour of audio");
        return;
    }
    qint64 bytes = 0;
    const std::size_t heapBefore = heapInUseBytes();
    const double residentBefore = residentMegabytes();
    const double anonymousBefore = residentMegabytes(QByteArrayLiteral("RssAnon:"));
    const double filesBefore = residentMegabytes(QByteArrayLiteral("RssFile:"));
    double anonymousAtEnd = 0.0;
    double filesAtEnd = 0.0;
    for (auto _ : state) {
        bool done = false;
        ZNAssistantAudioLoader::extractDetectionAudio(
            source, [](double) {},
            [&](Expected<QByteArray> samples) {
                bytes = samples ? samples->size() : -1;
                anonymousAtEnd = residentMegabytes(QByteArrayLiteral("RssAnon:"));
                filesAtEnd = residentMegabytes(QByteArrayLiteral("RssFile:"));
                done = true;
            },
            [](const QString&) {});
        runLoopUntil(done);
    }
    state.counters["bytes"] = double(bytes);
    // Every memory figure here is in MiB (the kernel's kB / 1024), the samples' too: the hour's
    // 115.2 million bytes are 109.9 of them.
    state.counters["samples_mb"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
    // What the extraction itself added at its peak, the samples included (the process's own
    // libraries and Qt's start are resident before it), and what it added beside the samples.
    state.counters["rss_growth_mb"] = peakResidentMegabytes() - residentBefore;
    state.counters["rss_growth_over_samples_mb"] = state.counters["rss_growth_mb"] - state.counters["samples_mb"];
    // Where it went, read once the samples are handed over: memory of the process's own (the
    // samples, the decoder, what the allocator keeps) and pages of the decoding libraries' code
    // and tables read from their files as they first run (shared with any other process using them).
    state.counters["anon_growth_at_end_mb"] = anonymousAtEnd - anonymousBefore;
    state.counters["library_pages_mb"] = filesAtEnd - filesBefore;
    state.counters["heap_growth_mb"] = megabytes(heapInUseBytes() - std::min(heapInUseBytes(), heapBefore));
}
BENCHMARK(BM_AssistantExtractionTo16kMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Saving a one-hour pass (115 MB of audio, 1,000 lines, 1,500 blocks found and 1,500 reviewed,
// 1,000 links) into the large project: the whole save, the part the main thread carries in the
// call itself, and the longest the main thread could not turn until the save was done.
void BM_SaveOneHourPassInLargeProject(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    buildLargeProject(*document.managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")});
    document.findOrCreateProject();
    readyAsIfOpened(*document.managedObjectContext());
    auto* media = document.managedObjectContext()->insert<ZNMediaFile>();
    media->setOriginalPath(dir.filePath(QStringLiteral("movie.mov")));
    QCoreApplication::processEvents();

    ZNAutoDetectionImportWindowController controller(&document);
    controller.setMediaFile(media);
    const QByteArray audio(115200000, '\1');
    controller.setAudioData(audio);
    for (int i = 0; i < 1000; ++i) {
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->script = QStringLiteral("We have to go now before the tide turns again %1").arg(i);
        node->index = i;
        controller.scriptNodes().push_back(node);
    }
    for (int i = 0; i < 1500; ++i) {
        auto block = std::make_shared<ZNWaveFormAudioBlockDescription>();
        block->start = 2.4 * i;
        block->end = 2.4 * i + 1.5;
        block->samplingRate = 16000;
        block->bitDepth = 16;
        block->fullData = audio;
        block->recognizedText = QStringLiteral("we have to go now before the tide");
        controller.originalAudioBlocks().push_back(block);
    }
    controller.audioBlocks() = controller.copyOfOriginalAudioBlocks();
    for (int i = 0; i < 1000; ++i)
        controller.connections().push_back(ZNAutoDetectionConnection::connectionWithStatus(
            15, controller.audioBlocks()[std::size_t(i + i / 2)], controller.scriptNodes()[std::size_t(i)]));

    double callMs = 0.0;
    LoopGaps gaps;
    const std::size_t heapBefore = heapInUseBytes();
    std::size_t heapPeak = heapBefore;
    for (auto _ : state) {
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        controller.saveAutoDetectionStatus(true, [&] { done = true; });
        callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        heapPeak = std::max(heapPeak, heapInUseBytes());
        gaps = runLoopUntil(done);
        heapPeak = std::max(heapPeak, heapInUseBytes());
    }
    // The last save's: the first also announces the whole new project.
    state.counters["main_thread_call_ms"] = callMs;
    state.counters["longest_main_thread_gap_ms"] = gaps.longestMs;
    state.counters["longest_main_thread_busy_ms"] = gaps.longestBusyMs;
    // Far below the 110 MB of audio when the bytes are shared rather than copied.
    state.counters["heap_growth_mb"] = megabytes(heapPeak - heapBefore);
    document.close();
}
BENCHMARK(BM_SaveOneHourPassInLargeProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // The model lays out styled text, which needs the font database of a GUI application.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
