#pragma once

// FFmpeg plumbing shared by the sources of Platform/Media; nothing outside this folder includes it.

#include "Platform/Media/MediaAsset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <QString>

#include <memory>

namespace zn::detail {

struct FormatContextCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

QString ffmpegErrorText(int errnum);

// A file opened and inspected by an asset's load, kept for the asset's next reader: an mp4's
// sample index is rebuilt at every open (an hour of AAC: several megabytes, and many more
// allocated and freed on the way).
struct OpenMediaFile {
    FormatContextPtr format;
    QString path;
};

// Opens a local file and reads its stream information. The path is always taken as a file (never
// as a protocol URL such as "http:" or "concat:"), and only the file protocol may be opened.
Expected<FormatContextPtr> openMediaFile(const QString& path);

// Seconds of a timestamp or duration in a stream's time base; nullopt for AV_NOPTS_VALUE.
std::optional<double> streamSeconds(const AVStream* stream, int64_t value);

// The duration the container declares for a stream, from its index or its tags.
std::optional<double> declaredStreamDuration(const AVStream* stream);

// The declared time range of a stream relative to the file's start.
MediaTimeRange streamTimeRange(const AVFormatContext* format, const AVStream* stream, double assetDuration);
double assetDurationSeconds(const AVFormatContext* format);

// Where the picture's clock starts, in the file's own timestamps (seconds): at the first picture
// of its first video track, or at the file's start when it has no picture. Sound is placed on this
// clock wherever it is read, so that a stream the file starts later or earlier (a muxer's offset,
// an MP4 or QuickTime edit list) keeps its place against the picture.
double pictureClockOrigin(const AVFormatContext* format);

// Whether the container's durations come from its index (and so can be trusted to judge whether
// reading stopped early) rather than from a bit-rate estimate.
bool hasExactDurations(const AVFormatContext* format);

// Whether the file declares no length for its samples, so that they simply run to the end of the
// file: a WAV written to a pipe, whose header carries a placeholder size. A short last packet then
// is the stream's end, not a sign of truncation.
bool declaresOpenLength(const AVFormatContext* format, const QString& path);

quint32 mediaSubTypeForStream(const AVCodecParameters* codec);
std::optional<QString> channelLayoutName(const AVChannelLayout& layout);

} // namespace zn::detail
