/*
 * Draws a spoken line on the timeline and lets the mouse move, split and merge its words. Word
 * starts and durations are fractions of the line, so times the view's width they give positions.
 * checkSelectionPoint turns a point into a status: hovering fills one, pressing another, and
 * dragging, scrubbing and painting read them. Both statuses belong to the editor and are shared by
 * the lines it serves; without an editor, m_ownStatus stands in for both and is not painted.
 */
#include "TimeLineEditor/Editor/ZNDetectionLineItemView.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "TimeLineEditor/Editor/ZNTimelineTracks.h"
#include "TimeLineEditor/NNTimelineView.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

using worddrag::fraction;

QFont bandFont(const QString& name)
{
    QFont font(name.isEmpty() ? QStringLiteral("DejaVu Sans Mono") : name);
    font.setPixelSize(18);
    return font;
}

} // namespace

ZNTimelineItemViewForDetectionEnabledScriptLine::ZNTimelineItemViewForDetectionEnabledScriptLine()
{
    setMinimumWidth(2);
}

// Null when the view represents nothing or another kind of item, which is why the callers check it
// first.
ZNSpokenLine* ZNTimelineItemViewForDetectionEnabledScriptLine::spokenLine() const
{
    const NNTimelineItemPtr item = representingObject();
    const auto* line = dynamic_cast<const ZNSpokenLineTimelineItem*>(item.get());
    return line ? line->line() : nullptr;
}

// The lower half, as y grows downwards: in a view 60 high it runs from 30 to 60.
QRectF ZNTimelineItemViewForDetectionEnabledScriptLine::textArea() const
{
    const QRectF b = bounds();
    return QRectF(0, b.height() / 2, b.width(), b.height() / 2);
}

QRectF ZNTimelineItemViewForDetectionEnabledScriptLine::rythmobandArea() const
{
    const QRectF b = bounds();
    return QRectF(0, 0, b.width(), b.height() / 2);
}

// Takes the full height, so band and text both count. Edges belong to the rectangle, so on a
// border shared by two words the earlier one is returned; a word without a duration is not hit.
ZNWord* ZNTimelineItemViewForDetectionEnabledScriptLine::wordAtPoint(const QPointF& point) const
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return nullptr;
    const double w = bounds().width();
    for (ZNWord* word : line->sortedWordList()) {
        const double s = word->normalStart().value_or(0), d = word->normalDuration().value_or(0);
        if (QRectF(s * w, 0, d * w, bounds().height()).contains(point))
            return word;
    }
    return nullptr;
}

// Goes through the words from left to right and stops at the first hit: the gap after a word, then
// its two handles, then its nearest letter border. Positions are in the view's coordinates, letter
// indexes in the line's text.
void ZNTimelineItemViewForDetectionEnabledScriptLine::checkSelectionPoint(
    const QPointF& p, ZNSpokenLineDetectionEditingStatus& status) const
{
    status.reset();
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    // Set even where no word is hit; paint uses it to tell whether a shared status concerns this
    // line.
    if (bounds().contains(p))
        status.selectedLine = line;
    const std::vector<ZNWord*> words = line->sortedWordList();
    const double w = bounds().width();
    const QRectF area = textArea();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double xs = fraction(words[i]->normalStart()) * w;
        const double xe = xs + fraction(words[i]->normalDuration()) * w;
        const ZNTextRange range = words[i]->extendedRange();
        if (i + 1 < words.size()) {
            const double xn = fraction(words[i + 1]->normalStart()) * w;
            // A gap counts as the edge of the word after it. In a view 200 wide, with a word
            // ending at 0.4 and the next starting at 0.5, x = 90 lies between 80 and 100 and
            // selects the second word. Gaps of one pixel or less are passed over.
            if (p.x() > xe && xn - xe > 1 && p.x() < xn) {
                status.gapBetweenPrevAndCurrentSelected = true;
                status.indexOfSelectedWord = qint64(i + 1);
                status.wordEdgeSelected = true;
                status.indexOfSelectedLetter = words[i + 1]->extendedRange().location;
                return;
            }
        }
        // The start belongs to the word and the end does not, so a shared border falls to the
        // later word.
        if (p.x() < xs || p.x() >= xe)
            continue;
        status.indexOfSelectedWord = qint64(i);
        // The handles lie at the top left and bottom right of the text half and are tested before
        // the letters, which would otherwise claim the same points.
        if (QRectF(xs, area.top(), kHandle, kHandle).contains(p)) {
            status.startHandleSelected = true;
            status.indexOfSelectedLetter = range.location;
            return;
        }
        if (QRectF(xe - kHandle, area.bottom() - kHandle, kHandle, kHandle).contains(p)) {
            status.endHandleSelected = true;
            status.indexOfSelectedLetter = range.end();
            return;
        }
        // A word of n letters has n + 1 borders, evenly spaced. For 4 letters from x = 100 to 180
        // they lie at 100, 120, 140, 160 and 180, so x = 133 picks border 2. On a tie the left one
        // stays. The minimum of 1 avoids dividing by zero for an empty range.
        const qsizetype len = std::max<qsizetype>(range.length, 1);
        qsizetype best = 0;
        double bestDistance = std::numeric_limits<double>::max();
        for (qsizetype k = 0; k <= len; ++k) {
            const double distance = std::fabs(xs + double(k) * (xe - xs) / double(len) - p.x());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        status.indexOfSelectedLetter = range.location + best;
        // Splitting needs letters on both sides, so the outermost borders are ruled out here and
        // below.
        status.canCreateNewFragment = best < len;
        // Border 0 of the first word is the start of the line; for a later word it is the edge
        // shared with the word before.
        if (best == 0) {
            if (i == 0)
                status.lineStartEdgeSelected = true;
            else
                status.wordEdgeSelected = true;
            status.canCreateNewFragment = false;
        } else if (best == len) {
            status.canCreateNewFragment = false;
            if (i + 1 == words.size()) {
                status.lineEndEdgeSelected = true;
            } else {
                // The end of a word is reported as the start edge of the next, so both sides of a
                // border lead to the same word index.
                status.indexOfSelectedWord = qint64(i + 1);
                status.wordEdgeSelected = true;
            }
        }
        return;
    }
}

void ZNTimelineItemViewForDetectionEnabledScriptLine::mouseMovedAt(QPointF point, const NNTimelineMouseEvent&,
                                                                   NNTimelineView& view)
{
    checkSelectionPoint(point, m_editor ? m_editor->mouseOverDetectionStatus() : m_ownStatus);
    // The hover status is shared between lines, so the line the pointer has just left must be
    // redrawn too, or its marks would stay.
    for (NNReusableTimelineItemView* item : view.allVisibleItemViews())
        if (auto* node = dynamic_cast<TimelineNode*>(item))
            node->setNeedsDisplay();
}

void ZNTimelineItemViewForDetectionEnabledScriptLine::mouseDownAt(QPointF point, const NNTimelineMouseEvent& event,
                                                                  NNTimelineView& view)
{
    mouseDownAt(point, event.clickCount, view);
}

// Fills the pressed status, then either edits the words on a double click or prepares a drag.
void ZNTimelineItemViewForDetectionEnabledScriptLine::mouseDownAt(QPointF p, int clickCount, NNTimelineView& view)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    ZNSpokenLineDetectionEditingStatus& s = m_editor ? m_editor->detectionEditingStatus() : m_ownStatus;
    if (m_editor)
        m_editor->setLineItemSelecting(true);
    // Set at the press, before any movement, so that paint already marks what is held.
    m_dragging = true;
    const std::vector<ZNWord*> words = line->sortedWordList();
    checkSelectionPoint(p, s);
    const bool hit = s.indexOfSelectedWord != s.kNotFound && s.indexOfSelectedWord < qint64(words.size());
    s.selectedWord = hit ? words[std::size_t(s.indexOfSelectedWord)] : nullptr;
    // A double click inside a word splits it at the nearest letter border. Elsewhere on a word, at
    // an edge or on a handle, it merges the selected word with the one before. splitWord counts
    // letters from the word's start, hence the subtraction of its location.
    if (clickCount >= 2 && textArea().contains(p)) {
        if (s.canCreateNewFragment && s.selectedWord)
            splitWord(s.selectedWord, s.indexOfSelectedLetter - s.selectedWord->extendedRange().location);
        else if (hit)
            mergeWordAt(s.indexOfSelectedWord, words);
        // The words changed under the status: a drag after this must find nothing to move.
        s.reset();
        return;
    }
    // Must follow checkSelectionPoint, whose status it takes as the start of the drag.
    worddrag::prepare(s, *line, words, bounds().width(), view);
    scrub(view);
}

std::optional<bool> ZNTimelineItemViewForDetectionEnabledScriptLine::mouseDraggedTo(QPointF, QSizeF movement,
                                                                                    const NNTimelineMouseEvent&,
                                                                                    NNTimelineView& view)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return true;
    ZNSpokenLineDetectionEditingStatus& s = m_editor ? m_editor->detectionEditingStatus() : m_ownStatus;
    m_dragging = true;
    // Only the horizontal movement is passed on. Once an edge of the line itself has moved, the
    // editor is told to rearrange the lines.
    if (worddrag::drag(s, *line, *this, movement.width(), view).lineEdgeMoved && m_editor)
        m_editor->setShouldRearrangeLines(true);
    setNeedsDisplay();
    scrub(view);
    return true;
}

void ZNTimelineItemViewForDetectionEnabledScriptLine::mouseUpAt(QPointF, const NNTimelineMouseEvent&,
                                                                NNTimelineView& view)
{
    // The pressed status stays filled, but paint ignores it while m_dragging is false.
    m_dragging = false;
    scrub(view);
}

// Moves the editor to the time of whatever edge or handle is held. The line's edges are tested
// first because a word index is set along with them. A point amid a word's letters scrubs nowhere,
// and neither does the status reset by a double click.
void ZNTimelineItemViewForDetectionEnabledScriptLine::scrub(NNTimelineView&)
{
    ZNSpokenLine* line = spokenLine();
    if (!line || !m_editor)
        return;
    const ZNSpokenLineDetectionEditingStatus& s = m_editor->detectionEditingStatus();
    const std::vector<ZNWord*> words = line->sortedWordList();
    if (s.lineStartEdgeSelected) {
        m_editor->scrubToTime(line->startTime());
    } else if (s.lineEndEdgeSelected) {
        m_editor->scrubToTime(line->startTime() + line->durationTime());
    } else if (s.indexOfSelectedWord != s.kNotFound && s.indexOfSelectedWord < qint64(words.size())) {
        ZNWord* word = words[std::size_t(s.indexOfSelectedWord)];
        if (s.startHandleSelected || s.wordEdgeSelected)
            m_editor->scrubToTime(word->startTime());
        else if (s.endHandleSelected)
            m_editor->scrubToTime(word->end());
    }
}

// Leaves the first a letters in q and gives the rest to a new word, dividing the time by letter
// count. With 10 letters, a = 4, start 0.2 and duration 0.5, q keeps 0.2 to 0.4 and the new word
// gets 0.4 to 0.7.
bool ZNTimelineItemViewForDetectionEnabledScriptLine::splitWord(ZNWord* q, qint64 a)
{
    ZNSpokenLine* line = spokenLine();
    if (!q || !line || !q->context())
        return false;
    const QString text = q->extendedText();
    const qint64 n = text.size();
    // Both parts must have at least one letter; this also keeps n above zero for the divisions
    // below.
    if (a <= 0 || a >= n) {
        qCWarning(lcTimeline, "out of range of new fragment %s(%lld) at %lld", qUtf8Printable(text),
                  static_cast<long long>(n), static_cast<long long>(a));
        return false;
    }
    qCDebug(lcTimeline, "Split '%s' at %lld", qUtf8Printable(text), static_cast<long long>(a));
    // Read before q is shortened, as the new word's range is worked out from it.
    const ZNTextRange range = q->extendedRange();
    auto* r = q->context()->insert<ZNWord>();
    r->setSpokenLine(line);
    r->setName(text.mid(a));
    r->setRange(ZNTextRange{range.location + a, n - a});
    // The first part keeps exactly its own letters.
    q->setLength(a);
    q->setName(text.left(a));
    // Both are read before q's duration is overwritten, since the new word's start and duration
    // depend on the old values.
    const double d = q->normalDuration().value_or(0);
    const double s = q->normalStart().value_or(0);
    q->setNormalDuration(double(a) * d / double(n));
    r->setNormalStart(s + double(a) * d / double(n));
    // The remainder rather than a share of its own, so that the two durations add up to the old
    // one.
    r->setNormalDuration(d - double(a) * d / double(n));
    setNeedsDisplay();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTextFragmentDidChange), this);
    return true;
}

// Word i survives and takes in the word before it, together with any gap between them. Afterwards
// the caller's vector still holds the deleted word, so it must not be used again.
bool ZNTimelineItemViewForDetectionEnabledScriptLine::mergeWordAt(qint64 i, const std::vector<ZNWord*>& words)
{
    ZNSpokenLine* line = spokenLine();
    if (i <= 0 || i >= qint64(words.size()) || !line) {
        if (i == 0)
            qCWarning(lcTimeline, "Cannot merge the first word");
        return false;
    }
    ZNWord* q = words[std::size_t(i)];
    ZNWord* p = words[std::size_t(i - 1)];
    const ZNTextRange qr = q->extendedRange();
    const qint64 ploc = p->location().value_or(0);
    // Cut from the line's text rather than joined from the two names, so characters lying between
    // the words are kept. With the first word at 0 and the second at 6 with 5 letters, the name is
    // the first 11 letters.
    q->setName(line->scriptText().mid(ploc, qr.location + qr.length - ploc));
    q->setRange(ZNTextRange{ploc, qr.location + qr.length - ploc});
    const double pStart = p->normalStart().value_or(0);
    // The duration comes before the start because it needs q's old start: 0.5 + 0.3 - 0.1 gives
    // 0.7, and q then runs from 0.1 to 0.8.
    q->setNormalDuration(q->normalStart().value_or(0) + q->normalDuration().value_or(0) - pStart);
    q->setNormalStart(pStart);
    // Detached first, so the word is off the line even if the deletion, whose result is ignored,
    // fails.
    p->setSpokenLine(nullptr);
    if (ObjectContext* context = p->context())
        (void)context->deleteObject(p, nullptr);
    setNeedsDisplay();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTextFragmentDidChange), this);
    return true;
}

// Paints the band half, then the text half with handles and cursors, mostly skipping what lies
// outside dirty.
void ZNTimelineItemViewForDetectionEnabledScriptLine::paint(QPainter& painter, const QRectF& dirty)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    // The pressed and the hover status are used only when they concern this line, and hover not
    // during a drag, so the marks of one do not cover the other's.
    const ZNSpokenLineDetectionEditingStatus* s = m_editor && m_editor->detectionEditingStatus().selectedLine == line
                                                      ? &m_editor->detectionEditingStatus()
                                                      : nullptr;
    const ZNSpokenLineDetectionEditingStatus* over =
        m_editor && !m_dragging && m_editor->mouseOverDetectionStatus().selectedLine == line
            ? &m_editor->mouseOverDetectionStatus()
            : nullptr;
    QColor colour = line->character() ? line->character()->color() : QColor();
    if (!colour.isValid())
        colour = Qt::lightGray;
    const double w = bounds().width();
    const std::vector<ZNWord*> words = line->sortedWordList();

    // Band: each word's text stretched over its span, then a tilde to its end.
    const QRectF band = rythmobandArea();
    painter.fillRect(band & dirty, colour);
    // Width 0 is a cosmetic pen, one pixel wide at any scale.
    QPen dashed(Qt::gray, 0);
    dashed.setDashPattern({4, 1});
    painter.setPen(dashed);
    painter.drawLine(QPointF(dirty.left(), band.bottom()), QPointF(dirty.right(), band.bottom()));
    const QFont font = bandFont(m_fontName);
    const QFontMetricsF metrics(font);
    const double tilde = metrics.horizontalAdvance(QLatin1Char('~'));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (ZNWord* word : words) {
        const double x0 = fraction(word->normalStart()) * w;
        const double width = fraction(word->normalDuration()) * w;
        QString text = word->extendedText();
        if (text.isEmpty()) {
            qCWarning(lcTimeline, "Word text is nil '%s'", qUtf8Printable(line->scriptText()));
            text = QStringLiteral("*");
        }
        const QString trimmed = text.trimmed();
        // A word of blanks has nothing to stretch, and its zero text width could not be scaled.
        if (trimmed.isEmpty() || !QRectF(x0, band.top(), width, band.height()).intersects(dirty))
            continue;
        // Blanks trimmed off are counted as one tilde's width each.
        const double trail = double(text.size() - text.trimmed().size()) * tilde;
        const double tx = metrics.horizontalAdvance(trimmed);
        // Stretched at most 2.5 times. With a text 55 wide, one blank of 11 and a span of 330, 330
        // / 66 = 5 is cut to 2.5; a span of 99 gives 1.5 and is filled completely.
        const double scale = std::min(2.5, width / (tx + trail));
        const double baseline = band.bottom() - 12;
        painter.save();
        painter.translate(x0, baseline);
        painter.scale(scale, 1);
        painter.drawText(QPointF(0, 0), trimmed);
        painter.restore();
        if (width > tilde + tx + trail) {
            // What the capped text leaves free goes to a single stretched tilde. In the example of
            // 330 the text takes 137.5 and the blank 27.5, so 165 remain and the tilde is drawn 15
            // times as wide.
            const double x1 = x0 + tx * scale;
            const double room = x0 + width - trail * scale - x1;
            if (room > tilde) {
                painter.save();
                painter.translate(x1, baseline);
                painter.scale(room / tilde, 1);
                painter.drawText(QPointF(0, 0), QStringLiteral("~"));
                painter.restore();
            }
        }
    }

    // Text: each word scaled exactly into its span, with handles and the letter cursor.
    const QRectF area = textArea();
    painter.fillRect(area & dirty, colour);
    // The chosen font applies to the band alone; this half keeps its own.
    QFont textFont(QStringLiteral("DejaVu Sans Mono"));
    textFont.setPixelSize(18);
    const QFontMetricsF textMetrics(textFont);
    painter.setFont(textFont);
    for (std::size_t i = 0; i < words.size(); ++i) {
        ZNWord* word = words[i];
        const double x = fraction(word->normalStart()) * w;
        const double width = fraction(word->normalDuration()) * w;
        const QRectF box(x, area.top(), width, area.height());
        // Widened by a pixel on both sides so that the border lines, drawn right on the edges, are
        // repainted too.
        if (!box.adjusted(-1, 0, 1, 0).intersects(dirty))
            continue;
        painter.save();
        painter.setPen(Qt::gray);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.drawLine(QPointF(x + width, area.top()), QPointF(x + width, area.bottom()));
        const qint64 index = qint64(i);
        // The gap is painted along with the word after it, matching the index that
        // checkSelectionPoint gives it: solid red while held, half transparent under the pointer.
        if (i > 0) {
            const double prevEnd =
                (fraction(words[i - 1]->normalStart()) + fraction(words[i - 1]->normalDuration())) * w;
            const QRectF gap(prevEnd, area.top(), x - prevEnd, area.height());
            if (m_dragging && s && s->indexOfSelectedWord == index && s->gapBetweenPrevAndCurrentSelected)
                painter.fillRect(gap, Qt::red);
            else if (!m_dragging && over && over->indexOfSelectedWord == index &&
                     over->gapBetweenPrevAndCurrentSelected)
                painter.fillRect(gap, QColor(255, 0, 0, 128));
        }
        // The same rectangles as in checkSelectionPoint; change them together, or the drawn
        // handles will not be where clicks find them.
        const QRectF startHandle(x, area.top(), kHandle, kHandle);
        const QRectF endHandle(x + width - kHandle, area.bottom() - kHandle, kHandle, kHandle);
        const bool pressed = m_dragging && s && s->indexOfSelectedWord == index;
        painter.fillRect(startHandle, pressed && s->startHandleSelected ? QColor(Qt::red) : QColor(Qt::gray));
        painter.fillRect(endHandle, pressed && s->endHandleSelected ? QColor(Qt::red) : QColor(Qt::gray));
        if (over && over->indexOfSelectedWord == index) {
            painter.setPen(Qt::red);
            painter.setBrush(Qt::NoBrush);
            if (over->startHandleSelected)
                painter.drawRect(startHandle);
            if (over->endHandleSelected)
                painter.drawRect(endHandle);
        }
        const ZNTextRange range = word->extendedRange();
        const QString text = word->extendedText();
        // At most one of the two is set here, as hover is null during a drag.
        for (const ZNSpokenLineDetectionEditingStatus* st : {over, m_dragging ? s : nullptr}) {
            if (!st || st->indexOfSelectedLetter == st->kNotFound || text.isEmpty())
                continue;
            // Both ends count, so a cursor on a border shared by two words is drawn at the end of
            // one and the start of the other.
            if (range.location <= st->indexOfSelectedLetter && st->indexOfSelectedLetter <= range.end()) {
                // For a word at x = 100, 80 wide, with 4 letters from index 10, letter 12 puts the
                // cursor at 140.
                const double cx = x + double(st->indexOfSelectedLetter - range.location) / double(text.size()) * width;
                painter.setPen(Qt::red);
                painter.drawLine(QPointF(cx, area.top()), QPointF(cx, area.bottom()));
            }
        }
        const double tx = textMetrics.horizontalAdvance(text);
        // An empty text has no width to divide by. Unlike the band, the scale has no upper limit,
        // so the text fills its span exactly.
        if (tx > 0) {
            painter.setPen(Qt::black);
            painter.translate(x, area.bottom() - (area.height() - textMetrics.height()) / 2 - 6);
            painter.scale(width / tx, 1);
            painter.drawText(QPointF(0, 0), text);
        }
        // Undoes the shift and scale as well as the pens, so the next word starts from the view's
        // own coordinates.
        painter.restore();
    }
    drawFocusRingIfRequired(painter);
}

} // namespace zn
