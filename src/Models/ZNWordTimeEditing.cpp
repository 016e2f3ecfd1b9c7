/*
 * Shifts the start, the end or the whole of one word by a number of seconds and fits its
 * neighbours to it. With syncMove the neighbours give or take the time, down to the minimum word
 * duration; without it they stay put and limit the move. The list must be in time order, since
 * neighbours are found by position. A word that is not listed, or lacks a neighbour the move
 * needs, is left unchanged.
 */
#include "Models/ZNWordTimeEditing.h"

#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"
#include "Models/ZNWord.h"

#include <algorithm>

namespace zn {

namespace {

constexpr double kMinWordDuration = kZNMinimumWordDuration;

// The word's neighbours in the list; null where there is none or the word is not listed.
struct Neighbours {
    bool found = false;
    ZNWord* previous = nullptr;
    ZNWord* next = nullptr;
};

Neighbours neighboursOf(const ZNWord* word, const std::vector<ZNWord*>& sortedWords)
{
    Neighbours out;
    if (!word)
        return out;
    const auto it = std::find(sortedWords.begin(), sortedWords.end(), word);
    if (it == sortedWords.end())
        return out;
    out.found = true;
    if (it != sortedWords.begin())
        out.previous = *std::prev(it);
    if (std::next(it) != sortedWords.end())
        out.next = *std::next(it);
    return out;
}

// Times read before anything changes.
struct Times {
    // ZNWord works out its end from start and duration, so the first setter call would already
    // shift later reads. The limits below therefore use these copies.
    double s, e, d;
    explicit Times(const ZNWord& w) : s(w.startTime()), e(w.end()), d(w.durationTime()) { }
};

} // namespace

void ZNShiftWordStartTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove)
{
    const Neighbours around = neighboursOf(word, sortedWords);
    if (!around.found || !around.previous)
        return;
    ZNWord& w = *word;
    ZNWord& p = *around.previous;
    const Times tw(w), tp(p);
    // Words at 0 to 1 and 1.2 to 2, shifted by 0.3 with no limit reached, become 0 to 1.3 and 1.5
    // to 2: gap and end stay. Far to the left, the previous word stops at the minimum and the gap
    // closes.
    if (syncMove) {
        const double lo = tp.s + kMinWordDuration;
        const double hi = tw.e - kMinWordDuration;
        const double gap = tw.s - tp.e;
        const double start = std::min(hi, std::max(tw.s + shift, lo));
        // Exact comparison works because std::min hands back hi itself when the limit applies.
        if (start == hi)
            p.setEnd(hi - gap);
        else
            p.setDurationTime(std::min(tw.e - kMinWordDuration - tp.s, std::max(tp.d + shift, kMinWordDuration)));
        w.setStartTime(start);
        w.setDurationTime(std::max(std::min(tw.e - tp.s - kMinWordDuration, tw.d - shift), kMinWordDuration));
        return;
    }
    // The start never goes before the previous word's end; the end stays.
    if (tp.e > tw.s + shift)
        shift = tp.e - tw.s;
    // At the minimum the start is counted back from the old end, so a large shift cannot push the
    // word past it.
    const double duration = std::max(tw.d - shift, kMinWordDuration);
    w.setDurationTime(duration);
    w.setStartTime(duration > kMinWordDuration ? tw.s + shift : tw.e - kMinWordDuration);
}

void ZNShiftWordEndTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove)
{
    const Neighbours around = neighboursOf(word, sortedWords);
    if (!around.found || !around.next)
        return;
    ZNWord& w = *word;
    ZNWord& n = *around.next;
    const Times tw(w), tn(n);
    if (syncMove) {
        const double duration = std::min(tn.e - kMinWordDuration - tw.s, std::max(tw.d + shift, kMinWordDuration));
        if (duration == kMinWordDuration) {
            const double gap = tn.s - tw.e;
            n.setStartTime(tw.s + kMinWordDuration + gap);
            // setEnd measures from the start just set, so it has to come second.
            n.setEnd(tn.e);
        } else {
            n.setStartTime(std::min(tn.e - kMinWordDuration, std::max(tn.s + shift, tw.s + kMinWordDuration)));
            n.setDurationTime(std::max(std::min(tn.d - shift, tn.e - tw.s - kMinWordDuration), kMinWordDuration));
        }
        w.setDurationTime(duration);
        return;
    }
    // A word from 1 to 2 with the next at 2.2 and a shift of 0.5 ends at 2.2.
    if (tw.e + shift > tn.s)
        w.setDurationTime(tn.s - tw.s); // ends exactly where the next word starts
    else
        w.setDurationTime(std::max(tw.d + shift, kMinWordDuration));
}

void ZNShiftWordBodyTime(ZNWord* word, const std::vector<ZNWord*>& sortedWords, double shift, bool syncMove)
{
    const Neighbours around = neighboursOf(word, sortedWords);
    if (!around.found || !around.previous || !around.next)
        return;
    ZNWord& w = *word;
    ZNWord& p = *around.previous;
    ZNWord& n = *around.next;
    const Times tw(w), tp(p), tn(n);
    const double gapBefore = tw.s - tp.e;
    const double gapAfter = tn.s - tw.e;
    // With syncMove the limits are where a neighbour is down to the minimum with its gap kept;
    // otherwise they are the neighbours' facing edges. If the two cross, hi wins.
    const double lo = syncMove ? tp.s + kMinWordDuration + gapBefore : tp.e;
    const double hi = syncMove ? tn.e - kMinWordDuration - tw.d - gapAfter : tn.s - tw.d;
    const double start = std::min(hi, std::max(tw.s + shift, lo));
    w.setStartTime(start);
    if (!syncMove)
        return;
    if (start == lo) {
        p.setDurationTime(kMinWordDuration);
        n.setDurationTime(tn.e - (start + tw.d) - gapAfter);
        n.setStartTime(start + tw.d + gapAfter);
    } else if (start == hi) {
        p.setDurationTime(hi - tp.s - gapBefore);
        n.setDurationTime(kMinWordDuration);
        n.setStartTime(start + tw.d + gapAfter);
    } else {
        // Words at 0 to 1, 1.2 to 2 and 2.1 to 3, shifted by 0.3, become 0 to 1.3, 1.5 to 2.3 and
        // 2.4 to 3.
        p.setDurationTime(std::max(tp.d + shift, kMinWordDuration));
        n.setStartTime(tn.s + shift);
        n.setDurationTime(std::max(tn.d - shift, kMinWordDuration));
    }
}

} // namespace zn
