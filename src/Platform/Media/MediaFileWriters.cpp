/*
 * Writes the exports: a QuickTime movie that pairs H.264 pictures with copied source audio, and an
 * audio file that is either copied or decoded, resampled and encoded again. Both open the source
 * through the shared helpers, which place the requested range on the audio stream's clock as a
 * window of timestamps. Each open() prepares its codecs before it creates the file and writes the
 * header; the caller then feeds pictures or steps packets, and finish() writes the trailer and
 * closes. The first error met is kept for lastError(). The movie writer locks its container
 * because audio and pictures may come from different threads.
 */
#include "Platform/Media/MediaFileWriters.h"

#include "Platform/Media/detail/FFmpegSupport.h"
#include "Platform/Media/detail/PictureConverter.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zn {

using namespace detail;

// Shared by the two writers (named: their private state holds these types).
namespace mediawriters {

// Closes the file before freeing the context that points to it. No trailer is written here, so a
// container dropped before finish() leaves an incomplete file.
struct OutputCloser {
    void operator()(AVFormatContext* ctx) const
    {
        if (!ctx)
            return;
        // Formats flagged NOFILE do their own input and output, so their pb is not ours to close.
        if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

struct FifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

ZNError unsupported(const QString& message)
{
    return mediaError(MediaErrorCode::UnsupportedSettings, message);
}

ZNError ffmpegFailure(MediaErrorCode code, const char* what, int ret)
{
    return mediaError(code, QStringLiteral("%1: %2.").arg(QString::fromLatin1(what), ffmpegErrorText(ret)));
}

// The first audio track, as the exports define it (cover pictures are not tracks).
int firstAudioStream(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

QString codecName(AVCodecID id)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor ? QString::fromLatin1(descriptor->name) : QStringLiteral("unknown");
}

Expected<OutputPtr> allocateOutput(const char* formatName)
{
    AVFormatContext* raw = nullptr;
    const int ret = avformat_alloc_output_context2(&raw, nullptr, formatName, nullptr);
    if (ret < 0 || !raw)
        return unexpected(ffmpegFailure(MediaErrorCode::UnsupportedSettings, "Cannot make the output container", ret));
    return OutputPtr(raw);
}

// Only ever a plain file: names such as "concat:" or "http://" stay file names.
bool openOutputFile(AVFormatContext* output, const QString& path, ZNError* error)
{
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    const int ret = avio_open(&output->pb, url.constData(), AVIO_FLAG_WRITE);
    // The context frees its url with FFmpeg's allocator, so the old one is released and the new
    // one duplicated the same way.
    av_freep(&output->url);
    output->url = av_strdup(url.constData());
    if (ret < 0)
        return fail(error, mediaError(MediaErrorCode::CannotOpen,
                                      QStringLiteral("Cannot write %1: %2.").arg(path, ffmpegErrorText(ret))));
    return true;
}

// Whether the container starts with a track copied from the stream, tried in memory.
bool containerAccepts(const char* formatName, const AVStream* stream)
{
    auto output = allocateOutput(formatName);
    if (!output)
        return false;
    AVFormatContext* trial = output->get();
    AVStream* copy = avformat_new_stream(trial, nullptr);
    if (!copy || avcodec_parameters_copy(copy->codecpar, stream->codecpar) < 0 || avio_open_dyn_buf(&trial->pb) < 0)
        return false;
    // The tag comes from the source's container and may mean nothing to this one; zero lets the
    // muxer choose its own.
    copy->codecpar->codec_tag = 0;
    copy->time_base = stream->time_base;
    const int ret = avformat_write_header(trial, nullptr);
    uint8_t* bytes = nullptr;
    // The memory buffer is released by hand whether or not the header succeeded. Clearing pb
    // afterwards keeps OutputCloser from closing it as if it were a file.
    avio_close_dyn_buf(trial->pb, &bytes);
    av_free(bytes);
    trial->pb = nullptr;
    return ret >= 0;
}

// Positions the source just before the range's start (seconds of the stream) on its audio stream.
void seekToRangeStart(AVFormatContext* source, int stream, double start)
{
    if (start <= 0.0)
        return;
    const AVStream* s = source->streams[stream];
    // Rounds down and seeks backward so as to land at or before the start: 1.5 s at 1/44100 is
    // tick 66150. Landing early does no harm, because the callers drop what precedes the range.
    const int64_t ts = int64_t(std::floor(start / av_q2d(s->time_base)));
    av_seek_frame(source, stream, ts, AVSEEK_FLAG_BACKWARD);
}

// Where a source packet lies relative to the range, in the source stream's time base.
struct PacketWindow {
    // The start belongs to the window, the end does not.
    int64_t startTs = 0;
    int64_t endTs = 0;
};

// The range is on the picture's clock, which starts at origin seconds of the stream.
PacketWindow windowOf(const AVStream* stream, const MediaExportRange& range, double origin)
{
    const double tb = av_q2d(stream->time_base);
    // With a time base of 1/1000 and an origin of 0.5 s, a range from 2 s lasting 3 s becomes 2500
    // to 5500.
    return {int64_t(std::llround((range.start + origin) / tb)),
            int64_t(std::llround((range.start + range.duration + origin) / tb))};
}

int64_t packetTime(const AVPacket* packet)
{
    // Can still be AV_NOPTS_VALUE when the packet has neither time, so callers test for it before
    // comparing.
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

// A source packet moved so that the range's start is 0 in the output stream's time base.
void shiftIntoOutput(AVPacket* packet, int64_t startTs, AVRational from, AVRational to, int outStream)
{
    // The missing-time marker must stay as it is; subtracting from it would turn it into an
    // ordinary but meaningless time.
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= startTs;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= startTs;
    // With a start of 2500 and a base of 1/1000, a packet at 2600 becomes 100, which is 4800 in a
    // base of 1/48000.
    av_packet_rescale_ts(packet, from, to);
    packet->stream_index = outStream;
    // The byte position referred to the source file; -1 marks it as unknown.
    packet->pos = -1;
}

// The source file with its first audio track and the range on that track's clock.
struct SourceAudio {
    FormatContextPtr format;
    int stream = -1;
    PacketWindow window;
    double origin = 0.0; // where the picture's clock starts, in seconds of the stream
};

Expected<SourceAudio> openSourceAudio(const QString& path, const MediaExportRange& range)
{
    auto format = openMediaFile(path);
    if (!format)
        return unexpected(format.error());
    SourceAudio source;
    source.format = std::move(*format);
    source.stream = firstAudioStream(source.format.get());
    if (source.stream < 0)
        return unexpected(mediaError(MediaErrorCode::NoSuchTrack, QStringLiteral("No source audio track found")));
    // The origin has to be known before the window, which adds it to both ends of the range.
    source.origin = pictureClockOrigin(source.format.get());
    source.window = windowOf(source.format->streams[source.stream], range, source.origin);
    return source;
}

} // namespace mediawriters

using namespace mediawriters;

// ============================================================================ movie writer

struct MovieFileWriter::Impl {
    Settings settings;
    FormatContextPtr source;
    // Index in the source; outAudio and outVideo below are indices in the movie, and the two
    // numberings are unrelated.
    int sourceAudio = -1;
    PacketWindow window;
    OutputPtr output;
    int outAudio = -1;
    int outVideo = -1;
    CodecContextPtr encoder;
    PictureConverter converter;
    FramePtr frame;
    PacketPtr audioPacket;
    PacketPtr videoPacket;
    std::mutex muxMutex; // the container is written from both channels
    // Separate from muxMutex because writePacket() reports its error while holding that one; a
    // single mutex would deadlock there.
    std::mutex errorMutex;
    ZNError lastError;
    // Set by finish() and by cancel(), after which finish() leaves the container alone.
    bool finished = false;

    void noteError(ZNError error)
    {
        std::lock_guard lock(errorMutex);
        // Only the first error is kept, as later ones are often just its consequences.
        if (lastError.isNull())
            lastError = std::move(error);
    }
    bool writePacket(AVPacket* packet)
    {
        std::lock_guard lock(muxMutex);
        // The muxer takes over the packet's data and holds packets back until it can order them by
        // time across both tracks, so sound and pictures need not arrive in step.
        const int ret = av_interleaved_write_frame(output.get(), packet);
        if (ret < 0) {
            noteError(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot write the movie", ret));
            return false;
        }
        return true;
    }
    bool drainEncoder()
    {
        for (;;) {
            const int ret = avcodec_receive_packet(encoder.get(), videoPacket.get());
            // Neither is a failure: EAGAIN means the encoder wants another picture first, EOF that
            // it has been flushed empty.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                noteError(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot encode the picture", ret));
                return false;
            }
            // The output stream's time base is read here rather than assumed, since writing the
            // header may have changed the one that was asked for.
            av_packet_rescale_ts(videoPacket.get(), encoder->time_base, output->streams[outVideo]->time_base);
            videoPacket->stream_index = outVideo;
            if (!writePacket(videoPacket.get()))
                return false;
        }
    }
};

MovieFileWriter::MovieFileWriter() : d(std::make_unique<Impl>())
{
}
MovieFileWriter::~MovieFileWriter() = default;

QSize MovieFileWriter::evenSize(QSize size)
{
    // Rounds odd sides up, so 1279x719 becomes 1280x720. The encoder's 4:2:0 format stores colour
    // at half size in both directions and needs even sides.
    return {size.width() + (size.width() & 1), size.height() + (size.height() & 1)};
}

QSize MovieFileWriter::videoSize() const
{
    // Valid only on a writer that open() returned, since the encoder is made there. The size may
    // be one larger than the requested one on either side.
    return {d->encoder->width, d->encoder->height};
}

// Settings, codecs and container are tried before openOutputFile() creates the file; after that
// only writing the header can still fail.
Expected<std::unique_ptr<MovieFileWriter>> MovieFileWriter::open(const Settings& settings)
{
    std::unique_ptr<MovieFileWriter> writer(new MovieFileWriter);
    Impl& d = *writer->d;
    d.settings = settings;
    auto source = openSourceAudio(settings.sourcePath, settings.range);
    if (!source)
        return unexpected(source.error());
    d.source = std::move(source->format);
    d.sourceAudio = source->stream;
    d.window = source->window;
    const AVStream* in = d.source->streams[d.sourceAudio];

    auto output = allocateOutput("mov");
    if (!output)
        return unexpected(output.error());
    d.output = std::move(*output);
    // The query answers 1 for yes, 0 for no and a negative number when it cannot tell; only a
    // clear yes is accepted.
    if (avformat_query_codec(d.output->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return unexpected(unsupported(QStringLiteral("A QuickTime movie cannot hold the source's audio (%1).")
                                          .arg(codecName(in->codecpar->codec_id))));

    const QSize size = evenSize(settings.videoSize);
    if (size.width() <= 0 || size.height() <= 0 || settings.frameDurationValue <= 0 ||
        settings.frameDurationTimescale <= 0)
        return unexpected(unsupported(QStringLiteral("The picture size or the frame rate is not valid.")));
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return unexpected(unsupported(QStringLiteral("No H.264 encoder is installed.")));
    d.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = d.encoder.get();
    enc->width = size.width();
    enc->height = size.height();
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is 1/timescale of a second, and a picture lasts frameDurationValue ticks. The frame
    // rate below is the inverse: 1001 over 30000 gives 30000/1001, about 29.97.
    enc->time_base = AVRational{1, settings.frameDurationTimescale};
    enc->framerate = AVRational{settings.frameDurationTimescale, int(settings.frameDurationValue)};
    enc->gop_size = 12;
    enc->thread_count = 0; // as many encoding threads as the machine has cores (libavcodec's default is one)
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->colorspace = AVCOL_SPC_BT470BG;
    enc->color_primaries = AVCOL_PRI_BT470BG;
    enc->color_trc = AVCOL_TRC_BT709;
    // Such containers keep the codec's parameters in their own header instead of in the packets.
    // The encoder has to know before it is opened.
    if (d.output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "20", 0);
    // Options the encoder does not know stay in the dictionary instead of failing the call, so an
    // H.264 encoder without preset or crf still opens.
    int ret = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (ret < 0)
        return unexpected(ffmpegFailure(MediaErrorCode::UnsupportedSettings, "Cannot start the H.264 encoder", ret));

    AVStream* video = avformat_new_stream(d.output.get(), nullptr);
    // Stays null when the video track could not be made, so the one check below covers both.
    AVStream* audio = video ? avformat_new_stream(d.output.get(), nullptr) : nullptr;
    if (!audio)
        return unexpected(unsupported(QStringLiteral("Cannot add the movie's tracks.")));
    d.outVideo = video->index;
    d.outAudio = audio->index;
    // Copied after avcodec_open2(), because the encoder fills in its header data only when it
    // opens.
    avcodec_parameters_from_context(video->codecpar, enc);
    video->time_base = enc->time_base;
    video->avg_frame_rate = enc->framerate;
    avcodec_parameters_copy(audio->codecpar, in->codecpar);
    audio->codecpar->codec_tag = 0;
    audio->time_base = in->time_base;

    d.frame.reset(av_frame_alloc());
    d.frame->format = enc->pix_fmt;
    d.frame->width = enc->width;
    d.frame->height = enc->height;
    if (av_frame_get_buffer(d.frame.get(), 0) < 0)
        return unexpected(unsupported(QStringLiteral("Out of memory for the picture.")));
    const bool converts = d.converter.prepare(enc->width, enc->height, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P);
    // Pictures are full-range RGB; the movie is studio-range BT.601, tagged as such.
    if (converts) {
        const int* table = sws_getCoefficients(SWS_CS_ITU601);
        // The arguments say full range in, studio range out, no brightness change, and contrast
        // and saturation of 1.0, written as 1 << 16 in fixed point. They have to match the colour
        // tags set on the encoder, or players would show shifted colours.
        sws_setColorspaceDetails(d.converter.context(), table, 1, table, 0, 0, 1 << 16, 1 << 16);
    }
    d.audioPacket.reset(av_packet_alloc());
    d.videoPacket.reset(av_packet_alloc());
    if (!converts || !d.audioPacket || !d.videoPacket)
        return unexpected(unsupported(QStringLiteral("Out of memory for the picture.")));

    // Some codecs pass the query but not the container's own checks (Opus): a trial in memory
    // asks before the file exists, so a refusal leaves nothing behind.
    if (!containerAccepts("mov", in))
        return unexpected(unsupported(QStringLiteral("A QuickTime movie cannot hold the source's audio (%1).")
                                          .arg(codecName(in->codecpar->codec_id))));
    ZNError error;
    if (!openOutputFile(d.output.get(), settings.outputPath, &error))
        return unexpected(error);
    ret = avformat_write_header(d.output.get(), nullptr);
    if (ret < 0)
        return unexpected(ffmpegFailure(MediaErrorCode::UnsupportedSettings, "Cannot start the movie", ret));
    // The range is on the picture's clock and the seek on the stream's, hence the added origin.
    seekToRangeStart(d.source.get(), d.sourceAudio, settings.range.start + source->origin);
    return writer;
}

// Copies one packet of the range per call, passing over other streams and earlier packets without
// returning. The packets are not decoded, so the sound can be cut only at packet borders.
MediaCopyStep MovieFileWriter::copyNextAudioPacket()
{
    AVPacket* packet = d->audioPacket.get();
    for (;;) {
        const int ret = av_read_frame(d->source.get(), packet);
        if (ret == AVERROR_EOF)
            return MediaCopyStep::Finished;
        if (ret < 0) {
            d->noteError(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot read the source audio", ret));
            return MediaCopyStep::Failed;
        }
        if (packet->stream_index != d->sourceAudio) {
            av_packet_unref(packet);
            continue;
        }
        const int64_t t = packetTime(packet);
        // A packet that begins before the range is dropped whole, even if it reaches into it; one
        // without a time cannot be placed.
        if (t == AV_NOPTS_VALUE || t < d->window.startTs) {
            av_packet_unref(packet);
            continue;
        }
        if (t >= d->window.endTs) {
            av_packet_unref(packet);
            return MediaCopyStep::Finished;
        }
        shiftIntoOutput(packet, d->window.startTs, d->source->streams[d->sourceAudio]->time_base,
                        d->output->streams[d->outAudio]->time_base, d->outAudio);
        const bool written = d->writePacket(packet);
        av_packet_unref(packet);
        return written ? MediaCopyStep::Copied : MediaCopyStep::Failed;
    }
}

// Expects a BGRA picture of videoSize(), not of the size first asked for, and frame indices that
// increase from call to call.
bool MovieFileWriter::appendVideoFrame(const uchar* bgra, int bytesPerRow, std::int64_t frameIndex)
{
    AVFrame* frame = d->frame.get();
    // The encoder may still refer to the previous picture's buffer; this gives the frame a fresh
    // one in that case instead of overwriting it.
    if (av_frame_make_writable(frame) < 0) {
        d->noteError(unsupported(QStringLiteral("Out of memory for the picture.")));
        return false;
    }
    if (!d->converter.convert(bgra, bytesPerRow, frame)) {
        d->noteError(unsupported(QStringLiteral("The picture cannot be converted for the encoder.")));
        return false;
    }
    // With a duration of 1001 and a timescale of 30000, frame 30 gets time 30030, which is 1.001
    // s.
    frame->pts = frameIndex * d->settings.frameDurationValue;
    const int ret = avcodec_send_frame(d->encoder.get(), frame);
    if (ret < 0) {
        d->noteError(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot encode the picture", ret));
        return false;
    }
    return d->drainEncoder();
}

bool MovieFileWriter::finish(ZNError* error)
{
    if (d->finished)
        return true;
    d->finished = true;
    // A null frame tells the encoder that no more pictures come, so it releases the ones it held
    // back for reordering.
    avcodec_send_frame(d->encoder.get(), nullptr);
    bool ok = d->drainEncoder();
    if (ok) {
        // Locked only after drainEncoder(), whose writePacket() takes the same mutex.
        std::lock_guard lock(d->muxMutex);
        // The trailer completes the index a QuickTime movie needs to be played, so it has to
        // precede the close.
        const int ret = av_write_trailer(d->output.get());
        if (ret < 0) {
            d->noteError(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot complete the movie", ret));
            ok = false;
        }
        avio_closep(&d->output->pb);
    }
    if (!ok)
        return fail(error, lastError());
    return true;
}

void MovieFileWriter::cancel()
{
    // Waits for a packet being written on another thread, so the file is not closed under it. The
    // partial file stays on disk.
    std::lock_guard lock(d->muxMutex);
    d->finished = true;
    if (d->output && d->output->pb)
        avio_closep(&d->output->pb);
}

ZNError MovieFileWriter::lastError() const
{
    std::lock_guard lock(d->errorMutex);
    return d->lastError;
}

// ============================================================================ audio exporter

struct AudioFileExporter::Impl {
    Settings settings;
    FormatContextPtr source;
    int sourceAudio = -1;
    PacketWindow window;
    OutputPtr output;
    // The members from here to encoded stay null when the audio is copied unconverted; step()
    // tests the decoder before flushing.
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    ResamplerPtr resampler;
    // Bridges the resampler, which delivers pieces of varying length, and the encoder, which wants
    // frames of a fixed one.
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    FramePtr decoded;
    FramePtr encoded;
    PacketPtr packet;
    PacketPtr outPacket;
    // Samples handed to the encoder, leading silence included; it doubles as the next frame's
    // timestamp.
    int64_t samplesWritten = 0;
    double origin = 0.0; // the picture's clock, in seconds of the source stream
    bool started = false; // the range's first sound is written, after any silence before it
    bool sourceEnded = false;
    bool finished = false;
    ZNError lastError;

    bool fail(ZNError error)
    {
        // Keeps the first error and returns false, so that callers can report and leave in one
        // statement.
        if (lastError.isNull())
            lastError = std::move(error);
        return false;
    }
    bool write(AVPacket* p)
    {
        const int ret = av_interleaved_write_frame(output.get(), p);
        return ret >= 0 || fail(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot write the audio file", ret));
    }
    bool drainEncoder()
    {
        for (;;) {
            const int ret = avcodec_receive_packet(encoder.get(), outPacket.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return fail(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot encode the audio", ret));
            av_packet_rescale_ts(outPacket.get(), encoder->time_base, output->streams[0]->time_base);
            outPacket->stream_index = 0;
            if (!write(outPacket.get()))
                return false;
        }
    }
    // Encodes whole encoder frames from the FIFO; at the end also the rest.
    bool encodeFromFifo(bool flush)
    {
        // PCM encoders state no frame size and get 4096. For an encoder wanting 1024, a FIFO of
        // 2500 samples yields two frames and keeps 452 until more arrive or the flush sends them
        // as a short last frame.
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 4096;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            // A new buffer is taken for every frame, since the encoder may still refer to the last
            // one.
            av_frame_unref(encoded.get());
            encoded->nb_samples = n;
            encoded->format = encoder->sample_fmt;
            encoded->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&encoded->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(encoded.get(), 0) < 0)
                return fail(unsupported(QStringLiteral("Out of memory for the audio.")));
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(encoded->data), n);
            encoded->pts = samplesWritten;
            samplesWritten += n;
            const int ret = avcodec_send_frame(encoder.get(), encoded.get());
            if (ret < 0)
                return fail(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot encode the audio", ret));
            if (!drainEncoder())
                return false;
        }
        return true;
    }
    // Converts the samples of a decoded frame that lie inside the range.
    bool convert(const AVFrame* frame)
    {
        const AVStream* in = source->streams[sourceAudio];
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        // A frame without a time is taken to begin at the range's start, so it is kept from its
        // first sample.
        const double frameStart =
            ts == AV_NOPTS_VALUE ? settings.range.start : double(ts) * av_q2d(in->time_base) - origin;
        const double rate = frame->sample_rate > 0 ? frame->sample_rate : decoder->sample_rate;
        const double end = settings.range.start + settings.range.duration;
        // With the range at 2.0 s, a frame of 1024 samples at 1.99 s and 48000 Hz starts at sample
        // 480. The clamp makes first and last equal for frames wholly outside the range, which are
        // then skipped.
        const int first =
            int(std::clamp<double>(std::llround((settings.range.start - frameStart) * rate), 0, frame->nb_samples));
        const int last = int(std::clamp<double>(std::llround((end - frameStart) * rate), 0, frame->nb_samples));
        if (last <= first)
            return true;
        // Only the first frame with samples inside the range gets here unstarted. Its silence must
        // enter the FIFO before its samples do.
        if (!started) {
            started = true;
            // Sound that starts after the range does keeps its place: silence until it starts.
            const double lead = frameStart + first / rate - settings.range.start;
            // A first sound at 2.5 s in a range from 2.0 s leaves 0.5 s, or 24000 samples at 48000
            // Hz. The cap keeps the silence from outlasting the range.
            if (lead > 0.0 &&
                !pushSilence(std::llround(std::min(lead, settings.range.duration) * encoder->sample_rate)))
                return false;
        }
        const uint8_t* inputs[AV_NUM_DATA_POINTERS] = {};
        const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int channels = frame->ch_layout.nb_channels;
        // Planar sound has one pointer per channel, each moved by first samples; interleaved sound
        // has a single pointer moved past every channel's samples. Skipping 480 samples of 16-bit
        // interleaved stereo moves it by 1920 bytes.
        for (int i = 0; i < (planar ? channels : 1) && i < AV_NUM_DATA_POINTERS; ++i)
            inputs[i] = frame->extended_data[i] + first * bytes * (planar ? 1 : channels);
        return pushResampled(inputs, last - first);
    }
    // Writes silence straight into the FIFO in the encoder's own format, bypassing the resampler.
    // Pieces of at most 4096 samples keep the buffer small for a long wait.
    bool pushSilence(int64_t count)
    {
        while (count > 0) {
            const int n = int(std::min<int64_t>(count, 4096));
            uint8_t** buffers = nullptr;
            if (av_samples_alloc_array_and_samples(&buffers, nullptr, encoder->ch_layout.nb_channels, n,
                                                   encoder->sample_fmt, 0) < 0)
                return fail(unsupported(QStringLiteral("Out of memory for the audio.")));
            av_samples_set_silence(buffers, 0, n, encoder->ch_layout.nb_channels, encoder->sample_fmt);
            const bool ok = av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(buffers), n) >= n;
            // The first pointer owns the block that holds the samples of every channel; the array
            // of pointers is a second allocation.
            av_freep(&buffers[0]);
            av_freep(&buffers);
            if (!ok)
                return fail(unsupported(QStringLiteral("Out of memory for the audio.")));
            count -= n;
        }
        return encodeFromFifo(false);
    }
    // A WAV file has no timestamps: samples copied from a source whose sound starts after the
    // range does follow silence as long as the wait, in the source's own encoding.
    bool writeStoredSilence(int64_t ticks)
    {
        const AVCodecParameters* in = source->streams[sourceAudio]->codecpar;
        // Zero bytes are silence for signed and float samples. Unsigned 8-bit sound rests at its
        // midpoint 0x80, and the mu-law and A-law codes for silence are 0xff and 0xd5.
        int fill = 0;
        switch (in->codec_id) {
        case AV_CODEC_ID_PCM_U8:
            fill = 0x80;
            break;
        case AV_CODEC_ID_PCM_MULAW:
            fill = 0xff;
            break;
        case AV_CODEC_ID_PCM_ALAW:
            fill = 0xd5;
            break;
        case AV_CODEC_ID_PCM_U16LE:
        case AV_CODEC_ID_PCM_U16BE:
        case AV_CODEC_ID_PCM_U24LE:
        case AV_CODEC_ID_PCM_U24BE:
        case AV_CODEC_ID_PCM_U32LE:
        case AV_CODEC_ID_PCM_U32BE:
            return true; // no one byte is their silence; such files are not made any more
        default:
            break;
        }
        const int bits = av_get_bits_per_sample(in->codec_id);
        // Bytes of one sample across the channels: 16-bit stereo without a declared alignment
        // gives 2 * 16 / 8 = 4.
        const int block = in->block_align > 0 ? in->block_align : in->ch_layout.nb_channels * bits / 8;
        const AVRational tb = source->streams[sourceAudio]->time_base;
        // A wait of 500 ticks at 1/1000 is 22050 samples at 44100 Hz, or 88200 bytes with a block
        // of 4.
        const int64_t samples = av_rescale_q(ticks, tb, AVRational{1, std::max(in->sample_rate, 1)});
        if (block <= 0 || samples <= 0)
            return true;
        PacketPtr silence(av_packet_alloc());
        // Packet sizes are int, so the length is capped before the 64-bit product is narrowed.
        if (!silence || av_new_packet(silence.get(), int(std::min<int64_t>(samples * block, INT_MAX / 2))) < 0)
            return fail(unsupported(QStringLiteral("Out of memory for the audio.")));
        std::memset(silence->data, fill, size_t(silence->size));
        // Zero is the range's start in the output; the first real packet follows at its own
        // distance from it.
        silence->pts = silence->dts = 0;
        silence->duration = av_rescale_q(samples, AVRational{1, std::max(in->sample_rate, 1)}, tb);
        silence->stream_index = 0;
        av_packet_rescale_ts(silence.get(), tb, output->streams[0]->time_base);
        return write(silence.get());
    }
    // Converts the samples into the FIFO. Called with null and 0, it draws out what the resampler
    // still holds from earlier input.
    bool pushResampled(const uint8_t** inputs, int count)
    {
        // An upper bound that includes samples buffered inside the resampler; swr_convert()
        // returns how many were really produced.
        const int capacity = swr_get_out_samples(resampler.get(), count);
        if (capacity <= 0)
            return true;
        uint8_t** buffers = nullptr;
        if (av_samples_alloc_array_and_samples(&buffers, nullptr, encoder->ch_layout.nb_channels, capacity,
                                               encoder->sample_fmt, 0) < 0)
            return fail(unsupported(QStringLiteral("Out of memory for the audio.")));
        const int converted = swr_convert(resampler.get(), buffers, capacity, inputs, count);
        bool ok = converted >= 0;
        if (converted > 0)
            ok = av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(buffers), converted) >= converted;
        av_freep(&buffers[0]);
        av_freep(&buffers);
        return ok || fail(unsupported(QStringLiteral("Cannot convert the audio.")));
    }
    // One packet can give several frames or none, so this takes frames until the decoder asks for
    // more input or reports its end.
    bool receiveDecoded()
    {
        for (;;) {
            const int ret = avcodec_receive_frame(decoder.get(), decoded.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return fail(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot decode the source audio", ret));
            const bool ok = convert(decoded.get());
            av_frame_unref(decoded.get());
            if (!ok || !encodeFromFifo(false))
                return false;
        }
    }
    bool flushConversion()
    {
        // The stages are emptied in the order the sound passes them: decoder, resampler, FIFO,
        // encoder. Flushing a later one first would leave the tail of an earlier one with nowhere
        // to go.
        avcodec_send_packet(decoder.get(), nullptr);
        if (!receiveDecoded() || !pushResampled(nullptr, 0) || !encodeFromFifo(true))
            return false;
        // Sent last, because the encoder accepts no frames after the null one.
        avcodec_send_frame(encoder.get(), nullptr);
        return drainEncoder();
    }
};

AudioFileExporter::AudioFileExporter() : d(std::make_unique<Impl>())
{
}
AudioFileExporter::~AudioFileExporter() = default;

namespace {

// RIFF/WAVE holds linear PCM; its other registered codecs are not what a WAV reader expects.
bool waveHolds(AVCodecID id)
{
    // Relies on FFmpeg numbering its PCM codecs in one run that ends before ADPCM_IMA_QT. The
    // big-endian formats named here are left out because WAV data is little-endian; the caller
    // also asks the muxer itself.
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT && id != AV_CODEC_ID_PCM_S16BE &&
           id != AV_CODEC_ID_PCM_S24BE && id != AV_CODEC_ID_PCM_S32BE && id != AV_CODEC_ID_PCM_F32BE &&
           id != AV_CODEC_ID_PCM_F64BE;
}

} // namespace

// Sets up one of two paths: pass-through only copies the codec's parameters to the output track,
// while conversion builds the decoder, encoder, resampler and FIFO. Either way the output file is
// created after those checks, so a refused setting leaves no file.
Expected<std::unique_ptr<AudioFileExporter>> AudioFileExporter::open(const Settings& settings)
{
    std::unique_ptr<AudioFileExporter> exporter(new AudioFileExporter);
    Impl& d = *exporter->d;
    d.settings = settings;
    auto source = openSourceAudio(settings.sourcePath, settings.range);
    if (!source)
        return unexpected(source.error());
    d.source = std::move(source->format);
    d.sourceAudio = source->stream;
    d.window = source->window;
    d.origin = source->origin;
    const AVStream* in = d.source->streams[d.sourceAudio];
    const bool wav = settings.format == Format::WAV;
    auto output = allocateOutput(wav ? "wav" : "ipod");
    if (!output)
        return unexpected(output.error());
    d.output = std::move(*output);
    AVStream* out = avformat_new_stream(d.output.get(), nullptr);
    if (!out)
        return unexpected(unsupported(QStringLiteral("Cannot add the audio track.")));
    d.packet.reset(av_packet_alloc());
    d.outPacket.reset(av_packet_alloc());

    if (settings.passThrough) {
        const AVCodecID id = in->codecpar->codec_id;
        const bool holds =
            avformat_query_codec(d.output->oformat, id, FF_COMPLIANCE_NORMAL) == 1 && (!wav || waveHolds(id));
        if (!holds)
            return unexpected(
                unsupported(QStringLiteral("A %1 file cannot hold the source's audio (%2) unconverted.")
                                .arg(wav ? QStringLiteral("WAV") : QStringLiteral("M4A"), codecName(id))));
        avcodec_parameters_copy(out->codecpar, in->codecpar);
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
    } else {
        if (settings.sampleRate <= 0 || settings.channels < 1 || settings.channels > 2)
            return unexpected(unsupported(QStringLiteral("The sampling rate or the channel count is not valid.")));
        const AVCodec* decoderCodec = avcodec_find_decoder(in->codecpar->codec_id);
        if (!decoderCodec)
            return unexpected(mediaError(MediaErrorCode::NoDecoder,
                                         QStringLiteral("No decoder for %1.").arg(codecName(in->codecpar->codec_id))));
        d.decoder.reset(avcodec_alloc_context3(decoderCodec));
        avcodec_parameters_to_context(d.decoder.get(), in->codecpar);
        // Tells the decoder the unit of the packet times, which it needs to adjust them when it
        // trims samples.
        d.decoder->pkt_timebase = in->time_base;
        int ret = avcodec_open2(d.decoder.get(), decoderCodec, nullptr);
        if (ret < 0)
            return unexpected(ffmpegFailure(MediaErrorCode::NoDecoder, "Cannot start the audio decoder", ret));
        // Some sources state only how many channels they have. The resampler needs a real layout,
        // so the usual one for that count is assumed.
        if (d.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&d.decoder->ch_layout, d.decoder->ch_layout.nb_channels);

        const AVCodec* encoderCodec = avcodec_find_encoder(wav ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (!encoderCodec)
            return unexpected(unsupported(QStringLiteral("No encoder for the chosen format.")));
        d.encoder.reset(avcodec_alloc_context3(encoderCodec));
        AVCodecContext* enc = d.encoder.get();
        enc->sample_rate = settings.sampleRate;
        av_channel_layout_default(&enc->ch_layout, settings.channels);
        enc->sample_fmt = wav ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        // One tick is one sample, which lets samplesWritten serve as the timestamp.
        enc->time_base = AVRational{1, settings.sampleRate};
        if (!wav)
            enc->bit_rate = 64000 * settings.channels;
        if (d.output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ret = avcodec_open2(enc, encoderCodec, nullptr);
        if (ret < 0)
            return unexpected(
                ffmpegFailure(MediaErrorCode::UnsupportedSettings, "Cannot start the audio encoder", ret));
        // Taken after the encoder is opened, when its header data exists.
        avcodec_parameters_from_context(out->codecpar, enc);
        out->time_base = enc->time_base;

        SwrContext* swr = nullptr;
        ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &d.decoder->ch_layout,
                                  d.decoder->sample_fmt, d.decoder->sample_rate, 0, nullptr);
        // Owned before the result is checked, so the error return frees it as well.
        d.resampler.reset(swr);
        if (ret < 0 || swr_init(swr) < 0)
            return unexpected(unsupported(QStringLiteral("Cannot convert the source's audio to the chosen format.")));
        // 4096 is only the starting capacity; the FIFO grows when more is written.
        d.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
        d.decoded.reset(av_frame_alloc());
        d.encoded.reset(av_frame_alloc());
        if (!d.fifo || !d.decoded || !d.encoded)
            return unexpected(unsupported(QStringLiteral("Out of memory for the audio.")));
    }
    ZNError error;
    if (!openOutputFile(d.output.get(), settings.outputPath, &error))
        return unexpected(error);
    const int ret = avformat_write_header(d.output.get(), nullptr);
    if (ret < 0)
        return unexpected(ffmpegFailure(MediaErrorCode::UnsupportedSettings, "Cannot start the audio file", ret));
    seekToRangeStart(d.source.get(), d.sourceAudio, settings.range.start + d.origin);
    return exporter;
}

// Handles one audio packet per call, so the caller can show progress or cancel in between. Once
// the end is reached, further calls just answer Finished.
MediaCopyStep AudioFileExporter::step(double* secondsDone)
{
    if (d->sourceEnded)
        return MediaCopyStep::Finished;
    AVPacket* packet = d->packet.get();
    const AVStream* in = d->source->streams[d->sourceAudio];
    for (;;) {
        const int ret = av_read_frame(d->source.get(), packet);
        const bool end = ret == AVERROR_EOF;
        if (ret < 0 && !end) {
            d->fail(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot read the source audio", ret));
            return MediaCopyStep::Failed;
        }
        if (!end && packet->stream_index != d->sourceAudio) {
            av_packet_unref(packet);
            continue;
        }
        const int64_t t = end ? AV_NOPTS_VALUE : packetTime(packet);
        // The end of the file and the first packet at or past the range's end finish the export in
        // the same way.
        if (end || (t != AV_NOPTS_VALUE && t >= d->window.endTs)) {
            av_packet_unref(packet);
            // Set before the flush, so a call after a failed flush does not repeat it; finish()
            // still reports the stored error.
            d->sourceEnded = true;
            if (d->decoder && !d->flushConversion())
                return MediaCopyStep::Failed;
            if (secondsDone)
                *secondsDone = d->settings.range.duration;
            return MediaCopyStep::Finished;
        }
        if (secondsDone && t != AV_NOPTS_VALUE)
            *secondsDone = std::max(0.0, double(t) * av_q2d(in->time_base) - d->settings.range.start);
        bool ok = true;
        if (d->settings.passThrough) {
            // Whole packets are dropped only when copying. The conversion path decodes earlier
            // packets too and lets convert() cut at the exact sample.
            if (t == AV_NOPTS_VALUE || t < d->window.startTs) {
                av_packet_unref(packet);
                continue;
            }
            if (!d->started) {
                d->started = true;
                // Only WAV needs stored silence; an M4A keeps the gap through the packet's
                // timestamp.
                if (d->settings.format == Format::WAV && t > d->window.startTs &&
                    !d->writeStoredSilence(t - d->window.startTs)) {
                    av_packet_unref(packet);
                    return MediaCopyStep::Failed;
                }
            }
            shiftIntoOutput(packet, d->window.startTs, in->time_base, d->output->streams[0]->time_base, 0);
            ok = d->write(packet);
        } else {
            // receiveDecoded() empties the decoder after each packet, so there is room for this
            // one.
            const int sent = avcodec_send_packet(d->decoder.get(), packet);
            // A damaged packet is skipped as players skip it; the rest of the track still counts.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                ok = d->fail(ffmpegFailure(MediaErrorCode::DecodeFailed, "Cannot decode the source audio", sent));
            else
                ok = d->receiveDecoded();
        }
        av_packet_unref(packet);
        return ok ? MediaCopyStep::Copied : MediaCopyStep::Failed;
    }
}

// Call it once step() has answered Finished, since the encoder is flushed there and not here. The
// trailer is written and the file closed even after an earlier failure, which is then returned as
// the error.
bool AudioFileExporter::finish(ZNError* error)
{
    if (d->finished)
        return true;
    d->finished = true;
    const int ret = av_write_trailer(d->output.get());
    avio_closep(&d->output->pb);
    if (ret < 0)
        d->fail(ffmpegFailure(MediaErrorCode::ReadFailed, "Cannot complete the audio file", ret));
    if (!d->lastError.isNull())
        return fail(error, d->lastError);
    return true;
}

void AudioFileExporter::cancel()
{
    // Takes no lock, unlike the movie writer, so it must not run at the same time as step() or
    // finish(). The partial file is left on disk.
    d->finished = true;
    if (d->output && d->output->pb)
        avio_closep(&d->output->pb);
}

ZNError AudioFileExporter::lastError() const
{
    return d->lastError;
}

} // namespace zn
