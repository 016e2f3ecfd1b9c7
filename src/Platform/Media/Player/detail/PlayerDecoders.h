#pragma once

// The decoders of FFmpegPlayer's threads: a stream of a file decoded from where it was sought,
// the tempo filter and what the video thread carries between runs.

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/Media/detail/FFmpegSupport.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libswscale/swscale.h>
}

#include <QImage>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zn::playerdetail {

using namespace detail;

// One stream of one file, decoded in order from wherever it was last sought.
class SourceDecoder {
public:
    static Expected<std::unique_ptr<SourceDecoder>> open(const QString& path, int trackID);

    const QString& path() const { return m_path; }
    int trackID() const { return m_stream->index; }
    AVCodecContext* codec() const { return m_codec.get(); }
    AVStream* stream() const { return m_stream; }

    // To a frame at or before the time (seconds of the source). Containers without an index
    // (MPEG-TS) may land after it: then it tries again from further back.
    void seek(double seconds);

    // Pictures that end before the time (source seconds) and that no other picture refers to are
    // not decoded at all: a seek only needs the ones it shows and their references.
    void skipUnreferencedBefore(double seconds) { m_skipBefore = seconds; }

    // The last keyframe at or before the time (source seconds) by the container's index; NaN
    // when the container has none.
    double keyframeAtOrBefore(double seconds) const;

    AVFrame* next(ZNError* error);

private:
    // The next frame (valid until the next call), or null at the end or on an error.
    AVFrame* decode(ZNError* error);

    bool endsBeforeSkipTime(const AVPacket* packet) const;

    // Some containers time every picture a frame late (MPEG-4 with B-frames in AVI, where the
    // first picture carries the second one's time): the first picture starts the stream.
    void measureLeadIn();

public:
    // The frame's start in seconds of the source; NaN without a timestamp.
    double frameSeconds(const AVFrame* frame) const;

    // How long the picture shows, where its packet says so and the stream keeps one frame rate;
    // NaN otherwise. (A packet's duration is the step to the next packet in decoding order, the
    // time a picture shows only at a constant rate.) The next picture's start stays the final
    // word: once it disagrees, durations are no longer taken.
    double frameDuration(const AVFrame* frame) const;
    void distrustDurations() { m_durationsShowTimes = false; }

    double nominalFrameDuration() const;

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
    bool open(float tempo, int sampleRate, int channels);

    // Appends the filtered samples of the input to out.
    void process(const float* samples, int frames, std::vector<float>& out);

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
    VideoCarry() : held(av_frame_alloc()) { }
    ~VideoCarry() { sws_freeContext(sws); }
    VideoCarry(const VideoCarry&) = delete;
    VideoCarry& operator=(const VideoCarry&) = delete;

    void dropHeld();

    // Decoding on from the held picture reaches the time (source seconds) no later than a seek.
    bool reachesByDecodingOn(double source) const;

    // The picture in display pixels, in an image no one else holds any more where there is one.
    QImage convert(const AVFrame* frame);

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

std::int64_t toSample(MediaTime time, int sampleRate);

} // namespace zn::playerdetail
