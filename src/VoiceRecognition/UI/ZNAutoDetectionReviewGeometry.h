#pragma once

// The arithmetic of the review's preview and lists, apart from the widgets so it can be checked
// on its own. Times in seconds, lengths in points.

#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace zn {
class ZNTimeCodeOption;
}

namespace zn::ZNAutoDetectionReviewGeometry {

inline constexpr double kMinimumOneSecondInPoints = 5.0;
inline constexpr double kMaximumOneSecondInPoints = 300.0;
inline constexpr double kDefaultOneSecondInPoints = 10.0;
inline constexpr double kRowHeight = 50.0;
inline constexpr double kScrollMargin = 100.0;
// The shortest block a grip drag leaves: one 10 ms frame of the speech analysis.
inline constexpr double kShortestDraggedBlock = 0.01;

enum AdjustMode { AdjustNone = 0, AdjustStart = 1, AdjustEnd = 2 };

// The ruler's step: the smallest of 1 s … 1 h that is at least 120 points wide.
double unitIntervalForTimecodeRuler(qint64 oneSecondInPoints);
// A ruler tick's label: whole hours, minutes and seconds.
QString rulerLabel(double time);
// The ruler's ticks over media times from..to: one at every unit of the project's clock, placed
// where the project's timecode (none: hours, minutes and seconds) reads that whole second, the
// media's time 0 being mediaStartTime on the project's clock. Each tick: its media time and label.
std::vector<std::pair<double, QString>> rulerTicks(double from, double to, double unit, double mediaStartTime,
                                                   const ZNTimeCodeOption* timeCodeOption);
// The box of the selected time's label: right of the line, or left of it where it would leave
// the view.
QRectF selectedTimeLabelBox(double x, QSizeF textSize, double viewWidth);
// x in the item's own coordinates; the end grip wins where both reach.
AdjustMode adjustModeForPoint(double x, double itemWidth, double selectableAreaWidth);
// The block's new bounds after a grip moved by movement seconds from where the drag began,
// kept inside 0 ≤ start < end ≤ duration (a duration ≤ 0 sets no upper bound).
std::pair<double, double> draggedBlockBounds(AdjustMode mode, double dragStart, double dragEnd, double movement,
                                             double audioDuration);

// Points per second at which the whole track fills width, never below 1; without a positive
// duration the default scale stays.
double fitScale(double width, double duration);
// The zoom slider's range around a fit scale.
std::pair<double, double> scaleSliderRange(double fit);
// A scale multiplied by factor, kept within 5 … 300 (single precision, as the slider keeps it).
double zoomedScale(double scale, double factor);

// Where the preview scrolls so that a block shows (none: it shows already).
std::optional<double> blockScrollX(double scale, double clipX, double clipWidth, double start, double duration,
                                   double documentWidth);
// Where a list scrolls so that a row shows wholly (none: it does already).
std::optional<double> rowScrollY(double rowY, double rowHeight, double clipY, double clipHeight);

} // namespace zn::ZNAutoDetectionReviewGeometry
