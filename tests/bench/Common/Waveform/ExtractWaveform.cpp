// Extracts the waveform of a file's first audio track the way a media import does (the track
// extractor on a worker thread, completion on the main loop) and prints what it cost:
//   zn_extract_waveform <file> [output]
// Output line: "bytes <n> seconds <wall time> maxrss_kb <peak resident set>".

#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "Platform/Media/MediaAsset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <media file> [output file]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QElapsedTimer timer;
    timer.start();

    auto description = zn::MediaAsset::describe(path);
    if (!description) {
        std::fprintf(stderr, "%s\n", qPrintable(description.error().message));
        return 1;
    }
    std::shared_ptr<const zn::MediaAssetTrack> track;
    for (const auto& t : description->tracks) {
        if (t->isAudio() && !track)
            track = t;
    }
    zn::ZNAudioTrackExtractor extractor;
    extractor.setTrack(track);
    int status = 1;
    QThreadPool::globalInstance()->start([&] {
        extractor.startWithcompletionHandler([&](const auto&, bool success, const zn::ZNError& error) {
            if (!success)
                std::fprintf(stderr, "%s\n", qPrintable(error.message));
            status = success ? 0 : 1;
            QCoreApplication::quit();
        });
    });
    app.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QByteArray samples = extractor.waveformData();
    if (argc > 2) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (out.open(QIODevice::WriteOnly))
            out.write(samples);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes %lld seconds %.3f maxrss_kb %ld\n", static_cast<long long>(samples.size()), seconds,
                usage.ru_maxrss);
    return status;
}
