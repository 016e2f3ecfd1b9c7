/*
 * Does exact arithmetic on times given as ticks over a timescale. Sums and differences bring both
 * operands to one shared scale through convertScale, while comparison cross-multiplies and so
 * never rounds. An invalid operand makes a sum, difference or conversion invalid.
 */
#include "Platform/Media/MediaTime.h"

#include <numeric>

namespace zn {

namespace {

// value × to / from, to the nearest tick, halves away from zero.
std::int64_t rescale(std::int64_t value, std::int32_t from, std::int32_t to)
{
    const __int128 scaled = static_cast<__int128>(value) * to;
    const __int128 half = from / 2;
    // Division truncates toward zero, so the half takes the value's sign: 1 tick at 2 becomes (1 +
    // 1) / 2 = 1 at scale 1, and -1 becomes -1.
    const __int128 q = scaled >= 0 ? (scaled + half) / from : (scaled - half) / from;
    return static_cast<std::int64_t>(q);
}

// The timescale both times are exact in, when it fits; else the finer of the two.
std::int32_t commonScale(std::int32_t a, std::int32_t b)
{
    // 600 and 1001 share 600600, which fits. Past the 32-bit limit, the coarser operand may be
    // rounded.
    const std::int64_t l = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    return l <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(l) : std::max(a, b);
}

} // namespace

MediaTime MediaTime::convertScale(std::int32_t scale) const
{
    if (!isValid() || scale <= 0)
        return {};
    return {rescale(value, timescale, scale), scale};
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    if (!a.isValid() || !b.isValid())
        return {};
    const std::int32_t scale = commonScale(a.timescale, b.timescale);
    return {a.convertScale(scale).value + b.convertScale(scale).value, scale};
}

MediaTime operator-(const MediaTime& a, const MediaTime& b)
{
    if (!a.isValid() || !b.isValid())
        return {};
    const std::int32_t scale = commonScale(a.timescale, b.timescale);
    return {a.convertScale(scale).value - b.convertScale(scale).value, scale};
}

int compare(const MediaTime& a, const MediaTime& b)
{
    // Two invalid times compare equal; invalid against valid gives 0 - 1 = -1.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    const __int128 l = static_cast<__int128>(a.value) * b.timescale;
    const __int128 r = static_cast<__int128>(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

} // namespace zn
