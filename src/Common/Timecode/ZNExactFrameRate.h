#pragma once

#include <cstdint>
#include <optional>

namespace zn {

// A frame rate as the picture runs it: numerator / denominator frames a second, with the number
// of frame labels in each timecode second (24 for 24000/1001).
struct ZNExactFrameRate {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    std::int64_t nominal = 0;

    double framesPerSecond() const { return double(numerator) / double(denominator); }
    friend constexpr bool operator==(const ZNExactFrameRate&, const ZNExactFrameRate&) = default;
};

// The one table of rates every conversion counts at: 24, 25, 30, 48, 50 and 60 and the
// 1000/1001 forms of 24, 30, 48 and 60, written as the time bases media take them (24000/1000,
// 24000/1001, ...). A stored rate stands for an entry when it lies within 0.005 of it, or agrees
// with it to the hundredth, truncated, as the frame-rate menus match (23.97 is 23.976). Rates
// kept as floats are a few millionths off, and 59.94 or 23.98 are only names of 60000/1001 and
// 24000/1001: counted as written they drift off the picture a frame every few minutes to hours.
// None for any other rate, which counts as it is.
std::optional<ZNExactFrameRate> znExactFrameRateOf(double frameRate);

// The frame labels in each timecode second: the entry's nominal count, or for a rate off the table
// the whole number at or above it (12.5 labels 0 to 12). Every count of labels takes it from here.
std::int64_t znLabelsPerSecond(double frameRate);

} // namespace zn
