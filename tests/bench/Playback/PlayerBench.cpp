// The FFmpeg player on a 1080p25 H.264 movie with AAC sound, side by side with the ffmpeg
// command doing the same work:
// - playing N seconds in real time (the picture pulled at 60 Hz as the video window does) against
//   `ffmpeg -i f -vf format=bgra -f null -` decoding the same N seconds; CPU time of each, the
//   frames shown and dropped, and the picture queue's peak;
// - 100 seeks to random frames against `ffmpeg -ss T -i f -frames:v 1 -f null -` (the command
//   for 20 of them: each is a process start), and each seek side by side with its floor: the
//   bare libavcodec work in this process (from the keyframe before, pictures nothing refers to
//   skipped, up to the target, converted to display pixels), so that the machine's load falls
//   on both alike;
// - a forward step of one frame after a seek.
// The movie is made once with ffmpeg in $TMPDIR/zarnel-bench-media (ZN_BENCH_SECONDS sets its
// length, default 60; ZN_BENCH_GOP its keyframe interval in frames, default 50: two seconds, as
// movies made for editing and delivery usually have; 250 is x264's own default). Run with
// ZN_AUDIO_OUTPUT unset: the player plays into a paced null output.
//   build-release/tests/bench/Playback/PlayerBench

#include "PlaybackBenchSupport.h"
#include "Platform/AppPaths.h"
#include "Platform/Media/Player/FFmpegPlayer.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Playback/ZNAssetCompositionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace zn {
namespace {

int benchSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("ZN_BENCH_SECONDS");
    return seconds > 0 ? seconds : 60;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(
        QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
            args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int benchGop()
{
    const int gop = qEnvironmentVariableIntValue("ZN_BENCH_GOP");
    return gop > 0 ? gop : 50;
}

// testsrc2 at 1080p25 (H.264 with B-frames) with a stereo tone.
QString movie()
{
    static const QString path = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/zarnel-bench-media");
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/player-1080p25-%1s-gop%2.mp4").arg(benchSeconds()).arg(benchGop());
        if (QFileInfo(file).size() > 0)
            return file;
        std::fprintf(stderr, "making %s\n", qPrintable(file));
        const QString part = file + QStringLiteral(".part.mp4");
        const bool made = ffmpeg({QStringLiteral("-f"),
                                  QStringLiteral("lavfi"),
                                  QStringLiteral("-i"),
                                  QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(benchSeconds()),
                                  QStringLiteral("-f"),
                                  QStringLiteral("lavfi"),
                                  QStringLiteral("-i"),
                                  QStringLiteral("sine=f=440:r=48000:d=%1").arg(benchSeconds()),
                                  QStringLiteral("-ac"),
                                  QStringLiteral("2"),
                                  QStringLiteral("-c:v"),
                                  QStringLiteral("libx264"),
                                  QStringLiteral("-preset"),
                                  QStringLiteral("veryfast"),
                                  QStringLiteral("-g"),
                                  QString::number(benchGop()),
                                  QStringLiteral("-bf"),
                                  QStringLiteral("3"),
                                  QStringLiteral("-pix_fmt"),
                                  QStringLiteral("yuv420p"),
                                  QStringLiteral("-c:a"),
                                  QStringLiteral("aac"),
                                  part});
        if (!made || !QFile::rename(part, file))
            return QString();
        return file;
    }();
    return path;
}

// The whole file as the transport would compose it without latencies.
PlayerItemPtr itemFor(const QString& path)
{
    Expected<ZNSourceAsset> asset = defaultSourceAssetOpener()(path, true);
    if (!asset)
        return nullptr;
    auto composition = std::make_shared<PlaybackComposition>();
    for (const MediaType type : {MediaType::Video, MediaType::Audio}) {
        const auto tracks = asset->tracksWithMediaType(type);
        if (tracks.empty())
            continue;
        const CompositionSource source = ZNSourceAsset::sourceOf(*tracks.front());
        ZNError error;
        if (!composition->addTrack(type).insertTimeRange(source.timeRange, source, MediaTime::zero(), &error))
            return nullptr;
    }
    return std::make_shared<PlayerItem>(composition);
}

using bench::runUntil;

struct Rig {
    Rig()
    {
        item = itemFor(movie());
        if (!item)
            return;
        FFmpegPlayerOptions options;
        options.outputFactory = [](const QByteArray&) { return std::make_unique<PacedAudioOutput>(); };
        player = std::make_unique<FFmpegPlayer>(item, std::move(options));
        ready = runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 60000) &&
                item->status() == PlayerItemStatus::ReadyToPlay;
    }
    bool readyFor(benchmark::State& state)
    {
        if (!ready)
            state.SkipWithError("no movie or the player failed");
        return ready;
    }
    // Milliseconds until the seek completed; negative when it failed.
    double seek(MediaTime time)
    {
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        bool finished = false;
        player->seekToTime(time, MediaTime::zero(), MediaTime::zero(), [&](bool f) {
            done = true;
            finished = f;
        });
        if (!runUntil([&] { return done; }, 20000) || !finished)
            return -1.0;
        return double(timer.nsecsElapsed()) / 1e6;
    }
    // Until the video thread has converted nothing new for 20 ms.
    void settle()
    {
        std::int64_t last = -1;
        int still = 0;
        runUntil(
            [&] {
                const std::int64_t now = player->convertedFrameCount();
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 4;
            },
            2000, 5);
    }
    PlayerItemPtr item;
    std::unique_ptr<FFmpegPlayer> player;
    bool ready = false;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The least a seek can do with libavcodec: seek the demuxer to the keyframe before the target,
// decode on (skipping the pictures nothing refers to that end before it) until the target
// comes out, and convert that one picture.
class SeekFloor {
public:
    explicit SeekFloor(const QString& path, int threads)
    {
        if (avformat_open_input(&m_format, path.toUtf8().constData(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        const int index = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0)
            return;
        m_stream = m_format->streams[index];
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            m_format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVCodec* codec = avcodec_find_decoder(m_stream->codecpar->codec_id);
        m_codec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_codec, m_stream->codecpar);
        m_codec->thread_count = threads;
        if (avcodec_open2(m_codec, codec, nullptr) < 0)
            return;
        m_image = QImage(m_stream->codecpar->width, m_stream->codecpar->height, QImage::Format_RGB32);
        m_ok = true;
    }
    ~SeekFloor()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    bool ok() const { return m_ok; }

    bool seek(int frame, int fps)
    {
        const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
        const int64_t target = av_rescale_q(frame, AVRational{1, fps}, m_stream->time_base) + start;
        av_seek_frame(m_format, m_stream->index, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_codec);
        bool ended = false;
        for (;;) {
            const int received = avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                if (m_frame->best_effort_timestamp < target)
                    continue;
                m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                             m_frame->width, m_frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                             nullptr, nullptr);
                uint8_t* dst[] = {m_image.bits()};
                const int stride[] = {int(m_image.bytesPerLine())};
                sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, stride);
                return true;
            }
            if (received != AVERROR(EAGAIN) || ended)
                return false;
            if (av_read_frame(m_format, m_packet) < 0) {
                avcodec_send_packet(m_codec, nullptr);
                ended = true;
                continue;
            }
            const bool before = m_packet->pts != AV_NOPTS_VALUE && m_packet->pts + m_packet->duration <= target;
            m_codec->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

private:
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = av_packet_alloc();
    AVFrame* m_frame = av_frame_alloc();
    SwsContext* m_sws = nullptr;
    QImage m_image;
    bool m_ok = false;
};

int floorThreads()
{
    const int threads = qEnvironmentVariableIntValue("ZN_BENCH_FLOOR_THREADS");
    return threads > 0 ? threads : 1;
}

// The side-by-side figures, printed together at the end.
double gPlayCpu = 0, gFfmpegCpu = 0, gSeekMedian = 0, gFfmpegSeekMedian = 0, gFloorMedian = 0;

void BM_Play1080p25(benchmark::State& state)
{
    Rig rig;
    if (!rig.readyFor(state))
        return;
    const double seconds = benchSeconds();
    for (auto _ : state) {
        if (rig.seek(MediaTime::zero()) < 0) {
            state.SkipWithError("seek failed");
            return;
        }
        std::set<qint64> shown; // distinct pictures, by their image's key
        QTimer display;
        display.setTimerType(Qt::PreciseTimer);
        display.setInterval(16);
        QObject::connect(&display, &QTimer::timeout, [&] {
            const QImage image = rig.player->videoFrameForTime(rig.player->currentTime());
            if (!image.isNull())
                shown.insert(image.cacheKey());
        });
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        display.start();
        rig.player->setRate(1.0f);
        // Asked seldom: the wait is the benchmark's, not the player's, and its wake-ups would
        // count as the player's CPU time.
        runUntil([&] { return rig.player->rate() == 0.0f || rig.player->currentTime() >= seconds - 0.05; },
                 int(seconds * 1000 * 3), 50);
        display.stop();
        rig.player->setRate(0.0f);
        gPlayCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
        const double expected = std::floor(seconds * 25.0);
        state.counters["cpu_s"] = gPlayCpu;
        state.counters["wall_s"] = double(wall.elapsed()) / 1000.0;
        state.counters["frames_shown"] = double(shown.size());
        state.counters["frames_dropped"] = std::max(0.0, expected - double(shown.size()));
        state.counters["queue_peak_MB"] = double(rig.player->peakQueueBytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_Play1080p25)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDecode1080p25(benchmark::State& state)
{
    const QString path = movie();
    for (auto _ : state) {
        const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
        if (!ffmpeg({QStringLiteral("-i"), path, QStringLiteral("-vf"), QStringLiteral("format=bgra"),
                     QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        gFfmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
        state.counters["cpu_s"] = gFfmpegCpu;
    }
}
BENCHMARK(BM_FfmpegDecode1080p25)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<int> randomFrames(std::size_t count)
{
    std::mt19937 random(15);
    std::uniform_int_distribution<int> frame(0, benchSeconds() * 25 - 1);
    std::vector<int> frames(count);
    for (int& f : frames)
        f = frame(random);
    return frames;
}

void BM_Seek100RandomFrames(benchmark::State& state)
{
    Rig rig;
    if (!rig.readyFor(state))
        return;
    SeekFloor floor(movie(), floorThreads());
    if (!floor.ok()) {
        state.SkipWithError("the floor's decoder did not open");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ms, floorMs, ratios;
        double cpu = 0.0, floorCpu = 0.0;
        for (int frame : randomFrames(100)) {
            // The player's CPU counts all its threads and the pictures it decodes ahead.
            double cpu0 = cpuSeconds(RUSAGE_SELF);
            const double took = rig.seek(MediaTime(frame, 25));
            if (took < 0) {
                state.SkipWithError("seek failed");
                return;
            }
            ms.push_back(took);
            // The player decodes a few pictures ahead after its target: the floor runs once it
            // has, so that the two do not share the processor.
            rig.settle();
            cpu += cpuSeconds(RUSAGE_SELF) - cpu0;
            cpu0 = cpuSeconds(RUSAGE_SELF);
            QElapsedTimer timer;
            timer.start();
            if (!floor.seek(frame, 25)) {
                state.SkipWithError("the floor's seek failed");
                return;
            }
            floorMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            floorCpu += cpuSeconds(RUSAGE_SELF) - cpu0;
            ratios.push_back(took / floorMs.back());
        }
        gSeekMedian = median(ms);
        gFloorMedian = median(floorMs);
        // CPU per seek, all threads: what the load of other processes does not change much.
        state.counters["cpu_ms_per_seek"] = cpu * 1000.0 / double(ms.size());
        state.counters["median_ms"] = gSeekMedian;
        state.counters["p90_ms"] = percentile(ms, 0.9);
        state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
        state.counters["floor_median_ms"] = gFloorMedian;
        state.counters["floor_p90_ms"] = percentile(floorMs, 0.9);
        state.counters["floor_cpu_ms_per_seek"] = floorCpu * 1000.0 / double(ms.size());
        state.counters["median_ratio_to_floor"] = median(ratios);
    }
}
BENCHMARK(BM_Seek100RandomFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegSeek20RandomFrames(benchmark::State& state)
{
    const QString path = movie();
    for (auto _ : state) {
        std::vector<double> ms;
        const std::vector<int> frames = randomFrames(100);
        const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
        for (std::size_t i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (!ffmpeg({QStringLiteral("-ss"), QString::number(frames[i] / 25.0, 'f', 3), QStringLiteral("-i"), path,
                         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
                         QStringLiteral("-")})) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        gFfmpegSeekMedian = median(ms);
        state.counters["cpu_ms_per_seek"] = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) * 1000.0 / double(ms.size());
        state.counters["median_ms"] = gFfmpegSeekMedian;
    }
}
BENCHMARK(BM_FfmpegSeek20RandomFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame forward from a random frame, as the step key does: a seek to the next frame's time.
void BM_ForwardStep(benchmark::State& state)
{
    Rig rig;
    if (!rig.readyFor(state))
        return;
    for (auto _ : state) {
        std::vector<double> ms;
        for (int frame : randomFrames(20)) {
            if (rig.seek(MediaTime(frame, 25)) < 0)
                continue;
            const double took = rig.seek(MediaTime(frame + 1, 25));
            if (took >= 0)
                ms.push_back(took);
        }
        state.counters["median_ms"] = median(ms);
        state.counters["max_ms"] = ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
        state.counters["frame_ms"] = 40.0;
    }
}
BENCHMARK(BM_ForwardStep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace zn

int main(int argc, char** argv)
{
    qunsetenv("ZN_AUDIO_OUTPUT");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (zn::gPlayCpu > 0 && zn::gFfmpegCpu > 0)
        std::printf("play CPU / ffmpeg decode CPU = %.2f (target <= 1.25)\n", zn::gPlayCpu / zn::gFfmpegCpu);
    if (zn::gSeekMedian > 0 && zn::gFfmpegSeekMedian > 0)
        std::printf("seek median %.1f ms / ffmpeg -ss median %.1f ms = %.2f (targets < 150 ms, <= 1.25)\n",
                    zn::gSeekMedian, zn::gFfmpegSeekMedian, zn::gSeekMedian / zn::gFfmpegSeekMedian);
    if (zn::gSeekMedian > 0 && zn::gFloorMedian > 0)
        std::printf("seek median %.1f ms / libavcodec floor median %.1f ms = %.2f\n", zn::gSeekMedian, zn::gFloorMedian,
                    zn::gSeekMedian / zn::gFloorMedian);
    return 0;
}
