// Extracts waveforms the way a media import does (each track's extractor on a worker thread,
// completions on the main loop) and prints what it cost:
//   zn_extract_waveform <file> [output]     the first audio track
//   zn_extract_waveform --all-audio <file>  every audio track at once
// Output line: "tracks <n> bytes <n> seconds <wall time> maxrss_kb <peak resident set>
// worst_main_thread_gap_ms <longest stretch the main loop did not turn>".

#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "Platform/Media/MediaAsset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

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
    // The main loop's longest stall while the tracks decode.
    double worstGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGapMs = std::max(worstGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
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
    std::printf("tracks %zu bytes %lld seconds %.3f maxrss_kb %ld worst_main_thread_gap_ms %.1f\n", extractors.size(),
                static_cast<long long>(bytes), seconds, usage.ru_maxrss, worstGapMs);
    return status;
}
