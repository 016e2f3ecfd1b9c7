/*
 * Turns pointer drags on a spoken line's words into new word fractions and line times. The shared
 * status carries both what was hit and the limits: reset clears the hit, prepare finds the
 * neighbours and limits, and drag reads them at each step. Words are stored as fractions of their
 * line, so drag converts them to points with the item's width, clamps, and divides back. A handle
 * facing a neighbouring word changes only that word, while the outer handle of the first or last
 * word changes the line itself, and the item's frame is then refitted.
 */
#include "TimeLineEditor/Editor/ZNWordEdgeDrag.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "TimeLineEditor/NNDefaultTimelineViews.h"
#include "TimeLineEditor/NNTimelineView.h"

#include <algorithm>

namespace zn {

void ZNSpokenLineDetectionEditingStatus::reset()
{
    indexOfSelectedLetter = indexOfSelectedWord = kNotFound;
    selectedWord = nextWord = prevWord = nullptr;
    selectedLine = nullptr;
    startHandleSelected = endHandleSelected = wordEdgeSelected = lineStartEdgeSelected = lineEndEdgeSelected =
        gapBetweenPrevAndCurrentSelected = canCreateNewFragment = false;
}

namespace worddrag {

// Assigns prevWord and nextWord only where a neighbour exists, so they must have been cleared
// beforehand, as reset does. A pointer left from an earlier hit would make drag take the
// inner-handle branch for an outer word.
void prepare(ZNSpokenLineDetectionEditingStatus& s, ZNSpokenLine& line, const std::vector<ZNWord*>& words, double width,
             const NNTimelineView& view)
{
    // kNotFound is the largest qint64, so this test also keeps the index + 1 below from
    // overflowing.
    const bool hit = s.indexOfSelectedWord != s.kNotFound && s.indexOfSelectedWord < qint64(words.size());
    // Word limits are in points from the line's left edge. Without a neighbour they are the line's
    // own edges.
    s.startTimeLimitPosition = 0;
    s.endTimeLimitPosition = width;
    if (hit && s.indexOfSelectedWord > 0) {
        s.prevWord = words[std::size_t(s.indexOfSelectedWord - 1)];
        s.startTimeLimitPosition =
            (fraction(s.prevWord->normalStart()) + fraction(s.prevWord->normalDuration())) * width;
    }
    if (hit && s.indexOfSelectedWord + 1 < qint64(words.size())) {
        s.nextWord = words[std::size_t(s.indexOfSelectedWord + 1)];
        s.endTimeLimitPosition = fraction(s.nextWord->normalStart()) * width;
    }
    ZNFilmedLine* filmed = line.filmedLine();
    ZNFilmedLine* prev = filmed ? ZNFilmedLine::prevFilmedLineOf(filmed) : nullptr;
    ZNFilmedLine* next = filmed ? ZNFilmedLine::nextFilmedLineOf(filmed) : nullptr;
    double masterStart = 0;
    if (filmed && filmed->scene())
        if (ZNScene* scene = filmed->scene(); scene && scene->project())
            masterStart = scene->project()->masterStartOffsetTime();
    // These two limits are in the view's coordinates, like the item's frame, and not relative to
    // the line as the word limits are.
    s.prevLineEndTimePosition = view.convertTimeToPoint(prev ? prev->end() : masterStart);
    const double lineEnd = line.startTime() + line.durationTime();
    s.nextLineStartTimePosition = view.convertTimeToPoint(next ? next->startTime() : lineEnd + 120);
}

Step drag(ZNSpokenLineDetectionEditingStatus& s, ZNSpokenLine& line, NNDefaultTimelineItemView& item, double dx,
          NNTimelineView& view)
{
    Step step;
    step.moved = true;
    // The branches add dx to the current positions, so dx is the movement since the last step, not
    // since the press.
    const double w = item.bounds().width();
    const double m = view.convertDurationToLengthInPoints(kMinimumWordDuration);
    const QRectF f = item.frame();
    ZNWord* q = s.selectedWord;
    const auto followLine = [&] {
        QRectF g = item.frame();
        // setX keeps the right edge and so alters the width, which is why the width is set after
        // it.
        g.setX(view.convertTimeToPoint(line.startTime()));
        g.setWidth(view.convertDurationToLengthInPoints(line.durationTime()));
        item.setFrame(g);
    };
    const auto wordSeconds = [&](ZNWord* word) { return fraction(word->normalDuration()) * line.durationTime(); };
    if (q && s.startHandleSelected && s.prevWord) {
        // The end stays fixed while the start moves. With w = 200, m = 4 and a word from 100 to
        // 150, a dx of 60 asks for 160 but is held at 146, which leaves the fraction 4 / 200 =
        // 0.02.
        const double end = (fraction(q->normalStart()) + fraction(q->normalDuration())) * w;
        // Never past the word's own end: a word keeps at least the minimum width.
        double start = std::max(fraction(q->normalStart()) * w + dx, s.startTimeLimitPosition);
        start = std::min({start, s.endTimeLimitPosition - m, end - m});
        q->setNormalStart(start / w);
        q->setNormalDuration((end - start) / w);
    } else if (q && s.startHandleSelected) {
        // The first word's start is also the line's start, so the change is passed to the line as
        // a time shift. With the frame at 100 and the previous line ending at 80, a dx of -50 is
        // cut to -20 points.
        double shift = view.convertPointLengthToDuration(dx);
        if (f.x() + dx < s.prevLineEndTimePosition)
            shift = view.convertPointLengthToDuration(s.prevLineEndTimePosition - f.x());
        // A positive shift shortens the word, so it may take at most what exceeds the minimum
        // duration.
        shift = std::min(shift, wordSeconds(q) - kMinimumWordDuration);
        line.changeFirstWordDurationWithShiftTime(shift);
        followLine();
    } else if (q && s.endHandleSelected && s.nextWord) {
        // Mirror of the start handle: the start stays fixed, and the end stops at the next word's
        // start.
        const double start = fraction(q->normalStart()) * w;
        double end = std::max({(fraction(q->normalStart()) + fraction(q->normalDuration())) * w + dx,
                               s.startTimeLimitPosition + m, start + m});
        end = std::min(end, s.endTimeLimitPosition);
        q->setNormalStart(start / w);
        q->setNormalDuration((end - start) / w);
    } else if (q && s.endHandleSelected) {
        double shift = view.convertPointLengthToDuration(dx);
        if (f.right() + dx > s.nextLineStartTimePosition)
            shift = view.convertPointLengthToDuration(s.nextLineStartTimePosition - f.right());
        // Here a negative shift shortens: a word of 0.5 s allows no less than 0.0016 - 0.5 =
        // -0.4984 s.
        shift = std::max(shift, kMinimumWordDuration - wordSeconds(q));
        line.changeLastWordDurationWithShiftTime(shift);
        followLine();
    } else if (s.lineStartEdgeSelected) {
        const double x = std::max(f.x() + dx, s.prevLineEndTimePosition);
        line.setStartTime(view.convertPointToTime(x));
        step.lineEdgeMoved = true;
        QRectF g = f;
        g.moveLeft(x);
        item.setFrame(g);
    } else if (s.lineEndEdgeSelected) {
        const double end = std::min(f.right() + dx, s.nextLineStartTimePosition);
        ZNFilmedLine* filmed = line.filmedLine();
        const double minimum = view.convertDurationToLengthInPoints(filmed ? filmed->minimumDuration() : 0.03);
        // The minimum is applied last, so it takes precedence over the next line's start when
        // there is no room for both.
        const double width = std::max(end - f.x(), minimum);
        line.setDurationTime(view.convertPointLengthToDuration(width));
        step.lineEdgeMoved = true;
        item.setFrameSize(QSizeF(width, f.height()));
    } else if (q && s.wordEdgeSelected && s.indexOfSelectedWord > 0) {
        // The index must count in this sorted order, since the word before the boundary is looked
        // up by it.
        const std::vector<ZNWord*> words = line.sortedWordList();
        ZNWord* p = words[std::size_t(s.indexOfSelectedWord - 1)];
        const double pS = fraction(p->normalStart()) * w;
        const double pE = (fraction(p->normalStart()) + fraction(p->normalDuration())) * w;
        const double qS = fraction(q->normalStart()) * w;
        const double qE = (fraction(q->normalStart()) + fraction(q->normalDuration())) * w;
        // The gap between the two words is kept, so both edges move together. With p from 10 to
        // 40, q from 50 to 90 and m = 2, a dx of 60 is held at 90 - 2 - 10 = 78: p ends at 78 and
        // q runs from 88 to 90.
        const double gap = qS - pE;
        double boundary = std::max(pE + dx, pS + m);
        boundary = std::min(boundary, qE - m - gap);
        p->setNormalDuration((boundary - pS) / w);
        q->setNormalStart((boundary + gap) / w);
        q->setNormalDuration((qE - boundary - gap) / w);
    } else {
        // Also reached for a word edge at index 0, which has no word before it to share a boundary
        // with.
        step.moved = false;
    }
    return step;
}

} // namespace worddrag

} // namespace zn
