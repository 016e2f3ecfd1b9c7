/*
 * Finds the picture a video file shows at a given time, decoding one picture ahead to know when
 * the current one ends. After open() has chosen the video stream, moveTo() seeks or decodes on
 * until the current picture is the one wanted, and frameAt() also converts it to an RGB32 image.
 * decodeNext() fills only the next slot; moveTo() and seekTo() shift that into current.
 * m_hasCurrent, m_hasNext and m_currentConverted tell whether the two slots and the cached image
 * are valid, so they must change together with them.
 */
#include "Platform/Media/VideoFrameReader.h"

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/detail/FFmpegSupport.h"
#include "Platform/Media/detail/PictureConverter.h"

#include <algorithm>
#include <cmath>

namespace zn {

using namespace detail;

namespace {

// Decoding on is quicker than seeking for a short way ahead: a seek lands on a key frame and
// decodes from there anyway.
constexpr double kReaderJumpSeconds = 2.0;
// Frame times come from rational time bases; two that mean the same instant may differ here.
constexpr double kReaderTimeEpsilon = 1e-6;
// At this size a picture of 4 bytes a pixel takes 1 GiB, which still fits a signed 32-bit count.
// Checked in open() and again for each picture converted.
constexpr int kReaderMaxSide = 16384;

} // namespace

struct VideoFrameReader::Decoder {
    QString path;
    FormatContextPtr format;
    CodecContextPtr codec;
    AVStream* stream = nullptr;
    PacketPtr packet;
    FramePtr current;
    FramePtr next;
    PictureConverter converter;
    double origin = 0.0; // seconds of the stream's first picture
    // Start of the picture decoded last, from which one without a time is placed; NaN after a
    // seek.
    double lastStart = std::nan("");
    bool draining = false;

    double frameSeconds(const AVFrame* frame) const
    {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return std::nan("");
        return double(pts) * av_q2d(stream->time_base) - origin;
    }
};

VideoFrameReader::VideoFrameReader() = default;
// Defined here, where Decoder is a complete type, as destroying m_decoder requires.
VideoFrameReader::~VideoFrameReader() = default;

Expected<std::unique_ptr<VideoFrameReader>> VideoFrameReader::open(const QString& path)
{
    Expected<FormatContextPtr> format = openMediaFile(path);
    if (!format)
        return unexpected(format.error());
    auto reader = std::unique_ptr<VideoFrameReader>(new VideoFrameReader);
    reader->m_decoder = std::make_unique<Decoder>();
    Decoder& d = *reader->m_decoder;
    d.path = path;
    d.format = std::move(*format);
    const int index = av_find_best_stream(d.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return unexpected(mediaError(MediaErrorCode::NoSuchTrack, QStringLiteral("%1 has no video track.").arg(path)));
    d.stream = d.format->streams[index];
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        d.format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* parameters = d.stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kReaderMaxSide ||
        parameters->height > kReaderMaxSide)
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings,
                       QStringLiteral("The picture of %1 is %2 x %3 pixels; up to %4 per side can be read.")
                           .arg(path)
                           .arg(parameters->width)
                           .arg(parameters->height)
                           .arg(kReaderMaxSide)));
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return unexpected(
            mediaError(MediaErrorCode::NoDecoder, QStringLiteral("No decoder for the video of %1.").arg(path)));
    d.codec.reset(avcodec_alloc_context3(codec));
    if (!d.codec || avcodec_parameters_to_context(d.codec.get(), parameters) < 0)
        return unexpected(
            mediaError(MediaErrorCode::NoDecoder, QStringLiteral("Cannot decode the video of %1.").arg(path)));
    // Four frame threads decode far ahead of any encoder; each more holds its own pictures.
    d.codec->thread_count = 4;
    if (const int err = avcodec_open2(d.codec.get(), codec, nullptr); err < 0)
        return unexpected(
            mediaError(MediaErrorCode::NoDecoder,
                       QStringLiteral("Cannot decode the video of %1: %2.").arg(path, ffmpegErrorText(err))));
    d.origin =
        d.stream->start_time == AV_NOPTS_VALUE ? 0.0 : double(d.stream->start_time) * av_q2d(d.stream->time_base);
    d.packet.reset(av_packet_alloc());
    d.current.reset(av_frame_alloc());
    d.next.reset(av_frame_alloc());
    reader->m_size = QSize(parameters->width, parameters->height);
    const AVRational rate = d.stream->avg_frame_rate.num > 0 ? d.stream->avg_frame_rate : d.stream->r_frame_rate;
    // 0.0 stands for an unknown rate; decodeNext() then takes 0.04 s as the step between pictures.
    reader->m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    return reader;
}

// True means no error, not that there is a picture: at the end of the stream it returns true with
// m_hasNext false. The next slot is emptied first, so a picture still wanted has to be moved to
// current before the call.
bool VideoFrameReader::decodeNext(ZNError* error)
{
    Decoder& d = *m_decoder;
    av_frame_unref(d.next.get());
    m_hasNext = false;
    for (;;) {
        const int received = avcodec_receive_frame(d.codec.get(), d.next.get());
        if (received == 0) {
            // At 25 fps a picture without a time that follows one at 1.00 starts at 1.04.
            double start = d.frameSeconds(d.next.get());
            // A picture without a time follows the one before it.
            if (std::isnan(start))
                start = std::isnan(d.lastStart) ? 0.0 : d.lastStart + (m_frameRate > 0 ? 1.0 / m_frameRate : 0.04);
            d.lastStart = start;
            m_nextStart = start;
            m_hasNext = true;
            return true;
        }
        if (received == AVERROR_EOF)
            return true;
        if (received != AVERROR(EAGAIN)) {
            *error = mediaError(
                MediaErrorCode::DecodeFailed,
                QStringLiteral("Decoding the video of %1 failed: %2.").arg(d.path, ffmpegErrorText(received)));
            return false;
        }
        if (d.draining)
            return true;
        const int read = av_read_frame(d.format.get(), d.packet.get());
        if (read == AVERROR_EOF) {
            d.draining = true;
            avcodec_send_packet(d.codec.get(), nullptr);
            continue;
        }
        if (read < 0) {
            *error = mediaError(MediaErrorCode::ReadFailed,
                                QStringLiteral("Reading %1 failed: %2.").arg(d.path, ffmpegErrorText(read)));
            return false;
        }
        if (d.packet->stream_index == d.stream->index) {
            const int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
            // A damaged packet costs its picture, not the export.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                // This way out skips the release at the end of the loop.
                av_packet_unref(d.packet.get());
                *error = mediaError(
                    MediaErrorCode::DecodeFailed,
                    QStringLiteral("Decoding the video of %1 failed: %2.").arg(d.path, ffmpegErrorText(sent)));
                return false;
            }
        }
        av_packet_unref(d.packet.get());
    }
}

// Tries the time itself, then 1, 2, 4 and up to 64 s before it, until the first picture decoded
// starts no later than the time. If all eight tries land late, the last picture found is used. On
// success current holds that picture, which may start well before the time: moveTo() decodes on
// from there.
bool VideoFrameReader::seekTo(double seconds, ZNError* error)
{
    Decoder& d = *m_decoder;
    ++m_seekCount;
    double back = 0.0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double target = std::max(0.0, seconds - back);
        const int64_t ts = std::llround((target + d.origin) / av_q2d(d.stream->time_base));
        // The byte offset is used only when the seek by timestamp fails at the very start, where
        // no earlier target is left.
        if (av_seek_frame(d.format.get(), d.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0 && target <= 0.0)
            av_seek_frame(d.format.get(), d.stream->index, 0, AVSEEK_FLAG_BYTE);
        // Frames and timing from the old place must not mix with the new. m_hasCurrent goes too,
        // so that a failed seek makes the next moveTo() seek again.
        avcodec_flush_buffers(d.codec.get());
        d.draining = false;
        d.lastStart = std::nan("");
        m_hasCurrent = false;
        if (!decodeNext(error))
            return false;
        // Nothing decoded means the seek landed at the end: worth going further back, unless the
        // target was already zero.
        if (!m_hasNext) {
            if (target <= 0.0)
                break;
        } else if (m_nextStart <= seconds + kReaderTimeEpsilon || target <= 0.0) {
            break;
        }
        // Landed after the time (a container without an index): from further back.
        back = back == 0.0 ? 1.0 : back * 2.0;
    }
    if (!m_hasNext) {
        *error = mediaError(MediaErrorCode::ReadFailed, QStringLiteral("%1 has no picture to show.").arg(d.path));
        return false;
    }
    // av_frame_move_ref() expects an empty destination; without the release the old picture's
    // buffers would leak.
    av_frame_unref(d.current.get());
    av_frame_move_ref(d.current.get(), d.next.get());
    m_currentStart = m_nextStart;
    m_hasCurrent = true;
    m_currentConverted = false;
    // Refills the next slot, without which moveTo() could not tell whether to go on.
    return decodeNext(error);
}

bool VideoFrameReader::prepareConverter(ZNError* error)
{
    Decoder& d = *m_decoder;
    const AVFrame* frame = d.current.get();
    // A stream may change its picture size midway, so the check made in open() does not cover
    // later pictures.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kReaderMaxSide || frame->height > kReaderMaxSide) {
        *error = mediaError(MediaErrorCode::DecodeFailed,
                            QStringLiteral("A picture of %1 has an unreadable size.").arg(d.path));
        return false;
    }
    if (!d.converter.prepare(frame->width, frame->height, AVPixelFormat(frame->format), AV_PIX_FMT_RGB32)) {
        *error = mediaError(MediaErrorCode::UnsupportedSettings,
                            QStringLiteral("The pictures of %1 cannot be converted.").arg(d.path));
        return false;
    }
    return true;
}

// Needs a moveTo() that succeeded. The memory must hold as many rows of bytesPerRow bytes as the
// height moveTo() returned, as that size can differ from the one found by open().
bool VideoFrameReader::convertInto(uchar* bgra, int bytesPerRow, ZNError* error)
{
    if (!m_hasCurrent) {
        *error = mediaError(MediaErrorCode::ReadFailed, QStringLiteral("No picture to convert."));
        return false;
    }
    if (!prepareConverter(error))
        return false;
    if (!m_decoder->converter.convert(m_decoder->current.get(), bgra, bytesPerRow)) {
        *error = mediaError(MediaErrorCode::UnsupportedSettings,
                            QStringLiteral("The pictures of %1 cannot be converted.").arg(m_decoder->path));
        return false;
    }
    return true;
}

bool VideoFrameReader::convertCurrent(ZNError* error)
{
    const AVFrame* frame = m_decoder->current.get();
    if (!prepareConverter(error))
        return false;
    // A picture the caller still holds is not written over: the other buffer takes its turn
    // (a caller that decodes ahead holds the one before), and a fresh one when both are held.
    if (!m_image.isNull() && !m_image.isDetached()) {
        // If the caller holds image A and the spare B is free, they swap and B is written while A
        // waits as the spare. If both are held, no swap happens and m_image is let go, so a new
        // one is made below; the caller's reference keeps the old pixels alive.
        if (m_spare.isNull() || m_spare.isDetached())
            std::swap(m_image, m_spare);
        if (!m_image.isNull() && !m_image.isDetached())
            m_image = QImage();
    }
    // Also true for a null image, whose size is 0 x 0.
    if (m_image.size() != QSize(frame->width, frame->height))
        m_image = QImage(frame->width, frame->height, QImage::Format_RGB32);
    if (m_image.isNull()) {
        *error = mediaError(MediaErrorCode::UnsupportedSettings,
                            QStringLiteral("The pictures of %1 cannot be converted.").arg(m_decoder->path));
        return false;
    }
    if (!convertInto(m_image.bits(), int(m_image.bytesPerLine()), error))
        return false;
    m_currentConverted = true;
    return true;
}

Expected<QSize> VideoFrameReader::moveTo(double seconds)
{
    ZNError error;
    if (std::isnan(seconds))
        return unexpected(
            mediaError(MediaErrorCode::UnsupportedSettings, QStringLiteral("No time to read a picture at.")));
    // With current at 10.00 and next at 10.04, a request for 12.5 seeks while 11.5 decodes on. If
    // next starts only at 15, the request for 12.5 is still answered by the current picture
    // without a seek. Any time before the current picture seeks, as decoding only goes forward.
    const bool jump = !m_hasCurrent || seconds + kReaderTimeEpsilon < m_currentStart ||
                      (m_hasNext && m_nextStart <= seconds && seconds > m_currentStart + kReaderJumpSeconds);
    if (jump && !seekTo(seconds, &error))
        return unexpected(error);
    // Stops at the last picture that starts at or before the time. Past the end there is no next
    // one, so the final picture stays current.
    while (m_hasNext && m_nextStart <= seconds + kReaderTimeEpsilon) {
        av_frame_unref(m_decoder->current.get());
        av_frame_move_ref(m_decoder->current.get(), m_decoder->next.get());
        m_currentStart = m_nextStart;
        m_currentConverted = false;
        if (!decodeNext(&error))
            return unexpected(error);
    }
    return QSize(m_decoder->current->width, m_decoder->current->height);
}

Expected<QImage> VideoFrameReader::frameAt(double seconds)
{
    if (Expected<QSize> moved = moveTo(seconds); !moved)
        return unexpected(moved.error());
    ZNError error;
    // Several times within one picture convert it once and get the same image, sharing its pixels.
    if (!m_currentConverted && !convertCurrent(&error))
        return unexpected(error);
    return m_image;
}

} // namespace zn
