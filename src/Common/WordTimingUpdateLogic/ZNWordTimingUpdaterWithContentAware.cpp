#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterWithContentAware.h"

#include "Common/CommonLog.h"
#include "Common/StringDiff/OTStringDiffWithOptions.h"
#include "Common/WordTimingUpdateLogic/ZNChangedWord.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterUsingNumberOfWords.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn {

namespace {

// The words' span may differ this much from the line's start and end and still count as equal.
constexpr double kSpanTolerance = 2e-5;
// Lines with fewer words than this before the edit give new words the fixed pace.
constexpr std::size_t kFewWords = 4;
constexpr double kFixedPacePerCharacter = 0.0064;
constexpr double kGreatestPacePerCharacter = 0.33;
// Times this close are one time: what separates them is rounding.
constexpr double kSameTime = 1e-9;

using Records = std::vector<ZNChangedWord>;

// The word diff of one update. A line has a few dozen words: equal keys are numbered by sorting
// them, which costs less than hashing each key.
class WordDiff final : public OTStringDiffWithOptions {
public:
    WordDiff()
    {
        setIgnoreCases(true);
        setTrimPunctuations(true);
    }

protected:
    std::unique_ptr<ElementMatcher> makeElementMatcher(const QStringList& left, const QStringList& right) const override
    {
        std::vector<QString> keys;
        keys.reserve(std::size_t(left.size() + right.size()));
        for (const QString& s : left)
            keys.push_back(comparisonKey(s));
        for (const QString& s : right)
            keys.push_back(comparisonKey(s));
        std::vector<std::size_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<int> ids(keys.size());
        int id = -1;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || keys[order[i]] != keys[order[i - 1]])
                ++id;
            ids[order[i]] = id;
        }
        auto matcher = std::make_unique<ElementMatcher>();
        matcher->leftKeys.assign(ids.begin(), ids.begin() + left.size());
        matcher->rightKeys.assign(ids.begin() + left.size(), ids.end());
        return matcher;
    }
};
using Kept = std::vector<ZNChangedWord*>;

struct Span {
    double start = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    bool isEmpty() const { return start > end; }
};

Span validSpan(const Kept& kept)
{
    Span span;
    for (const ZNChangedWord* r : kept) {
        if (!r->hasValidDuration())
            continue;
        span.start = std::min(span.start, r->startTime);
        span.end = std::max(span.end, r->endTime);
    }
    return span;
}

// Builds the records of the diff, block by block: a common pair keeps its old word's time; in a
// changed block that has removed words, the added words share the removed words' span by weight.
struct WordTime {
    double start;
    double end;
};

Records recordsFromDiff(const OTStringDiffCommonPair::List& pairs, const std::vector<ZNWordTimingWord*>& oldWords,
                        const std::vector<WordTime>& oldTimes, const std::vector<ZNSeparatedWord>& newWords)
{
    Records records;
    records.reserve(pairs.size());
    std::size_t i = 0;
    while (i < pairs.size()) {
        const OTStringDiffCommonPair& pair = pairs[i];
        if (pair.isCommon()) {
            ZNWordTimingWord* old = oldWords[pair.leftIndex];
            const ZNSeparatedWord& now = newWords[pair.rightIndex];
            ZNChangedWord r;
            r.changingWord = old;
            r.oldIndex = qsizetype(pair.leftIndex);
            r.startTime = oldTimes[pair.leftIndex].start;
            r.endTime = oldTimes[pair.leftIndex].end;
            r.word = now.word();
            r.range = now.range();
            records.push_back(std::move(r));
            ++i;
            continue;
        }
        std::size_t j = i;
        Span oldSpan;
        qsizetype addedWeight = 0;
        bool hasRemoved = false;
        const std::size_t blockStart = records.size();
        for (; j < pairs.size() && !pairs[j].isCommon(); ++j) {
            ZNChangedWord r;
            if (pairs[j].removedFromLeft()) {
                ZNWordTimingWord* old = oldWords[pairs[j].leftIndex];
                r.removedWord = old;
                r.oldIndex = qsizetype(pairs[j].leftIndex);
                r.word = old->wordText();
                r.range = old->range();
                r.startTime = oldTimes[pairs[j].leftIndex].start;
                r.endTime = oldTimes[pairs[j].leftIndex].end;
                oldSpan.start = std::min(oldSpan.start, r.startTime);
                oldSpan.end = std::max(oldSpan.end, r.endTime);
                hasRemoved = true;
            } else {
                const ZNSeparatedWord& now = newWords[pairs[j].rightIndex];
                r.addedWord = &now;
                r.word = now.word();
                r.range = now.range();
                addedWeight += r.weight();
            }
            records.push_back(std::move(r));
        }
        if (hasRemoved && addedWeight > 0) {
            const double length = oldSpan.end - oldSpan.start;
            double cursor = oldSpan.start;
            for (std::size_t k = blockStart; k < records.size(); ++k) {
                ZNChangedWord& r = records[k];
                if (!r.addedWord)
                    continue;
                r.startTime = cursor;
                r.endTime = cursor + double(r.weight()) / double(addedWeight) * length;
                cursor = r.endTime;
            }
        }
        i = j;
    }
    return records;
}

std::size_t invalidRunLength(const Kept& kept, std::size_t p)
{
    std::size_t n = 0;
    while (p + n < kept.size() && !kept[p + n]->hasValidDuration())
        ++n;
    return n;
}

qsizetype weightOf(const Kept& kept, std::size_t p, std::size_t n)
{
    qsizetype w = 0;
    for (std::size_t i = p; i < p + n; ++i)
        w += kept[i]->weight();
    return w;
}

// Each word of the run starts where the one before ended and takes its weight's share of a..b.
void fillRun(Kept& kept, std::size_t p, std::size_t n, double a, double b)
{
    const double total = double(weightOf(kept, p, n));
    double cursor = a;
    for (std::size_t i = p; i < p + n; ++i) {
        kept[i]->startTime = cursor;
        kept[i]->endTime = cursor + double(kept[i]->weight()) / total * (b - a);
        cursor = kept[i]->endTime;
    }
}

void moveValidRecordsLater(Kept& kept, std::size_t from, double shift)
{
    for (std::size_t i = from; i < kept.size(); ++i) {
        if (kept[i]->hasValidDuration()) {
            kept[i]->startTime += shift;
            kept[i]->endTime += shift;
        }
    }
}

// Finds time for the run of n untimed records at p without moving the line's end.
bool borrowTime(Kept& kept, std::size_t p, std::size_t n)
{
    if (p >= kept.size() || p + n > kept.size() || (p == 0 && n >= kept.size())) {
        qCWarning(lcCommon, "Word out of bounds");
        return false;
    }
    if (kept.size() < 2) {
        qCWarning(lcCommon, "Too short word?");
        return false;
    }
    const qsizetype runWeight = weightOf(kept, p, n);
    const auto tooShort = [&kept, p, n] {
        for (std::size_t i = p; i < p + n; ++i)
            if (!kept[i]->hasValidDuration())
                return true;
        return false;
    };

    if (p == 0) {
        // No word before the run: it shares the word after it, which keeps its end.
        ZNChangedWord& q = *kept[n];
        const double total = double(runWeight + q.weight());
        const double shared = q.duration();
        double cursor = q.startTime;
        for (std::size_t i = 0; i < n; ++i) {
            kept[i]->startTime = cursor;
            kept[i]->endTime = cursor + double(kept[i]->weight()) / total * shared;
            cursor = kept[i]->endTime;
        }
        q.startTime = cursor;
        return !tooShort() && q.hasValidDuration();
    }

    ZNChangedWord& r = *kept[p - 1];
    if (p + n < kept.size()) {
        const ZNChangedWord& q = *kept[p + n];
        const double gap = q.startTime - r.endTime;
        if (gap >= double(n) * kZNMinimumWordDuration) {
            fillRun(kept, p, n, r.endTime, q.startTime);
            return !tooShort();
        }
    }
    // No room after the word before the run: that word shares its time with the run.
    const double total = double(runWeight + r.weight());
    const double shared = r.duration();
    const double oldEnd = r.endTime;
    r.endTime = r.startTime + double(r.weight()) / total * shared;
    double cursor = r.endTime;
    for (std::size_t i = p; i < p + n; ++i) {
        kept[i]->startTime = cursor;
        kept[i]->endTime = cursor + double(kept[i]->weight()) / total * shared;
        cursor = kept[i]->endTime;
    }
    kept[p + n - 1]->endTime = oldEnd;
    return r.hasValidDuration() && !tooShort();
}

double paceOf(const Kept& kept, std::size_t wordsBefore)
{
    double pace = kFixedPacePerCharacter;
    if (wordsBefore >= kFewWords) {
        double duration = 0.0;
        qsizetype weight = 0;
        for (const ZNChangedWord* r : kept) {
            if (r->hasValidDuration()) {
                duration += r->duration();
                weight += r->weight();
            }
        }
        if (weight > 0)
            pace = duration / double(weight);
    }
    return std::min(pace, kGreatestPacePerCharacter);
}

// Steps 3 to 8: times every kept record, or answers false.
bool fitKeptRecords(Kept& kept, const ZNWordTimingLine& line, bool endTimeChange, std::size_t wordsBefore)
{
    const Span bounds = validSpan(kept);
    if (bounds.isEmpty() || kept.empty())
        return false;
    double blockStart = bounds.start;

    if (!endTimeChange) {
        const double lineEnd = line.endTime();
        const double lineStart = line.startTime();
        if (lineEnd > bounds.end + kSpanTolerance) {
            // The last surviving word takes the time the removed words left at the end. When the
            // last record is a new, untimed word, the last timed one stretches and lends to it.
            const auto last =
                std::find_if(kept.rbegin(), kept.rend(), [](const ZNChangedWord* r) { return r->hasValidDuration(); });
            (*last)->endTime = lineEnd;
        } else if (bounds.end > lineEnd + kSpanTolerance) {
            return false;
        }
        if (lineStart < bounds.start - kSpanTolerance) {
            // Likewise the first timed word takes the time left at the start.
            const auto first =
                std::find_if(kept.begin(), kept.end(), [](const ZNChangedWord* r) { return r->hasValidDuration(); });
            (*first)->startTime = lineStart;
            blockStart = lineStart;
        }
    }

    const double pace = endTimeChange ? paceOf(kept, wordsBefore) : 0.0;
    std::size_t p = 0;
    if (!kept.front()->hasValidDuration()) {
        const std::size_t n = invalidRunLength(kept, 0);
        if (endTimeChange) {
            const double shift = double(weightOf(kept, 0, n)) * pace;
            moveValidRecordsLater(kept, n, shift);
            fillRun(kept, 0, n, blockStart, blockStart + shift);
        } else if (!borrowTime(kept, 0, n)) {
            qCWarning(lcCommon, "Failed to borrow time from next word. Maybe the line is too short.");
            return false;
        }
        p = n;
    }
    while (p < kept.size()) {
        if (kept[p]->hasValidDuration()) {
            ++p;
            continue;
        }
        const std::size_t n = invalidRunLength(kept, p);
        if (endTimeChange) {
            const double shift = double(weightOf(kept, p, n)) * pace;
            moveValidRecordsLater(kept, p + n, shift);
            const double from = kept[p - 1]->endTime;
            fillRun(kept, p, n, from, from + shift);
        } else if (!borrowTime(kept, p, n)) {
            qCWarning(lcCommon, "Failed to borrow time from previous word. Maybe the line is too short.");
            return false;
        }
        p += n;
    }
    return true;
}

std::vector<const OTComparingString*> comparables(const std::vector<ZNWordTimingWord*>& words)
{
    return {words.begin(), words.end()};
}

std::vector<const OTComparingString*> comparables(const std::vector<ZNSeparatedWord>& words)
{
    std::vector<const OTComparingString*> out;
    out.reserve(words.size());
    for (const ZNSeparatedWord& w : words)
        out.push_back(&w);
    return out;
}

} // namespace

bool ZNWordTimingUpdaterWithContentAware::onlyRemoved(const OTStringDiffCommonPair::List& pairs)
{
    return OTStringDiffCommonPair::diffPairsOnlyContainsRemoved(pairs);
}

bool ZNWordTimingUpdaterWithContentAware::onlyAdded(const OTStringDiffCommonPair::List& pairs)
{
    return OTStringDiffCommonPair::diffPairsOnlyContainsAdded(pairs);
}

bool ZNWordTimingUpdaterWithContentAware::updateWordTimingsOfLine(ZNWordTimingLine& line, bool endTimeChange)
{
    const std::vector<ZNSeparatedWord> newWords = detail::separatedWordsOf(line);
    const std::vector<ZNWordTimingWord*> oldWords = line.sortedTimingWords();
    const std::size_t wordsBefore = line.storedWordCount();
    std::vector<WordTime> oldTimes;
    oldTimes.reserve(oldWords.size());
    for (const ZNWordTimingWord* w : oldWords) {
        const double start = w->startTime();
        oldTimes.push_back({start, start + w->durationTime()});
    }

    // A diff of its own per call: the updater serves the main thread and import threads at once.
    const WordDiff diff;
    const auto left = comparables(oldWords);
    const auto right = comparables(newWords);
    // Words that end both texts alike pair up from the end in any case (the diff's trace-back
    // starts there), so only what comes before them is diffed: typing changes one word.
    std::size_t sameEnd = 0;
    while (sameEnd < left.size() && sameEnd < right.size() &&
           left[left.size() - 1 - sameEnd]->comparingString() == right[right.size() - 1 - sameEnd]->comparingString())
        ++sameEnd;
    std::optional<OTStringDiffCommonPair::List> pairs =
        diff.diffBetween(OTStringDiff::Sequence(left).first(left.size() - sameEnd),
                         OTStringDiff::Sequence(right).first(right.size() - sameEnd));
    if (!pairs)
        return m_fallback.updateWordTimingsOfLine(line, endTimeChange);
    for (std::size_t k = sameEnd; k > 0; --k) {
        const std::size_t i = left.size() - k;
        const std::size_t j = right.size() - k;
        pairs->push_back({left[i], right[j], i, j});
    }

    Records records = recordsFromDiff(*pairs, oldWords, oldTimes, newWords);
    Kept kept;
    kept.reserve(records.size());
    for (ZNChangedWord& r : records)
        if (r.isKept())
            kept.push_back(&r);

    if (!fitKeptRecords(kept, line, endTimeChange, wordsBefore))
        return m_fallback.updateWordTimingsOfLine(line, endTimeChange);

    const Span span = validSpan(kept);
    if (span.isEmpty() || span.end - span.start == 0.0) {
        qCWarning(lcCommon, span.isEmpty() ? "Empty string?" : "Duration is zero!");
        qCWarning(lcCommon, "Error?");
        return m_fallback.updateWordTimingsOfLine(line, endTimeChange);
    }
    const double length = span.end - span.start;
    // When the words still span the line, a word that kept its time keeps its fractions as they
    // are: working them out again from absolute times would only add rounding noise (and an
    // undo step per word on every keystroke).
    const bool lineSpan =
        std::abs(span.start - line.startTime()) <= kSameTime && std::abs(span.end - line.endTime()) <= kSameTime;
    for (ZNChangedWord* r : kept) {
        const ZNWordTimingWord* survivor = r->changingWord;
        if (lineSpan && survivor && r->startTime == oldTimes[std::size_t(r->oldIndex)].start &&
            r->endTime == oldTimes[std::size_t(r->oldIndex)].end) {
            r->normalisedStart = survivor->normalStartValue();
            r->normalisedDuration = survivor->normalDurationValue();
            continue;
        }
        r->normalisedStart = (r->startTime - span.start) / length;
        r->normalisedDuration = (r->endTime - r->startTime) / length;
        if (r->normalisedDuration < 0.0)
            qCWarning(lcCommon, "Duration goes to zero '%s' in '%s': (%f - %f) / %f", qPrintable(r->word),
                      qPrintable(line.wordTimingText()), r->endTime, r->startTime, length);
    }
    if (lcCommon().isDebugEnabled()) {
        for (const ZNChangedWord& r : records)
            qCDebug(lcCommon, "%s", qPrintable(r.description()));
    }

    const bool naming = !line.namesWordsAfterTiming();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ZNChangedWord& r = *kept[i];
        ZNWordTimingWord* word = r.changingWord ? r.changingWord : line.insertTimingWord();
        word->setRange(r.range);
        if (naming)
            word->setWordText(line.wordTextWithString(r.word, i + 1 == kept.size()));
        word->setNormalStartValue(r.normalisedStart);
        word->setNormalDurationValue(r.normalisedDuration);
    }
    // The words span s..e; the layout keeps the line's own start, since this updater never moves
    // it: the line's duration becomes e − s.
    if (!lineSpan)
        line.setEndTime(line.startTime() + length);
    for (const ZNChangedWord& r : records) {
        if (r.removedWord) {
            qCDebug(lcCommon, "Removing '%s'", qPrintable(r.word));
            line.deleteTimingWord(r.removedWord);
        }
    }
    line.wordTimingsDidChange();
    return true;
}

} // namespace zn
