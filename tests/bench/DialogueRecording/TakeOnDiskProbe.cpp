// How much of a take is on the disk while it is being recorded: what a crash would leave. On the
// test audio server's microphone (scripts/with-audio-server), through the engine's take path, for
// each take format: the bytes of the working file 0.5 s, 1 s and 2 s after the take's start, for
// the first take of a capture (started half a second after it, before its clock has settled) and
// for a take once the clock has settled, with the seconds of sound those bytes hold.
//
// Run: scripts/with-audio-server build-release/tests/bench/DialogueRecording/TakeOnDiskProbe

#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "ServerRecordingSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace zn::test {
namespace {

void runFor(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The seconds of sound a copy of the working file, as a crash would leave it, recovers as.
double secondsKept(const QString& copy)
{
    const ZNPartialTakeRecovery::Outcome outcome = ZNPartialTakeRecovery::recoverFolder(QFileInfo(copy).path());
    if (outcome.recovered.isEmpty())
        return 0.0;
    const std::optional<std::vector<float>> samples = decodedSamples(outcome.recovered.front());
    return samples ? double(samples->size()) / 48000.0 : 0.0;
}

// When the capture's first sound reached the engine.
class FirstLevels final : public OTDialogueRecordingAudioLevelPreview {
public:
    FirstLevels() { m_timer.start(); }
    void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double) override
    {
        if (connection && m_at < 0)
            m_at = m_timer.elapsed();
    }
    qint64 at() const { return m_at; }

private:
    QElapsedTimer m_timer;
    qint64 m_at = -1;
};

void probe(const char* format, const char* extension)
{
    FirstLevels levels;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const QString takes = dir.filePath(QStringLiteral("Takes"));
    std::unique_ptr<OTDialogueRecordingManager> engine =
        serverEngine(defaults, takes, QString::fromLatin1(format), 48000, 1);
    engine->addAudioLevelPreviewer(&levels);
    for (const char* which : {"first take, 0.5 s into the capture", "later take, 6 s into the capture"}) {
        runFor(which[0] == 'f' ? 0.5 : 4.0);
        bool ended = false;
        const QString path = engine->nextTakeFullFilepath(QStringLiteral("L_fr.%1").arg(QLatin1String(extension)));
        engine->startRecording(path, engine->currentCodecSettings(), 0.0, 0.0,
                               [&](bool, const QString&, const ZNError&) { ended = true; });
        const QString working = ZNPartialTakeRecovery::workingPathFor(
            QDir(takes).filePath(QFileInfo(engine->recordingFilePath()).fileName()));
        QElapsedTimer sinceStart;
        sinceStart.start();
        std::vector<std::pair<qint64, std::unique_ptr<QTemporaryDir>>> copies;
        for (const double mark : {0.5, 1.0, 2.0}) {
            runFor(mark - double(sinceStart.elapsed()) / 1000);
            copies.emplace_back(QFileInfo(working).size(), std::make_unique<QTemporaryDir>());
            QFile::copy(working, copies.back().second->filePath(QFileInfo(working).fileName()));
        }
        std::printf("%-16s %-36s", format, which);
        for (size_t i = 0; i < copies.size(); ++i)
            std::printf("  %.1f s: %7lld bytes (%.2f s)", i == 0 ? 0.5 : double(i), qlonglong(copies[i].first),
                        secondsKept(copies[i].second->filePath(QFileInfo(working).fileName())));
        std::printf("\n");
        engine->stopRecording();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("%-16s the capture's first sound reached the engine %lld ms after the session started\n", format,
                qlonglong(levels.at()));
    engine->removeAudioLevelPreviewer(&levels);
    // As the application quits during a take: the engine goes with its session and the take.
    engine->startRecording(engine->nextTakeFullFilepath(QStringLiteral("L_fr.%1").arg(QLatin1String(extension))),
                           engine->currentCodecSettings(), 0.0, 0.0, {});
    runFor(2.0);
    QElapsedTimer quitting;
    quitting.start();
    engine.reset();
    std::printf("%-16s the engine went, its take finished, %lld ms after it was asked to\n", format,
                qlonglong(quitting.elapsed()));
}

} // namespace
} // namespace zn::test

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (const auto& [format, extension] : {std::pair{"wav", "wav"}, std::pair{"aiff (Lossless)", "aiff"},
                                            std::pair{"m4a (AAC)", "m4a"}, std::pair{"m4a (Lossless)", "m4a"}})
        zn::test::probe(format, extension);
    return 0;
}
