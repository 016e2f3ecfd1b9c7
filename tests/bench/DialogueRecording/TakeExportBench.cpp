// Handing takes on, side by side with the tools that do the same by hand:
// - converting takes (44.1 kHz stereo 24-bit WAVE, 30 s each) to mono 16-bit WAVE at 48 kHz,
//   beside ffmpeg run once per take under xargs -P<cores>;
// - an AAF file with the takes' audio inside, beside libgsf writing the same bytes as bare
//   streams (and the peak resident memory over the run);
// - zipping the recording folder, beside zip -ryq.
// ZN_BENCH_TAKES sets the number of takes (default 40; the targets are stated for 200).
//
// Run: build-release/tests/bench/DialogueRecording/TakeExportBench [--benchmark_filter=...]

#include "BenchMemory.h"
#include "WaveHeader.h"
#include "DialogueRecording/AAFExport/ZNAAFCompositionWriter.h"
#include "DialogueRecording/AudioTranscoder/ZNAAFAudioTranscoder.h"
#include "DialogueRecording/ZNExportAllRecordingTask.h"
#include "Document/Document.h"
#include "Platform/UserDefaults.h"
#include "BenchMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <random>

namespace zn::bench {
namespace {

// Times three pairs of jobs, each doing the same work once through the application's classes and
// once with an outside tool or library. The input is two folders of generated noise takes, each
// made at the first call that asks for it and then shared by the benchmarks, which only read them
// and write their results to temporary folders of their own. Both sides of a pair thus work on the
// same files. A failed conversion, write or archive marks its benchmark as an error and does not
// stop the program.
int takeCount()
{
    return qEnvironmentVariableIsSet("ZN_BENCH_TAKES") ? qEnvironmentVariableIntValue("ZN_BENCH_TAKES") : 40;
}

// The size follows from the format: 30 s at 44100 Hz, 2 channels and 24 bits is 1,323,000 frames
// and 7,938,000 bytes of data. The same seed gives the same bytes on every run.
QByteArray waveFile(int rate, int channels, int bits, double seconds, unsigned seed)
{
    const auto frames = qint64(rate * seconds);
    QByteArray data(frames * channels * bits / 8, Qt::Uninitialized);
    std::mt19937 noise(seed);
    // The mask keeps each byte between 0 and 63, so a little-endian 16-bit sample is at most
    // 0x3f3f, 16191: never negative and under half of full scale.
    for (char& c : data)
        c = char(noise() & 0x3f);
    return waveHeader(rate, channels, bits, data.size()) + data;
}

// A recording folder of takes, made once.
struct Takes {
    // Declared before folder, whose initializer uses it. The folder and its takes are deleted when
    // this member is destroyed.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Recordings"));
    QStringList paths;
    Takes(int rate, int channels, int bits)
    {
        QDir().mkpath(folder);
        for (int i = 0; i < takeCount(); ++i) {
            // The seconds field wraps at 60, so the number after L is what keeps the names apart:
            // take 75 is L75 with the time 10-00-15.
            const QString path = QDir(folder).filePath(
                QStringLiteral("L%1_en-US_2021-01-01_10-00-%2.wav").arg(i).arg(i % 60, 2, 10, QLatin1Char('0')));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // The index is the seed, so the takes differ from one another but not from run to run.
            file.write(waveFile(rate, channels, bits, 30.0, unsigned(i)));
            paths << path;
        }
    }
};

// Made at the first call and kept until the program exits. Benchmarks call this ahead of their
// timed loop, so that writing the takes is not measured.
Takes& sourceTakes()
{
    static Takes takes(44100, 2, 24);
    return takes;
}

Takes& convertedTakes()
{
    static Takes takes(48000, 1, 16);
    return takes;
}

// Blocks without a time limit until the program ends. A program that cannot be started counts as a
// failure, as does an exit code other than 0. With no folder given, the program runs in the
// caller's working directory.
bool run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

void BM_TranscodeTakes(benchmark::State& state)
{
    Takes& takes = sourceTakes();
    QTemporaryDir out;
    std::vector<ZNAudioTranscodeRequest> requests;
    for (const QString& path : takes.paths)
        requests.push_back({path, QDir(out.path()).filePath(QFileInfo(path).fileName())});
    for (auto _ : state) {
        // The last iteration's results are deleted first, so every iteration writes new files. The
        // deletion is part of the measured time.
        for (const auto& r : requests)
            QFile::remove(r.targetFileURL);
        ZNAAFAudioTranscoder transcoder;
        transcoder.setTranscodeRequests(requests);
        if (!transcoder.startTranscode())
            state.SkipWithError("a conversion failed");
    }
    state.counters["takes"] = double(requests.size());
}

void BM_TranscodeWithFFmpegUnderXargs(benchmark::State& state)
{
    Takes& takes = sourceTakes();
    QTemporaryDir out;
    // The names from ls are relative, so the script has to run inside the takes' folder, while the
    // results go to the full path of the temporary folder. The -y lets later iterations overwrite
    // earlier results without a question. The pipeline's status is that of xargs, which is not 0
    // when an ffmpeg run fails.
    const QString script = QStringLiteral("ls *.wav | xargs -P%1 -I{} ffmpeg -v error -y -i {} -ac 1 -ar 48000 "
                                          "-c:a pcm_s16le %2/{}")
                               .arg(QThread::idealThreadCount())
                               .arg(out.path());
    for (auto _ : state)
        if (!run(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script}, takes.folder))
            state.SkipWithError("ffmpeg failed");
}

// The plan is built once, outside the timing, and written again to the same path by each
// iteration.
void BM_AAFWithEmbeddedTakes(benchmark::State& state)
{
    Takes& takes = convertedTakes();
    QTemporaryDir out;
    ZNAAFCompositionPlan plan;
    plan.tracks.push_back({QStringLiteral("A"), 1, {}});
    for (qsizetype i = 0; i < takes.paths.size(); ++i) {
        auto take = std::make_shared<ZNRecordFileInfo>();
        take->characterName = QStringLiteral("A");
        take->languageCode = QStringLiteral("en-US");
        take->lineNumber = std::uint64_t(i + 1);
        take->takeNumber = 1;
        take->selected = true;
        take->fullOriginalSourceAudioFilePath = take->fullSourceAudioFilePath = takes.paths[i];
        // The clip name is asked for last, once the take's character, language and numbers are
        // filled in.
        plan.masterMobs.push_back({take, std::uint32_t(3 + i), take->recomendedClipName()});
        // The last value is the position of this take's entry in masterMobs, so the two lists must
        // be filled in step.
        plan.tracks[0].components.push_back({false, 750, int(i)});
    }
    // Read after the takes and the plan exist, so that the counter shows only what the writing
    // adds over all iterations.
    const double before = peakResidentMegabytes();
    for (auto _ : state) {
        ZNError error;
        if (!ZNAAFCompositionWriter::write(QDir(out.path()).filePath(QStringLiteral("takes.aaf")), plan, {}, &error))
            state.SkipWithError(error.message.toStdString().c_str());
    }
    state.counters["peak_rss_growth_MB"] = peakResidentMegabytes() - before;
}

void BM_BareGsfStreamsOfTheSameBytes(benchmark::State& state)
{
    Takes& takes = convertedTakes();
    QTemporaryDir out;
    const QByteArray path = QFile::encodeName(QDir(out.path()).filePath(QStringLiteral("bare.cfb")));
    // One buffer of 1 MiB serves all files. A converted take has 2,880,000 bytes of sound, so it
    // goes through in three reads.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        GsfOutput* sink = gsf_output_stdio_new(path.constData(), nullptr);
        // The two numbers are the sizes of the container's big and small blocks, in bytes.
        GsfOutfile* root = gsf_outfile_msole_new_full(sink, 512, 64);
        for (qsizetype i = 0; i < takes.paths.size(); ++i) {
            GsfOutput* stream = gsf_outfile_new_child(root, QByteArray::number(i).constData(), FALSE);
            QFile file(takes.paths[i]);
            file.open(QIODevice::ReadOnly);
            // Ends at the end of the file, where read returns 0, and also on a read error, where
            // it returns -1.
            for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
                gsf_output_write(stream, gsize(got), reinterpret_cast<const guint8*>(block.constData()));
            gsf_output_close(stream);
            g_object_unref(stream);
        }
        // The root is closed after all its streams, because closing it writes the directory that
        // lists them.
        gsf_output_close(GSF_OUTPUT(root));
        g_object_unref(root);
        g_object_unref(sink);
    }
}

// The task reports its end through a callback, so the benchmark turns the event loop until that
// has come.
void BM_ZipTakes(benchmark::State& state)
{
    Takes& takes = convertedTakes();
    QTemporaryDir out;
    // Settings in a file of the benchmark's own, with autosaved snapshots off, and handed to the
    // document before it makes its project.
    UserDefaults defaults(out.filePath(QStringLiteral("defaults.ini")));
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    Document document(&defaults);
    document.findOrCreateProject();
    for (auto _ : state) {
        auto task = std::make_shared<ZNExportAllRecordingTask>(&document);
        task->setWorkingDirectory(takes.folder);
        task->setOutputFileURL(out.filePath(QStringLiteral("takes.zip")));
        bool done = false;
        bool ok = false;
        // The block refers to local variables, which is sound because the loop below does not
        // leave this scope before done is set.
        task->setCompletionBlock([&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        task->start();
        // Processing events lets work meant for this thread run. The 1 ms sleep keeps the wait
        // from taking a whole core, and can add about that much to the measured time.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        if (!ok)
            state.SkipWithError("the zip failed");
    }
}

void BM_ZipWithZipTool(benchmark::State& state)
{
    Takes& takes = convertedTakes();
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("takes.zip"));
    for (auto _ : state) {
        // Given an existing archive, zip updates it instead of making a new one, which would be
        // other work than in the first iteration.
        QFile::remove(archive);
        // Run from the folder above the takes, so that the entries' names start with Recordings.
        if (!run(QStringLiteral("zip"), {QStringLiteral("-ryq"), archive, QStringLiteral("./Recordings")},
                 QFileInfo(takes.folder).path()))
            state.SkipWithError("zip failed");
    }
}

// Real time is what counts here, since processor time of the main thread would leave out work done
// in other threads and in child processes. The number of iterations is fixed at three for each
// benchmark.
BENCHMARK(BM_TranscodeTakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TranscodeWithFFmpegUnderXargs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AAFWithEmbeddedTakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareGsfStreamsOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipTakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipWithZipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
