// Extracts waveforms the way a media import does (each track's extractor on a worker thread,
// completions on the main loop) and prints what it cost:
//   zn_extract_waveform <file> [output]     the first audio track
//   zn_extract_waveform --all-audio <file>  every audio track at once
// Output line: "tracks <n> bytes <n> seconds <wall time> maxrss_kb <peak resident set>
// worst_main_thread_gap_ms <longest stretch the main loop did not turn> gaps_over_16_7ms <n>
// idle_worst_gap_ms <the same of the main loop left idle as long right after> idle_gaps_over_16_7ms <n>
// worst_main_thread_cpu_ms <the most processor time the main thread spent between two turns>".
// The idle figures are the floor a loaded machine sets: a gap of the import above it is its own.
// The processor time is the part of a gap that is the main thread's own work, whatever the load.

#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "Platform/Media/MediaAsset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool allAudio = argc > 2 && QByteArray(argv[1]) == "--all-audio";
    if (argc < 2 || (allAudio && argc < 3)) {
        std::fprintf(stderr, "usage: %s [--all-audio] <media file> [output file]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[allAudio ? 2 : 1]);
    QElapsedTimer timer;
    timer.start();

    auto description = zn::MediaAsset::describe(path);
    if (!description) {
        std::fprintf(stderr, "%s\n", qPrintable(description.error().message));
        return 1;
    }
    std::vector<std::unique_ptr<zn::ZNAudioTrackExtractor>> extractors;
    for (const auto& t : description->tracks) {
        if (!t->isAudio() || (!allAudio && !extractors.empty()))
            continue;
        extractors.push_back(std::make_unique<zn::ZNAudioTrackExtractor>());
        extractors.back()->setTrack(t);
    }
    if (extractors.empty()) {
        std::fprintf(stderr, "no audio track\n");
        return 1;
    }
    // The main loop's longest stall, and how many turns came over a frame late.
    double worstGapMs = 0;
    int gapsOverFrame = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    double worstCpuMs = 0;
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    double cpuAtTick = threadCpuMs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
        worstGapMs = std::max(worstGapMs, gap);
        gapsOverFrame += gap > 16.7 ? 1 : 0;
        sinceTick.restart();
        const double cpu = threadCpuMs();
        worstCpuMs = std::max(worstCpuMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
    });
    ticker.start();
    sinceTick.start();

    int status = 0;
    std::size_t pending = extractors.size();
    for (auto& extractor : extractors) {
        zn::ZNAudioTrackExtractor* e = extractor.get();
        QThreadPool::globalInstance()->start([e, &status, &pending] {
            e->startWithcompletionHandler([&status, &pending](const auto&, bool success, const zn::ZNError& error) {
                if (!success) {
                    std::fprintf(stderr, "%s\n", qPrintable(error.message));
                    status = 1;
                }
                if (--pending == 0)
                    QCoreApplication::quit();
            });
        });
    }
    app.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double importWorstMs = worstGapMs;
    const double importWorstCpuMs = worstCpuMs;
    const int importGaps = gapsOverFrame;
    worstGapMs = 0;
    gapsOverFrame = 0;
    QTimer::singleShot(int(seconds * 1000), [] { QCoreApplication::quit(); });
    sinceTick.restart();
    app.exec();
    qint64 bytes = 0;
    for (const auto& extractor : extractors)
        bytes += extractor->waveformData().size();
    if (!allAudio && argc > 2) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (out.open(QIODevice::WriteOnly))
            out.write(extractors.front()->waveformData());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("tracks %zu bytes %lld seconds %.3f maxrss_kb %ld worst_main_thread_gap_ms %.1f gaps_over_16_7ms %d "
                "idle_worst_gap_ms %.1f idle_gaps_over_16_7ms %d worst_main_thread_cpu_ms %.2f\n",
                extractors.size(), static_cast<long long>(bytes), seconds, usage.ru_maxrss, importWorstMs, importGaps,
                worstGapMs, gapsOverFrame, importWorstCpuMs);
    return status;
}
