#pragma once

#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zn::RhythmoBand {

// Where a timed span (word or phonic marker) stands in a band on one tick.
struct SpanPlacement {
    double x = 0;
    double width = 0;
};

// The band's scroll: points per second, trigger position (fraction of the width), the visible
// window, the overlay width and the direction (right to left mirrors every x).
struct ScrollFrame {
    double pointsPerSecond = 200;
    double triggerPosition = 0.5;
    double startTime = 0;
    double endTime = 0;
    double currentTime = 0;
    double width = 0;
    bool rightToLeft = false;
};

// A span's left edge reaches the trigger (the right edge, mirrored) when it starts.
SpanPlacement placeSpan(const ScrollFrame& frame, double start, double duration);

// The stretch of the overlay's width that the times from..to cover, cut to the overlay; an
// infinite bound reaches its edge.
struct BandExtent {
    double x = 0;
    double width = 0;
};
BandExtent bandExtent(const ScrollFrame& frame, double from, double to);

// Where one scene's bands end and the next one's begin, for scenes in the order of their words:
// the earlier scene keeps its band up to its last word's end, or up to the next scene's first
// word when that comes later. Each scene gets [from, to]; the first starts and the last ends
// at infinity. A scene without words (NaN start) takes the whole width and no part in the cuts.
struct SceneWords {
    double start = 0;
    double end = 0;
};
struct SceneSpan {
    double from = 0;
    double to = 0;
};
void sceneSpans(const std::vector<SceneWords>& scenes, std::vector<SceneSpan>& out);

// The trigger bar's x in a band as wide as the overlay.
double triggerBarX(const ScrollFrame& frame, double barWidth);

// Row of each band given in descending order of its order, the pinned band first; the others
// move up one row when a pinned character has no band to show.
struct RowInput {
    double order = 0;
    bool pinned = false;
};
// The index into the input of the band on each row, and the row number of the first entry.
struct RowLayout {
    std::vector<std::size_t> bandOfRow;
    int firstRow = 0;
};
RowLayout layoutRows(const std::vector<RowInput>& bands, bool anyPinnedCharacter);
// The same into a caller's buffers, for the per-tick path.
void layoutRows(const std::vector<RowInput>& bands, bool anyPinnedCharacter, RowLayout& out);

// The y of a band: stacked rows, or its own altitude in the manual mode.
double bandY(int row, double barHeight, double altitude, double sceneHeight, bool automaticAltitude);

// The visible spans of a list sorted by start: start ≤ end of window and end ≥ start of window,
// both inclusive. maxDuration bounds how far before the window a visible span can start.
template <class Span, class Start, class End>
void visibleSpans(const std::vector<Span>& sorted, double maxDuration, double windowStart, double windowEnd,
                  Start start, End end, std::vector<Span>& out);

// Marker picture in its rectangle: kept in proportion at the marker's start and cut to its
// length, or stretched over all of it.
QRectF markerPictureRect(const QRectF& bounds, const QSizeF& picture, bool stretch);

// Split of a band into the word area (bottom) and the marker strip (top), in y-up coordinates.
struct BandAreas {
    double wordHeight = 0;
    double stripHeight = 0;
};
BandAreas bandAreas(double barHeight, bool stripShown, double stripRatio);

template <class Span, class Start, class End>
void visibleSpans(const std::vector<Span>& sorted, double maxDuration, double windowStart, double windowEnd,
                  Start start, End end, std::vector<Span>& out)
{
    out.clear();
    // No span starting before windowStart - maxDuration can still reach into the window.
    auto first = std::lower_bound(sorted.begin(), sorted.end(), windowStart - maxDuration,
                                  [&](const Span& s, double t) { return start(s) < t; });
    auto last = std::upper_bound(first, sorted.end(), windowEnd, [&](double t, const Span& s) { return t < start(s); });
    for (auto it = first; it != last; ++it)
        if (end(*it) >= windowStart)
            out.push_back(*it);
}

} // namespace zn::RhythmoBand
