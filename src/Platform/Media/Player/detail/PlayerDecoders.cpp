/*
 * Decodes one stream of a media file into frames timed in source seconds, changes the speed of
 * interleaved float audio, and turns decoded pictures into RGB32 images. A SourceDecoder sets up
 * demuxer and codec once; a seek then moves both and keeps the frame it lands on, which next()
 * hands out before decoding further. Positions are timestamps less m_fileStart and m_leadIn, so
 * both must be settled before times are compared. VideoCarry holds a decoder and a picture between
 * runs and weighs decoding on against a seek.
 */
#include "Platform/Media/Player/detail/PlayerDecoders.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zn::playerdetail {

Expected<std::unique_ptr<SourceDecoder>> SourceDecoder::open(const QString& path, int trackID)
{
    Expected<FormatContextPtr> format = openMediaFile(path);
    if (!format)
        return unexpected(format.error());
    auto decoder = std::unique_ptr<SourceDecoder>(new SourceDecoder);
    decoder->m_path = path;
    decoder->m_format = std::move(*format);
    AVFormatContext* f = decoder->m_format.get();
    if (trackID < 0 || trackID >= int(f->nb_streams))
        return unexpected(
            mediaError(MediaErrorCode::NoSuchTrack, QStringLiteral("%1 has no track %2").arg(path).arg(trackID)));
    decoder->m_stream = f->streams[trackID];
    for (unsigned i = 0; i < f->nb_streams; ++i)
        f->streams[i]->discard = int(i) == trackID ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(decoder->m_stream->codecpar->codec_id);
    if (!codec)
        return unexpected(mediaError(MediaErrorCode::NoDecoder,
                                     QStringLiteral("No decoder for track %1 of %2").arg(trackID).arg(path)));
    decoder->m_codec.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder->m_codec.get(), decoder->m_stream->codecpar);
    // Each frame thread delays the picture wanted by one more decoded after it, and every
    // seek resets them all: up to HD four keep seeks short and still decode many times faster
    // than real time; larger pictures take as many as the decoder likes.
    const AVCodecParameters* parameters = decoder->m_stream->codecpar;
    // Multiplied in 64 bits so that large sides cannot overflow. 1920 x 1080 is not above the
    // limit and gets 4 threads; 3840 x 2160 gets 0, which lets libavcodec choose. Has to be set
    // before avcodec_open2().
    decoder->m_codec->thread_count = std::int64_t(parameters->width) * parameters->height > 1920 * 1080 ? 0 : 4;
    if (const int err = avcodec_open2(decoder->m_codec.get(), codec, nullptr); err < 0)
        return unexpected(mediaError(
            MediaErrorCode::NoDecoder,
            QStringLiteral("Cannot decode track %1 of %2: %3").arg(trackID).arg(path, ffmpegErrorText(err))));
    decoder->m_fileStart = f->start_time == AV_NOPTS_VALUE ? 0.0 : double(f->start_time) / AV_TIME_BASE;
    // AVI stores pictures in decoding order with their decoding times: a B-frame's packet
    // does not say when it is shown.
    decoder->m_packetsCarryDisplayTimes = decoder->m_stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                          (f->iformat->flags & AVFMT_NOTIMESTAMPS) == 0 &&
                                          std::strcmp(f->iformat->name, "avi") != 0;
    // Equal average and base rates stand for a constant frame rate; an undefined 0/0 rate never
    // compares equal.
    decoder->m_durationsShowTimes = decoder->m_packetsCarryDisplayTimes &&
                                    av_cmp_q(decoder->m_stream->avg_frame_rate, decoder->m_stream->r_frame_rate) == 0;
    decoder->m_packet.reset(av_packet_alloc());
    decoder->m_frame.reset(av_frame_alloc());
    // Last, since it decodes a picture and needs the codec open and the packet and frame
    // allocated.
    if (decoder->m_stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        decoder->measureLeadIn();
    return decoder;
}

// Each try seeks, decodes one frame and looks at its time, since only that shows where the seek
// landed. The distance back doubles from 1 s: for 100 s the targets are 100, 99, 98, 96, 92, 84,
// 68 and 36. The frame found stays in m_frame for next().
void SourceDecoder::seek(double seconds)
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
        // The codec still holds frames from the old place, and once drained it takes no packets
        // until flushed; m_draining must be cleared along with it.
        avcodec_flush_buffers(m_codec.get());
        m_draining = false;
        m_peeked = false;
        ZNError error;
        AVFrame* frame = decode(&error);
        if (!frame && (!error.message.isEmpty() || (target <= 0.0 && attempt > 0)))
            return;
        m_peeked = frame != nullptr;
        const double at = frame ? frameSeconds(frame) : std::nan("");
        // A first try at zero that lands late is repeated, to give the byte offset its turn; on a
        // repeat any frame will do, as nothing lies before zero.
        if (frame && ((!std::isnan(at) && at <= seconds + 1e-6) || (target <= 0.0 && attempt > 0)))
            return;
        // Landed after the time, on a picture without a time, or at the end: from further back.
        back = back == 0.0 ? 1.0 : back * 2.0;
    }
}

double SourceDecoder::keyframeAtOrBefore(double seconds) const
{
    const int64_t ts = av_rescale_q(std::llround((seconds + m_fileStart + m_leadIn) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                    m_stream->time_base);
    const int index = av_index_search_timestamp(m_stream, ts, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(m_stream, index) : nullptr;
    if (!entry)
        return std::nan("");
    return double(entry->timestamp) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn;
}

// The frame belongs to the decoder and further decoding overwrites it, so a caller that keeps a
// picture must move or reference it first.
AVFrame* SourceDecoder::next(ZNError* error)
{
    if (m_peeked) {
        m_peeked = false;
        return m_frame.get();
    }
    return decode(error);
}

AVFrame* SourceDecoder::decode(ZNError* error)
{
    for (;;) {
        const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (received == 0)
            return m_frame.get();
        if (received == AVERROR_EOF)
            return nullptr;
        if (received != AVERROR(EAGAIN)) {
            *error = mediaError(MediaErrorCode::DecodeFailed,
                                QStringLiteral("Decoding %1 failed: %2").arg(m_path, ffmpegErrorText(received)));
            return nullptr;
        }
        if (m_draining)
            return nullptr;
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read == AVERROR_EOF) {
            // A null packet starts draining: the codec gives out the frames it held for reordering
            // and threading, then reports AVERROR_EOF.
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (read < 0) {
            *error = mediaError(MediaErrorCode::ReadFailed,
                                QStringLiteral("Reading %1 failed: %2").arg(m_path, ffmpegErrorText(read)));
            return nullptr;
        }
        if (m_packet->stream_index == m_stream->index) {
            // Set anew for each packet, as it depends on the packet's time; pictures that others
            // refer to are decoded either way.
            m_codec->skip_frame = endsBeforeSkipTime(m_packet.get()) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(m_codec.get(), m_packet.get()); // a bad packet is skipped
        }
        av_packet_unref(m_packet.get());
    }
}

bool SourceDecoder::endsBeforeSkipTime(const AVPacket* packet) const
{
    if (!m_packetsCarryDisplayTimes || std::isnan(m_skipBefore) || packet->pts == AV_NOPTS_VALUE)
        return false;
    const double duration =
        packet->duration > 0 ? double(packet->duration) * av_q2d(m_stream->time_base) : nominalFrameDuration();
    const double end = double(packet->pts) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn + duration;
    // At 25 fps with m_skipBefore at 1.0, a packet at 0.92 ends at 0.96 and is skipped; one at
    // 0.96 ends at 1.00 and is decoded.
    return end < m_skipBefore - 1e-4; // a picture ending at the time might still be shown: kept
}

void SourceDecoder::measureLeadIn()
{
    const double declared = m_stream->start_time == AV_NOPTS_VALUE
                                ? 0.0
                                : double(m_stream->start_time) * av_q2d(m_stream->time_base) - m_fileStart;
    ZNError error; // freshly opened: the first picture comes first
    if (AVFrame* frame = next(&error)) {
        const double first = frameSeconds(frame);
        // m_leadIn is still 0 here, so both times count from the file's start. Declared 0 and
        // first 0.04 give a lead-in of 0.04; a gap of half a second or more is left as it is.
        if (!std::isnan(first) && first > declared && first - declared < 0.5)
            m_leadIn = first - declared;
    }
    // After m_leadIn is set, since seek() uses it; this also brings back the picture consumed for
    // measuring.
    seek(0.0);
}

double SourceDecoder::frameSeconds(const AVFrame* frame) const
{
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return std::nan("");
    return double(pts) * av_q2d(m_stream->time_base) - m_fileStart - m_leadIn;
}

double SourceDecoder::frameDuration(const AVFrame* frame) const
{
    if (!m_durationsShowTimes || frame->pkt_duration <= 0)
        return std::nan("");
    const double duration = double(frame->pkt_duration) * av_q2d(m_stream->time_base);
    const double nominal = nominalFrameDuration();
    // At 25 fps only durations within 0.00004 s of 0.04 count; a packet claiming 0.08 yields NaN.
    return std::abs(duration - nominal) <= nominal * 1e-3 ? duration : std::nan("");
}

double SourceDecoder::nominalFrameDuration() const
{
    const AVRational rate = m_stream->avg_frame_rate.num > 0 ? m_stream->avg_frame_rate : m_stream->r_frame_rate;
    return rate.num > 0 ? double(rate.den) / double(rate.num) : 1.0 / 25.0;
}

// Builds abuffer, atempo and abuffersink in a row. The graph owns all three, so m_source and
// m_sink are borrowed from it. process() needs a successful open(), which allocates its two frames
// last.
bool TempoFilter::open(float tempo, int sampleRate, int channels)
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
                                     m_graph.get()) < 0 ||
        avfilter_graph_create_filter(&tempoFilter, avfilter_get_by_name("atempo"), "tempo",
                                     ("tempo=" + tempoArgs).constData(), nullptr, m_graph.get()) < 0 ||
        avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     m_graph.get()) < 0 ||
        avfilter_link(m_source, 0, tempoFilter, 0) < 0 || avfilter_link(tempoFilter, 0, m_sink, 0) < 0 ||
        avfilter_graph_config(m_graph.get(), nullptr) < 0) {
        m_graph.reset();
        return false;
    }
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_in.reset(av_frame_alloc());
    m_out.reset(av_frame_alloc());
    return true;
}

void TempoFilter::process(const float* samples, int frames, std::vector<float>& out)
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
    // atempo gathers samples before it puts any out: one call may yield no frame or several, and
    // what it holds back comes with later input.
    while (av_buffersink_get_frame(m_sink, m_out.get()) >= 0) {
        const float* data = reinterpret_cast<const float*>(m_out->data[0]);
        out.insert(out.end(), data, data + m_out->nb_samples * m_channels);
        av_frame_unref(m_out.get());
    }
}

void VideoCarry::dropHeld()
{
    // NaN marks that no picture is held, which reachesByDecodingOn() tests; the AVFrame itself
    // stays allocated for reuse.
    av_frame_unref(held.get());
    heldSource = std::nan("");
    heldDuration = std::nan("");
}

bool VideoCarry::reachesByDecodingOn(double source) const
{
    if (!decoder || std::isnan(heldSource) || source < heldSource - 1e-9)
        return false;
    const double keyframe = decoder->keyframeAtOrBefore(source);
    // With the picture at 3.0 held and 3.8 wanted, a keyframe at 2.0 means a seek would land
    // further back, so decoding on wins; one at 3.5 favours the seek. Without an index, less than
    // half a second ahead counts as near.
    return std::isnan(keyframe) ? source - heldSource < 0.5 : keyframe <= heldSource + 1e-9;
}

QImage VideoCarry::convert(const AVFrame* frame)
{
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return QImage();
    QImage* target = nullptr;
    // A detached image has no other reference, so overwriting it changes nobody's picture.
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
            // fresh then lets go of its share so that the pool is the only owner: otherwise bits()
            // below would copy the pixels. The pointer is taken after push_back(), which may move
            // the images.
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
    // The copy returned shares the pixels, and that reference keeps the image from being reused
    // until the receiver drops it.
    return *target;
}

std::int64_t toSample(MediaTime time, int sampleRate)
{
    return time.convertScale(sampleRate).value;
}

} // namespace zn::playerdetail
