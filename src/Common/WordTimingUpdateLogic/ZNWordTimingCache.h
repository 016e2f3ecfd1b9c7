#pragma once

#include <vector>

namespace zn {

class ZNWordTimingLine;

// One captured word time, absolute seconds. While the outer edge of a line's first or last word
// is dragged, every word's time is captured, one is changed, and the line is fitted back.
struct ZNWordTimingCache {
    double start = 0.0;
    double duration = 0.0;

    double end() const { return start + duration; }

    static ZNWordTimingCache wordTimingCacheWithStart(double start, double duration) { return {start, duration}; }
    // One record per word of the line, in word order.
    static std::vector<ZNWordTimingCache> wordTimingCacheFromSpokenLine(const ZNWordTimingLine& line);
    // The line starts at the first record and ends at the end of the last; every word takes its
    // record's time. False, changing nothing, when the counts differ or the records span less
    // than the shortest word per word.
    static bool updateWordsInSpokenLine(ZNWordTimingLine& line, const std::vector<ZNWordTimingCache>& records);
};

} // namespace zn
