#pragma once

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zn {

// A time as a count over a timescale, so that sums of ticks stay exact (one tick at 6000 is
// 1/6000 s, which no double holds exactly). A timescale of 0 marks an invalid time.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    constexpr MediaTime() = default;
    constexpr MediaTime(std::int64_t v, std::int32_t scale) : value(v), timescale(scale) { }

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const
    {
        return isValid() ? double(value) / double(timescale) : std::numeric_limits<double>::quiet_NaN();
    }
    // Rounded to the nearest tick; NaN gives an invalid time.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale)
    {
        if (std::isnan(seconds) || timescale <= 0)
            return {};
        return {std::llround(seconds * double(timescale)), timescale};
    }
    static constexpr MediaTime zero() { return {0, 1}; }

    // The same time over another timescale, rounded to the nearest tick of it.
    MediaTime convertScale(std::int32_t scale) const;

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    // Compares the times (1/2 equals 3/6); invalid times sort first.
    friend int compare(const MediaTime& a, const MediaTime& b);
    friend bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
    friend bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
    friend bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
    friend bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
};

struct MediaTimeSpan {
    MediaTime start;
    MediaTime duration;
    MediaTime end() const { return start + duration; }
};

} // namespace zn
