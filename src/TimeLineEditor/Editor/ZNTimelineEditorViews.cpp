/*
 * Draws and drives the pieces of a dubbing timeline: spoken lines with their words, waveforms with
 * audio blocks, tracks that can be shifted, and the time indicators laid over them. A line's view
 * stores what lies under the pointer as a word, an index and a status code; mouse presses turn
 * that state into selection flags on the word models and into a drag description for worddrag, and
 * painting reads the same state to pick highlights. How much of a line is shown, and what can be
 * grabbed in it, depends on its current width, through the same tests for input and for drawing.
 * Setters mostly store a value and request a repaint, while the scene indicators move themselves
 * when the observed scene's start or end changes.
 */
#include "TimeLineEditor/Editor/ZNTimelineEditorViews.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNScene.h"
#include "Models/ZNScriptLineTextAttribute.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "TimeLineEditor/Editor/ZNTimelineTracks.h"
#include "TimeLineEditor/NNStaticTextCache.h"
#include "TimeLineEditor/NNTimelineView.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Full width of a grab handle; handleWidth() narrows it for smaller views. The same 6 is written
// out in minimumWidthForSelectingWords() and in the sentence branch of selectionUpdateWithPoint(),
// so these have to change together.
constexpr double kWordHandle = 6;
const QColor kSystemRed(255, 59, 48);
const QColor kSystemBlue(0, 122, 255);

QFont fontOf(const ZNTextAttributes& attributes)
{
    QFont font = attributes.font ? ZNStyledText::qFont(*attributes.font) : QFont(QStringLiteral("DejaVu Sans"));
    // Qt reports a point size of -1 for a font whose size was set in pixels, so such a font falls
    // back to 12 points here.
    if (font.pointSizeF() <= 0)
        font.setPointSizeF(12);
    return font;
}

// Text cut to its rectangle, vertically centred in the view, on a box of the background colour.
void drawClippedText(QPainter& painter, const QString& text, const ZNTextAttributes& attributes, double x, double width,
                     double height, const QColor& background)
{
    if (width <= 0 || text.isEmpty())
        return;
    // Scrolling draws the same words every frame: their pictures are kept, one cache per thread,
    // and so are the few fonts they come in.
    thread_local NNStaticTextCache texts;
    // The key is the optional font itself, so attributes without a font get an entry of their own.
    // With at most 16 entries a linear search is enough.
    thread_local std::vector<std::pair<std::optional<ZNTextFont>, QFont>> fonts;
    auto font = std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f.first == attributes.font; });
    if (font == fonts.end()) {
        // Emptying the whole list keeps it bounded without tracking use. Both clear() and
        // emplace_back() can invalidate iterators, which is why `font` is taken afresh after the
        // insertion.
        if (fonts.size() >= 16)
            fonts.clear();
        fonts.emplace_back(attributes.font, fontOf(attributes));
        font = fonts.end() - 1;
    }
    // The colour is settled before the cache lookup, so the cached picture is made in the colour
    // finally shown. The device pixel ratio goes into the lookup too, since a picture made for one
    // screen density would not suit another.
    const QColor colour = znReadableTextColour(attributes.foregroundColour, background);
    NNStaticTextCache::Style& style =
        texts.style(font->second, colour, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    const NNStaticTextCache::Text& laidOut = style.text(text);
    const QPointF topLeft(x, (height - style.height()) / 2);
    // Text that fits with its margin needs no clip, which spares saving and restoring the painter
    // for it.
    if (laidOut.size.width() + laidOut.margin <= width) {
        NNStaticTextCache::draw(painter, topLeft, laidOut);
        return;
    }
    painter.save();
    // Intersecting keeps a clip already set on the painter; replacing it would let the text spill
    // outside the area being repainted.
    painter.setClipRect(QRectF(topLeft, QSizeF(width, style.height())), Qt::IntersectClip);
    NNStaticTextCache::draw(painter, topLeft, laidOut);
    painter.restore();
}

// WCAG's relative luminance.
double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    // Undoes the sRGB gamma for one channel, with the straight segment near black. Black comes out
    // as 0 and white as 1; alpha plays no part.
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

// Keeps the wanted colour only if its contrast with the background reaches 3:1. White on black
// gives (1 + 0.05) / (0 + 0.05) = 21 and is kept; a colour on itself gives 1 and is replaced by
// white or black, depending on how dark the background is. An invalid colour takes the same
// fallback.
QColor znReadableTextColour(const QColor& wanted, const QColor& background)
{
    const QColor fallback = ZNScriptLineTextAttribute::isDarkColour(background) ? Qt::white : Qt::black;
    if (!wanted.isValid())
        return fallback;
    const double a = luminance(wanted), b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) < 3.0 ? fallback : wanted;
}

// ---- Colours ----------------------------------------------------------------------------------

ZNLineColours::ZNLineColours(const ZNCharacter* character)
{
    // A missing character and a character without a valid colour both end up as the 40 % grey, so
    // `base` can be used for painting without further checks.
    base = character ? character->color() : QColor();
    if (!base.isValid())
        base = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
}

QColor ZNLineColours::lighter(double keep) const
{
    const auto mix = [&](float c) { return float(keep * c + (1 - keep)); };
    return QColor::fromRgbF(mix(base.redF()), mix(base.greenF()), mix(base.blueF()));
}

QColor ZNLineColours::darker(double keep, double add) const
{
    const auto mix = [&](float c) { return float(std::min(1.0, keep * c + add)); };
    return QColor::fromRgbF(mix(base.redF()), mix(base.greenF()), mix(base.blueF()));
}

// ---- Script line item view --------------------------------------------------------------------

ZNTimelineItemViewForScriptLine::ZNTimelineItemViewForScriptLine()
{
    // canSelectItem() asks for more than this width, so a line squeezed down to the minimum is
    // drawn as a plain block and cannot be selected by its words.
    setMinimumWidth(2);
}

// Looked up from the represented item on each call. The result is null when there is no item or
// when it is of another kind, so callers check it before use.
ZNSpokenLine* ZNTimelineItemViewForScriptLine::spokenLine() const
{
    const NNTimelineItemPtr item = representingObject();
    const auto* line = dynamic_cast<const ZNSpokenLineTimelineItem*>(item.get());
    return line ? line->line() : nullptr;
}

void ZNTimelineItemViewForScriptLine::resetTimelineItemView()
{
    NNDefaultTimelineItemView::resetTimelineItemView();
    clearSelection();
    m_drag.reset();
}

// The base class takes the item first, because spokenLine() below must already find the new one.
// The hover state of the previous line is dropped, and the words are kept in order for following
// playback.
void ZNTimelineItemViewForScriptLine::setRepresentingObject(const NNTimelineItemPtr& item)
{
    NNDefaultTimelineItemView::setRepresentingObject(item);
    m_selectedWordUUID.clear();
    m_firstWordSelected = false;
    m_lastEndSelected = false;
    m_selectedWord = nullptr;
    ZNSpokenLine* line = spokenLine();
    m_sortedWords = line ? line->sortedWordList() : std::vector<ZNWord*>{};
    setNeedsDisplay();
}

// On selection, the word already marked as selected in the model gets its time code indicator
// back; if several are marked, the last one in order wins. Deselecting removes the indicator but
// leaves the marks on the words.
void ZNTimelineItemViewForScriptLine::setSelected(bool selected)
{
    NNDefaultTimelineItemView::setSelected(selected);
    ZNSpokenLine* line = spokenLine();
    if (selected && line) {
        ZNWord* chosen = nullptr;
        for (ZNWord* word : line->sortedWordList())
            if (word->isSelected())
                chosen = word;
        if (chosen) {
            line->setShouldShowEditingIndicator(true);
            if (m_controller)
                m_controller->addSelectedWordTimeCodeIndicatorViewFor(chosen, this);
        }
    } else if (!selected && line && m_controller) {
        m_controller->removeSelectedWordTimeCodeIndicatorView();
    }
    setNeedsDisplay();
}

void ZNTimelineItemViewForScriptLine::setStatus(int status)
{
    NNDefaultTimelineItemView::setStatus(status);
    // Status 0 rewinds the playback highlight. The first redraw is then due when the second word
    // starts, though not before startTime().
    if (status != 0)
        return;
    m_selectedWordUUID.clear();
    m_selectedWord = nullptr;
    m_nextHighlightWordIndex = 0;
    if (m_sortedWords.size() >= 2)
        m_nextRedrawCurrentTime = std::max(startTime(), m_sortedWords[1]->startTime());
}

void ZNTimelineItemViewForScriptLine::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    setNeedsDisplay();
}

// Moves the highlight on by one step per successful call, so it is not a plain query. Take words
// starting at 1.0, 1.4 and 1.9 after a rewind: 1.2 gives false, 1.4 gives true and moves to index
// 1, whose start is again 1.4, and the next call moves to index 2 with the threshold at 1.9. Past
// the last word the threshold stays put.
bool ZNTimelineItemViewForScriptLine::shouldRedrawForNewCurrentTime(double time)
{
    if (time < m_nextRedrawCurrentTime)
        return false;
    ++m_nextHighlightWordIndex;
    if (m_nextHighlightWordIndex < m_sortedWords.size())
        m_nextRedrawCurrentTime = m_sortedWords[m_nextHighlightWordIndex]->startTime();
    return true;
}

bool ZNTimelineItemViewForScriptLine::canSelectItem() const
{
    return frame().width() > minimumWidth().value_or(2);
}

// Room for four handle widths per word plus one spare. A line of 5 words needs (4 * 5 + 1) * 6 =
// 126, and since canSelectWords() compares strictly, a view exactly 126 wide still behaves as one
// sentence.
double ZNTimelineItemViewForScriptLine::minimumWidthForSelectingWords() const
{
    ZNSpokenLine* line = spokenLine();
    const double words = line ? double(line->word().size()) : 0.0;
    return (4 * words + 1) * 6;
}

bool ZNTimelineItemViewForScriptLine::canSelectWords() const
{
    return canSelectItem() && frame().width() > minimumWidthForSelectingWords();
}

double ZNTimelineItemViewForScriptLine::handleWidth() const
{
    return std::min(frame().width(), kWordHandle);
}

// Word positions are fractions of the line, so they scale with the view: at width 200 a start of
// 0.25 and a duration of 0.1 cover 50 to 70. Both edges count as inside, so on a shared border the
// earlier word is returned.
ZNWord* ZNTimelineItemViewForScriptLine::wordAtPoint(const QPointF& point) const
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return nullptr;
    const double w = frame().width();
    for (ZNWord* word : line->sortedWordList()) {
        const double s = word->normalStart().value_or(0);
        const double d = word->normalDuration().value_or(0);
        if (point.x() >= s * w && point.x() <= (s + d) * w && point.y() >= 0 && point.y() <= frame().height())
            return word;
    }
    return nullptr;
}

// Also empties the cached word list that setStatus() and shouldRedrawForNewCurrentTime() rely on.
// m_selectedWord is not touched here.
void ZNTimelineItemViewForScriptLine::clearSelection()
{
    m_selectedWordUUID.clear();
    m_firstWordSelected = false;
    m_lastEndSelected = false;
    m_sortedWords.clear();
}

// Works out what lies under the pointer and stores it for the press, drag and paint code. The
// status is 0 for nothing, 1 for a word's start handle, 2 for its body, 3 for its end handle and 4
// for the gap after it. Moving, pressing and releasing the mouse all pass through here.
void ZNTimelineItemViewForScriptLine::selectionUpdateWithPoint(const QPointF& p, const NNTimelineView* view)
{
    m_wordSelectionStatus = 0;
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    const std::vector<ZNWord*> words = line->sortedWordList();
    const double w = frame().width();
    const double h = frame().height();
    const double hw = handleWidth();
    const bool multiple = view && view->multipleItemsSelected();
    const auto choose = [&](ZNWord* word, int index) {
        m_selectedWordIndex = index;
        m_sortedWords = words;
        const QString uuid = word->uuid().value_or(QString());
        // Compared by uuid so that moving about within one word does not request a repaint through
        // this path each time.
        if (uuid != m_selectedWordUUID) {
            m_selectedWordUUID = uuid;
            setNeedsDisplay();
        }
        m_selectedWord = word;
    };
    if (canSelectWords()) {
        for (int i = 0; i < int(words.size()); ++i) {
            ZNWord* word = words[std::size_t(i)];
            const double xs = word->normalStart().value_or(0) * w;
            const double xe = xs + word->normalDuration().value_or(0) * w;
            const bool last = i + 1 == int(words.size());
            if (p.x() >= xs && p.x() <= xe) {
                choose(word, i);
                // The start handle is tested first and so wins where the two overlap. For a word
                // from 100 to 108 the handles cover 100 to 106 and 102 to 108, and a press at 104
                // takes the start.
                if (QRectF(xs, 0, hw, h).contains(p)) {
                    m_wordSelectionStatus = 1;
                    m_firstWordSelected = i == 0;
                    m_lastEndSelected = false;
                    // `multiple` is true only with a view, so the view can be used here. With
                    // several items selected, the resize cursor on a line's first edge is kept for
                    // the first item of the selection; the last edge below mirrors this.
                    m_cursor =
                        m_firstWordSelected && multiple && view->firstSelectedItemUniqueKey() != line->uniqueKey()
                            ? Qt::OpenHandCursor
                            : Qt::SizeHorCursor;
                } else if (QRectF(xe - hw, 0, hw, h).contains(p)) {
                    m_firstWordSelected = false;
                    m_lastEndSelected = last;
                    m_wordSelectionStatus = 3;
                    m_cursor = m_lastEndSelected && multiple && view->lastSelectedItemUniqueKey() != line->uniqueKey()
                                   ? Qt::OpenHandCursor
                                   : Qt::SizeHorCursor;
                } else {
                    m_firstWordSelected = i == 0;
                    m_lastEndSelected = last;
                    m_wordSelectionStatus = 2;
                    if (!m_lastEndSelected)
                        m_cursor = Qt::OpenHandCursor;
                }
                return;
            }
            if (!last) {
                m_firstWordSelected = false;
                const double next = words[std::size_t(i + 1)]->normalStart().value_or(0) * w;
                // Strict comparisons leave the borders to the words on either side, so words that
                // touch have no gap to hit. The gap is recorded under the word before it.
                if (p.x() > xe && p.x() < next) {
                    choose(word, i);
                    m_wordSelectionStatus = 4;
                    m_cursor = Qt::OpenHandCursor;
                    return;
                }
            }
        }
        // The pointer is before the first word or after the last. Clearing only when something was
        // chosen avoids a repaint on every mouse move.
        if (!m_selectedWordUUID.isEmpty()) {
            clearSelection();
            m_selectedWord = nullptr;
            setNeedsDisplay();
        }
        return;
    }
    // Too narrow for single words, the line offers one handle at its right end and otherwise
    // stands for its first word. At width 100, x from 94 on picks the end of the last word. Both
    // cases set status 2, so later code tells them apart by m_lastEndSelected.
    if (canSelectItem() && !words.empty()) {
        if (p.x() >= w - 6 && w > 6) {
            m_firstWordSelected = false;
            m_lastEndSelected = true;
            m_selectedWordIndex = int(words.size()) - 1;
            m_selectedWord = words.back();
        } else {
            m_firstWordSelected = true;
            m_selectedWord = words.front();
            m_selectedWordIndex = 0;
            m_lastEndSelected = false;
            m_cursor = Qt::OpenHandCursor;
        }
        m_wordSelectionStatus = 2;
        setNeedsDisplay();
        return;
    }
    clearSelection();
    setNeedsDisplay();
}

void ZNTimelineItemViewForScriptLine::mouseMovedAt(QPointF point, const NNTimelineMouseEvent&, NNTimelineView& view)
{
    selectionUpdateWithPoint(point, &view);
}

// Writes the hover state into the word models, leaving the word under the pointer as the line's
// one selected word. Does nothing without such a word.
void ZNTimelineItemViewForScriptLine::storePrevSelection()
{
    ZNSpokenLine* line = spokenLine();
    if (!line || !m_selectedWord)
        return;
    for (ZNWord* word : line->sortedWordList()) {
        if (word == m_selectedWord)
            continue;
        word->setBodySelected(false);
        word->setSelected(false);
    }
    // The tail stands for the end handle, for the gap after the word, and for the last-end flag
    // without the first-word flag, which is how a multi-word line in sentence mode reports its
    // handle.
    if ((!m_firstWordSelected && m_lastEndSelected) || m_wordSelectionStatus == 3 || m_wordSelectionStatus == 4) {
        m_selectedWord->setHeadSelected(false);
        m_selectedWord->setTailSelected(true);
    } else if (m_wordSelectionStatus == 1) {
        m_selectedWord->setHeadSelected(true);
        m_selectedWord->setTailSelected(false);
    } else {
        m_selectedWord->setBodySelected(true);
    }
    m_selectedWord->setSelected(true);
    if (m_controller)
        m_controller->updateSelectedWordTimeCodeIndicatorViewFor(m_selectedWord, this);
}

// The hover state is refreshed for the press point first, since storing the selection and taking
// hold of an edge both read it. The dragging flag set here changes how drawSentence() colours the
// line, and mouseUpAt() clears it.
void ZNTimelineItemViewForScriptLine::mouseDownAt(QPointF point, const NNTimelineMouseEvent&, NNTimelineView& view)
{
    selectionUpdateWithPoint(point, &view);
    ZNSpokenLine* line = spokenLine();
    if (!canSelectItem() || !line)
        return;
    line->setDragging(true);
    storePrevSelection();
    if (m_controller && m_selectedWord)
        m_controller->addSelectedWordTimeCodeIndicatorViewFor(m_selectedWord, this);
    takeHoldOfEdge(line, view);
}

// Turns the hover state into the drag description that mouseDraggedTo() uses. A press that holds
// no edge returns before selectedLine is set, and that empty field is what makes later drag events
// do nothing.
void ZNTimelineItemViewForScriptLine::takeHoldOfEdge(ZNSpokenLine* line, NNTimelineView& view)
{
    m_drag.reset();
    const std::vector<ZNWord*> words = line->sortedWordList();
    // The list has just been fetched again, so the stored index is checked against it before being
    // used.
    if (!m_selectedWord || words.empty() || m_selectedWordIndex < 0 || m_selectedWordIndex >= int(words.size()))
        return;
    qint64 index = m_selectedWordIndex;
    if (canSelectWords()) {
        if (m_wordSelectionStatus == 1) {
            m_drag.startHandleSelected = true;
        } else if (m_wordSelectionStatus == 3) {
            m_drag.endHandleSelected = true;
        } else if (m_wordSelectionStatus == 4 && index + 1 < qint64(words.size())) {
            // The gap moves with the boundary: it belongs to the start of the next word.
            m_drag.wordEdgeSelected = true;
            // A press between words 2 and 3 arrives with index 2 and leaves with 3; the condition
            // above makes sure that the next word exists.
            ++index;
        } else {
            return;
        }
    } else if (m_lastEndSelected) {
        m_drag.endHandleSelected = true; // the end handle of the text
    } else {
        return;
    }
    m_drag.selectedLine = line;
    m_drag.indexOfSelectedWord = index;
    m_drag.selectedWord = words[std::size_t(index)];
    // Comes last because it receives the description with its line, word and edge already filled
    // in.
    worddrag::prepare(m_drag, *line, words, frame().width(), view);
}

// Only the horizontal movement counts. The answer is false when no edge of this very line is held
// or when worddrag::drag() reports that nothing moved, and a repaint is requested only after a
// real change.
std::optional<bool> ZNTimelineItemViewForScriptLine::mouseDraggedTo(QPointF, QSizeF movement,
                                                                    const NNTimelineMouseEvent&, NNTimelineView& view)
{
    ZNSpokenLine* line = spokenLine();
    if (!line || m_drag.selectedLine != line)
        return false;
    if (!worddrag::drag(m_drag, *line, *this, movement.width(), view).moved)
        return false;
    setNeedsDisplay();
    return true;
}

// The line is fetched again and may be gone by now; the drag description is dropped in either
// case.
void ZNTimelineItemViewForScriptLine::mouseUpAt(QPointF point, const NNTimelineMouseEvent&, NNTimelineView& view)
{
    selectionUpdateWithPoint(point, &view);
    m_drag.reset();
    if (ZNSpokenLine* line = spokenLine())
        line->setDragging(false);
}

void ZNTimelineItemViewForScriptLine::syncFrameWithSpokenLineInTimelineView(NNTimelineView& view)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    QRectF f = frame();
    // QRectF::setX() moves the left edge and leaves the right one in place, which changes the
    // width: a frame at 10 with width 100 moved to 30 is left with 80. Setting the width
    // afterwards puts that right, so the two calls must stay in this order.
    f.setX(view.convertTimeToPoint(line->startTime()));
    f.setWidth(view.convertDurationToLengthInPoints(line->durationTime()));
    setFrame(f);
}

void ZNTimelineItemViewForScriptLine::updateCurrentWordTimeCodeIndicatorView()
{
    if (m_controller && m_selectedWord)
        m_controller->addSelectedWordTimeCodeIndicatorViewFor(m_selectedWord, this);
}

// Picks the level of detail from the width with the same tests the mouse code uses, so the handles
// drawn are the ones that can be grabbed. The focus ring goes last to lie over the contents.
void ZNTimelineItemViewForScriptLine::paint(QPainter& painter, const QRectF& dirty)
{
    if (canSelectWords())
        drawWords(painter, dirty);
    else if (canSelectItem())
        drawSentence(painter, dirty);
    else
        drawOverview(painter, dirty);
    drawFocusRingIfRequired(painter);
}

void ZNTimelineItemViewForScriptLine::drawOverview(QPainter& painter, const QRectF& dirty)
{
    ZNSpokenLine* line = spokenLine();
    painter.fillRect(bounds() & dirty, ZNLineColours(line ? line->character() : nullptr).base);
}

void ZNTimelineItemViewForScriptLine::drawSentence(QPainter& painter, const QRectF& dirty)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    const ZNLineColours c(line->character());
    const QRectF b = bounds();
    // During a drag the body is lightened, unless the end handle is held; then the body keeps its
    // colour and the handle shows the change.
    painter.fillRect(b & dirty, line->isDragging() && !m_lastEndSelected ? c.lighter(0.625) : c.base);
    const auto& shared = ZNScriptLineTextAttribute::sharedInstance();
    ZNTextAttributes attributes = isSelected() ? shared.selectedTextAttributesWithBackgroundColour(c.base)
                                               : shared.normalTextAttributesWithBackgroundColour(c.base);
    QColor handle = c.lighter(0.75);
    // Codes 15 and 16 replace the text attributes, and 17 keeps both the attributes and the handle
    // colour chosen above. Every other code lets the handle lighten while the end is chosen. For
    // 16, a line starting at 2.0 and lasting 1.5 counts as current from 2.0 to 3.5, both included.
    const int code = status();
    if (code == 15) {
        attributes = shared.readyToPlayTextAttributes();
    } else if (code == 16) {
        const bool inside =
            line->startTime() <= m_currentTime && m_currentTime <= line->startTime() + line->durationTime();
        attributes = inside ? shared.playingTextAttributes() : ZNTextAttributes{};
    } else if (code != 17) {
        handle = m_lastEndSelected ? c.lighter(0.5) : c.lighter(0.75);
    }
    const double hw = handleWidth();
    // Leaves a handle's width plus 2 free on each side. In a view 60 wide the text starts at 8 and
    // gets 44; the floor of 0 makes drawClippedText() skip the text when there is no room.
    drawClippedText(painter, line->scriptText(), attributes, hw + 2, std::max(b.width() - 2 * hw - 4, 0.0), b.height(),
                    c.base);
    painter.fillRect(QRectF(b.right() - hw, 0, hw, b.height()), handle);
}

void ZNTimelineItemViewForScriptLine::drawWords(QPainter& painter, const QRectF& dirty)
{
    ZNSpokenLine* line = spokenLine();
    if (!line)
        return;
    const ZNLineColours c(line->character());
    const auto& shared = ZNScriptLineTextAttribute::sharedInstance();
    const std::vector<ZNWord*> words = line->sortedWordList();
    const QRectF b = bounds();
    const double w = b.width();
    const double h = b.height();
    const double hw = handleWidth();
    for (std::size_t i = 0; i < words.size(); ++i) {
        ZNWord* word = words[i];
        const double s = word->normalStart().value_or(0);
        const double d = word->normalDuration().value_or(0);
        const double xs = s * w;
        const double xe = (s + d) * w;
        const QRectF box(xs, 0, xe - xs, h);
        const bool last = i + 1 == words.size();
        QRectF gap;
        if (!last)
            gap = QRectF(xe, 0, words[i + 1]->normalStart().value_or(0) * w - xe, h);
        // The gap belongs to the repaint test because a dirty area may touch nothing else of this
        // word. Where words touch or overlap its width is zero or negative, and then the box alone
        // decides.
        const QRectF area = !last && gap.width() > 0.1 ? box.united(gap) : box;
        if (!area.intersects(dirty))
            continue;
        QColor start = c.lighter(0.75), end = c.lighter(0.75), body = c.base, gapColour = c.darker(0.5);
        // An empty uuid is excluded, or every word without one would be highlighted whenever
        // nothing is chosen.
        if (word->uuid().value_or(QString()) == m_selectedWordUUID && !m_selectedWordUUID.isEmpty()) {
            switch (m_wordSelectionStatus) {
            case 1:
                start = c.lighter(0.5);
                break;
            case 2:
                body = c.lighter(0.625);
                break;
            case 3:
                end = c.lighter(0.5);
                break;
            case 4:
                gapColour = c.darker(0.5, 0.125);
                break;
            default:
                break;
            }
        }
        painter.fillRect(box, body);
        painter.fillRect(QRectF(xs, 0, hw, h), start);
        painter.fillRect(QRectF(xe - hw, 0, hw, h), end);
        if (!last) {
            // The separator below is drawn even without a visible gap: for a gap from 120 to 130
            // it stands at 125, and for words that touch it marks their common border.
            if (gap.width() > 0.25)
                painter.fillRect(gap, gapColour);
            painter.setPen(kSystemRed);
            painter.drawLine(QPointF(gap.center().x(), 0), QPointF(gap.center().x(), b.bottom()));
        }
        ZNTextAttributes attributes;
        // Under code 16 each word is compared with the current time by itself, so the playing
        // style travels from word to word, while drawSentence() applies it to the line as a whole.
        const int code = status();
        if (code == 15)
            attributes = shared.readyToPlayTextAttributes();
        else if (code == 16)
            attributes = word->startTime() <= m_currentTime && m_currentTime <= word->startTime() + word->durationTime()
                             ? shared.playingTextAttributes()
                             : shared.readyToPlayTextAttributes();
        else
            attributes = isSelected() ? shared.selectedTextAttributesWithBackgroundColour(c.base)
                                      : shared.normalTextAttributesWithBackgroundColour(c.base);
        // The name stands in when a word has no visible text. The background passed is the body
        // colour just painted, so the text's contrast is judged against the highlight and not
        // against the plain base.
        drawClippedText(painter,
                        word->nonMarkdownVisibleText().isEmpty() ? word->name().value_or(QString())
                                                                 : word->nonMarkdownVisibleText(),
                        attributes, xs + hw + 2, std::max(xe - xs - 2 * hw - 4, 0.0), h, body);
        const double seconds = word->durationTime();
        // Marks words too short to notice, on top of everything else drawn for them. At 0.001 s a
        // word gets the faint tint; at 0.0005 s it gets the strong one and a warning, which is
        // logged on every repaint.
        if (seconds <= 0.0021) {
            QColor red = kSystemRed;
            red.setAlphaF(seconds < 0.0006 ? 0.75f : 0.2f);
            if (seconds < 0.0006)
                qCWarning(lcTimeline, "Word %s is too short (%fs)", qUtf8Printable(word->name().value_or(QString())),
                          seconds);
            painter.fillRect(box, red);
        }
    }
}

// ---- Waveform views -----------------------------------------------------------------------------

ZNWaveFormData* ZNTimelineItemViewForWaveform::waveform() const
{
    const NNTimelineItemPtr item = representingObject();
    const auto* w = dynamic_cast<const ZNWaveformTimelineItem*>(item.get());
    return w ? w->waveform() : nullptr;
}

// The form that paint() shows. It is null when the item is not a waveform item, and paint() then
// draws just the focus ring.
ZNWaveForm* ZNTimelineItemViewForWaveform::drawnWaveform() const
{
    const NNTimelineItemPtr item = representingObject();
    const auto* w = dynamic_cast<const ZNWaveformTimelineItem*>(item.get());
    return w ? w->drawnWaveform() : nullptr;
}

void ZNTimelineItemViewForWaveform::setWaveformColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    setNeedsDisplay();
}

void ZNTimelineItemViewForWaveform::syncWaveformScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    setNeedsDisplay();
}

void ZNTimelineItemViewForWaveform::paint(QPainter& painter, const QRectF& dirty)
{
    if (ZNWaveForm* w = drawnWaveform()) {
        // Red marks a form that is not valid, whatever colour was set. A valid one uses the set
        // colour, or dark grey while none has been given.
        QColor colour = Qt::red;
        if (w->isValid())
            colour = m_colour.isValid() ? m_colour : QColor(Qt::darkGray);
        painter.save();
        painter.setPen(colour);
        painter.setBrush(colour);
        const QByteArray data = w->waveFormData(); // shared, not copied
        NNWaveFormDataDrawInRect(&painter, data, 0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                                 m_scale, dirty & bounds(), bounds());
        painter.restore();
    }
    drawFocusRingIfRequired(painter);
}

void ZNWaveFormAudioBlockBackgroundView::setWaveFormData(ZNWaveFormData* waveform)
{
    if (waveform == m_waveform)
        return;
    m_waveform = waveform;
    setNeedsDisplay();
}

void ZNWaveFormAudioBlockBackgroundView::setOneSecondInPoints(double points)
{
    NNDefaultTimelineBackgroundView::setOneSecondInPoints(points);
    setNeedsDisplay();
}

// Block times count from the start of the waveform, so its start time is added first. With an
// origin of 10, a start of 2 and 50 points per second, a block of 1.5 s without an attached view
// lies at x = 600 and is 75 wide. An attached view supplies both position and scale instead.
QRectF ZNWaveFormAudioBlockBackgroundView::bandForBlock(double start, double duration, double top, double height) const
{
    const double origin = m_waveform ? m_waveform->startTime() : 0.0;
    const double x = m_view ? m_view->convertTimeToPoint(origin + start) : oneSecondInPoints() * (origin + start);
    const double width = (m_view ? m_view->oneSecondInPoints() : oneSecondInPoints()) * duration;
    return QRectF(x, top, width, height);
}

void ZNWaveFormAudioBlockBackgroundView::paint(QPainter& painter, const QRectF& dirty)
{
    // The waveform can be marked as deleted in the model while this view still points to it, so
    // that is checked before its blocks are read.
    if (!m_waveform || m_waveform->isDeleted())
        return;
    for (const ZNWaveFormAudioBlockDescription& block : m_waveform->audioBlockDescriptions()) {
        // The bands run through the full height, so taking top and height from the dirty area
        // paints just the rows needed.
        const QRectF band = bandForBlock(block.start, block.duration(), dirty.top(), dirty.height());
        if (!band.intersects(dirty))
            continue;
        painter.fillRect(band, QColor::fromRgbF(0, 1, 0, 0.2f));
        const QColor edge = QColor::fromRgbF(0, 1, 0, 0.7f);
        painter.fillRect(QRectF(band.left(), band.top(), 1, band.height()), edge);
        // Drawn inside the band, one unit in from its right end, so the marks do not reach into a
        // block that follows directly.
        painter.fillRect(QRectF(band.right() - 1, band.top(), 1, band.height()), edge);
    }
}

// ---- Track views --------------------------------------------------------------------------------

void ZNTimelineTrackViewForScriptLineTrack::resetTimelineTrackView(NNTimelineView& view)
{
    NNDefaultTimelineTrackView::resetTimelineTrackView(view);
    m_shiftHighlight = QColor();
    m_character = nullptr;
    m_shifting = false;
}

// Begins a shift session; shiftingItemsToTimeAtPoint() then follows the pointer and
// endShiftItemsSessionAtTimeAtPoint() closes it. Points arrive in root coordinates and are mapped
// to this track. Without a valid character colour no new tints are set, and after a reset paint()
// then shows no marks.
void ZNTimelineTrackViewForScriptLineTrack::startShiftItemsSessionAfterTimeAtPoint(QPointF point)
{
    const QColor c = m_character ? m_character->color() : QColor();
    if (c.isValid()) {
        QColor tint = c, highlight = c, indicator = c;
        tint.setAlphaF(0.064f);
        highlight.setAlphaF(0.25f);
        indicator.setAlphaF(0.8f);
        setBackgroundColor(tint);
        m_shiftHighlight = highlight;
        m_indicator = indicator;
    }
    m_shifting = true;
    m_startPoint = m_currentPoint = mapFromRoot(point);
    setNeedsDisplay();
}

void ZNTimelineTrackViewForScriptLineTrack::shiftingItemsToTimeAtPoint(QPointF point)
{
    m_currentPoint = mapFromRoot(point);
    setNeedsDisplay();
}

void ZNTimelineTrackViewForScriptLineTrack::endShiftItemsSessionAtTimeAtPoint(QPointF point)
{
    // Removes the tint given at the start. The highlight colour may stay, because paint() looks at
    // it only while m_shifting is set.
    setBackgroundColor(QColor());
    m_currentPoint = mapFromRoot(point);
    m_shifting = false;
    setNeedsDisplay();
}

void ZNTimelineTrackViewForScriptLineTrack::paint(QPainter& painter, const QRectF& dirty)
{
    NNDefaultTimelineTrackView::paint(painter, dirty);
    if (!m_shifting)
        return;
    painter.save();
    const QRectF b = bounds();
    if (backgroundColor().isValid())
        painter.fillRect(b & dirty, backgroundColor());
    if (m_shiftHighlight.isValid()) {
        // Tints all that lies after the current point: in a track 500 wide with the pointer at
        // 120, the area from 120 to 500. The solid lines mark where the shift began and where it
        // is now, and the dashed one joins them.
        painter.fillRect(QRectF(m_currentPoint.x(), 0, b.width() - m_currentPoint.x(), b.height()) & dirty,
                         m_shiftHighlight);
        painter.setPen(QPen(m_indicator, 2));
        painter.drawLine(QPointF(m_startPoint.x(), dirty.top()), QPointF(m_startPoint.x(), dirty.bottom()));
        painter.drawLine(QPointF(m_currentPoint.x(), dirty.top()), QPointF(m_currentPoint.x(), dirty.bottom()));
        // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any scaling of the
        // painter.
        QPen dashed(m_indicator, 0);
        dashed.setDashPattern({6, 2});
        painter.setPen(dashed);
        painter.drawLine(QPointF(m_currentPoint.x(), b.center().y()), QPointF(m_startPoint.x(), b.center().y()));
    }
    painter.restore();
}

void ZNTimelineTrackViewForDragSeparatorTrack::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    setNeedsDisplay();
}

void ZNTimelineTrackViewForDragSeparatorTrack::paint(QPainter& painter, const QRectF& dirty)
{
    NNDefaultTimelineTrackView::paint(painter, dirty);
    painter.fillRect(bounds() & dirty, m_colour.isValid() ? m_colour : QColor(Qt::lightGray));
}

// ---- Indicators -----------------------------------------------------------------------------------

namespace {

QFont labelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPointSizeF(12);
    // In Qt the size set last counts, so the font is 12 pixels high and the label measurements do
    // not vary with the screen's resolution.
    font.setPixelSize(12);
    return font;
}

// Leaves its own font, pen and brush set on the painter. Callers therefore set their pen again
// before drawing more lines and wrap the whole in save() and restore().
void drawLabel(QPainter& painter, const QString& text, const QPointF& topLeft)
{
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QRectF textRect(topLeft, QSizeF(metrics.horizontalAdvance(text), metrics.height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.75f));
    painter.drawRoundedRect(textRect.adjusted(-4, -2, 4, 2), 4, 4);
    painter.setFont(font);
    painter.setPen(kSystemBlue);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

QPen dashedBlue()
{
    QColor blue = kSystemBlue;
    blue.setAlphaF(0.9f);
    QPen pen(blue, 0);
    pen.setDashPattern({6, 2});
    return pen;
}

QString timeCodeText(const std::shared_ptr<ZNTimeCodeOption>& option, double seconds)
{
    ZNTimeCode tc;
    if (option)
        tc.updateFromTime(option, seconds);
    else
        tc.updateFromTime(seconds);
    return tc.timeCodeString();
}

} // namespace

// Centres the duration label between the two dashed lines, with 5 as the lowest result. For a
// width of 300, a right margin of 100 and a text 60 wide it is (300 - 1 - 100 - 60 + 8) / 2 =
// 73.5; paint() adds another 8 for the label itself.
double ZNTimelineItemForScriptLineTimeIndicatorView::durationLabelX(double textWidth) const
{
    return std::max(5.0, (bounds().width() - 1 - rightMargin - textWidth + 8) / 2);
}

void ZNTimelineItemForScriptLineTimeIndicatorView::paint(QPainter& painter, const QRectF&)
{
    painter.save();
    const QRectF b = bounds();
    // The time line stands left of the right margin, which holds the time code label: at width 300
    // with a margin of 100 it is drawn at 201 and the label starts at 209.
    const double e = b.width() - rightMargin + 1;
    painter.setPen(dashedBlue());
    painter.drawLine(QPointF(e, 0), QPointF(e, b.height()));
    const QString now = timeCodeText(timeCodeOption, currentTime);
    if (showTimeCode)
        drawLabel(painter, now, QPointF(e + 8, timeCodeTextY));
    if (showDuration) {
        const QFontMetricsF metrics(labelFont());
        const double x = durationLabelX(metrics.horizontalAdvance(durationTimeCode));
        painter.setPen(dashedBlue());
        painter.drawLine(QPointF(1, 0), QPointF(1, b.height()));
        const double y = timeCodeTextY + (metrics.height() + 4) / 2;
        painter.drawLine(QPointF(1, y), QPointF(e, y));
        drawLabel(painter, durationTimeCode, QPointF(x + 8, timeCodeTextY));
        drawLabel(painter, now, QPointF(e + 8, endTimeTextY - 8));
    }
    painter.restore();
}

// The registered callbacks capture `this`, so they must be withdrawn before the view goes away.
ZNSceneTimeRangeIndicatorView::~ZNSceneTimeRangeIndicatorView()
{
    stopObserving();
}

// Start and end are observed through different channels, and m_forStartTime picks the one to
// leave. It must therefore keep its value as long as an observation is held; 0 in m_observation
// means there is none.
void ZNSceneTimeRangeIndicatorView::stopObserving()
{
    if (!m_observation)
        return;
    if (m_forStartTime) {
        // Through the context kept aside: the scene may be gone by now.
        if (!m_contextLife.expired() && m_context)
            m_context->removeObserver(m_observation);
    } else {
        NotificationCenter::defaultCenter().removeObserver(m_observation);
    }
    m_observation = 0;
}

void ZNSceneTimeRangeIndicatorView::setScene(ZNScene* scene)
{
    if (scene == m_scene)
        return;
    // Has to come before the new scene and context are stored, since it still needs the old
    // context to withdraw from. The frame is then placed once by hand, as the observers report
    // only later changes.
    stopObserving();
    m_scene = scene;
    adjustFrame();
    if (!scene)
        return;
    if (m_forStartTime) {
        m_context = scene->context();
        // m_context is a plain pointer; this weak handle lets stopObserving() find out whether the
        // context still exists before using it.
        m_contextLife = m_context ? m_context->lifetime() : std::weak_ptr<void>();
        if (m_context)
            m_observation = m_context->addObserver(scene, QStringLiteral("start"),
                                                   [this](ManagedObject&, const QString&, ChangePhase phase) {
                                                       // Only the phase after the change matters, when the
                                                       // scene already returns its new start.
                                                       if (phase == ChangePhase::Did)
                                                           adjustFrame();
                                                   });
    } else {
        m_observation =
            NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNSceneEndTimeDidChangeNotification),
                                                            scene, [this](const Notification&) { adjustFrame(); });
    }
}

void ZNSceneTimeRangeIndicatorView::adjustFrame()
{
    if (!m_scene || !m_view || m_scene->isDeleted())
        return;
    const double t = m_forStartTime ? m_scene->startTime() : m_scene->end();
    setFrameOrigin(QPointF(m_view->convertTimeToPoint(t) - 8, frame().y()));
}

void ZNSceneTimeRangeIndicatorView::paint(QPainter& painter, const QRectF&)
{
    QColor colour = m_forStartTime ? QColor(40, 205, 65) : QColor(255, 204, 0);
    colour.setAlphaF(m_forStartTime ? 0.75f : 0.9f);
    QPen pen(colour, 2);
    pen.setDashPattern({4, 2}); // 8 on, 4 off at width 2
    painter.setPen(pen);
    painter.drawLine(QPointF(8, bounds().top()), QPointF(8, bounds().bottom()));
}

// Uses the same formatting as the indicator labels, so both show a given time alike under the same
// option.
QString ZNCurrentTimeDisplayView::formatStringOfCurrentTime(double seconds) const
{
    return timeCodeText(m_option, seconds);
}

} // namespace zn
