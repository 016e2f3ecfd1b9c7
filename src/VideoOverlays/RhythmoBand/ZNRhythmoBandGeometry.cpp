/*
 * Computes where things go on a scrolling band: spans and scenes along the time axis, rows and
 * areas across it. The functions keep no state and work only from their arguments. placeSpan holds
 * the mapping from time to x, including the mirrored direction, and bandExtent builds on it.
 */
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zn::RhythmoBand {

SpanPlacement placeSpan(const ScrollFrame& f, double start, double duration)
{
    SpanPlacement p;
    p.width = duration * f.pointsPerSecond;
    // With a window of 0 to 10, trigger 0.2 and speed 100, a span starting 3 after the current
    // time lies at (3 + 2) × 100 = 500. If it is 100 wide on a band of 1000, right to left puts it
    // at 1000 − 100 − 500 = 400.
    p.x = (start - f.currentTime + f.triggerPosition * (f.endTime - f.startTime)) * f.pointsPerSecond;
    if (f.rightToLeft)
        p.x = f.width - p.width - p.x;
    return p;
}

BandExtent bandExtent(const ScrollFrame& f, double from, double to)
{
    // Bounded a little beyond the window: an infinity times the speed is no coordinate.
    const double window = f.endTime - f.startTime;
    const double lo = f.currentTime - std::abs(window) - 1, hi = f.currentTime + std::abs(window) + 1;
    // Zero duration makes x the place of the instant itself in both directions. Right to left
    // swaps the two ends, hence the min and max below.
    const double a = placeSpan(f, std::clamp(from, lo, hi), 0).x;
    const double b = placeSpan(f, std::clamp(to, lo, hi), 0).x;
    const double left = std::clamp(std::min(a, b), 0.0, f.width);
    const double right = std::clamp(std::max(a, b), 0.0, f.width);
    return {left, right - left};
}

void sceneSpans(const std::vector<SceneWords>& scenes, std::vector<SceneSpan>& out)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    out.assign(scenes.size(), SceneSpan{-kInfinity, kInfinity});
    // Scenes with a NaN start are left out, as NaN would break the sort's ordering; they keep the
    // unbounded span.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (!std::isnan(scenes[i].start))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scenes[a].start < scenes[b].start; });
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        // A gap goes to the earlier scene and an overlap delays the later one: an end of 12 and a
        // next start of 15 meet at 15, an end of 17 at 17.
        const double border = std::max(scenes[order[k]].end, scenes[order[k + 1]].start);
        out[order[k]].to = border;
        out[order[k + 1]].from = border;
    }
}

double triggerBarX(const ScrollFrame& f, double barWidth)
{
    // The bar touches the trigger with its right edge, or with its left edge when running right to
    // left.
    return f.rightToLeft ? (1 - f.triggerPosition) * f.width : f.triggerPosition * f.width - barWidth;
}

void layoutRows(const std::vector<RowInput>& bands, bool anyPinnedCharacter, RowLayout& out)
{
    out.bandOfRow.resize(bands.size());
    // Entry r names the band in row r, highest order first; equal orders keep their input
    // sequence.
    std::iota(out.bandOfRow.begin(), out.bandOfRow.end(), std::size_t(0));
    std::stable_sort(out.bandOfRow.begin(), out.bandOfRow.end(),
                     [&](std::size_t a, std::size_t b) { return bands[a].order > bands[b].order; });
    auto pinned =
        std::find_if(out.bandOfRow.begin(), out.bandOfRow.end(), [&](std::size_t i) { return bands[i].pinned; });
    if (pinned != out.bandOfRow.end()) {
        // Moves the first pinned band to the front and the ones before it back by one: 2, 0, 1
        // with 1 pinned becomes 1, 2, 0.
        std::rotate(out.bandOfRow.begin(), pinned, pinned + 1);
        out.firstRow = 0;
    } else {
        // Row 0 stays free for the pinned character, which shows nothing here.
        out.firstRow = anyPinnedCharacter ? 1 : 0;
    }
}

RowLayout layoutRows(const std::vector<RowInput>& bands, bool anyPinnedCharacter)
{
    RowLayout out;
    layoutRows(bands, anyPinnedCharacter, out);
    return out;
}

double bandY(int row, double barHeight, double altitude, double sceneHeight, bool automaticAltitude)
{
    const double base = altitude * sceneHeight;
    return automaticAltitude ? row * barHeight + base : base;
}

QRectF markerPictureRect(const QRectF& bounds, const QSizeF& picture, bool stretch)
{
    if (stretch)
        return bounds;
    if (bounds.height() == 0 || picture.height() == 0)
        return {};
    // Full height, with the width following the picture's proportions up to the bounds: a 200 ×
    // 100 picture in 300 × 50 is 100 wide.
    const double width = std::min(bounds.width(), bounds.height() * picture.width() / picture.height());
    return QRectF(bounds.x(), bounds.y(), width, bounds.height());
}

BandAreas bandAreas(double barHeight, bool stripShown, double stripRatio)
{
    if (!stripShown)
        return {barHeight, 0};
    return {(1 - stripRatio) * barHeight, stripRatio * barHeight};
}

} // namespace zn::RhythmoBand
