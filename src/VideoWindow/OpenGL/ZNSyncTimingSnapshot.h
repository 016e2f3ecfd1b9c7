#pragma once

#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNOverlayOptimisedWaveform.h"

#include <map>
#include <memory>
#include <vector>

namespace zn {

// The band as the OpenGL renderers read it: every line in ten-second blocks and the waveform in
// use. Immutable once handed out; read on any thread without locks.
//
// No atlas comes with it: each word's text item is measured, not placed in any bin nor drawn.
// Each renderer draws the words it shows into resident bins of its own (NNResidentTextAtlas).
struct ZNSyncTimingSnapshot {
    using LinePtr = std::shared_ptr<const ZNOverlayOptimisedLine>;

    ZNOverlayOptimisedWaveform selectedWaveformData;
    // Block key (seconds, a multiple of 10) to the lines starting in that block, in start order.
    std::map<qint64, std::vector<LinePtr>> blocks;

    // trunc(t) / 10 * 10, truncating toward zero: -3 gives 0, -12.5 gives -10, 19.9 gives 10.
    static qint64 blockKeyForTime(double seconds);

    // Per-tick queries on a snapshot, for the window [a, b] in seconds.
    // Lines running in the window among those starting from one block before a's block.
    static std::vector<const ZNOverlayOptimisedLine*> optimisedLinesFrom(const ZNSyncTimingSnapshot& s, double a,
                                                                         double b);
    // The same; when none, the line that ended last before a (by start order in the latest
    // block holding one).
    static std::vector<const ZNOverlayOptimisedLine*> optimisedLinesForPreviewFrom(const ZNSyncTimingSnapshot& s,
                                                                                   double a, double b);
    // The words touching the window of the lines running in it, looking six blocks back;
    // done lines left out when hideDoneLines (the user default zn_hide_done_lines).
    static std::vector<const ZNOverlayOptimisedWord*> optimisedWordsFrom(const ZNSyncTimingSnapshot& s, double a,
                                                                         double b, bool hideDoneLines);
    static std::vector<const ZNOverlayOptimisedWord*> optimisedWordsFrom(const ZNSyncTimingSnapshot& s, double a,
                                                                         double b);
    // The same, into out (cleared first), so that a caller per frame reuses its storage.
    static void appendOptimisedLinesFrom(const ZNSyncTimingSnapshot& s, double a, double b,
                                         std::vector<const ZNOverlayOptimisedLine*>& out);
    static void appendOptimisedLinesForPreviewFrom(const ZNSyncTimingSnapshot& s, double a, double b,
                                                   std::vector<const ZNOverlayOptimisedLine*>& out);
    static void appendOptimisedWordsFrom(const ZNSyncTimingSnapshot& s, double a, double b, bool hideDoneLines,
                                         std::vector<const ZNOverlayOptimisedWord*>& out);
};

} // namespace zn
