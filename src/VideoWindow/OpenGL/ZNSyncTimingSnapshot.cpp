/*
 * Finds the lines and words of a snapshot that fall in a time window. Lines sit in blocks keyed by
 * multiples of ten seconds, so a query visits a few blocks and then tests each line's own times.
 * The results are bare pointers into the snapshot, which has to stay alive while they are used.
 */
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"

#include "Common/ZNDefaultsKeys.h"
#include "Platform/UserDefaults.h"

#include <cmath>

namespace zn {

namespace {

// Calls fn(line) for every line of the blocks first..last that starts by b and ends from a.
template <typename Fn>
void forLinesInWindow(const ZNSyncTimingSnapshot& s, qint64 first, qint64 last, double a, double b, Fn fn)
{
    for (auto it = s.blocks.lower_bound(first); it != s.blocks.end() && it->first <= last; ++it) {
        for (const auto& line : it->second) {
            // Leaving the block early relies on its lines being sorted by start time.
            if (line->startTime > b)
                break;
            if (line->endTime >= a)
                fn(*line);
        }
    }
}

} // namespace

qint64 ZNSyncTimingSnapshot::blockKeyForTime(double seconds)
{
    // Truncates, then rounds to a multiple of ten: 37.9 gives 30. Truncation goes toward zero, so
    // -4 gives 0.
    return qint64(std::trunc(seconds)) / 10 * 10;
}

void ZNSyncTimingSnapshot::appendOptimisedLinesFrom(const ZNSyncTimingSnapshot& s, double a, double b,
                                                    std::vector<const ZNOverlayOptimisedLine*>& out)
{
    // Earlier contents are dropped, so one vector can serve call after call.
    out.clear();
    // Starts one block early to catch lines that began there and are still running at a: the
    // window 42 to 55 visits blocks 30, 40 and 50.
    forLinesInWindow(s, blockKeyForTime(a) - 10, blockKeyForTime(b), a, b,
                     [&out](const ZNOverlayOptimisedLine& line) { out.push_back(&line); });
}

std::vector<const ZNOverlayOptimisedLine*> ZNSyncTimingSnapshot::optimisedLinesFrom(const ZNSyncTimingSnapshot& s,
                                                                                    double a, double b)
{
    std::vector<const ZNOverlayOptimisedLine*> out;
    appendOptimisedLinesFrom(s, a, b, out);
    return out;
}

void ZNSyncTimingSnapshot::appendOptimisedLinesForPreviewFrom(const ZNSyncTimingSnapshot& s, double a, double b,
                                                              std::vector<const ZNOverlayOptimisedLine*>& out)
{
    appendOptimisedLinesFrom(s, a, b, out);
    if (!out.empty())
        return;
    // Nothing overlaps the window, so fall back to a line that ended before it. The first
    // non-empty block bounds the backward walk.
    auto smallest = s.blocks.begin();
    while (smallest != s.blocks.end() && smallest->second.empty())
        ++smallest;
    if (smallest == s.blocks.end())
        return;
    // Begins at b's block, since a line that ended before a may share it. With a 42 and b 48 the
    // walk goes 40, 30, 20, skipping absent blocks, and takes the first match from each block's
    // back.
    for (qint64 k = blockKeyForTime(b); k >= smallest->first; k -= 10) {
        const auto it = s.blocks.find(k);
        if (it == s.blocks.end())
            continue;
        for (auto line = it->second.rbegin(); line != it->second.rend(); ++line) {
            if ((*line)->endTime < a) {
                out.push_back(line->get());
                return;
            }
        }
    }
}

std::vector<const ZNOverlayOptimisedLine*>
ZNSyncTimingSnapshot::optimisedLinesForPreviewFrom(const ZNSyncTimingSnapshot& s, double a, double b)
{
    std::vector<const ZNOverlayOptimisedLine*> out;
    appendOptimisedLinesForPreviewFrom(s, a, b, out);
    return out;
}

void ZNSyncTimingSnapshot::appendOptimisedWordsFrom(const ZNSyncTimingSnapshot& s, double a, double b,
                                                    bool hideDoneLines, std::vector<const ZNOverlayOptimisedWord*>& out)
{
    out.clear();
    // Reaches six blocks back, further than the line query, so a long line still gives its words:
    // a at 75 starts from block 10. Each line then picks its own words for the window.
    forLinesInWindow(s, blockKeyForTime(a) - 60, blockKeyForTime(b), a, b, [&](const ZNOverlayOptimisedLine& line) {
        if (!(hideDoneLines && line.isDone()))
            line.appendTextFrom(a, b, out);
    });
}

std::vector<const ZNOverlayOptimisedWord*>
ZNSyncTimingSnapshot::optimisedWordsFrom(const ZNSyncTimingSnapshot& s, double a, double b, bool hideDoneLines)
{
    std::vector<const ZNOverlayOptimisedWord*> out;
    appendOptimisedWordsFrom(s, a, b, hideDoneLines, out);
    return out;
}

std::vector<const ZNOverlayOptimisedWord*> ZNSyncTimingSnapshot::optimisedWordsFrom(const ZNSyncTimingSnapshot& s,
                                                                                    double a, double b)
{
    // The setting is read at each call; callers that already know it can pass the flag to the
    // overload above.
    return optimisedWordsFrom(s, a, b, UserDefaults::standard().boolForKey(kZNHideDoneLinesKey));
}

} // namespace zn
