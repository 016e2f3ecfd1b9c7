#pragma once

// Pixel format conversion of whole pictures at one size, for the movie export's reader and
// writer; nothing outside this folder includes it.

#include "Platform/Media/detail/FFmpegSupport.h"

#include <memory>

struct SwsContext;

namespace zn::detail {

// Converts pictures from one pixel format to another at the same size, split over a few
// threads of swscale's own: a 1080p picture took most of a frame's time on one core. Each
// thread converts whole rows of the result from the same source rows, so the pixels are those
// one thread would make.
class PictureConverter {
public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Ready for width × height pictures from `from` to `to` (kept while they stay the same);
    // false when swscale cannot convert them.
    [[nodiscard]] bool prepare(int width, int height, AVPixelFormat from, AVPixelFormat to);
    // The current conversion, for colour details; null before a prepare succeeded.
    SwsContext* context() const;

    // A decoded picture into 32-bit BGRA rows (the prepared `to`).
    [[nodiscard]] bool convert(const AVFrame* source, uchar* bgra, int bytesPerRow);
    // 32-bit BGRA rows (the prepared `from`) into a picture of the prepared `to`.
    [[nodiscard]] bool convert(const uchar* bgra, int bytesPerRow, AVFrame* destination);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace zn::detail
