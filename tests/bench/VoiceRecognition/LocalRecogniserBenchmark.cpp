// The local recogniser over 50 spoken blocks beside pocketsphinx_batch decoding the same blocks
// with the same models: both load the models and decode every block once, one after another.
// The blocks are sentences spoken by espeak-ng at 16 kHz mono, made once and kept in the temp folder.
//
// Decoders: the blocks of a film's speech (a 2-minute and a 10-minute one, the 50 sentences
// repeated) through the recogniser with a fixed number of decoders, models loaded each time as a
// pass does, fed as the assistant feeds it (at most 8 requests outstanding). One decoder is the
// floor; the targets on 8 cores: 8 decoders <= 0.5x its time on the 2-minute film, <= 0.25x on the
// 10-minute one. "hypotheses" counts the blocks heard, the same for every decoder count.

#include "Platform/UserDefaults.h"
#include "VoiceRecognition/ZNVoiceDecoder.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <sys/resource.h>

namespace zn::bench {
namespace {

constexpr int kBlocks = 50;
const QString kModels = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

QString blockFolder()
{
    return QDir::temp().filePath(QStringLiteral("zn-bench-spoken-blocks"));
}

// Fifty different sentences of everyday words, as a script's lines would be.
QString sentence(int i)
{
    static const char* who[] = {"the driver", "my brother",  "your friend", "the old man",
                                "nobody",     "the teacher", "her mother"};
    static const char* did[] = {"waited at", "walked to", "left", "called from", "looked for the key at",
                                "ran past",  "slept near"};
    static const char* where[] = {"the station", "the bank", "the house on the hill", "the river", "the market",
                                  "the school",  "the gate"};
    static const char* when[] = {"last night", "this morning", "before dinner", "for hours",
                                 "again",      "at noon",      "in the rain"};
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(who[i % 7]), QLatin1String(did[(i / 7 + i) % 7]), QLatin1String(where[(i * 3) % 7]),
             QLatin1String(when[(i * 5 + i / 7) % 7]));
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(program), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The raw blocks ("block00.raw" …) and the control file listing them; empty when they cannot be made.
QString spokenBlocks()
{
    const QDir folder(blockFolder());
    const QString control = folder.filePath(QStringLiteral("blocks.ctl"));
    if (QFileInfo::exists(control))
        return folder.path();
    QDir().mkpath(folder.path());
    QStringList names;
    for (int i = 0; i < kBlocks; ++i) {
        const QString name = QStringLiteral("block%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString wav = folder.filePath(name + QStringLiteral(".wav"));
        if (!run(QStringLiteral("espeak-ng"), {"-v", "en", "-s", "150", "-w", wav, sentence(i)}) ||
            !run(QStringLiteral("sox"), {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                                         folder.filePath(name + QStringLiteral(".raw"))}))
            return {};
        names << name;
    }
    QFile file(control);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return folder.path();
}

bool haveTools(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_batch")).isEmpty() ||
        !QFileInfo::exists(kModels + QStringLiteral("/en-us.lm.bin"))) {
        state.SkipWithError("pocketsphinx_batch and the English models are needed");
        return false;
    }
    if (spokenBlocks().isEmpty()) {
        state.SkipWithError("espeak-ng and sox make the spoken blocks");
        return false;
    }
    return true;
}

void BM_PocketsphinxBatch50Blocks(benchmark::State& state)
{
    if (!haveTools(state))
        return;
    const QDir folder(spokenBlocks());
    QTemporaryDir out;
    for (auto _ : state) {
        const bool ok =
            run(QStringLiteral("pocketsphinx_batch"), {"-adcin",  "yes",
                                                       "-adchdr", "0",
                                                       "-cepdir", folder.path(),
                                                       "-cepext", ".raw",
                                                       "-ctl",    folder.filePath(QStringLiteral("blocks.ctl")),
                                                       "-hmm",    kModels + QStringLiteral("/en-us"),
                                                       "-lm",     kModels + QStringLiteral("/en-us.lm.bin"),
                                                       "-dict",   kModels + QStringLiteral("/cmudict-en-us.dict"),
                                                       "-hyp",    out.filePath(QStringLiteral("hyp.txt")),
                                                       "-logfn",  "/dev/null"});
        if (!ok) {
            state.SkipWithError("pocketsphinx_batch failed");
            return;
        }
    }
    QFile hyp(out.filePath(QStringLiteral("hyp.txt")));
    hyp.open(QIODevice::ReadOnly);
    state.counters["hypotheses"] = double(hyp.readAll().count('\n'));
}
BENCHMARK(BM_PocketsphinxBatch50Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A new recogniser each time, so it loads its models as pocketsphinx_batch does.
void BM_LocalRecogniser50Blocks(benchmark::State& state)
{
    if (!haveTools(state))
        return;
    const QDir folder(spokenBlocks());
    std::vector<QByteArray> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        QFile file(folder.filePath(QStringLiteral("block%1.raw").arg(i, 2, 10, QLatin1Char('0'))));
        file.open(QIODevice::ReadOnly);
        blocks.push_back(file.readAll());
    }
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    int heard = 0;
    for (auto _ : state) {
        ZNVoiceDecoder decoder(defaults);
        int answered = 0;
        heard = 0;
        QEventLoop loop;
        for (int i = 0; i < kBlocks; ++i) {
            decoder.detectData(blocks[std::size_t(i)], i, [&](const QString& text, qint64) {
                heard += text.isEmpty() ? 0 : 1;
                if (++answered == kBlocks)
                    loop.quit();
            });
        }
        loop.exec();
    }
    state.counters["hypotheses"] = double(heard);
}
BENCHMARK(BM_LocalRecogniser50Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::vector<QByteArray> filmBlocks(double minutes)
{
    const QDir folder(spokenBlocks());
    std::vector<QByteArray> sentences;
    for (int i = 0; i < kBlocks; ++i) {
        QFile file(folder.filePath(QStringLiteral("block%1.raw").arg(i, 2, 10, QLatin1Char('0'))));
        file.open(QIODevice::ReadOnly);
        sentences.push_back(file.readAll());
    }
    // About 60% of a film's time is speech.
    const double speech = 0.6 * minutes * 60.0;
    std::vector<QByteArray> blocks;
    double seconds = 0;
    for (std::size_t i = 0; seconds < speech; ++i) {
        blocks.push_back(sentences[i % sentences.size()]);
        seconds += double(blocks.back().size()) / 32000.0;
    }
    return blocks;
}

// Arguments: film minutes, decoders.
void BM_RecognitionOfAFilm(benchmark::State& state)
{
    if (!haveTools(state))
        return;
    const std::vector<QByteArray> blocks = filmBlocks(double(state.range(0)));
    const int decoders = int(state.range(1));
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    int heard = 0;
    for (auto _ : state) {
        ZNVoiceDecoder decoder(defaults, decoders);
        std::size_t sent = 0;
        std::size_t answered = 0;
        heard = 0;
        QEventLoop loop;
        std::function<void()> sendNext = [&] {
            const std::size_t index = sent++;
            decoder.detectData(blocks[index], qint64(index), [&](const QString& text, qint64) {
                heard += text.isEmpty() ? 0 : 1;
                if (++answered == blocks.size())
                    loop.quit();
                else if (sent < blocks.size())
                    sendNext();
            });
        };
        while (sent < std::min<std::size_t>(8, blocks.size()))
            sendNext();
        loop.exec();
    }
    state.counters["blocks"] = double(blocks.size());
    state.counters["hypotheses"] = double(heard);
}
BENCHMARK(BM_RecognitionOfAFilm)
    ->ArgsProduct({{2, 10}, {1, 8}})
    ->ArgNames({"minutes", "decoders"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Arguments: milliseconds from the requests to the cancel, decoders. Long blocks (about 30 s of
// speech each, one per decoder) are cancelled as the assistant's Cancel does, either while the
// decoders load their models (300 ms in) or while they decode (6 s in); five cancels, each on a
// new recogniser. "stop" is the wall time from the cancel until every request has answered (the
// decoders have then let go of their blocks), "cpu" the process's CPU time in that span, both
// as median and worst, in milliseconds. The target: every decoder stops within 1 s.
void BM_CancelOfLongBlocks(benchmark::State& state)
{
    if (!haveTools(state))
        return;
    const int decoders = int(state.range(1));
    const std::vector<QByteArray> sentences = filmBlocks(0.8);
    std::vector<QByteArray> blocks(static_cast<std::size_t>(decoders));
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t i = 0; i < sentences.size(); ++i)
            blocks[b] += sentences[(b + i) % sentences.size()];
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    std::vector<double> stops;
    std::vector<double> cpus;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            ZNVoiceDecoder decoder(defaults, decoders);
            std::size_t answered = 0;
            for (std::size_t i = 0; i < blocks.size(); ++i)
                decoder.detectData(blocks[i], qint64(i), [&](const QString&, qint64) { ++answered; });
            QEventLoop wait;
            QTimer::singleShot(int(state.range(0)), &wait, &QEventLoop::quit);
            wait.exec();
            const double cpu = processCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            decoder.cancelRequests();
            while (answered < blocks.size())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            stops.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpus.push_back((processCpuSeconds() - cpu) * 1000.0);
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["stop_median_ms"] = median(stops);
    state.counters["stop_worst_ms"] = *std::max_element(stops.begin(), stops.end());
    state.counters["cpu_median_ms"] = median(cpus);
    state.counters["cpu_worst_ms"] = *std::max_element(cpus.begin(), cpus.end());
    state.counters["block_seconds"] = double(blocks.front().size()) / 32000.0;
}
BENCHMARK(BM_CancelOfLongBlocks)
    ->ArgsProduct({{300, 6000}, {4}})
    ->ArgNames({"cancel_ms", "decoders"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
