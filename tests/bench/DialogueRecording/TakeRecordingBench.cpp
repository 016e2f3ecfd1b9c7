// Recording takes, side by side with what does the same by hand, taken in turns so that the
// machine's load falls on both alike ("ratio" is the median of ours over the median of theirs):
// - 60 s of 48 kHz stereo through the capture's take path (history, levels, the writer) into each
//   take format, beside ffmpeg reading the same float PCM on its standard input and writing it;
//   both on CPU time (ours: the process's; ffmpeg's: the child's);
// - the levels of the capture (no take) beside a plain RMS and peak loop over the same blocks;
// - a line's takes in a folder of 5,000 beside a bare QDir listing with its sort.
// And one display frame of the recording window: both meters with new levels and the preview's
// cursor moved on over a 60 s take's waveform, painted (the budget is 1 ms of a 16.7 ms frame).
//
// Run: build-release/tests/bench/DialogueRecording/TakeRecordingBench [--benchmark_filter=...]

#include "DialogueRecording/OTTakeRecorder.h"
#include "DialogueRecording/UI/OTAudioMeterView.h"
#include "DialogueRecording/UI/ZNRecordingFile.h"
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewView.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "WaveHeader.h"
#include "BenchMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <ctime>
#include <random>

namespace zn::bench {
namespace {

// These values are tied together: 480 frames at 48,000 a second last 0.01 s, which is the
// 10,000,000 ns below. A new rate or block size needs the block duration worked out again, or the
// host times that feed stamps drift from the frame numbers.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr qsizetype kBlockFrames = 480; // 10 ms, as the capture hands them over
constexpr std::int64_t kNanosecondsPerBlock = 10'000'000;

// CPU time of the whole process, all its threads together, so encoding done on another thread
// still counts, while time spent asleep does not. Child processes are not included.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// User plus system time of children that have ended and been waited for. A child still running
// adds nothing, so a difference is only meaningful when the second reading comes after the wait.
// The figure is cumulative over the life of the process.
double childrenSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes its own copy because nth_element reorders it. The vector must not be empty. With seven
// values it answers the one at index 3; with an even count, the upper of the middle two.
double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Both vectors hold seconds and need at least one value. The ratio is between the two medians, not
// the median of per-turn ratios; below 1 means ours used less CPU time. The name in theirs becomes
// the counter's prefix, as in "ffmpeg_ms".
void reportInTurns(benchmark::State& state, const char* theirs, const std::vector<double>& ours,
                   const std::vector<double>& reference)
{
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters[std::string(theirs) + "_ms"] = median(reference) * 1e3;
    state.counters["ratio"] = median(ours) / median(reference);
}

// A voice-like signal: a wandering tone with some noise, at about -12 dBFS.
const std::vector<float>& sound(double seconds)
{
    // Kept between calls, so building the signal is paid for once per length and not in each
    // benchmark.
    static std::vector<float> samples;
    const auto frames = size_t(seconds * kRate);
    // The buffer only grows, so a call for 10 s after one for 60 s answers all 5,760,000 floats:
    // callers must go by their own frame count, not by size(). Growing can move the storage, so a
    // data() pointer taken earlier must not be kept across a longer request. The fixed seed makes
    // the rebuilt beginning the same as before.
    if (samples.size() < frames * kChannels) {
        samples.resize(frames * kChannels);
        std::mt19937 noise(7);
        std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
        double phase = 0.0;
        for (size_t f = 0; f < frames; ++f) {
            // The phase is summed step by step so that the tone glides between 140 and 300 Hz
            // without jumps. The sweep's sine runs at one radian per second, a full swing in about
            // 6.3 s.
            phase += 2.0 * M_PI * (220.0 + 80.0 * std::sin(double(f) / kRate)) / kRate;
            // A peak of 0.25 is about -12 dBFS. With the jitter no sample passes 0.27, so nothing
            // clips when converted to 16 bits.
            const auto s = float(0.25 * std::sin(phase));
            samples[f * 2] = s + jitter(noise);
            // The second channel is quieter and draws its own noise, so the two channels are never
            // plain copies of each other.
            samples[f * 2 + 1] = 0.8f * s + jitter(noise);
        }
    }
    return samples;
}

// Hands frames to the recorder in capture-sized blocks stamped on a 48 kHz clock.
void feed(OTTakeRecorder& recorder, const std::vector<float>& samples, std::int64_t frames)
{
    // Counts frames, not floats: samples must hold at least frames * kChannels values. 60 s makes
    // 6,000 blocks, 10 s makes 1,000.
    for (std::int64_t at = 0; at < frames; at += kBlockFrames) {
        AudioCaptureBlock block;
        block.samples = samples.data() + at * kChannels;
        // The last block is shorter when frames is not a multiple of 480.
        block.frames = std::min<qsizetype>(kBlockFrames, qsizetype(frames - at));
        block.firstFrame = at;
        // Dividing first is exact, as at is always a multiple of the block size: at = 960 is block
        // 2, stamped 20,000,000 ns. Both stamps start from zero again on each call.
        block.hostTime = at / kBlockFrames * kNanosecondsPerBlock;
        recorder.process(block);
    }
}

// One encoding described twice: the container for our writer and the matching codec arguments for
// ffmpeg. The extension does not identify a format, since both M4A kinds share one.
struct TakeFormat {
    AudioTakeWriter::Container container;
    const char* extension;
    QStringList ffmpegCodec;
};

const std::vector<TakeFormat>& takeFormats()
{
    // The position in this list is the benchmark's "format" argument: 0 WAV, 1 AIFF, 2 AAC, 3
    // lossless. Adding or reordering entries changes what the argument means, and the registered
    // range must cover the new count.
    static const std::vector<TakeFormat> formats{
        {AudioTakeWriter::Container::Wav, "wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
        {AudioTakeWriter::Container::Aiff, "aiff", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}},
        {AudioTakeWriter::Container::M4aAac,
         "m4a",
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k")}},
        {AudioTakeWriter::Container::M4aLossless,
         "m4a",
         {QStringLiteral("-c:a"), QStringLiteral("alac"), QStringLiteral("-sample_fmt"), QStringLiteral("s16p")}},
    };
    return formats;
}

void BM_SixtySecondTakeBesideFFmpeg(benchmark::State& state)
{
    const TakeFormat& format = takeFormats()[size_t(state.range(0))];
    const std::int64_t frames = 60 * kRate;
    const std::vector<float>& samples = sound(60.0);
    QTemporaryDir dir;
    const QString pcm = dir.filePath(QStringLiteral("take.f32"));
    {
        // The inner scope closes the file, so its buffered bytes are written out before ffmpeg
        // opens it.
        QFile file(pcm);
        file.open(QIODevice::WriteOnly);
        // Sized from frames because the shared buffer may be longer than this take: 2,880,000
        // frames * 2 channels * 4 bytes = 23,040,000 bytes.
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(frames * kChannels * sizeof(float)));
    }
    const QString extension = QString::fromLatin1(format.extension);
    std::vector<double> ours, ffmpeg;
    for (auto _ : state) {
        const QString working = dir.filePath(QStringLiteral("take.") + extension);
        const QString finalPath = dir.filePath(QStringLiteral("L_en_2021-03-04_15-05-06.") + extension);
        // Each turn starts without the take the previous one left under this name; the removal
        // stays outside the timing.
        QFile::remove(finalPath);
        // The block below ends before the second reading, so opening the writer and destroying the
        // recorder are charged to our side too.
        double t0 = processSeconds();
        {
            auto writer = AudioTakeWriter::open({working, format.container, kRate, kChannels});
            if (!writer) {
                state.SkipWithError("the take could not be opened");
                return;
            }
            OTTakeRecorder recorder({[](const OTAudioCaptureConnection&, double) {}, {}, {}});
            recorder.reset({kRate, kChannels});
            // The writer is moved into the recorder, so the local one must not be used after this.
            // Its rate and channels are the same as those given to reset above.
            recorder.arm(std::move(*writer), finalPath, 0, 0);
            feed(recorder, samples, frames);
            recorder.stop();
        }
        ours.push_back(processSeconds() - t0);

        QProcess process;
        // ffmpeg gets the file itself as its standard input, so this process spends no time
        // pumping samples through a pipe.
        process.setStandardInputFile(pcm);
        // Taken anew each turn, because the children's total still holds the ffmpeg runs of
        // earlier turns.
        t0 = childrenSeconds();
        // "-y" lets each turn overwrite the previous output instead of stopping at the existing
        // file. Raw PCM has no header, so format, rate and channels have to be spelled out before
        // the input.
        process.start(QStringLiteral("ffmpeg"),
                      QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                  QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                                  QString::number(kRate), QStringLiteral("-ac"), QString::number(kChannels),
                                  QStringLiteral("-i"), QStringLiteral("pipe:0")} +
                          format.ffmpegCodec + QStringList{dir.filePath(QStringLiteral("ffmpeg.") + extension)});
        // Waits without a time limit, and also fails when ffmpeg could not be started. The wait
        // must come before the next reading of childrenSeconds, which sees only children already
        // waited for.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        ffmpeg.push_back(childrenSeconds() - t0);
        // The library's own time column shows our side alone; ffmpeg's appears only in the
        // counters.
        state.SetIterationTime(ours.back());
    }
    reportInTurns(state, "ffmpeg", ours, ffmpeg);
}
// The range 0 to 3 indexes takeFormats directly. Manual time goes with the SetIterationTime call
// in each turn.
BENCHMARK(BM_SixtySecondTakeBesideFFmpeg)
    ->ArgName("format")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// The plain loop: per channel the sum of squares and the peak, in dB at the capture's report rate,
// for a channel count known when it runs, as the capture's.
struct PlainLevels {
    // A member rather than the constant, so that the loop can be kept from being specialised for
    // two channels. It must not exceed 8, the size of the arrays below.
    int channels = kChannels;
    double squares[8]{};
    float peaks[8]{};
    std::int64_t frames = 0;
    float reported = 0.0f;
    void measure(const float* samples, qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) {
                const float s = samples[i * channels + c];
                squares[c] += double(s) * s;
                peaks[c] = std::max(peaks[c], std::fabs(s));
            }
        frames += count;
        // Checked once per call, so a report covers whole blocks and may run a little past the
        // threshold. Sums, peaks and the frame count carry over between calls until then.
        if (frames >= std::int64_t(kRate / OTTakeRecorder::kLevelReportsPerSecond)) {
            for (int c = 0; c < channels; ++c) {
                // Ten times the log of the mean square equals twenty times the log of the RMS. A
                // sine of amplitude 0.25 has a mean square of 0.03125, about -15 dB, and a peak of
                // about -12 dB. Adding both to one total keeps the work from being dropped as
                // unused.
                reported += float(10.0 * std::log10(squares[c] / double(frames)) + 20.0 * std::log10(peaks[c]));
                squares[c] = 0.0;
                peaks[c] = 0.0f;
            }
            // Cleared only after the channel loop, as every channel divides by it.
            frames = 0;
        }
    }
};

void BM_LevelsBesidePlainLoop(benchmark::State& state)
{
    const std::int64_t frames = 10 * kRate;
    const std::vector<float>& samples = sound(10.0);
    int reports = 0;
    // Never armed with a writer, so only the work done without a take is measured. The callback
    // counts reports so that it has an effect.
    OTTakeRecorder recorder({[&](const OTAudioCaptureConnection&, double) { ++reports; }, {}, {}});
    recorder.reset({kRate, kChannels});
    PlainLevels plain;
    // Makes the compiler treat the channel count as unknown, so the plain loop gets no advantage
    // from a fixed two channels.
    benchmark::DoNotOptimize(plain.channels);
    std::vector<double> ours, loop;
    for (auto _ : state) {
        double t0 = processSeconds();
        feed(recorder, samples, frames);
        ours.push_back(processSeconds() - t0);
        t0 = processSeconds();
        for (std::int64_t at = 0; at < frames; at += kBlockFrames)
            plain.measure(samples.data() + at * kChannels, std::min<qsizetype>(kBlockFrames, qsizetype(frames - at)));
        loop.push_back(processSeconds() - t0);
        benchmark::DoNotOptimize(plain.reported);
        state.SetIterationTime(ours.back());
    }
    benchmark::DoNotOptimize(reports);
    reportInTurns(state, "plain", ours, loop);
}
BENCHMARK(BM_LevelsBesidePlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// A recording folder of 5,000 takes: 250 lines of 20 takes each, in two languages.
struct TakeFolder {
    QTemporaryDir dir;
    QString line;
    TakeFolder()
    {
        for (int l = 0; l < 250; ++l) {
            const QString uuid = QStringLiteral("5C0E%1-8F1D-4A2B-9C3D-0E1F2A3B4C5D").arg(l, 4, 16, QLatin1Char('0'));
            // One line from the middle of the folder is the one looked up; its number appears in
            // hexadecimal in the identifier, as 0089.
            if (l == 137)
                line = uuid;
            for (int t = 0; t < 20; ++t) {
                QFile file(dir.filePath(QStringLiteral("%1_%2_2021-03-04_15-%3-%4.wav")
                                            .arg(uuid, t % 2 ? QStringLiteral("fr") : QStringLiteral("en-US"))
                                            .arg(t / 2, 2, 10, QLatin1Char('0'))
                                            .arg(l % 60, 2, 10, QLatin1Char('0'))));
                // Opening for writing is enough to create the file; the takes stay empty, as the
                // names are what is compared.
                file.open(QIODevice::WriteOnly);
            }
        }
    }
};

void BM_TakesOfALineBesideQDirListing(benchmark::State& state)
{
    TakeFolder folder;
    ZNTakeBookkeeping bookkeeping(folder.dir.path());
    // Done before the loop, so the timing covers the lookup alone and not the first reading of the
    // folder.
    bookkeeping.load();
    std::vector<double> ours, listing;
    for (auto _ : state) {
        double t0 = processSeconds();
        const std::vector<ZNRecordingFilePtr> takes = bookkeeping.takesOfLine(folder.line);
        ours.push_back(processSeconds() - t0);
        // All 20 takes are expected, those of both languages together.
        if (takes.size() != 20)
            state.SkipWithError("the line's takes were not found");
        t0 = processSeconds();
        // A new QDir each turn, so no listing held by an earlier object is reused.
        QStringList names = QDir(folder.dir.path()).entryList(QDir::Files, QDir::Name);
        listing.push_back(processSeconds() - t0);
        benchmark::DoNotOptimize(names);
        state.SetIterationTime(ours.back());
    }
    reportInTurns(state, "qdir", ours, listing);
}
BENCHMARK(BM_TakesOfALineBesideQDirListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

// A 60 s mono take and its waveform, loaded.
ZNRecordingFilePtr loadedTake(const QString& folder)
{
    const int rate = 48000;
    const qint64 frames = 60 * rate;
    // Left uninitialised because the loop below writes every one of its 5,760,000 bytes, two per
    // frame.
    QByteArray data(frames * 2, Qt::Uninitialized);
    const std::vector<float>& samples = sound(60.0);
    // Index i * 2 picks the first channel of the stereo signal. A sample of 0.25 becomes 8191,
    // well within 16 bits.
    for (qint64 i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(samples[size_t(i * 2)] * 32767.0f), data.data() + i * 2);
    const QByteArray header = waveHeader(rate, 1, 16, data.size());
    auto take = std::make_shared<ZNRecordingFile>();
    take->filepath = QDir(folder).filePath(QStringLiteral("L_en_2021-03-04_15-05-06.wav"));
    QFile file(take->filepath);
    file.open(QIODevice::WriteOnly);
    file.write(header + data);
    // Closed before loading starts, so the reader finds the complete file.
    file.close();
    bool done = false;
    // The handler writes to a local by reference, so this function must not return before it has
    // run; the loop below ensures that. The error is not looked at here: the caller asks isLoaded
    // instead.
    take->loadWaveformFileWithCompletionHandler([&](const QByteArray&, const ZNError&) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return take;
}

void BM_MetersAndCursorFrame(benchmark::State& state)
{
    // Declared before the window, so it is destroyed after it and the take's file outlives the
    // preview.
    QTemporaryDir dir;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* meters = new QHBoxLayout;
    auto* left = new OTAudioMeterView;
    auto* right = new OTAudioMeterView;
    left->setShowDecibel(false);
    right->setShowDecibel(false);
    meters->addWidget(left);
    meters->addWidget(right);
    auto* preview = new ZNRecordingFileWaveformPreviewView;
    // Adding the inner layout makes both meters children of the window, which deletes them along
    // with the preview; none of them is deleted by hand.
    layout->addLayout(meters);
    layout->addWidget(preview);
    window.resize(720, 160);
    preview->setRecordingFile(loadedTake(dir.path()));
    if (!preview->recordingFile()->isLoaded()) {
        state.SkipWithError("the waveform did not load");
        return;
    }
    preview->setDuration(60.0);
    // Showing the window and turning the loop once gets the first events handled before timing
    // starts.
    window.show();
    QCoreApplication::processEvents();
    std::int64_t frame = 0;
    for (auto _ : state) {
        // Swings between -55 and -5 dB, about 44 frames per cycle, so the meters get new values
        // from frame to frame. The highest peak set below is -1 dB.
        const double level = -30.0 + 25.0 * std::sin(double(frame) / 7.0);
        left->setDecibelValue(level);
        left->setPeakValue(level + 4.0);
        right->setDecibelValue(level - 3.0);
        right->setPeakValue(level + 1.0);
        // Moves on by a sixtieth of a second per frame: frame 90 is at 1.5 s, and frame 3600
        // starts again from 0.
        preview->setCurrentTime(double(frame % 3600) / 60.0);
        // What the window paints of it: the parts these changes made dirty.
        QCoreApplication::processEvents();
        ++frame;
    }
    // Reported because the width of the waveform bears on what there is to paint.
    state.counters["preview_width"] = preview->width();
}
BENCHMARK(BM_MetersAndCursorFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // Widgets need a QApplication; a plain QCoreApplication would not do for the window benchmark.
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
