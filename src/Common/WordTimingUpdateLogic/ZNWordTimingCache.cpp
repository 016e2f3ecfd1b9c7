/*
 * Captures the words' absolute times and later fits the line to such records by turning them into
 * fractions of the captured span. All checks come before the first write, so a refused call leaves
 * the line as it was.
 */
#include "Common/WordTimingUpdateLogic/ZNWordTimingCache.h"

#include "Common/CommonLog.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"

namespace zn {

namespace {

} // namespace

std::vector<ZNWordTimingCache> ZNWordTimingCache::wordTimingCacheFromSpokenLine(const ZNWordTimingLine& line)
{
    std::vector<ZNWordTimingCache> out;
    const std::vector<ZNWordTimingWord*> words = line.sortedTimingWords();
    out.reserve(words.size());
    for (const ZNWordTimingWord* w : words)
        out.push_back({w->startTime(), w->durationTime()});
    return out;
}

bool ZNWordTimingCache::updateWordsInSpokenLine(ZNWordTimingLine& line, const std::vector<ZNWordTimingCache>& records)
{
    const std::vector<ZNWordTimingWord*> words = line.sortedTimingWords();
    if (words.size() != records.size()) {
        qCWarning(lcCommon, "The numbers of words are not matching");
        return false;
    }
    // An empty line with no records counts as success, and front() below needs a record.
    if (records.empty())
        return true;
    const double s = records.front().start;
    const double span = records.back().end() - s;
    // Three records need at least 0.0048 seconds in total; single records are not checked. This
    // also keeps the divisor below above zero.
    if (span < double(records.size()) * kZNMinimumWordDuration) {
        qCWarning(lcCommon, "Too short duration!");
        return false;
    }
    line.setStartTime(s);
    line.setDurationTime(span);
    // Fractions of the captured span: the line's minimum may have made the line longer.
    for (std::size_t i = 0; i < words.size(); ++i) {
        // With a start of 10 and a span of 4, a record from 11 lasting 2 gets the fractions 0.25
        // and 0.5.
        words[i]->setNormalStartValue((records[i].start - s) / span);
        words[i]->setNormalDurationValue(records[i].duration / span);
    }
    return true;
}

} // namespace zn
