#pragma once

#include <QtGlobal>

#include <limits>
#include <optional>
#include <vector>

namespace zn {

class NNDefaultTimelineItemView;
class NNTimelineView;
class ZNSpokenLine;
class ZNWord;

// What a press or the pointer hit on a line's words, and the limits of the drag that follows.
// The phonic-marker mode shares one between the views of all lines.
struct ZNSpokenLineDetectionEditingStatus {
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    ZNSpokenLine* selectedLine = nullptr;
    ZNWord* selectedWord = nullptr;
    ZNWord* prevWord = nullptr;
    ZNWord* nextWord = nullptr;
    qint64 indexOfSelectedWord = kNotFound;
    qint64 indexOfSelectedLetter = kNotFound;
    bool startHandleSelected = false;
    bool endHandleSelected = false;
    bool wordEdgeSelected = false;
    bool lineStartEdgeSelected = false;
    bool lineEndEdgeSelected = false;
    bool gapBetweenPrevAndCurrentSelected = false;
    bool canCreateNewFragment = false;
    double startTimeLimitPosition = 0;
    double endTimeLimitPosition = 0;
    double prevLineEndTimePosition = 0;
    double nextLineStartTimePosition = 0;
    // The positions stay: they are the limits of the drag under way.
    void reset();
};

// Dragging the edges of a line's words on the timeline: a word's start or end handle, the
// boundary between two words, and the line's own start and end.
namespace worddrag {

// A word's fraction of its line, read with single precision, as stored.
inline double fraction(std::optional<double> v)
{
    return double(float(v.value_or(0.0)));
}

// The shortest a handle leaves a word.
inline constexpr double kMinimumWordDuration = 0.0016;

// Fills in the neighbouring words of the word at s.indexOfSelectedWord (width: the line's width in
// points) and the limits: those words, the same character's lines before and after, or the
// project's start and 120 s after the line when there are none.
void prepare(ZNSpokenLineDetectionEditingStatus& s, ZNSpokenLine& line, const std::vector<ZNWord*>& words, double width,
             const NNTimelineView& view);

struct Step {
    bool moved = false; // something was hit that a drag moves
    bool lineEdgeMoved = false; // the line's start or end edge: its scene's lines want sorting again
};
// One drag step of dx points on item, the view of line; the item's frame follows the line when
// the line's start or end moved.
Step drag(ZNSpokenLineDetectionEditingStatus& s, ZNSpokenLine& line, NNDefaultTimelineItemView& item, double dx,
          NNTimelineView& view);

} // namespace worddrag

} // namespace zn
