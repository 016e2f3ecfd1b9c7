#include "Platform/Media/FFmpegPlayer.h"

#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/Media/detail/AudioRing.h"
#include "Platform/Media/detail/FFmpegSupport.h"
#include "Platform/NotificationCenter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace zn {

Q_LOGGING_CATEGORY(lcPlayer, "zn.media.player")

namespace playerdetail {

using namespace detail;

// One stream of one file, decoded in order from wherever it was last sought.
class SourceDecoder {
public:
    static Expected<std::unique_ptr<SourceDecoder>> open(const QString& path, int trackID)
    {
        Expected<FormatContextPtr> format = openMediaFile(path);
        if (!format)
            return unexpected(format.error());
        auto decoder = std::unique_ptr<SourceDecoder>(new SourceDecoder);
        decoder->m_path = path;
        decoder->m_format = std::move(*format);
        AVFormatContext* f = decoder->m_format.get();
        if (trackID < 0 || trackID >= int(f->nb_streams))
            return unexpected(mediaError(MediaErrorCode::NoSuchTrack,
                                         QStringLiteral("%1 has no track %2").arg(path).arg(trackID)));
        decoder->m_stream = f->streams[trackID];
        for (unsigned i = 0; i < f->nb_streams; ++i)
            f->streams[i]->discard = int(i) == trackID ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVCodec* codec = avcodec_find_decoder(decoder->m_stream->codecpar->codec_id);
        if (!codec)
            return unexpected(mediaError(MediaErrorCode::NoDecoder, QStringLiteral("No decoder for track %1 of %2")
                                                                        .arg(trackID)
                                                                        .arg(path)));
        decoder->m_codec.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoder->m_codec.get(), decoder->m_stream->codecpar);
        // Each frame thread delays the picture wanted by one more decoded after it, and every
        // seek resets them all: up to HD four keep seeks short and still decode many times faster
        // than real time; larger pictures take as many as the decoder likes.
        const AVCodecParameters* parameters = decoder->m_stream->codecpar;
        decoder->m_codec->thread_count = std::int64_t(parameters->width) * parameters->height > 1920 * 1080 ? 0 : 4;
        if (const int err = avcodec_open2(decoder->m_codec.get(), codec, nullptr); err < 0)
            return unexpected(mediaError(MediaErrorCode::NoDecoder, QStringLiteral("Cannot decode track %1 of %2: %3")
                                                                        .arg(trackID)
                                                                        .arg(path, ffmpegErrorText(err))));
        decoder->m_fileStart = f->start_time == AV_NOPTS_VALUE ? 0.0 : double(f->start_time) / AV_TIME_BASE;
        // AVI stores pictures in decoding order with their decoding times: a B-frame's packet
        // does not say when it is shown.
        decoder->m_packetsCarryDisplayTimes = decoder->m_stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && (f->iformat->flags & AVFMT_NOTIMESTAMPS) == 0 && std::strcmp(f->iformat->name, "avi") != 0;
        decoder->m_durationsShowTimes = decoder->m_packetsCarryDisplayTimes
            && av_cmp_q(decoder->m_stream->avg_frame_rate, decoder->m_stream->r_frame_rate) == 0;
        decoder->m_packet.reset(av_packet_alloc());
        decoder->m_frame.reset(av_frame_alloc());
        if (decoder->m_stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            decoder->measureLeadIn();
        return decoder;
    }

    const QString& path() const { return m_path; }
    int trackID() const { return m_stream->index; }
    AVCodecContext* codec() const { return m_codec.get(); }
    AVStream* stream() const { return m_stream; }

    // To a frame at or before the time (seconds of the source). Containers without an index
    // (MPEG-TS) may land after it: then it tries again from further back.
    void seek(double seconds)
    {
        double back = 0.0;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const double target = std::max(0.0, seconds - back);
            const int64_t ts = av_rescale_q(std::llround((target + m_fileStart + m_leadIn) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                            m_stream->time_base);
            // Last resort, the very start by its byte offset: timestamp seeks without an index
            // may miss it.
            if (attempt > 0 && target <= 0.0 && (m_format->iformat->flags & AVFMT_TS_DISCONT) != 0)
                av_seek_frame(m_format.get(), m_stream->index, 0, AVSEEK_FLAG_BYTE);
            else
                av_seek_frame(m_format.get(), m_stream->index, ts, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(m_codec.get());
            m_draining = false;
            m_peeked = false;
            ZNError error;
            AVFrame* frame = decode(&error);
            if (!frame && (!error.message.isEmpty() || (target <= 0.0 && attempt > 0)))
                return;
            m_peeked = frame != nullptr;
            const double at = frame ? frameSeconds(frame) : std::nan("");
            if (frame && ((!std::isnan(at) && at <= seconds + 1e-6) || (target <= 0.0 && attempt > 0)))
                return;
            // Landed after the time, on a picture without a time, or at the end: from further back.
            back = back == 0.0 ? 1.0 : back * 2.0;
        }
    }

    // Pictures that end before the time (source seconds) and that no other picture refers to are
    // not decoded at all: a seek only needs the ones it shows and their references.
    void skipUnreferencedBefore(double seconds) { m_skipBefore = seconds; }

    // The last keyframe at or before the time (source seconds) by the container's index; NaN
    // when the container has none.
    double keyframeAtOrBefore(double seconds) const
    {
        const int64_t ts = av_rescale_q(std::llround((seconds + m_fileStart + m_leadIn) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                        m_stream->time_base);
        const int index = av_index_search_timestamp(m_stream, ts, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(m_stream, index) : nullptr;
        if (!entry)
            return std::nan("");
        return double(entry->timestamp) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn;
    }

    AVFrame* next(ZNError* error)
    {
        if (m_peeked) {
            m_peeked = false;
            return m_frame.get();
        }
        return decode(error);
    }

private:
    // The next frame (valid until the next call), or null at the end or on an error.
    AVFrame* decode(ZNError* error)
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (received == 0)
                return m_frame.get();
            if (received == AVERROR_EOF)
                return nullptr;
            if (received != AVERROR(EAGAIN)) {
                *error = mediaError(MediaErrorCode::DecodeFailed, QStringLiteral("Decoding %1 failed: %2")
                                                                      .arg(m_path, ffmpegErrorText(received)));
                return nullptr;
            }
            if (m_draining)
                return nullptr;
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read == AVERROR_EOF) {
                m_draining = true;
                avcodec_send_packet(m_codec.get(), nullptr);
                continue;
            }
            if (read < 0) {
                *error = mediaError(MediaErrorCode::ReadFailed, QStringLiteral("Reading %1 failed: %2")
                                                                    .arg(m_path, ffmpegErrorText(read)));
                return nullptr;
            }
            if (m_packet->stream_index == m_stream->index) {
                m_codec->skip_frame = endsBeforeSkipTime(m_packet.get()) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                avcodec_send_packet(m_codec.get(), m_packet.get()); // a bad packet is skipped
            }
            av_packet_unref(m_packet.get());
        }
    }

    bool endsBeforeSkipTime(const AVPacket* packet) const
    {
        if (!m_packetsCarryDisplayTimes || std::isnan(m_skipBefore) || packet->pts == AV_NOPTS_VALUE)
            return false;
        const double duration = packet->duration > 0 ? double(packet->duration) * av_q2d(m_stream->time_base)
                                                     : nominalFrameDuration();
        const double end = double(packet->pts) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn + duration;
        return end < m_skipBefore - 1e-4; // a picture ending at the time might still be shown: kept
    }

    // Some containers time every picture a frame late (MPEG-4 with B-frames in AVI, where the
    // first picture carries the second one's time): the first picture starts the stream.
    void measureLeadIn()
    {
        const double declared = m_stream->start_time == AV_NOPTS_VALUE
            ? 0.0
            : double(m_stream->start_time) * av_q2d(m_stream->time_base) - m_fileStart;
        ZNError error; // freshly opened: the first picture comes first
        if (AVFrame* frame = next(&error)) {
            const double first = frameSeconds(frame);
            if (!std::isnan(first) && first > declared && first - declared < 0.5)
                m_leadIn = first - declared;
        }
        seek(0.0);
    }

public:
    // The frame's start in seconds of the source; NaN without a timestamp.
    double frameSeconds(const AVFrame* frame) const
    {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return std::nan("");
        return double(pts) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn;
    }

    // How long the picture shows, where its packet says so and the stream keeps one frame rate;
    // NaN otherwise. (A packet's duration is the step to the next packet in decoding order, the
    // time a picture shows only at a constant rate.) The next picture's start stays the final
    // word: once it disagrees, durations are no longer taken.
    double frameDuration(const AVFrame* frame) const
    {
        if (!m_durationsShowTimes || frame->pkt_duration <= 0)
            return std::nan("");
        const double duration = double(frame->pkt_duration) * av_q2d(m_stream->time_base);
        const double nominal = nominalFrameDuration();
        return std::abs(duration - nominal) <= nominal * 1e-3 ? duration : std::nan("");
    }
    void distrustDurations() { m_durationsShowTimes = false; }

    double nominalFrameDuration() const
    {
        const AVRational rate = m_stream->avg_frame_rate.num > 0 ? m_stream->avg_frame_rate : m_stream->r_frame_rate;
        return rate.num > 0 ? double(rate.den) / double(rate.num) : 1.0 / 25.0;
    }

private:
    SourceDecoder() = default;
    QString m_path;
    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    AVStream* m_stream = nullptr;
    PacketPtr m_packet;
    FramePtr m_frame;
    double m_fileStart = 0.0;
    double m_leadIn = 0.0;
    double m_skipBefore = std::nan("");
    bool m_packetsCarryDisplayTimes = false;
    bool m_durationsShowTimes = false;
    bool m_draining = false;
    bool m_peeked = false; // m_frame holds a frame decoded by seek() and not yet handed out
};

struct FilterGraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};

// atempo over interleaved float: changes the speed, keeps the pitch.
class TempoFilter {
public:
    bool open(float tempo, int sampleRate, int channels)
    {
        m_graph.reset(avfilter_graph_alloc());
        char layout[64] = {};
        AVChannelLayout ch;
        av_channel_layout_default(&ch, channels);
        av_channel_layout_describe(&ch, layout, sizeof layout);
        const QByteArray args = QStringLiteral("sample_rate=%1:sample_fmt=flt:channel_layout=%2:time_base=1/%1")
                                    .arg(sampleRate)
                                    .arg(QString::fromLatin1(layout))
                                    .toLatin1();
        const QByteArray tempoArgs = QByteArray::number(double(tempo), 'f', 6);
        AVFilterContext* tempoFilter = nullptr;
        if (avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", args.constData(), nullptr,
                                         m_graph.get()) < 0
            || avfilter_graph_create_filter(&tempoFilter, avfilter_get_by_name("atempo"), "tempo",
                                            ("tempo=" + tempoArgs).constData(), nullptr, m_graph.get()) < 0
            || avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                            m_graph.get()) < 0
            || avfilter_link(m_source, 0, tempoFilter, 0) < 0 || avfilter_link(tempoFilter, 0, m_sink, 0) < 0
            || avfilter_graph_config(m_graph.get(), nullptr) < 0) {
            m_graph.reset();
            return false;
        }
        m_channels = channels;
        m_sampleRate = sampleRate;
        m_in.reset(av_frame_alloc());
        m_out.reset(av_frame_alloc());
        return true;
    }

    // Appends the filtered samples of the input to out.
    void process(const float* samples, int frames, std::vector<float>& out)
    {
        AVFrame* in = m_in.get();
        av_frame_unref(in);
        in->format = AV_SAMPLE_FMT_FLT;
        in->sample_rate = m_sampleRate;
        av_channel_layout_default(&in->ch_layout, m_channels);
        in->nb_samples = frames;
        in->pts = m_pts;
        m_pts += frames;
        if (av_frame_get_buffer(in, 0) < 0)
            return;
        std::memcpy(in->data[0], samples, size_t(frames * m_channels) * sizeof(float));
        if (av_buffersrc_add_frame(m_source, in) < 0)
            return;
        while (av_buffersink_get_frame(m_sink, m_out.get()) >= 0) {
            const float* data = reinterpret_cast<const float*>(m_out->data[0]);
            out.insert(out.end(), data, data + m_out->nb_samples * m_channels);
            av_frame_unref(m_out.get());
        }
    }

private:
    std::unique_ptr<AVFilterGraph, FilterGraphFreer> m_graph;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    FramePtr m_in, m_out;
    int m_channels = 2;
    int m_sampleRate = 48000;
    int64_t m_pts = 0;
};

struct VideoFrame {
    double start = 0.0; // composition seconds
    double end = 0.0;
    QImage image; // null: black (empty time)
};

struct Boundary {
    std::vector<double> times;
    SerialQueue* queue = nullptr;
    std::function<void()> fn;
};

// What one run of the video thread leaves to the next, so that a seek or step neither reopens
// the file nor decodes again what is at hand: the decoder where it stands, the picture it holds
// (decoded, not queued yet) and the converter with the images it fills.
struct VideoCarry {
    VideoCarry() : held(av_frame_alloc()) {}
    ~VideoCarry() { sws_freeContext(sws); }
    VideoCarry(const VideoCarry&) = delete;
    VideoCarry& operator=(const VideoCarry&) = delete;

    void dropHeld()
    {
        av_frame_unref(held.get());
        heldSource = std::nan("");
        heldDuration = std::nan("");
    }

    // Decoding on from the held picture reaches the time (source seconds) no later than a seek.
    bool reachesByDecodingOn(double source) const
    {
        if (!decoder || std::isnan(heldSource) || source < heldSource - 1e-9)
            return false;
        const double keyframe = decoder->keyframeAtOrBefore(source);
        return std::isnan(keyframe) ? source - heldSource < 0.5 : keyframe <= heldSource + 1e-9;
    }

    // The picture in display pixels, in an image no one else holds any more where there is one.
    QImage convert(const AVFrame* frame)
    {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return QImage();
        QImage* target = nullptr;
        for (QImage& image : pool)
            if (image.isDetached() && image.width() == frame->width && image.height() == frame->height) {
                std::atomic_thread_fence(std::memory_order_acquire); // the last reader let go of it
                target = &image;
                break;
            }
        QImage fresh;
        if (!target) {
            fresh = QImage(frame->width, frame->height, QImage::Format_RGB32);
            if (fresh.isNull())
                return QImage();
            if (pool.size() < poolLimit) {
                pool.push_back(fresh);
                fresh = QImage();
                target = &pool.back();
            } else {
                target = &fresh;
            }
        }
        uint8_t* dst[] = {target->bits()};
        const int stride[] = {int(target->bytesPerLine())};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        return *target;
    }

    // The queue, the recent pictures kept for a step back, the one on screen and one the window
    // still paints.
    std::size_t poolLimit = 0;
    std::unique_ptr<SourceDecoder> decoder;
    FramePtr held;
    double heldSource = std::nan("");
    double heldDuration = std::nan(""); // from its packet; NaN when unknown
    SwsContext* sws = nullptr;
    std::vector<QImage> pool;
};

std::int64_t toSample(MediaTime time, int sampleRate)
{
    return time.convertScale(sampleRate).value;
}

} // namespace playerdetail

using namespace playerdetail;

struct FFmpegPlayer::State : std::enable_shared_from_this<FFmpegPlayer::State> {
    FFmpegPlayerOptions options;
    FFmpegPlayer* owner = nullptr;
    PlayerItemPtr item;
    std::shared_ptr<const PlaybackComposition> composition;
    bool ready = false;
    ZNError playerError;

    std::unique_ptr<AudioOutput> output;
    std::optional<QByteArray> deviceId;
    AudioRing ring;
    std::atomic<std::int64_t> consumed{0};
    // The last period handed to the output: the frames consumed before it and the host time its
    // first frame plays at. The clock moves through the period as it plays, not a period ahead.
    std::atomic<std::int64_t> consumedBeforePeriod{0};
    std::atomic<std::int64_t> periodStartNs{0};
    std::atomic<double> base{0.0};
    std::atomic<float> playRate{0.0f};
    float tempo = 1.0f;
    float publicRate = 0.0f;
    std::atomic_bool flushing{false};
    std::atomic_bool inCallback{false};
    std::atomic<std::int64_t> startHostNs{0};
    // After a start at a host time: samples the clock has already counted as played (the host
    // time had passed, or the decoder had not caught up) and that are dropped unheard.
    std::size_t owedSamples = 0;
    bool catchingUp = false; // render thread only, like owedSamples
    std::atomic<float> gain{1.0f};
    std::atomic_bool muted{false};

    std::thread audioThread, videoThread;
    std::atomic_bool stopThreads{false};
    std::atomic_bool stopAudio{false}; // the audio thread alone, for a step within the decoded pictures
    std::mutex writerMutex;
    std::condition_variable writerWake;
    std::atomic_bool audioPrimed{false};
    std::atomic_bool videoDone{false}; // the video thread has queued all it will
    bool hasVideo = false;
    VideoCarry video;                          // the video thread's, between runs
    std::unique_ptr<SourceDecoder> audioDecoder; // the audio thread's, between runs

    mutable std::mutex videoMutex;
    mutable std::condition_variable videoSpace;
    mutable std::deque<VideoFrame> frames;
    // The last pictures the clock passed, just before frames.front(): a step back shows them.
    mutable std::deque<VideoFrame> recentFrames;
    static constexpr std::size_t kRecentFrames = 3;
    static constexpr int kPausedAhead = 2;
    std::atomic_bool wakeOnFrame{false}; // a seek or preroll waits: the video thread wakes the tick
    // Playing is asked for but the clock stands until kStartAhead pictures are queued.
    static constexpr int kStartAhead = 5;
    static constexpr std::int64_t kStartWaitLimitNs = 1'000'000'000;
    bool waitsToMinimizeStalling = true;
    std::atomic_bool waitingToPlay{false};
    std::int64_t waitStartedNs = 0;
    mutable QImage lastImage;
    std::atomic<std::int64_t> converted{0};
    mutable std::atomic<std::int64_t> queueBytes{0};
    std::atomic<std::int64_t> peakBytes{0};

    std::mutex errorMutex;
    std::optional<ZNError> threadError;

    std::unique_ptr<QTimer> monitor;
    std::vector<Completion> pendingSeeks;
    std::vector<Completion> pendingPrerolls;
    std::map<PlayerObserverToken, Boundary> boundaries;
    PlayerObserverToken nextToken = 1;
    double lastBoundaryCheck = std::nan("");
    int loadGeneration = 0;

    explicit State(FFmpegPlayerOptions o) : options(std::move(o)), ring(std::size_t(options.sampleRate * options.channelCount))
    {
        video.poolLimit = std::size_t(std::max(0, options.videoQueueFrames)) + kRecentFrames + 2;
    }

    double time() const
    {
        if (!ready)
            return std::nan("");
        const std::int64_t all = consumed.load(std::memory_order_acquire);
        double frames = double(all);
        if (const std::int64_t at = periodStartNs.load(); at != 0 && playRate.load() != 0.0f) {
            const std::int64_t before = consumedBeforePeriod.load();
            const double played = double(HostClock::nowNanoseconds() - at) * options.sampleRate / 1e9;
            if (all >= before)
                frames = double(before) + std::clamp(played, 0.0, double(all - before));
        }
        return base.load() + frames / options.sampleRate * double(tempo);
    }

    // ---- render callback (the output's thread): never blocks, never allocates
    void render(float* samples, qsizetype frames)
    {
        inCallback = true;
        const std::size_t count = std::size_t(frames) * std::size_t(options.channelCount);
        std::size_t offset = 0;
        const float rate = playRate.load();
        if (!flushing.load() && rate != 0.0f && !waitingToPlay.load()) {
            const std::size_t channels = std::size_t(options.channelCount);
            const std::int64_t heard = output ? output->renderingHostNanoseconds() : 0;
            const std::int64_t now = heard != 0 ? heard : HostClock::nowNanoseconds();
            if (const std::int64_t at = startHostNs.load(); at != 0) {
                const std::int64_t wait = at - now;
                const std::int64_t waitFrames = wait * options.sampleRate / 1000000000;
                if (waitFrames >= frames)
                    offset = count; // the start lies beyond this period
                else {
                    owedSamples = 0;
                    if (waitFrames < 0) {
                        // The start time has passed: the clock jumps to where it would be by now.
                        owedSamples = std::size_t(-waitFrames) * channels;
                        consumed += -waitFrames;
                    }
                    offset = std::size_t(std::max<std::int64_t>(0, waitFrames)) * channels;
                    startHostNs = 0;
                    catchingUp = true;
                }
            }
            std::fill(samples, samples + offset, 0.0f);
            consumedBeforePeriod = consumed.load();
            periodStartNs = now + std::int64_t(offset / channels) * 1000000000 / options.sampleRate;
            if (owedSamples > 0)
                owedSamples -= ring.skip(owedSamples);
            const std::size_t wanted = offset < count ? count - offset : 0;
            const std::size_t got = owedSamples == 0 && wanted > 0 ? ring.read(samples + offset, wanted) : 0;
            consumed.fetch_add(std::int64_t(got / channels), std::memory_order_release);
            if (catchingUp && got < wanted) {
                // Not decoded yet: the clock keeps the host's schedule and the sound joins late.
                owedSamples += wanted - got;
                consumed += std::int64_t((wanted - got) / channels);
            } else if (got == wanted) {
                catchingUp = false;
            }
            const float g = muted.load() ? 0.0f : gain.load();
            for (std::size_t i = offset; i < offset + got; ++i)
                samples[i] *= g;
            offset += got;
        } else {
            catchingUp = false;
        }
        std::fill(samples + offset, samples + count, 0.0f); // paused, flushing or starved
        inCallback = false;
    }

    void fail(const ZNError& error)
    {
        std::lock_guard lock(errorMutex);
        if (!threadError)
            threadError = error;
    }

    static bool decodes(const std::unique_ptr<SourceDecoder>& decoder, const CompositionSource& source)
    {
        return decoder && decoder->path() == source.path && decoder->trackID() == source.trackID;
    }

    // A failure to open stops the thread's work; the main thread fails the item.
    bool openSource(std::unique_ptr<SourceDecoder>& decoder, const CompositionSource& source)
    {
        Expected<std::unique_ptr<SourceDecoder>> opened = SourceDecoder::open(source.path, source.trackID);
        if (!opened) {
            fail(opened.error());
            return false;
        }
        decoder = std::move(*opened);
        return true;
    }

    bool audioStopped() const { return stopThreads.load() || stopAudio.load(); }

    // Writes interleaved samples to the ring, waiting for room; false when told to stop.
    bool writeRing(const float* data, std::size_t count)
    {
        while (count > 0) {
            const std::size_t written = ring.write(data, count);
            data += written;
            count -= written;
            if (written > 0)
                audioPrimed = true;
            if (count > 0) {
                // Until the output has taken about as much as is left (paused, it takes nothing):
                // a handful of wake-ups a second rather than one per few samples. A stop wakes it.
                const std::int64_t frames = std::int64_t(std::min(count, ring.capacity() / 4)) / options.channelCount;
                const std::int64_t ms = std::clamp<std::int64_t>(frames * 1000 / options.sampleRate, 2, 50);
                std::unique_lock lock(writerMutex);
                writerWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return audioStopped(); });
            }
            if (audioStopped())
                return false;
        }
        return !audioStopped();
    }

    // After stopThreads or stopAudio was set: a writer waiting for room sees it at once.
    void wakeWriter()
    {
        { std::lock_guard lock(writerMutex); }
        writerWake.notify_all();
    }

    void audioLoop(double startSeconds, float runTempo)
    {
        const int sr = options.sampleRate;
        const int channels = options.channelCount;
        const CompositionTrack* track = composition->firstTrack(MediaType::Audio);
        std::unique_ptr<TempoFilter> filter;
        if (runTempo != 1.0f) {
            filter = std::make_unique<TempoFilter>();
            if (!filter->open(runTempo, sr, channels))
                filter.reset();
        }
        std::vector<float> filtered;
        auto out = [&](const float* data, std::size_t frames) {
            if (!filter)
                return writeRing(data, frames * std::size_t(channels));
            filtered.clear();
            filter->process(data, int(frames), filtered);
            return writeRing(filtered.data(), filtered.size());
        };
        const std::vector<float> silence(std::size_t(1024 * channels), 0.0f);

        std::unique_ptr<SourceDecoder>& decoder = audioDecoder;
        ResamplerPtr resampler;
        std::vector<float> pending; // resampled, from pendingSrc on (source samples at sr)
        std::int64_t pendingSrc = -1;
        std::vector<float> converted(std::size_t(8192 * channels));
        bool decoderEnded = false;

        std::int64_t pos = std::llround(startSeconds * sr);
        while (!audioStopped()) {
            const CompositionTrack::Position at = track ? track->segmentAt(MediaTime(pos, sr)) : CompositionTrack::Position{};
            if (!at.segment) { // past the end: silence keeps the clock going
                if (!out(silence.data(), 1024))
                    return;
                pos += 1024;
                continue;
            }
            const CompositionSegment& segment = *at.segment;
            const std::int64_t segStart = toSample(at.segmentStart, sr);
            const std::int64_t segEnd = toSample(at.segmentStart + segment.duration, sr);
            if (segEnd <= pos) { // a segment shorter than one sample
                pos = segEnd + (segEnd == pos ? 1 : 0);
                continue;
            }
            if (segment.empty || segment.source.kind == CompositionSource::Kind::Silence) {
                const std::int64_t n = std::min<std::int64_t>(1024, segEnd - pos);
                if (!out(silence.data(), std::size_t(n)))
                    return;
                pos += n;
                continue;
            }
            const std::int64_t wantSrc = pos - segStart + toSample(segment.sourceStart, sr);
            const bool sameSource = decodes(decoder, segment.source);
            const bool continuous = sameSource && pendingSrc >= 0 && wantSrc >= pendingSrc
                && wantSrc <= pendingSrc + std::int64_t(pending.size() / std::size_t(channels)) + sr / 10;
            if (!continuous) {
                if (!sameSource && !openSource(decoder, segment.source))
                    return;
                decoder->seek(double(wantSrc) / sr);
                AVCodecContext* c = decoder->codec();
                AVChannelLayout outLayout;
                av_channel_layout_default(&outLayout, channels);
                SwrContext* swr = nullptr;
                swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sr, &c->ch_layout, c->sample_fmt,
                                    c->sample_rate, 0, nullptr);
                resampler.reset(swr);
                if (!swr || swr_init(swr) < 0) {
                    fail(mediaError(MediaErrorCode::UnsupportedSettings,
                                    QStringLiteral("Cannot resample %1").arg(segment.source.path)));
                    return;
                }
                pending.clear();
                pendingSrc = -1;
                decoderEnded = false;
            }
            // Decode until the samples wanted are at hand.
            while (!decoderEnded && (pendingSrc < 0 || pendingSrc + std::int64_t(pending.size() / channels) <= wantSrc)) {
                if (audioStopped())
                    return;
                ZNError error;
                AVFrame* frame = decoder->next(&error);
                if (!frame) {
                    if (!error.message.isEmpty()) {
                        fail(error);
                        return;
                    }
                    decoderEnded = true;
                    break;
                }
                const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
                if (std::size_t(capacity * channels) > converted.size())
                    converted.resize(std::size_t(capacity * channels));
                uint8_t* outData[] = {reinterpret_cast<uint8_t*>(converted.data())};
                const int made = swr_convert(resampler.get(), outData, capacity,
                                             const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (made <= 0)
                    continue;
                if (pendingSrc < 0) {
                    const double seconds = decoder->frameSeconds(frame);
                    pendingSrc = std::isnan(seconds) ? wantSrc : std::llround(seconds * sr);
                }
                pending.insert(pending.end(), converted.begin(), converted.begin() + made * channels);
                // Keep only what lies at or after the sample wanted.
                if (pendingSrc < wantSrc) {
                    const std::int64_t drop = std::min<std::int64_t>(wantSrc - pendingSrc, std::int64_t(pending.size() / channels));
                    pending.erase(pending.begin(), pending.begin() + drop * channels);
                    pendingSrc += drop;
                }
            }
            const std::int64_t available = pendingSrc >= 0 && pendingSrc <= wantSrc
                ? std::int64_t(pending.size() / channels) - (wantSrc - pendingSrc)
                : 0;
            if (available <= 0) {
                // The file ends early (or has a hole): silence up to the segment's end.
                const std::int64_t n = std::min<std::int64_t>(1024, segEnd - pos);
                if (pendingSrc > wantSrc && !decoderEnded) {
                    const std::int64_t gap = std::min(n, pendingSrc - wantSrc);
                    if (!out(silence.data(), std::size_t(gap)))
                        return;
                    pos += gap;
                    continue;
                }
                if (!out(silence.data(), std::size_t(n)))
                    return;
                pos += n;
                continue;
            }
            const std::int64_t skip = wantSrc - pendingSrc;
            const std::int64_t n = std::min<std::int64_t>({available, segEnd - pos, 4096});
            if (!out(pending.data() + skip * channels, std::size_t(n)))
                return;
            pending.erase(pending.begin(), pending.begin() + (skip + n) * channels);
            pendingSrc += skip + n;
            pos += n;
        }
    }

    // While paused the queue holds the picture shown and the next few for a step forward: a
    // seek does not pay for decoding and converting a full queue that the next seek throws away.
    int queueLimit() const
    {
        return playRate.load() != 0.0f ? options.videoQueueFrames : std::min(options.videoQueueFrames, kPausedAhead + 1);
    }

    // Main thread. Playing lets the video thread fill its queue; a start (not a start at a host
    // time, which keeps the host's schedule) waits for it to hold a few pictures where that is
    // asked for.
    void setPlayRate(float rate, bool mayWait = true)
    {
        {
            std::lock_guard lock(videoMutex);
            const bool starting = playRate.load() == 0.0f && rate != 0.0f;
            playRate = rate;
            const bool wait = starting && mayWait && waitsToMinimizeStalling && hasVideo && !videoDone.load()
                && int(frames.size()) < startAhead();
            waitingToPlay = wait;
            if (wait)
                waitStartedNs = HostClock::nowNanoseconds();
        }
        videoSpace.notify_all();
    }

    int startAhead() const { return std::min(kStartAhead, options.videoQueueFrames); }

    // False when told to stop.
    bool waitForQueueSpace()
    {
        std::unique_lock lock(videoMutex);
        videoSpace.wait(lock, [&] { return stopThreads.load() || int(frames.size()) < queueLimit(); });
        return !stopThreads.load();
    }

    // Called by the video thread only, so the space waited for is still there.
    void pushFrame(VideoFrame frame)
    {
        if (!waitForQueueSpace())
            return;
        {
            std::lock_guard lock(videoMutex);
            const std::int64_t bytes = frame.image.sizeInBytes();
            frames.push_back(std::move(frame));
            const std::int64_t now = queueBytes += bytes;
            if (now > peakBytes.load())
                peakBytes = now;
            if (int(frames.size()) >= startAhead())
                waitingToPlay = false;
        }
        // A seek waiting for this picture completes now rather than at the next poll.
        if (wakeOnFrame.exchange(false))
            mainQueue().post([weak = weak_from_this()] {
                if (std::shared_ptr<State> state = weak.lock(); state && state->owner)
                    state->tick();
            });
    }

    // A picture queued earlier with the end its packet gave ends where the next one starts.
    void correctQueuedEnd(double start, double end, double trueEnd)
    {
        std::lock_guard lock(videoMutex);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->start == start && it->end == end) {
                it->end = trueEnd;
                return;
            }
    }

    void videoLoop(double startSeconds)
    {
        const CompositionTrack* track = composition->firstTrack(MediaType::Video);
        VideoCarry& v = video;
        MediaTime pos = MediaTime::fromSeconds(startSeconds, 90000);
        while (!stopThreads.load()) {
            const CompositionTrack::Position at = track ? track->segmentAt(pos) : CompositionTrack::Position{};
            if (!at.segment)
                break; // nothing more to show
            const CompositionSegment& segment = *at.segment;
            const double segStart = at.segmentStart.seconds();
            const MediaTime segEndTime = at.segmentStart + segment.duration;
            const double segEnd = segEndTime.seconds();
            if (segment.empty || segment.source.kind == CompositionSource::Kind::Silence) {
                pushFrame({segStart, segEnd, QImage()});
                pos = segEndTime;
                continue;
            }
            const double offset = segStart - segment.sourceStart.seconds(); // composition = source + offset
            const double wantSrc = pos.seconds() - offset;
            const bool sameSource = decodes(v.decoder, segment.source);
            if (!sameSource || !v.reachesByDecodingOn(wantSrc)) {
                if (!sameSource && !openSource(v.decoder, segment.source))
                    break;
                v.decoder->skipUnreferencedBefore(wantSrc);
                v.decoder->seek(wantSrc);
                v.dropHeld();
            }
            v.decoder->skipUnreferencedBefore(wantSrc);
            bool segmentDone = false;
            // The held picture went into the queue with the end its packet gave (this segment).
            bool heldQueued = false;
            double heldQueuedStart = 0.0, heldQueuedEnd = 0.0;
            auto queueHeld = [&](double heldStart, double end) {
                if (end <= pos.seconds() || heldStart >= segEnd || stopThreads.load())
                    return false;
                heldQueuedStart = std::max(heldStart, segStart);
                heldQueuedEnd = end;
                pushFrame({heldQueuedStart, end, v.convert(v.held.get())});
                ++converted;
                pos = MediaTime::fromSeconds(end, 90000);
                if (end >= segEnd)
                    segmentDone = true;
                return true;
            };
            while (!segmentDone && !stopThreads.load()) {
                // A picture whose packet says how long it shows is queued before the next one is
                // decoded: a seek then waits for its target only, not for the decoder's reordering.
                if (!heldQueued && !std::isnan(v.heldSource) && !std::isnan(v.heldDuration)) {
                    const double heldStart = v.heldSource + offset;
                    heldQueued = queueHeld(heldStart, std::min(heldStart + v.heldDuration, segEnd));
                    if (segmentDone)
                        break;
                }
                ZNError error;
                AVFrame* frame = v.decoder->next(&error);
                if (!error.message.isEmpty()) {
                    v.dropHeld();
                    videoDone = true;
                    fail(error);
                    return;
                }
                const double heldStart = v.heldSource + offset;
                double start = frame ? v.decoder->frameSeconds(frame) + offset : std::nan("");
                if (frame && std::isnan(start) && !std::isnan(heldStart)) // a last picture without a time
                    start = heldStart + v.decoder->nominalFrameDuration();
                if (!std::isnan(heldStart)) {
                    // The held frame lasts until this one starts (or a frame's time at the end).
                    const double end = std::min(frame && !std::isnan(start) ? start
                                                                         : heldStart + v.decoder->nominalFrameDuration(),
                                                segEnd);
                    if (heldQueued) {
                        if (std::abs(end - heldQueuedEnd) > 1e-6) {
                            v.decoder->distrustDurations();
                            correctQueuedEnd(heldQueuedStart, heldQueuedEnd, end);
                            if (end > heldQueuedStart)
                                pos = MediaTime::fromSeconds(end, 90000);
                        }
                    } else {
                        queueHeld(heldStart, end);
                    }
                    heldQueued = false;
                    v.dropHeld();
                }
                if (!frame) {
                    if (!segmentDone && pos < segEndTime)
                        pushFrame({pos.seconds(), segEnd, QImage()}); // the file ends early: black
                    pos = segEndTime;
                    segmentDone = true;
                    break;
                }
                if (std::isnan(start))
                    continue;
                if (start >= segEnd) {
                    pos = segEndTime;
                    segmentDone = true;
                }
                av_frame_ref(v.held.get(), frame);
                v.heldSource = start - offset;
                v.heldDuration = v.decoder->frameDuration(frame);
            }
            if (segmentDone)
                pos = std::max(pos, segEndTime);
        }
        videoDone = true;
    }

    void stopWorkers()
    {
        {
            // Under the lock, so that the flag cannot change between pushFrame's test and its wait.
            std::lock_guard lock(videoMutex);
            stopThreads = true;
        }
        videoSpace.notify_all();
        wakeWriter();
        if (audioThread.joinable())
            audioThread.join();
        if (videoThread.joinable())
            videoThread.join();
    }

    // Empties the sound and sets the clock to the time; the output plays silence meanwhile (the
    // caller clears flushing once the sound may flow again).
    void resetSound(double seconds)
    {
        flushing = true;
        while (inCallback.load())
            std::this_thread::yield();
        ring.clear();
        owedSamples = 0;
        catchingUp = false;
        consumed = 0;
        consumedBeforePeriod = 0;
        periodStartNs = 0;
        base = seconds;
    }

    // A seek near the decoded pictures (a step forward or back): the pictures stay and the video
    // thread goes on; only the sound starts again there. False when the picture is not at hand.
    bool restartSoundOnly(double seconds)
    {
        if (!hasVideo || !audioThread.joinable() || !takePicturesFrom(seconds))
            return false;
        stopAudio = true;
        wakeWriter();
        audioThread.join();
        resetSound(seconds);
        audioPrimed = false;
        stopAudio = false;
        flushing = false;
        audioThread = std::thread([this, seconds, runTempo = tempo] { audioLoop(seconds, runTempo); });
        frameAt(seconds);
        return true;
    }

    // Lets the queue start at the picture for the time, taking recent ones back for a step back.
    // True when the queue holds it or the running video thread queues it next.
    bool takePicturesFrom(double t)
    {
        std::lock_guard lock(videoMutex);
        if (frames.empty())
            return false;
        if (t + 1e-9 < frames.front().start) {
            const auto from = std::find_if(recentFrames.begin(), recentFrames.end(), [t](const VideoFrame& f) {
                return f.start <= t + 1e-9 && t < f.end;
            });
            if (from == recentFrames.end())
                return false;
            frames.insert(frames.begin(), std::make_move_iterator(from), std::make_move_iterator(recentFrames.end()));
            recentFrames.erase(from, recentFrames.end());
            return true;
        }
        const VideoFrame& last = frames.back();
        return t < last.end || (!videoDone.load() && t < last.end + std::min(2.0 * (last.end - last.start), 0.1));
    }

    // Starts decoding afresh at the time (composition seconds) for the tempo.
    void restart(double seconds, float runTempo)
    {
        stopWorkers();
        resetSound(seconds);
        tempo = runTempo;
        {
            std::lock_guard lock(videoMutex);
            frames.clear();
            recentFrames.clear();
            queueBytes = 0;
        }
        audioPrimed = false;
        videoDone = false;
        stopThreads = false;
        flushing = false;
        if (!composition)
            return;
        hasVideo = composition->firstTrack(MediaType::Video) != nullptr;
        audioThread = std::thread([this, seconds, runTempo] { audioLoop(seconds, runTempo); });
        if (hasVideo)
            videoThread = std::thread([this, seconds] { videoLoop(seconds); });
    }

    // Another item: the decoders kept for this one's seeks are let go (its files may have changed).
    void forgetDecoders()
    {
        video.decoder.reset();
        video.dropHeld();
        audioDecoder.reset();
    }

    QImage frameAt(double t) const
    {
        std::lock_guard lock(videoMutex);
        bool dropped = false;
        while (frames.size() > 1 && frames.front().end <= t) {
            recentFrames.push_back(std::move(frames.front()));
            frames.pop_front();
            if (recentFrames.size() > kRecentFrames) {
                queueBytes -= recentFrames.front().image.sizeInBytes();
                recentFrames.pop_front();
            }
            dropped = true;
        }
        if (!frames.empty() && frames.front().start <= t + 1e-9 && (t < frames.front().end || frames.size() == 1))
            lastImage = frames.front().image;
        if (dropped)
            videoSpace.notify_all();
        return lastImage;
    }

    // The picture for the time is queued, or there will be none: a seek may complete.
    bool videoReady(double t) const
    {
        frameAt(t);
        std::lock_guard lock(videoMutex);
        return videoDone.load() || (!frames.empty() && t < frames.front().end);
    }

    void startOutput()
    {
        if (output)
            output->stop();
        output = options.outputFactory ? options.outputFactory(deviceId.value_or(QByteArray()))
                                       : makePlayerAudioOutput(deviceId.value_or(QByteArray()));
        ZNError error;
        AudioStreamFormat format{options.sampleRate, options.channelCount};
        if (!output || !output->start(format, [this](float* s, qsizetype f) { render(s, f); }, &error)) {
            qCWarning(lcPlayer) << "No sound:" << error.message;
            output = std::make_unique<PacedAudioOutput>(); // the clock needs something that pulls
            (void)output->start(format, [this](float* s, qsizetype f) { render(s, f); }, &error);
        }
    }

    // The main-thread tick runs only while there is something to follow: playing, or a seek or
    // preroll waiting for the decoders. A paused player costs no wake-ups.
    void updateMonitor()
    {
        if (!monitor)
            return;
        const bool busy = ready && (playRate.load() != 0.0f || !pendingSeeks.empty() || !pendingPrerolls.empty());
        if (busy) {
            const int interval = nextTickMilliseconds();
            if (!monitor->isActive() || monitor->interval() != interval)
                monitor->start(interval);
        } else if (monitor->isActive()) {
            monitor->stop();
        }
    }

    // While a seek or preroll waits, often; while playing, at the display's pace, or sooner when
    // a boundary or the end comes first, so that it is seen within a millisecond.
    int nextTickMilliseconds() const
    {
        constexpr int kWaiting = 5, kPlaying = 16;
        const float rate = playRate.load();
        if (!pendingSeeks.empty() || !pendingPrerolls.empty() || rate <= 0.0f)
            return kWaiting;
        const double now = time();
        double next = composition ? composition->duration().seconds() : now;
        for (const auto& [token, boundary] : boundaries)
            for (double t : boundary.times)
                if (t > now && t < next)
                    next = t;
        const double ms = (next - now) * 1000.0 / double(rate);
        return std::clamp(int(ms), 1, kPlaying);
    }

    void tick()
    {
        tickOnce();
        updateMonitor();
    }

    void tickOnce()
    {
        if (!ready)
            return;
        if (std::optional<ZNError> error = takeError()) {
            qCWarning(lcPlayer) << error->message;
            playRate = 0.0f;
            publicRate = 0.0f;
            ready = false;
            if (item)
                item->setStatus(PlayerItemStatus::Failed, *error);
            return;
        }
        if (!pendingSeeks.empty() || !pendingPrerolls.empty()) {
            if (audioPrimed.load() && (!hasVideo || videoReady(time()))) {
                auto seeks = std::move(pendingSeeks);
                pendingSeeks.clear();
                auto prerolls = std::move(pendingPrerolls);
                pendingPrerolls.clear();
                if (item)
                    item->setCurrentTime(time());
                for (auto& completion : seeks)
                    if (completion)
                        completion(true);
                for (auto& completion : prerolls)
                    if (completion)
                        completion(true);
            }
        }
        if (waitingToPlay.load()
            && (videoDone.load() || HostClock::nowNanoseconds() - waitStartedNs > kStartWaitLimitNs))
            waitingToPlay = false;
        const double now = time();
        frameAt(now); // the queue moves on with the clock, so decoding keeps pace
        if (item)
            item->setCurrentTime(now);
        if (playRate.load() != 0.0f && !std::isnan(lastBoundaryCheck)) {
            for (const auto& [token, boundary] : boundaries)
                for (double t : boundary.times)
                    if (t > lastBoundaryCheck && t <= now && boundary.queue) {
                        boundary.queue->post(boundary.fn);
                        break;
                    }
        }
        lastBoundaryCheck = now;
        const double duration = composition ? composition->duration().seconds() : 0.0;
        if (playRate.load() != 0.0f && now >= duration) {
            playRate = 0.0f;
            publicRate = 0.0f;
            NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, item.get());
        }
    }

    std::optional<ZNError> takeError()
    {
        std::lock_guard lock(errorMutex);
        std::optional<ZNError> error = std::move(threadError);
        threadError.reset();
        return error;
    }
};

namespace {

// Opens every source of the composition and reads its last second, so that a missing,
// unreadable or cut-short file fails the item before it plays.
std::optional<ZNError> checkSources(const PlaybackComposition& composition)
{
    std::map<std::pair<QString, int>, double> sources; // the latest source time used
    for (const CompositionTrack& track : composition.tracks())
        for (const CompositionSegment& segment : track.segments())
            if (!segment.empty && segment.source.kind == CompositionSource::Kind::File) {
                double& end = sources[{segment.source.path, segment.source.trackID}];
                end = std::max(end, (segment.sourceStart + segment.duration).seconds());
            }
    for (const auto& [key, end] : sources) {
        Expected<std::unique_ptr<SourceDecoder>> decoder = SourceDecoder::open(key.first, key.second);
        if (!decoder)
            return decoder.error();
        (*decoder)->seek(std::max(0.0, end - 1.0));
        // From the keyframe before, decode on to the last second; a cut file stops short.
        double last = std::nan("");
        ZNError error;
        while (AVFrame* frame = (*decoder)->next(&error)) {
            const double at = (*decoder)->frameSeconds(frame);
            if (!std::isnan(at))
                last = at;
            if (!std::isnan(at) && at >= end - 1.0)
                break;
        }
        if (!error.message.isEmpty())
            return error;
        if (std::isnan(last) || last < end - 2.0)
            return mediaError(MediaErrorCode::Truncated, QStringLiteral("%1 ends at %2 s, not at %3 s")
                                                             .arg(key.first)
                                                             .arg(std::isnan(last) ? 0.0 : last)
                                                             .arg(end));
    }
    return std::nullopt;
}

} // namespace

FFmpegPlayer::FFmpegPlayer(PlayerItemPtr item, FFmpegPlayerOptions options) : m_state(std::make_shared<State>(std::move(options)))
{
    m_state->owner = this;
    m_state->monitor = std::make_unique<QTimer>();
    m_state->monitor->setTimerType(Qt::PreciseTimer);
    m_state->monitor->setInterval(5);
    QObject::connect(m_state->monitor.get(), &QTimer::timeout, m_state->monitor.get(), [state = m_state.get()] { state->tick(); });
    replaceCurrentItem(std::move(item));
}

FFmpegPlayer::~FFmpegPlayer()
{
    m_state->owner = nullptr;
    m_state->monitor.reset();
    m_state->stopWorkers();
    if (m_state->output)
        m_state->output->stop();
    if (m_state->item)
        m_state->item->setStatusHandler(nullptr);
}

PlayerItemPtr FFmpegPlayer::currentItem() const
{
    return m_state->item;
}

void FFmpegPlayer::replaceCurrentItem(PlayerItemPtr item)
{
    State& s = *m_state;
    if (item == s.item)
        return;
    if (s.item) {
        if (s.ready)
            s.item->setCurrentTime(s.time());
        s.item->setStatusHandler(nullptr);
    }
    const float keepRate = s.publicRate;
    s.stopWorkers();
    s.forgetDecoders();
    s.playRate = 0.0f;
    s.ready = false;
    s.item = std::move(item);
    s.composition = s.item ? s.item->asset() : nullptr;
    for (auto& completion : std::exchange(s.pendingSeeks, {}))
        if (completion)
            completion(false);
    const int generation = ++s.loadGeneration;
    if (s.item) {
        s.item->setStatusHandler([this] { announceCurrentItemStatus(); });
        if (s.item->status() == PlayerItemStatus::ReadyToPlay) {
            s.ready = true;
            if (!s.output)
                s.startOutput();
            s.restart(s.item->currentTime(), s.tempo);
            s.setPlayRate(keepRate);
        } else if (s.item->status() == PlayerItemStatus::Unknown && s.composition) {
            std::weak_ptr<State> weak = m_state;
            auto composition = s.composition;
            QThreadPool::globalInstance()->start([weak, composition, generation] {
                std::optional<ZNError> error = checkSources(*composition);
                mainQueue().post([weak, error, generation] {
                    std::shared_ptr<State> state = weak.lock();
                    if (!state || !state->owner || state->loadGeneration != generation || !state->item)
                        return;
                    if (error) {
                        state->item->setStatus(PlayerItemStatus::Failed, *error);
                        return;
                    }
                    state->ready = true;
                    if (!state->output)
                        state->startOutput();
                    state->restart(state->item->currentTime(), state->tempo);
                    state->item->setStatus(PlayerItemStatus::ReadyToPlay);
                    state->updateMonitor();
                });
            });
        }
    }
    s.updateMonitor();
    announceCurrentItemStatus();
}

double FFmpegPlayer::currentTime() const
{
    return m_state->time();
}

float FFmpegPlayer::rate() const
{
    return m_state->publicRate;
}

void FFmpegPlayer::setRate(float rate)
{
    State& s = *m_state;
    if (rate < 0.0f || std::isnan(rate)) {
        qCWarning(lcPlayer) << "Playing backwards is not supported; pausing";
        rate = 0.0f;
    }
    s.publicRate = rate;
    if (rate == 0.0f) {
        s.playRate = 0.0f;
        s.waitingToPlay = false;
        s.updateMonitor();
        return;
    }
    const float tempo = std::clamp(rate, 0.5f, 2.0f);
    if (s.ready && tempo != s.tempo) {
        const double now = s.time();
        s.playRate = 0.0f;
        s.restart(now, tempo); // the sound in the ring was made for the old tempo
    }
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate);
    s.updateMonitor();
}

void FFmpegPlayer::seekToTime(MediaTime time, MediaTime, MediaTime, Completion completion)
{
    State& s = *m_state;
    for (auto& pending : std::exchange(s.pendingSeeks, {}))
        if (pending)
            pending(false);
    if (!s.ready || !time.isValid()) {
        if (s.item && time.isValid())
            s.item->seekToTime(time);
        if (completion)
            mainQueue().post([completion] { completion(false); });
        return;
    }
    const float rate = s.playRate.load();
    s.playRate = 0.0f;
    const double duration = s.composition ? s.composition->duration().seconds() : 0.0;
    const double target = std::clamp(time.seconds(), 0.0, duration);
    s.wakeOnFrame = true;
    if (!s.restartSoundOnly(target))
        s.restart(target, s.tempo);
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate);
    s.pendingSeeks.push_back(std::move(completion));
    s.updateMonitor();
}

PlayerObserverToken FFmpegPlayer::addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                          std::function<void()> fn)
{
    Boundary boundary;
    for (const MediaTime& t : times)
        boundary.times.push_back(t.seconds());
    boundary.queue = queue;
    boundary.fn = std::move(fn);
    const PlayerObserverToken token = m_state->nextToken++;
    m_state->boundaries[token] = std::move(boundary);
    return token;
}

void FFmpegPlayer::removeTimeObserver(PlayerObserverToken token)
{
    m_state->boundaries.erase(token);
}

void FFmpegPlayer::prerollAtRate(float rate, Completion completion)
{
    State& s = *m_state;
    if (!s.ready) {
        mainQueue().post([completion] {
            if (completion)
                completion(false);
        });
        return;
    }
    const float tempo = std::clamp(rate, 0.5f, 2.0f);
    if (tempo != s.tempo)
        s.restart(s.time(), tempo);
    s.pendingPrerolls.push_back(std::move(completion));
    s.updateMonitor();
}

void FFmpegPlayer::cancelPendingPrerolls()
{
    for (auto& completion : std::exchange(m_state->pendingPrerolls, {}))
        if (completion)
            completion(false);
}

void FFmpegPlayer::setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds)
{
    State& s = *m_state;
    if (!s.ready)
        return;
    s.playRate = 0.0f;
    const float tempo = rate > 0.0f ? std::clamp(rate, 0.5f, 2.0f) : s.tempo;
    if (time.isValid() && (std::abs(time.seconds() - s.time()) > 1e-6 || tempo != s.tempo))
        s.restart(time.seconds(), tempo);
    // No wait for the decoder here: the output keeps the host's schedule (Render) and drops what
    // was not ready in time.
    s.startHostNs = hostTimeNanoseconds;
    s.publicRate = rate;
    s.lastBoundaryCheck = s.time();
    s.setPlayRate(rate, false);
    s.updateMonitor();
}

bool FFmpegPlayer::isMuted() const
{
    return m_state->muted.load();
}

void FFmpegPlayer::setAutomaticallyWaitsToMinimizeStalling(bool waits)
{
    m_state->waitsToMinimizeStalling = waits;
}

void FFmpegPlayer::setMuted(bool muted)
{
    m_state->muted = muted;
}

float FFmpegPlayer::volume() const
{
    return m_state->gain.load();
}

void FFmpegPlayer::setVolume(float volume)
{
    m_state->gain = std::clamp(volume, 0.0f, 1.0f);
}

std::optional<QByteArray> FFmpegPlayer::audioOutputDeviceUniqueID() const
{
    return m_state->deviceId;
}

void FFmpegPlayer::setAudioOutputDeviceUniqueID(std::optional<QByteArray> id)
{
    if (id && id->isEmpty())
        id.reset();
    if (id == m_state->deviceId)
        return;
    m_state->deviceId = std::move(id);
    if (m_state->output)
        m_state->startOutput();
}

ZNError FFmpegPlayer::error() const
{
    return m_state->playerError;
}

QImage FFmpegPlayer::videoFrameForTime(double time) const
{
    return m_state->frameAt(time);
}

std::int64_t FFmpegPlayer::convertedFrameCount() const
{
    return m_state->converted.load();
}

std::int64_t FFmpegPlayer::peakQueueBytes() const
{
    return m_state->peakBytes.load();
}

bool FFmpegPlayer::isTicking() const
{
    return m_state->monitor && m_state->monitor->isActive();
}

} // namespace zn
