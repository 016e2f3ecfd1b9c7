/*
 * Opens media files through FFmpeg and turns what their headers declare into seconds, time ranges,
 * four-character codec codes and channel layout names. openMediaFile hands out an owned format
 * context, and the other functions only read from it or from one of its streams. The timing
 * functions build on streamSeconds, whose empty answer for an unknown timestamp sends each caller
 * to its own fallback. Codec and layout names come from fixed tables first and from FFmpeg's own
 * names last. The only state that outlasts a call is the process-wide allocation limit set by the
 * first open.
 */
#include "Platform/Media/detail/FFmpegSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zn::detail {

// The result of av_strerror needs no check: for a code it does not know it still writes a generic
// text with the number, and the zeroed buffer keeps the string terminated.
QString ffmpegErrorText(int errnum)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errnum, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Checks for a regular file first, so that a missing path or a folder gets its own message before
// FFmpeg is involved. Both later failures carry FFmpeg's text as well as the path the caller gave.
Expected<FormatContextPtr> openMediaFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return unexpected(mediaError(MediaErrorCode::CannotOpen, QStringLiteral("No media file at %1.").arg(path)));

    // A few damaged header bytes make some demuxers allocate and clear gigabytes, chunk after
    // chunk, for a file of a few kilobytes. No single buffer of a media file we read comes near
    // this (a decoded 8K frame of 10-bit video is about 100 MB); the limit holds for the whole
    // process.
    static const bool limited = [] {
        // The static initialiser runs once, at the first open that gets this far, even when two
        // threads open files together. The limit is 134,217,728 bytes; a larger single request
        // through FFmpeg's allocator fails like one that ran out of memory.
        av_max_alloc(128 * 1024 * 1024);
        return true;
    }();
    (void)limited;

    // "file:" keeps names such as "concat:a|b" or "http://..." from choosing another protocol.
    const QByteArray url = "file:" + info.absoluteFilePath().toUtf8();
    AVDictionary* options = nullptr;
    // The "file:" prefix settles only the outer name. The whitelist also covers what a demuxer
    // opens because the file's contents name it, such as the entries of a playlist.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    int ret = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed here
    // on success and on failure alike.
    av_dict_free(&options);
    if (ret < 0)
        return unexpected(mediaError(MediaErrorCode::CannotOpen,
                                     QStringLiteral("Cannot open %1: %2.").arg(path, ffmpegErrorText(ret))));
    // Ownership starts only here: a failed avformat_open_input has already freed the context and
    // left raw null. From here on every return closes the file through the deleter.
    FormatContextPtr format(raw);
    // Some formats have no header that describes their streams; this reads and may decode some
    // packets to fill in codec parameters, start times and durations that the functions below rely
    // on.
    ret = avformat_find_stream_info(format.get(), nullptr);
    if (ret < 0)
        return unexpected(
            mediaError(MediaErrorCode::CannotOpen,
                       QStringLiteral("Cannot read the streams of %1: %2.").arg(path, ffmpegErrorText(ret))));
    return format;
}

// With a time base of 1/90000 a value of 180000 gives 2.0 seconds. A zero denominator counts as
// unknown, since dividing by it would give an infinite or undefined time.
std::optional<double> streamSeconds(const AVStream* stream, int64_t value)
{
    if (value == AV_NOPTS_VALUE || stream->time_base.den == 0)
        return std::nullopt;
    return static_cast<double>(value) * av_q2d(stream->time_base);
}

// The container's own duration counts in units of AV_TIME_BASE, a millionth of a second: 2,500,000
// is 2.5 seconds. When it is absent or not positive, the longest stream duration stands in, and
// 0.0 is the answer when no stream declares one.
double assetDurationSeconds(const AVFormatContext* format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double longest = 0.0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (auto d = streamSeconds(stream, stream->duration))
            longest = std::max(longest, *d);
    }
    return longest;
}

std::optional<double> declaredStreamDuration(const AVStream* stream)
{
    // A duration of zero is treated as not declared, so the tag below still gets its chance.
    if (auto d = streamSeconds(stream, stream->duration); d && *d > 0)
        return d;
    // Matroska keeps per-track durations as a "DURATION" tag, "HH:MM:SS.nnnnnnnnn".
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    if (!tag)
        return std::nullopt;
    // "00:01:02.500000000" splits into three parts and gives 0 * 3600 + 1 * 60 + 2.5 = 62.5
    // seconds. Any other number of parts is rejected rather than guessed at.
    const QStringList parts = QString::fromLatin1(tag->value).split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    bool okH = false, okM = false, okS = false;
    const double seconds = parts[0].toInt(&okH) * 3600.0 + parts[1].toInt(&okM) * 60.0 + parts[2].toDouble(&okS);
    if (!okH || !okM || !okS || !(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// A stream starting at 1.5 s in a file starting at 1.0 s gets a start of 0.5. If it declares no
// duration and the asset lasts 10 s, it is taken to run to the end, for 9.5 s. Both results are
// held at zero or above, so a stream that starts before the file's start reports 0.
MediaTimeRange streamTimeRange(const AVFormatContext* format, const AVStream* stream, double assetDuration)
{
    MediaTimeRange range;
    const double formatStart =
        format->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(format->start_time) / AV_TIME_BASE;
    if (auto start = streamSeconds(stream, stream->start_time))
        range.start = std::max(0.0, *start - formatStart);
    if (auto duration = declaredStreamDuration(stream))
        range.duration = *duration;
    else
        range.duration = std::max(0.0, assetDuration - range.start);
    return range;
}

// The result stays on the file's own timestamps and is not clamped, so unlike a start from
// streamTimeRange it can be negative.
double pictureClockOrigin(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // Cover art is stored as a video stream but is no picture of the movie.
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (auto start = streamSeconds(stream, stream->start_time))
            return *start;
        // Only the first real video track decides. If it has no start time, later video tracks are
        // not asked and the file's start is used, or 0.0 when that is unknown too.
        break;
    }
    return format->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(format->start_time) / AV_TIME_BASE;
}

// Only the bit-rate estimate is turned down; durations that FFmpeg derived from timestamps or took
// from a stream count as exact.
bool hasExactDurations(const AVFormatContext* format)
{
    return format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
}

// Reads the size field from the file's own bytes. Every doubt, such as another format, an
// unreadable file, a different signature or no data chunk within the first 65536 bytes, answers
// false, so the declared length then stands.
bool declaresOpenLength(const AVFormatContext* format, const QString& path)
{
    if (!format->iformat || qstrcmp(format->iformat->name, "wav") != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The data chunk follows the format chunk and a few small ones; a header this long is not a
    // header a writer to a pipe makes.
    const QByteArray header = file.read(1 << 16);
    if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return false;
    // Chunks begin after the 12 bytes of "RIFF", size and "WAVE". Each has a four-byte name and a
    // little-endian size, so the loop needs 8 readable bytes at its position before it looks.
    qsizetype at = 12;
    while (at + 8 <= header.size()) {
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + at + 4);
        if (header.mid(at, 4) == "data") {
            // What ffmpeg (no size), sox (0x7ffff000) and other streaming writers leave in place
            // of the size they could not go back and fill in.
            return size == 0 || size == 0xffffffffu || size == 0x7ffff000u;
        }
        // RIFF pads chunks to an even length, and the size field leaves the pad byte out. A format
        // chunk of 16 bytes at 12 moves on to 12 + 8 + 16 = 36; a chunk of 5 bytes takes 8 + 5 + 1
        // = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

namespace {

// The array reference takes exactly four characters and the terminator, so a shorter literal does
// not compile: three-letter codes need their trailing space, as in "aac ".
constexpr quint32 code(const char (&c)[5])
{
    return fourCharCode(c);
}

// One row of the table that mediaSubTypeForStream searches from the top. ProRes, DV and linear PCM
// have no row, because they are answered before the search.
struct CodecCode {
    AVCodecID id;
    quint32 code;
};

// The media subtype codes that QuickTime-family tools show for these codecs.
constexpr CodecCode kCodecCodes[] = {
    {AV_CODEC_ID_AAC, code("aac ")},          {AV_CODEC_ID_AAC_LATM, code("aac ")},
    {AV_CODEC_ID_MP3, code(".mp3")},          {AV_CODEC_ID_MP2, code(".mp2")},
    {AV_CODEC_ID_MP1, code(".mp1")},          {AV_CODEC_ID_AC3, code("ac-3")},
    {AV_CODEC_ID_EAC3, code("ec-3")},         {AV_CODEC_ID_ALAC, code("alac")},
    {AV_CODEC_ID_FLAC, code("flac")},         {AV_CODEC_ID_OPUS, code("opus")},
    {AV_CODEC_ID_PCM_MULAW, code("ulaw")},    {AV_CODEC_ID_PCM_ALAW, code("alaw")},
    {AV_CODEC_ID_ADPCM_IMA_QT, code("ima4")}, {AV_CODEC_ID_AMR_NB, code("samr")},
    {AV_CODEC_ID_AMR_WB, code("sawb")},       {AV_CODEC_ID_QDM2, code("QDM2")},
    {AV_CODEC_ID_QDMC, code("QDMC")},         {AV_CODEC_ID_GSM, code("agsm")},
    {AV_CODEC_ID_ILBC, code("ilbc")},         {AV_CODEC_ID_DTS, code("dtsc")},
    {AV_CODEC_ID_H264, code("avc1")},         {AV_CODEC_ID_HEVC, code("hvc1")},
    {AV_CODEC_ID_MPEG4, code("mp4v")},        {AV_CODEC_ID_MPEG2VIDEO, code("mp2v")},
    {AV_CODEC_ID_MPEG1VIDEO, code("mp1v")},   {AV_CODEC_ID_MJPEG, code("jpeg")},
    {AV_CODEC_ID_H263, code("h263")},         {AV_CODEC_ID_VP8, code("vp08")},
    {AV_CODEC_ID_VP9, code("vp09")},          {AV_CODEC_ID_AV1, code("av01")},
    {AV_CODEC_ID_DNXHD, code("AVdn")},        {AV_CODEC_ID_PNG, code("png ")},
    {AV_CODEC_ID_QTRLE, code("rle ")},        {AV_CODEC_ID_CINEPAK, code("cvid")},
    {AV_CODEC_ID_SVQ1, code("SVQ1")},         {AV_CODEC_ID_SVQ3, code("SVQ3")},
};

// Codecs whose variants QuickTime files name by their own sample-entry code.
constexpr quint32 kProResCodes[] = {code("apco"), code("apcs"), code("apcn"), code("apch"), code("ap4h"), code("ap4x")};
constexpr quint32 kDVCodes[] = {code("dvc "), code("dvcp"), code("dvpp"), code("dv5n"), code("dv5p")};

// Tests a run of FFmpeg's codec ids and takes out the members that are companded or packed in a
// special layout. Mu-law and A-law have to be left out here to reach their own rows, 'ulaw' and
// 'alaw', in the table.
bool isLinearPCM(AVCodecID id)
{
    return (id >= AV_CODEC_ID_PCM_S16LE && id <= AV_CODEC_ID_PCM_S64BE && id != AV_CODEC_ID_PCM_MULAW &&
            id != AV_CODEC_ID_PCM_ALAW && id != AV_CODEC_ID_PCM_ZORK && id != AV_CODEC_ID_PCM_DVD &&
            id != AV_CODEC_ID_PCM_BLURAY && id != AV_CODEC_ID_PCM_LXF && id != AV_CODEC_ID_PCM_VIDC &&
            id != AV_CODEC_ID_PCM_SGA);
}

// codec_tag is little-endian: the first character is the low byte.
quint32 tagAsCode(uint32_t tag)
{
    // For 'avc1' the tag is 0x31637661 and the result 0x61766331, the order in which the code
    // tables keep their values.
    return (quint32(tag & 0xff) << 24) | (quint32((tag >> 8) & 0xff) << 16) | (quint32((tag >> 16) & 0xff) << 8) |
           quint32(tag >> 24);
}

// Space counts as printable, since codes are padded with it; a zero byte does not. That turns away
// numeric tags, such as the small format numbers of WAV files, which leave zero bytes.
bool isPrintableCode(quint32 c)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const quint32 ch = (c >> shift) & 0xff;
        if (ch < 0x20 || ch > 0x7e)
            return false;
    }
    return true;
}

template <std::size_t N> bool contains(const quint32 (&codes)[N], quint32 c)
{
    return std::find(std::begin(codes), std::end(codes), c) != std::end(codes);
}

} // namespace

// The order of the tests matters. Families whose variants differ by tag or profile come first,
// then linear PCM in all its sample formats as 'lpcm', then the table, and only for a codec found
// nowhere the file's own tag. A ProRes or DV stream with an unfamiliar tag gets its family's
// default code.
quint32 mediaSubTypeForStream(const AVCodecParameters* codec)
{
    const quint32 tag = tagAsCode(codec->codec_tag);
    if (codec->codec_id == AV_CODEC_ID_PRORES)
        return contains(kProResCodes, tag) ? tag : code("apcn");
    if (codec->codec_id == AV_CODEC_ID_DVVIDEO)
        return contains(kDVCodes, tag) ? tag : code("dvc ");
    if (codec->codec_id == AV_CODEC_ID_AAC) {
        if (codec->profile == FF_PROFILE_AAC_HE)
            return code("aach");
        if (codec->profile == FF_PROFILE_AAC_HE_V2)
            return code("aacp");
    }
    if (isLinearPCM(codec->codec_id))
        return code("lpcm");
    for (const CodecCode& entry : kCodecCodes) {
        if (entry.id == codec->codec_id)
            return entry.code;
    }
    if (codec->codec_tag != 0 && isPrintableCode(tag))
        return tag;
    // Otherwise the first four letters of the codec's name ("vorbis" -> 'vorb').
    QByteArray name = avcodec_get_name(codec->codec_id);
    // Padding guarantees that four characters exist for the indexing below: a three-letter name
    // such as "tta" becomes 'tta '.
    name = name.left(4).leftJustified(4, ' ');
    return code({name[0], name[1], name[2], name[3], 0});
}

namespace {

// Pairs a channel with its short label. Back left and back right have no row because their label
// depends on the rest of the layout; channelLayoutName picks it.
struct ChannelLabel {
    AVChannel channel;
    const char* label;
};

constexpr ChannelLabel kChannelLabels[] = {
    {AV_CHAN_FRONT_LEFT, "L"},
    {AV_CHAN_FRONT_RIGHT, "R"},
    {AV_CHAN_FRONT_CENTER, "C"},
    {AV_CHAN_LOW_FREQUENCY, "LFE"},
    {AV_CHAN_SIDE_LEFT, "Ls"},
    {AV_CHAN_SIDE_RIGHT, "Rs"},
    {AV_CHAN_BACK_CENTER, "Cs"},
    {AV_CHAN_FRONT_LEFT_OF_CENTER, "Lc"},
    {AV_CHAN_FRONT_RIGHT_OF_CENTER, "Rc"},
    {AV_CHAN_LOW_FREQUENCY_2, "LFE2"},
    {AV_CHAN_TOP_CENTER, "Ts"},
    {AV_CHAN_STEREO_LEFT, "Lt"},
    {AV_CHAN_STEREO_RIGHT, "Rt"},
    {AV_CHAN_WIDE_LEFT, "Lw"},
    {AV_CHAN_WIDE_RIGHT, "Rw"},
};

} // namespace

// Builds FFmpeg's description followed by the labels in channel order. The layout "5.1" has back
// channels but no side ones and gives "5.1 (L R C LFE Ls Rs)"; "7.1" has both pairs, so its back
// pair becomes Rls and Rrs.
std::optional<QString> channelLayoutName(const AVChannelLayout& layout)
{
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
        return std::nullopt;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_compare(&layout, &mono) == 0)
        return QStringLiteral("Mono");
    if (av_channel_layout_compare(&layout, &stereo) == 0)
        return QStringLiteral("Stereo (L R)");

    // Rear channels are the surround pair when the layout has no side channels (as in "5.1").
    const bool hasSides = av_channel_layout_index_from_channel(&layout, AV_CHAN_SIDE_LEFT) >= 0;
    QStringList labels;
    for (int i = 0; i < layout.nb_channels; ++i) {
        const AVChannel channel = av_channel_layout_channel_from_index(&layout, i);
        if (channel == AV_CHAN_BACK_LEFT || channel == AV_CHAN_BACK_RIGHT) {
            const bool left = channel == AV_CHAN_BACK_LEFT;
            labels << QString::fromLatin1(hasSides ? (left ? "Rls" : "Rrs") : (left ? "Ls" : "Rs"));
            continue;
        }
        auto it = std::find_if(std::begin(kChannelLabels), std::end(kChannelLabels),
                               [channel](const ChannelLabel& l) { return l.channel == channel; });
        if (it != std::end(kChannelLabels)) {
            labels << QString::fromLatin1(it->label);
        } else {
            // A channel outside the table keeps FFmpeg's own abbreviation, so the list has one
            // label for each channel of the layout.
            char name[32] = {};
            av_channel_name(name, sizeof name, channel);
            labels << QString::fromUtf8(name);
        }
    }
    char description[128] = {};
    if (av_channel_layout_describe(&layout, description, sizeof description) < 0)
        return std::nullopt;
    // Passing both texts to one arg call fills both places in a single pass, so a percent sign in
    // the description cannot be taken for a placeholder.
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(description), labels.join(QLatin1Char(' ')));
}

} // namespace zn::detail
