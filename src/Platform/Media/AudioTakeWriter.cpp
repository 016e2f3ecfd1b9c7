#include "Platform/Media/AudioTakeWriter.h"

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/detail/FFmpegSupport.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zn {

using namespace detail;

// Named: the writer's private state holds these types.
namespace takewriter {

struct OutputFreer {
    void operator()(AVFormatContext* ctx) const
    {
        if (ctx && ctx->pb)
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct FifoRelease {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

} // namespace takewriter

using namespace takewriter;

namespace {

ZNError writerError(MediaErrorCode code, const QString& what, int ret)
{
    return mediaError(code, ret < 0 ? QStringLiteral("%1: %2.").arg(what, ffmpegErrorText(ret)) : what);
}

struct Encoding {
    const char* muxer;
    AVCodecID codec;
    AVSampleFormat sampleFormat;
};

Encoding encodingOf(AudioTakeWriter::Container container)
{
    switch (container) {
    case AudioTakeWriter::Container::Aiff:
        return {"aiff", AV_CODEC_ID_PCM_S16BE, AV_SAMPLE_FMT_S16};
    case AudioTakeWriter::Container::M4aAac:
        return {"ipod", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP};
    // The MPEG-4 muxer takes no linear PCM: the lossless choice is Apple Lossless.
    case AudioTakeWriter::Container::M4aLossless:
        return {"ipod", AV_CODEC_ID_ALAC, AV_SAMPLE_FMT_S16P};
    case AudioTakeWriter::Container::Wav:
        break;
    }
    return {"wav", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16};
}

// PCM encoders take any frame length; this one keeps packets small.
constexpr int kPcmFrameSize = 1024;

// The hardest bounds a take's file may declare: anything beyond is damage, not a recording.
constexpr int kMaxTakeRate = 384000;
constexpr int kMaxTakeChannels = 2;

void (*endStepObserver)(AudioTakeWriter::EndStep) = nullptr;

void reachEndStep(AudioTakeWriter::EndStep step)
{
    if (endStepObserver)
        endStepObserver(step);
}

// One AAC track of sound at a rate and on a clock a take can have: nothing else is copied.
bool isAacTake(const AVFormatContext* format)
{
    if (format->nb_streams != 1 || std::strcmp(format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0)
        return false;
    const AVStream* stream = format->streams[0];
    const AVCodecParameters* codec = stream->codecpar;
    return codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->codec_id == AV_CODEC_ID_AAC && codec->sample_rate > 0 &&
           codec->sample_rate <= kMaxTakeRate && codec->ch_layout.nb_channels >= 1 &&
           codec->ch_layout.nb_channels <= kMaxTakeChannels && stream->time_base.num > 0 && stream->time_base.den > 0;
}

// A time stamp moved earlier by shift, unless it would leave the 64-bit range.
bool moveEarlier(std::int64_t& stamp, std::int64_t shift)
{
    if (stamp == AV_NOPTS_VALUE)
        return true;
    if (shift > 0 && stamp < std::numeric_limits<std::int64_t>::min() + shift)
        return false;
    stamp -= shift;
    return true;
}

// Readers apply no edit list to a fragmented file: an encoder's priming would play first, a
// frame late against the same capture written as PCM. The finished take is copied into a file
// of one piece whose edit list skips it and ends where the fragments declare their sound ends
// (the last frame's padding is no sound either), and replaces the fragments. The copy is read
// back before it replaces anything: a file that is not the take's sound leaves the take as it was.
bool storeWithEditList(const QString& path, std::int64_t priming, ZNError* error)
{
    const auto failed = [&](const QString& what, int ret) {
        return fail(error, writerError(MediaErrorCode::ReadFailed,
                                       QStringLiteral("Cannot complete the take %1: %2").arg(path, what), ret));
    };
    Expected<FormatContextPtr> input = openMediaFile(path);
    if (!input)
        return fail(error, input.error());
    AVFormatContext* in = input->get();
    if (!isAacTake(in))
        return failed(QStringLiteral("it holds no single AAC track"), 0);
    const AVStream* source = in->streams[0];
    const int rate = source->codecpar->sample_rate;
    const std::int64_t shift = av_rescale_q(priming, AVRational{1, rate}, source->time_base);
    // The fragments' own end: their last frame counts only the samples that were sound.
    const std::int64_t end = source->duration > 0 ? source->duration : AV_NOPTS_VALUE;

    const QString whole = AudioTakeWriter::wholeCopyPathFor(path);
    const QByteArray url = "file:" + QFileInfo(whole).absoluteFilePath().toUtf8();
    AVFormatContext* raw = nullptr;
    // Given its name, the muxer sees the extension it expects of an MPEG-4 audio file.
    int ret = avformat_alloc_output_context2(&raw, nullptr, "ipod", url.constData());
    std::unique_ptr<AVFormatContext, OutputFreer> out(raw);
    if (ret < 0 || !raw)
        return failed(QStringLiteral("no container"), ret);
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
        return failed(QStringLiteral("no track"), 0);
    stream->codecpar->codec_tag = 0;
    stream->codecpar->initial_padding = int(priming);
    stream->time_base = source->time_base;
    AVDictionary* options = nullptr;
    // The edit list counts in samples: in the default milliseconds its end would round up.
    av_dict_set_int(&options, "movie_timescale", rate, 0);
    reachEndStep(AudioTakeWriter::EndStep::Fragmented);
    if ((ret = avio_open(&out->pb, url.constData(), AVIO_FLAG_WRITE)) < 0 ||
        (ret = avformat_write_header(out.get(), &options)) < 0) {
        av_dict_free(&options);
        QFile::remove(whole);
        return failed(QStringLiteral("cannot write %1").arg(whole), ret);
    }
    av_dict_free(&options);
    PacketPtr packet(av_packet_alloc());
    PacketPtr held(av_packet_alloc()); // the last frame read: its length waits for the end
    bool holding = false;
    std::int64_t copied = 0;
    bool ok = packet && held;
    const auto writeHeld = [&] {
        if (!holding)
            return true;
        holding = false;
        if (!moveEarlier(held->pts, shift) || !moveEarlier(held->dts, shift))
            return false;
        av_packet_rescale_ts(held.get(), source->time_base, stream->time_base);
        held->pos = -1;
        ++copied;
        if (av_interleaved_write_frame(out.get(), held.get()) < 0)
            return false;
        if (copied == 1) {
            avio_flush(out->pb);
            reachEndStep(AudioTakeWriter::EndStep::Copying);
        }
        return true;
    };
    while (ok && (ret = av_read_frame(in, packet.get())) >= 0) {
        if (packet->stream_index == 0) {
            ok = writeHeld();
            // A frame whose time was refused was never handed to the muxer, which frees what it takes.
            av_packet_unref(held.get());
            av_packet_move_ref(held.get(), packet.get());
            holding = true;
        }
        av_packet_unref(packet.get());
    }
    // Only the last frame is shortened: an end declared any earlier is no padding, and is not believed.
    // Time stamps come from the file: their distance may not fit in 64 bits.
    std::int64_t rest = 0;
    if (ok && holding && end != AV_NOPTS_VALUE && held->pts != AV_NOPTS_VALUE && end > held->pts &&
        !__builtin_sub_overflow(end, held->pts, &rest) && rest < held->duration)
        held->duration = rest;
    ok = ok && ret == AVERROR_EOF && writeHeld() && copied > 0 && av_write_trailer(out.get()) >= 0;
    avio_closep(&out->pb);
    out.reset();
    input->reset();
    if (ok) {
        Expected<FormatContextPtr> check = openMediaFile(whole);
        ok = check && isAacTake(check->get()) && (*check)->streams[0]->codecpar->sample_rate == rate &&
             (*check)->streams[0]->nb_frames == copied;
    }
    reachEndStep(AudioTakeWriter::EndStep::Copied);
    ok = ok && std::rename(QFile::encodeName(QFileInfo(whole).absoluteFilePath()).constData(),
                           QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData()) == 0;
    if (!ok) {
        QFile::remove(whole);
        return failed(QStringLiteral("its sound cannot be copied"), ret < 0 && ret != AVERROR_EOF ? ret : 0);
    }
    reachEndStep(AudioTakeWriter::EndStep::Replaced);
    return true;
}

} // namespace

struct AudioTakeWriter::Impl {
    Settings settings;
    std::unique_ptr<AVFormatContext, OutputFreer> output;
    CodecContextPtr encoder;
    ResamplerPtr resampler;
    std::unique_ptr<AVAudioFifo, FifoRelease> fifo;
    FramePtr frame;
    PacketPtr packet;
    std::int64_t framesIn = 0;
    std::int64_t framesEncoded = 0;
    std::int64_t framesOnDisk = 0; // handed to the file, though an encoder may still hold some
    bool finished = false;
    ZNError error;

    bool failWith(ZNError e)
    {
        if (error.isNull())
            error = std::move(e);
        return false;
    }
    bool drain()
    {
        for (;;) {
            const int ret = avcodec_receive_packet(encoder.get(), packet.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return failWith(
                    writerError(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot encode the take"), ret));
            av_packet_rescale_ts(packet.get(), encoder->time_base, output->streams[0]->time_base);
            packet->stream_index = 0;
            const int written = av_interleaved_write_frame(output.get(), packet.get());
            if (written < 0)
                return failWith(
                    writerError(MediaErrorCode::ReadFailed, QStringLiteral("Cannot write the take"), written));
        }
    }
    // What the muxer buffered goes to the file at once: a crash keeps what the system was given.
    bool handOver()
    {
        avio_flush(output->pb);
        if (output->pb->error < 0)
            return failWith(
                writerError(MediaErrorCode::ReadFailed, QStringLiteral("Cannot write the take"), output->pb->error));
        if (error.isNull())
            framesOnDisk = framesEncoded;
        return true;
    }
    bool encode(bool flush)
    {
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : kPcmFrameSize;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            av_frame_unref(frame.get());
            frame->nb_samples = n;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return failWith(
                    mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Out of memory for the take.")));
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), n);
            frame->pts = framesEncoded;
            framesEncoded += n;
            const int ret = avcodec_send_frame(encoder.get(), frame.get());
            if (ret < 0)
                return failWith(
                    writerError(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot encode the take"), ret));
            if (!drain())
                return false;
        }
        return true;
    }
};

AudioTakeWriter::AudioTakeWriter() : d(std::make_unique<Impl>())
{
}
AudioTakeWriter::~AudioTakeWriter() = default;

Expected<std::unique_ptr<AudioTakeWriter>> AudioTakeWriter::open(const Settings& settings)
{
    if (settings.sampleRate <= 0 || settings.sampleRate > 384000 || settings.channels < 1 || settings.channels > 2)
        return unexpected(mediaError(MediaErrorCode::UnsupportedSettings,
                                     QStringLiteral("A take cannot be written at %1 Hz with %2 channel(s).")
                                         .arg(settings.sampleRate)
                                         .arg(settings.channels)));
    std::unique_ptr<AudioTakeWriter> writer(new AudioTakeWriter);
    Impl& d = *writer->d;
    d.settings = settings;
    const Encoding encoding = encodingOf(settings.container);
    AVFormatContext* raw = nullptr;
    // Only ever a plain file: a name such as "concat:" stays a file name. Given the name, a muxer
    // sees the extension it expects.
    const QByteArray url = "file:" + QFileInfo(settings.path).absoluteFilePath().toUtf8();
    int ret = avformat_alloc_output_context2(&raw, nullptr, encoding.muxer, url.constData());
    d.output.reset(raw);
    if (ret < 0 || !raw)
        return unexpected(
            writerError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot make the take's container"), ret));
    const AVCodec* codec = avcodec_find_encoder(encoding.codec);
    if (!codec)
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("No encoder for the take's format.")));
    d.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = d.encoder.get();
    enc->sample_rate = settings.sampleRate;
    av_channel_layout_default(&enc->ch_layout, settings.channels);
    enc->sample_fmt = encoding.sampleFormat;
    enc->time_base = AVRational{1, settings.sampleRate};
    if (encoding.codec == AV_CODEC_ID_AAC)
        enc->bit_rate = 256000;
    if (d.output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ret = avcodec_open2(enc, codec, nullptr);
    if (ret < 0)
        return unexpected(
            writerError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot start the take's encoder"), ret));
    AVStream* stream = avformat_new_stream(d.output.get(), nullptr);
    if (!stream)
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot add the take's track.")));
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;

    SwrContext* swr = nullptr;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, settings.channels);
    ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT,
                              settings.sampleRate, 0, nullptr);
    d.resampler.reset(swr);
    if (ret < 0 || swr_init(swr) < 0)
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot convert the captured sound.")));
    d.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, settings.channels, 8192));
    d.frame.reset(av_frame_alloc());
    d.packet.reset(av_packet_alloc());
    if (!d.fifo || !d.frame || !d.packet)
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Out of memory for the take.")));

    ret = avio_open(&d.output->pb, url.constData(), AVIO_FLAG_WRITE);
    if (ret < 0)
        return unexpected(mediaError(MediaErrorCode::CannotOpen,
                                     QStringLiteral("Cannot write %1: %2.").arg(settings.path, ffmpegErrorText(ret))));
    // An MPEG-4 file is written in fragments of a tenth of a second, each complete with its index,
    // so that a crash leaves a file that plays up to its last fragment rather than none at all.
    AVDictionary* options = nullptr;
    if (std::strcmp(encoding.muxer, "ipod") == 0) {
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "100000", 0);
    }
    ret = avformat_write_header(d.output.get(), &options);
    av_dict_free(&options);
    if (ret < 0)
        return unexpected(
            writerError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot start the take's file"), ret));
    if (!d.handOver())
        return unexpected(d.error);
    return writer;
}

bool AudioTakeWriter::write(const float* samples, std::int64_t frames)
{
    if (d->finished || !d->error.isNull() || frames <= 0)
        return d->error.isNull();
    const uint8_t* inputs[1] = {reinterpret_cast<const uint8_t*>(samples)};
    const int count = int(std::min<std::int64_t>(frames, 1 << 20));
    const int capacity = swr_get_out_samples(d->resampler.get(), count);
    uint8_t** buffers = nullptr;
    if (capacity <= 0 || av_samples_alloc_array_and_samples(&buffers, nullptr, d->settings.channels, capacity,
                                                            d->encoder->sample_fmt, 0) < 0)
        return d->failWith(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Out of memory for the take.")));
    const int converted = swr_convert(d->resampler.get(), buffers, capacity, inputs, count);
    bool ok = converted >= 0;
    if (converted > 0)
        ok = av_audio_fifo_write(d->fifo.get(), reinterpret_cast<void**>(buffers), converted) >= converted;
    av_freep(&buffers[0]);
    av_freep(&buffers);
    if (!ok)
        return d->failWith(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("Cannot convert the captured sound.")));
    d->framesIn += count;
    if (count < frames) // more than a million frames at once: the rest in further rounds
        return d->encode(false) && write(samples + std::int64_t(count) * d->settings.channels, frames - count);
    // Linear PCM takes frames of any length: nothing need wait for a whole frame.
    return d->encode(d->encoder->frame_size <= 0) && d->handOver();
}

bool AudioTakeWriter::finish(ZNError* error)
{
    if (!d->finished) {
        d->finished = true;
        if (d->error.isNull())
            d->encode(true);
        avcodec_send_frame(d->encoder.get(), nullptr);
        d->drain();
        const int ret = av_write_trailer(d->output.get());
        if (ret < 0)
            d->failWith(writerError(MediaErrorCode::ReadFailed, QStringLiteral("Cannot complete the take"), ret));
        if (d->output->pb) {
            d->handOver();
            avio_closep(&d->output->pb);
        }
        // Without its edit list the take still plays, a frame late: no reason to lose it.
        ZNError whole;
        if (d->error.isNull() && d->encoder->initial_padding > 0 &&
            !storeWithEditList(d->settings.path, d->encoder->initial_padding, &whole))
            qWarning("%s", qUtf8Printable(whole.message));
    }
    if (!d->error.isNull())
        return fail(error, d->error);
    return true;
}

bool AudioTakeWriter::storeCutShortTakeWhole(const QString& path, ZNError* error)
{
    Expected<FormatContextPtr> input = openMediaFile(path);
    if (!input)
        return fail(error, input.error());
    if (!isAacTake(input->get()))
        return true; // nothing to skip
    input->reset();
    // What this writer's AAC encoder primes with.
    constexpr std::int64_t kAacPriming = 1024;
    return storeWithEditList(path, kAacPriming, error);
}

QString AudioTakeWriter::wholeCopyPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QString::fromLatin1(kWholeCopyPrefix) + info.fileName());
}

void AudioTakeWriter::setEndStepObserverForTesting(void (*observer)(EndStep))
{
    endStepObserver = observer;
}

std::int64_t AudioTakeWriter::framesOnDisk() const
{
    return d->framesOnDisk;
}

const AudioTakeWriter::Settings& AudioTakeWriter::settings() const
{
    return d->settings;
}

} // namespace zn
