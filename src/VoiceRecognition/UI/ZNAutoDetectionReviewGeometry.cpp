/*
 * Turns times, scales and pointer positions into ruler ticks, grip modes, block bounds, zoom
 * scales and scroll targets. The functions keep no state between calls. The mode from
 * adjustModeForPoint selects the edge that draggedBlockBounds moves, and
 * unitIntervalForTimecodeRuler yields the unit that rulerTicks steps by.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionReviewGeometry.h"

#include "Common/Timecode/ZNTimeCodeOption.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn::ZNAutoDetectionReviewGeometry {

// Walks the units from the largest down and keeps the last one still 120 points wide: at 10 points
// per second, 20 s takes 200 and 10 s takes 100, so 20 is returned. Where even an hour is too
// narrow, the hour stays.
double unitIntervalForTimecodeRuler(qint64 oneSecondInPoints)
{
    static constexpr double kUnits[] = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 900, 1800, 3600};
    double unit = kUnits[std::size(kUnits) - 1];
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) {
        if (*it * double(oneSecondInPoints) < 120.0)
            break;
        unit = *it;
    }
    return unit;
}

QString rulerLabel(double time)
{
    const long whole = long(time);
    return QString::asprintf("%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
}

std::vector<std::pair<double, QString>> rulerTicks(double from, double to, double unit, double mediaStartTime,
                                                   const ZNTimeCodeOption* timeCodeOption)
{
    std::vector<std::pair<double, QString>> ticks;
    // The negated comparisons turn away NaN as well as a unit of zero or a reversed range.
    if (!(unit > 0) || !(to >= from))
        return ticks;
    // The project time at which the clock reads the whole second `label`: at NTSC rates without
    // drop frame the timecode runs 0.1 % behind the clock.
    const auto timeOfLabel = [timeCodeOption](qint64 label) {
        return timeCodeOption ? timeCodeOption->timeWithHours(label / 3600, label / 60 % 60, label % 60, 0, false)
                              : double(label);
    };
    const double perSecond = std::max(timeOfLabel(3600) / 3600.0, 1e-3);
    const qint64 step = std::max<qint64>(1, qint64(std::llround(unit)));
    // perSecond is an average over one hour, so the estimate is widened by a step at both ends;
    // the test in the loop then drops ticks more than a unit outside the range.
    const qint64 first =
        std::max<qint64>(0, qint64(std::floor((mediaStartTime + from) / perSecond / double(step))) - 1);
    const qint64 last = qint64(std::ceil((mediaStartTime + to) / perSecond / double(step))) + 1;
    for (qint64 k = first; k <= last; ++k) {
        const double time = timeOfLabel(k * step) - mediaStartTime;
        if (time >= from - unit * perSecond && time <= to + unit * perSecond)
            ticks.emplace_back(time, rulerLabel(double(k * step)));
    }
    return ticks;
}

QRectF selectedTimeLabelBox(double x, QSizeF textSize, double viewWidth)
{
    QRectF box(x + 4, 2, textSize.width() + 16, textSize.height() + 4);
    // With x at 100 and a text 60 wide the box spans 104 to 180; in a view 150 wide it moves to 20
    // to 96.
    if (box.right() > viewWidth)
        box.moveRight(x - 4);
    return box;
}

AdjustMode adjustModeForPoint(double x, double itemWidth, double selectableAreaWidth)
{
    if (itemWidth - x <= selectableAreaWidth)
        return AdjustEnd;
    if (x <= selectableAreaWidth)
        return AdjustStart;
    return AdjustNone;
}

std::pair<double, double> draggedBlockBounds(AdjustMode mode, double dragStart, double dragEnd, double movement,
                                             double audioDuration)
{
    double start = dragStart;
    double end = dragEnd;
    const double upper = audioDuration > 0 ? audioDuration : std::numeric_limits<double>::infinity();
    // The inner max and min keep the lower limit from passing the upper one, which std::clamp
    // requires. A block from 2 to 3 s whose start is moved by 1.5 s stops at 2.99.
    if (mode == AdjustStart)
        start = std::clamp(dragStart + movement, 0.0, std::max(0.0, end - kShortestDraggedBlock));
    else if (mode == AdjustEnd)
        end = std::clamp(dragEnd + movement, std::min(upper, start + kShortestDraggedBlock), upper);
    return {start, end};
}

double fitScale(double width, double duration)
{
    if (!(duration > 0) || !std::isfinite(duration))
        return kDefaultOneSecondInPoints;
    return std::max(1.0, width / duration);
}

std::pair<double, double> scaleSliderRange(double fit)
{
    return {std::max(fit, 0.2), std::max(fit, kMaximumOneSecondInPoints)};
}

double zoomedScale(double scale, double factor)
{
    return std::min(kMaximumOneSecondInPoints, std::max(kMinimumOneSecondInPoints, double(float(scale)) * factor));
}

std::optional<double> blockScrollX(double scale, double clipX, double clipWidth, double start, double duration,
                                   double documentWidth)
{
    const double left = start * scale;
    const double width = duration * scale;
    if (left >= clipX && left + width <= clipX + clipWidth)
        return std::nullopt;
    // A block too wide to fit beside its margin is shown from its start.
    if (width >= clipWidth - kScrollMargin)
        return std::max(left - kScrollMargin, 0.0);
    // The nearer candidate wins. For a block at 600 to 650, a clip of 0 to 500 and a document of
    // 2000, the candidates are 500 and 250, so the view scrolls to 250.
    const double leftCandidate = std::min(std::max(left - kScrollMargin, 0.0), documentWidth - clipWidth);
    const double rightCandidate = std::max(left + width + kScrollMargin - clipWidth, 0.0);
    return std::abs(leftCandidate - clipX) < std::abs(rightCandidate - clipX) ? leftCandidate : rightCandidate;
}

std::optional<double> rowScrollY(double rowY, double rowHeight, double clipY, double clipHeight)
{
    if (rowY >= clipY && rowY + rowHeight <= clipY + clipHeight)
        return std::nullopt;
    const double top = rowY;
    const double bottom = std::max(rowY + rowHeight - clipHeight, 0.0);
    return std::abs(top - clipY) < std::abs(bottom - clipY) ? top : bottom;
}

} // namespace zn::ZNAutoDetectionReviewGeometry
