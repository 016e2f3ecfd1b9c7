/*
 * Converts whole pictures between pixel formats at an unchanged size through one swscale context,
 * which prepare builds and keeps. Both convert overloads wrap the caller's rows as a frame without
 * copying them. The size and formats stored by prepare describe those rows, so it has to succeed
 * first.
 */
#include "Platform/Media/detail/PictureConverter.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace zn::detail {

struct PictureConverterScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

namespace {

// The caller's rows, lent to swscale for one call: it takes references to its pictures.
void keepRows(void*, uint8_t*)
{
}

FramePtr lentRows(const uchar* bgra, int bytesPerRow, int width, int height, AVPixelFormat format)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    auto* rows = const_cast<uint8_t*>(bgra);
    // sws_scale_frame takes references to its frames, which needs a buffer behind the data.
    // keepRows frees nothing: the memory stays the caller's and has to outlast the call.
    frame->buf[0] = av_buffer_create(rows, size_t(bytesPerRow) * size_t(height), keepRows, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    frame->data[0] = rows;
    frame->linesize[0] = bytesPerRow;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return frame;
}

} // namespace

struct PictureConverter::State {
    std::unique_ptr<SwsContext, PictureConverterScalerFreer> scaler;
    int width = 0;
    int height = 0;
    AVPixelFormat from = AV_PIX_FMT_NONE;
    AVPixelFormat to = AV_PIX_FMT_NONE;
};

PictureConverter::PictureConverter() : d(std::make_unique<State>())
{
}

PictureConverter::~PictureConverter() = default;

SwsContext* PictureConverter::context() const
{
    return d->scaler.get();
}

bool PictureConverter::prepare(int width, int height, AVPixelFormat from, AVPixelFormat to)
{
    if (d->scaler && d->width == width && d->height == height && d->from == from && d->to == to)
        return true;
    // Frees the former context first, so a pointer taken from context() earlier is no longer valid
    // and colour details have to be set again.
    d->scaler.reset(sws_alloc_context());
    SwsContext* scaler = d->scaler.get();
    if (!scaler)
        return false;
    // Half the cores, at most four: the decoder and the encoder run beside it.
    const int threads = std::clamp(av_cpu_count() / 2, 1, 4);
    // sws_init_context reads these options, so they are set before it. For the thread count, 16
    // cores give 4, 6 give 3, and a single core is raised from 0 to 1.
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "dstw", width, 0);
    av_opt_set_int(scaler, "dsth", height, 0);
    av_opt_set_int(scaler, "src_format", from, 0);
    av_opt_set_int(scaler, "dst_format", to, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler, "threads", threads, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        // An empty scaler makes convert answer false and the next prepare start afresh.
        d->scaler.reset();
        return false;
    }
    d->width = width;
    d->height = height;
    d->from = from;
    d->to = to;
    return true;
}

bool PictureConverter::convert(const AVFrame* source, uchar* bgra, int bytesPerRow)
{
    FramePtr destination = lentRows(bgra, bytesPerRow, d->width, d->height, d->to);
    return d->scaler && destination && sws_scale_frame(d->scaler.get(), destination.get(), source) >= 0;
}

bool PictureConverter::convert(const uchar* bgra, int bytesPerRow, AVFrame* destination)
{
    FramePtr source = lentRows(bgra, bytesPerRow, d->width, d->height, d->from);
    return d->scaler && source && sws_scale_frame(d->scaler.get(), destination, source.get()) >= 0;
}

} // namespace zn::detail
