#include "Platform/Media/AudioTrackReader.h"

#include "Platform/Media/detail/FFmpegSupport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zn {

namespace {

// A file that ends this much before its declared duration was cut short; container durations
// and decoded sample counts otherwise agree to within a codec frame.
constexpr double kTruncationTolerance = 0.5;

// Sampling rates beyond what any recorder makes are damage; the resampler's set-up alone would
// take minutes for a declared rate of a few gigahertz.
constexpr int kMaxInputRate = 768000;

// The output is reserved from the declared length and grows past it as samples arrive: a length
// the file only claims must not decide how much memory is taken up front. A claim is believed up
// to this size, and beyond it as far as the file is large enough to hold that much audio at the
// lowest rate a speech codec uses: a buffer that has to grow is copied, and the old one stays
// resident beside the new while it is (an hour of detection audio outgrows 64 MiB).
constexpr double kMaxReservedBytes = 64.0 * 1024 * 1024;
constexpr double kMinSourceBytesPerSecond = 500.0;
// Never more than this, whatever the file: the reservation is only address space until written,
// but an absurd one would still be refused.
constexpr double kMaxBelievedBytes = 1024.0 * 1024 * 1024;

ZNError settingsError(const AudioOutputSettings& s)
{
    return mediaError(MediaErrorCode::UnsupportedSettings,
                      QStringLiteral("Cannot decode audio as '%1', %2-bit%3, %4 channel(s) at %5 Hz.")
                          .arg(fourCharCodeString(s.formatID))
                          .arg(s.bitDepth)
                          .arg(s.isFloat ? QStringLiteral(" float") : QString())
                          .arg(s.numberOfChannels)
                          .arg(s.sampleRate));
}

bool isSupported(const AudioOutputSettings& s)
{
    return s.formatID == fourCharCode("lpcm") && !s.isFloat && (s.bitDepth == 8 || s.bitDepth == 16) &&
           s.numberOfChannels == 1 && s.sampleRate >= 1000.0 && s.sampleRate <= 384000.0 &&
           std::floor(s.sampleRate) == s.sampleRate;
}

// The stream the reader decodes: the given track when it is audio, or the first audio track for -1.
AVStream* audioStream(AVFormatContext* format, int trackID)
{
    if (trackID < 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                return format->streams[i];
        }
    } else if (static_cast<unsigned>(trackID) < format->nb_streams &&
               format->streams[trackID]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        return format->streams[trackID];
    }
    return nullptr;
}

// Takes a file whose inspection has read packets back to the stream's first one, found in the
// demuxer's own index, so that an encoder's priming samples are skipped again as at the first
// open. A file without such an index, or one the demuxer will not seek, is opened again instead.
bool rewind(AVFormatContext* format, AVStream* stream)
{
    if (!format->pb || !(format->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return false;
    const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
    return first && av_seek_frame(format, stream->index, first->timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
}

} // namespace

struct AudioTrackReader::Impl {
    detail::FormatContextPtr format;
    AVStream* stream = nullptr;
    detail::CodecContextPtr codec;
    detail::FramePtr frame;
    detail::PacketPtr packet;
    detail::ResamplerPtr resampler;

    // The input the resampler is set up for; a change in the middle of a track sets it up again.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;

    QString path;
    AudioOutputSettings settings;
    int outRate = 8000;
    int bytesPerSample = 1;
    std::vector<int16_t> scratch; // 16-bit samples on their way to 8 bits
    double assetDuration = 0.0;
    double trackDuration = 0.0;
    double fileBytes = 0.0;
    // What the samples are held to when judging truncation: the track's declared length, but never
    // more than the whole file's (a track tag can claim any length at all).
    double expectedDuration = 0.0;
    bool exactDuration = false;
    bool openLength = false; // the file declares no length: its samples run to its end
    qint64 outSampleLimit = -1; // trims codec padding past the declared duration; -1 = none
    QByteArray heldBack; // samples past outSampleLimit, until they prove to be more than padding
    qint64 outSamples = 0;
    // The picture's clock, in the stream's seconds: the first output sample lies there.
    double origin = 0.0;
    double declaredLead = 0.0; // seconds of silence the declared start puts before the sound
    bool placed = false; // the first decoded samples have been put on the picture's clock
    qint64 dropSamples = 0; // output samples still to drop: sound from before the picture
    double decodedSeconds = 0.0;
    bool flushSent = false;
    bool finished = false;

    ~Impl() { av_channel_layout_uninit(&inLayout); }

    ZNError error(MediaErrorCode code, const QString& what, int ffmpegError = 0) const
    {
        QString message = QStringLiteral("%1 (%2, audio track %3, at %4 s)")
                              .arg(what, path)
                              .arg(stream ? stream->index : -1)
                              .arg(decodedSeconds, 0, 'f', 2);
        if (ffmpegError != 0)
            message += QStringLiteral(": ") + detail::ffmpegErrorText(ffmpegError);
        return mediaError(code, message + QLatin1Char('.'));
    }

    bool prepareResampler(const AVFrame* f, QByteArray& out, ZNError* err)
    {
        if (f->sample_rate <= 0 || f->sample_rate > kMaxInputRate) {
            return fail(
                err,
                error(MediaErrorCode::DecodeFailed,
                      QStringLiteral("The audio declares an impossible sampling rate of %1 Hz").arg(f->sample_rate)));
        }
        AVChannelLayout layout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, f->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &f->ch_layout);
        const bool same = resampler && inRate == f->sample_rate && inFormat == f->format &&
                          av_channel_layout_compare(&layout, &inLayout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        if (resampler && !drainResampler(out, err)) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        int ret = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, outRate, &layout,
                                      static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (ret >= 0)
            ret = swr_init(raw);
        if (ret < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&layout);
            return fail(err, error(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot convert the audio"), ret));
        }
        resampler.reset(raw);
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
        inRate = f->sample_rate;
        inFormat = f->format;
        return true;
    }

    // Runs the resampler on the given input (none drains it) and appends the result to out.
    bool convert(const uint8_t** input, int inputSamples, QByteArray& out, ZNError* err)
    {
        const int capacity = swr_get_out_samples(resampler.get(), inputSamples);
        if (capacity <= 0)
            return true;
        const qsizetype start = out.size();
        uint8_t* dst = nullptr;
        if (bytesPerSample == 1) {
            scratch.resize(size_t(capacity));
            dst = reinterpret_cast<uint8_t*>(scratch.data());
        } else {
            out.resize(start + qsizetype(capacity) * 2);
            dst = reinterpret_cast<uint8_t*>(out.data() + start);
        }
        int produced = swr_convert(resampler.get(), &dst, capacity, input, inputSamples);
        if (produced < 0) {
            out.resize(start);
            return fail(err, error(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot convert the audio"), produced));
        }
        out.resize(start + qsizetype(produced) * bytesPerSample);
        if (bytesPerSample == 1) {
            // Rounded, not truncated: FFmpeg's own 8-bit samples (unsigned, from s16 >> 8) turn
            // the faintest negative noise into -1 and shift every sample down by half a step.
            char* bytes = out.data() + start;
            for (int i = 0; i < produced; ++i)
                bytes[i] = static_cast<char>(std::min((int(scratch[size_t(i)]) + 128) >> 8, 127));
        }
        if (dropSamples > 0) {
            const int dropped = int(std::min<qint64>(dropSamples, produced));
            out.remove(start, qsizetype(dropped) * bytesPerSample);
            produced -= dropped;
            dropSamples -= dropped;
        }
        qint64 kept = produced;
        if (outSampleLimit >= 0) {
            // Past the declared end the samples are held back: codec padding is dropped at the
            // end, but audio that runs on well beyond the declared length is the track's own.
            kept = std::clamp<qint64>(outSampleLimit - outSamples, 0, produced);
            const qsizetype keptEnd = start + qsizetype(kept) * bytesPerSample;
            heldBack.append(out.constData() + keptEnd, out.size() - keptEnd);
            out.resize(keptEnd);
            if (heldBack.size() > qsizetype(kTruncationTolerance * outRate) * bytesPerSample) {
                out.append(heldBack);
                kept += heldBack.size() / bytesPerSample;
                heldBack.clear();
                outSampleLimit = -1;
            }
        }
        outSamples += kept;
        return true;
    }

    bool drainResampler(QByteArray& out, ZNError* err) { return convert(nullptr, 0, out, err); }

    double longestLead() const { return std::max(1.0, std::min(assetDuration, fileBytes / kMinSourceBytesPerSecond)); }

    // Puts the track's first samples where they sound against the picture: silence before sound
    // that starts after the picture, and the sound from before the picture's first frame dropped.
    void place(const AVFrame* f, QByteArray& out)
    {
        placed = true;
        const std::optional<double> start =
            detail::streamSeconds(stream, f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp);
        if (!start)
            return;
        const double lead = *start - origin;
        // Timestamps that part sound and picture by more than the file lasts, or than its bytes
        // could hold, are damage: the sound then starts with the picture, as it is stored.
        if (!std::isfinite(lead) || std::abs(lead) > longestLead())
            return;
        const qint64 samples = std::llround(lead * outRate);
        if (samples > 0) {
            out.append(QByteArray(qsizetype(samples) * bytesPerSample, '\0'));
            outSamples += samples;
        } else {
            dropSamples = -samples;
        }
        if (outSampleLimit >= 0)
            outSampleLimit = std::max<qint64>(0, outSampleLimit + samples);
    }

    bool checkComplete(ZNError* err) const
    {
        if (exactDuration && !openLength && expectedDuration > 0 &&
            decodedSeconds < expectedDuration - kTruncationTolerance) {
            return fail(
                err, error(MediaErrorCode::Truncated, QStringLiteral("The audio stops before its declared end of %1 s")
                                                          .arg(expectedDuration, 0, 'f', 2)));
        }
        return true;
    }
};

AudioTrackReader::AudioTrackReader() : m_impl(std::make_unique<Impl>())
{
}

AudioTrackReader::~AudioTrackReader() = default;

Expected<std::unique_ptr<AudioTrackReader>> AudioTrackReader::open(const QString& path, int trackID,
                                                                   const AudioOutputSettings& settings)
{
    if (!isSupported(settings))
        return unexpected(settingsError(settings));
    auto format = detail::openMediaFile(path);
    if (!format)
        return unexpected(format.error());
    detail::OpenMediaFile file{std::move(*format), path};
    return openFile(file, trackID, settings);
}

Expected<std::unique_ptr<AudioTrackReader>> AudioTrackReader::open(MediaAsset& asset, int trackID,
                                                                   const AudioOutputSettings& settings)
{
    if (!isSupported(settings))
        return unexpected(settingsError(settings));
    if (std::shared_ptr<detail::OpenMediaFile> kept = asset.takeOpenFile()) {
        AVStream* stream = audioStream(kept->format.get(), trackID);
        if (stream && rewind(kept->format.get(), stream))
            return openFile(*kept, trackID, settings);
    }
    return open(asset.path(), trackID, settings);
}

Expected<std::unique_ptr<AudioTrackReader>> AudioTrackReader::openFile(detail::OpenMediaFile& file, int trackID,
                                                                       const AudioOutputSettings& settings)
{
    std::unique_ptr<AudioTrackReader> reader(new AudioTrackReader());
    Impl& d = *reader->m_impl;
    const QString& path = file.path;
    d.path = path;
    d.settings = settings;
    d.format = std::move(file.format);
    AVFormatContext* fmt = d.format.get();

    d.stream = audioStream(fmt, trackID);
    if (!d.stream) {
        return unexpected(mediaError(MediaErrorCode::NoSuchTrack,
                                     trackID < 0 ? QStringLiteral("%1 has no audio track.").arg(path)
                                                 : QStringLiteral("%1 has no audio track %2.").arg(path).arg(trackID)));
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i] != d.stream)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodec* decoder = avcodec_find_decoder(d.stream->codecpar->codec_id);
    if (!decoder) {
        return unexpected(
            mediaError(MediaErrorCode::NoDecoder,
                       QStringLiteral("No decoder for the %1 audio of %2.")
                           .arg(QString::fromLatin1(avcodec_get_name(d.stream->codecpar->codec_id)), path)));
    }
    d.codec.reset(avcodec_alloc_context3(decoder));
    d.frame.reset(av_frame_alloc());
    d.packet.reset(av_packet_alloc());
    if (!d.codec || !d.frame || !d.packet)
        return unexpected(d.error(MediaErrorCode::NoDecoder, QStringLiteral("Out of memory"), AVERROR(ENOMEM)));
    int ret = avcodec_parameters_to_context(d.codec.get(), d.stream->codecpar);
    if (ret >= 0) {
        d.codec->pkt_timebase = d.stream->time_base;
        ret = avcodec_open2(d.codec.get(), decoder, nullptr);
    }
    if (ret < 0)
        return unexpected(d.error(MediaErrorCode::NoDecoder, QStringLiteral("Cannot open the audio decoder"), ret));

    d.outRate = static_cast<int>(settings.sampleRate);
    d.bytesPerSample = settings.bitDepth / 8;
    d.assetDuration = detail::assetDurationSeconds(fmt);
    d.fileBytes = fmt->pb ? double(std::max<int64_t>(avio_size(fmt->pb), 0)) : 0.0;
    d.origin = detail::pictureClockOrigin(fmt);
    if (auto start = detail::streamSeconds(d.stream, d.stream->start_time))
        d.declaredLead = std::clamp(*start - d.origin, 0.0, d.longestLead());
    d.exactDuration = detail::hasExactDurations(fmt);
    d.openLength = detail::declaresOpenLength(fmt, path);
    if (auto declared = detail::declaredStreamDuration(d.stream); declared && std::isfinite(*declared))
        d.trackDuration = *declared;
    d.expectedDuration = d.trackDuration;
    if (d.assetDuration > 0 && d.expectedDuration > d.assetDuration)
        d.expectedDuration = d.assetDuration;
    // Codec padding past the track's end is trimmed, unless the track claims more than the file holds.
    const bool believable = d.assetDuration <= 0 || d.trackDuration <= d.assetDuration + kTruncationTolerance;
    if (d.exactDuration && d.trackDuration > 0 && believable)
        d.outSampleLimit = std::llround(d.trackDuration * d.outRate);
    return reader;
}

int AudioTrackReader::trackID() const
{
    return m_impl->stream->index;
}

double AudioTrackReader::assetDuration() const
{
    return m_impl->assetDuration;
}

double AudioTrackReader::trackDuration() const
{
    return m_impl->trackDuration;
}

qsizetype AudioTrackReader::expectedByteCount() const
{
    const double seconds =
        m_impl->declaredLead + (m_impl->expectedDuration > 0 ? m_impl->expectedDuration : m_impl->assetDuration);
    // One second of slack keeps an estimated duration that is a little short from doubling the buffer.
    const auto bytesFor = [this](double s) {
        return (std::ceil(s * m_impl->outRate) + m_impl->outRate) * m_impl->bytesPerSample;
    };
    const double bytes = bytesFor(seconds);
    const double believed =
        std::clamp(bytesFor(m_impl->fileBytes / kMinSourceBytesPerSecond), kMaxReservedBytes, kMaxBelievedBytes);
    return static_cast<qsizetype>(std::isfinite(bytes) ? std::clamp(bytes, 0.0, believed) : kMaxReservedBytes);
}

Expected<AudioTrackReader::Step> AudioTrackReader::readNextBuffer(QByteArray& out)
{
    Impl& d = *m_impl;
    if (d.finished)
        return Step{true, 0.0};
    ZNError err;
    for (;;) {
        int ret = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (ret == 0) {
            AVFrame* f = d.frame.get();
            const double seconds = f->sample_rate > 0 ? double(f->nb_samples) / f->sample_rate : 0.0;
            if (!d.placed)
                d.place(f, out);
            const bool ok = d.prepareResampler(f, out, &err) &&
                            d.convert(const_cast<const uint8_t**>(f->extended_data), f->nb_samples, out, &err);
            av_frame_unref(f);
            if (!ok)
                return unexpected(err);
            d.decodedSeconds += seconds;
            return Step{false, seconds};
        }
        if (ret == AVERROR_EOF) {
            d.finished = true;
            if (d.resampler && !d.drainResampler(out, &err))
                return unexpected(err);
            if (!d.checkComplete(&err))
                return unexpected(err);
            return Step{true, 0.0};
        }
        if (ret != AVERROR(EAGAIN))
            return unexpected(d.error(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot decode the audio"), ret));
        if (d.flushSent)
            return unexpected(d.error(MediaErrorCode::DecodeFailed, QStringLiteral("The decoder did not finish")));

        ret = av_read_frame(d.format.get(), d.packet.get());
        if (ret == AVERROR_EOF) {
            if (d.format->pb && d.format->pb->error < 0)
                return unexpected(
                    d.error(MediaErrorCode::ReadFailed, QStringLiteral("Cannot read the file"), d.format->pb->error));
            avcodec_send_packet(d.codec.get(), nullptr);
            d.flushSent = true;
            continue;
        }
        if (ret < 0)
            return unexpected(d.error(MediaErrorCode::ReadFailed, QStringLiteral("Cannot read the file"), ret));
        if (d.packet->stream_index != d.stream->index) {
            av_packet_unref(d.packet.get());
            continue;
        }
        // A packet the demuxer could only read in part: the file ends (or is damaged) here, unless
        // it declares no length, and then its last packet is as long as the samples that were left.
        if ((d.packet->flags & AV_PKT_FLAG_CORRUPT) && !d.openLength) {
            av_packet_unref(d.packet.get());
            return unexpected(d.error(MediaErrorCode::Truncated, QStringLiteral("The audio data is incomplete")));
        }
        ret = avcodec_send_packet(d.codec.get(), d.packet.get());
        av_packet_unref(d.packet.get());
        if (ret < 0)
            return unexpected(d.error(MediaErrorCode::DecodeFailed, QStringLiteral("Cannot decode the audio"), ret));
    }
}

Expected<QByteArray> readAudioTrack(const QString& path, int trackID, const AudioOutputSettings& settings,
                                    const std::function<bool(double)>& keepGoing)
{
    auto reader = AudioTrackReader::open(path, trackID, settings);
    if (!reader)
        return unexpected(reader.error());
    QByteArray samples;
    samples.reserve((*reader)->expectedByteCount());
    double seconds = 0.0;
    for (;;) {
        auto step = (*reader)->readNextBuffer(samples);
        if (!step)
            return unexpected(step.error());
        if (step->atEnd)
            return samples;
        seconds += step->duration;
        if (keepGoing && !keepGoing(seconds))
            return unexpected(
                mediaError(MediaErrorCode::Cancelled, QStringLiteral("Reading %1 was cancelled.").arg(path)));
    }
}

} // namespace zn
