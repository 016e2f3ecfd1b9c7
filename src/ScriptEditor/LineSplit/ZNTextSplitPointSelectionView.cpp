/*
 * Draws a spoken line's text in two colours with a red bar at the cut, and turns a press or drag
 * into a new split index. setSplitOption loads the text, updateGlyphs lays it out and sizes the
 * widget to its scroll area, and updateColourOfString derives colours and bar from the option's
 * index. Mouse events go through pick, which writes the index to the option and recolours without
 * a new layout. The option is a bare pointer the view doesn't own, so it must be replaced or set
 * to null before the view is used after the option's end.
 */
#include "ScriptEditor/LineSplit/ZNTextSplitPointSelectionView.h"

#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace zn {

namespace {

Q_LOGGING_CATEGORY(lcSplitView, "zn.scripteditor", QtInfoMsg)

constexpr qreal kMinimumWidth = 320;
constexpr qreal kScrollMargin = 16;
constexpr qreal kLayoutHeight = 4096;

QFont splitFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    // A font sized in pixels reports a point size of -1, hence the fixed 18; a 10 point font
    // becomes 15.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.5 : 18.0);
    return font;
}

} // namespace

ZNTextSplitPointSelectionView::ZNTextSplitPointSelectionView(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole exposed area itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZNTextSplitPointSelectionView::setSplitOption(ZNLineSplitOption* option)
{
    m_option = option;
    m_text = NNStyledText{};
    m_text.font = splitFont();
    m_text.defaultStyle.foreground = palette().color(QPalette::Text);
    if (m_option && m_option->spokenLineToSplit())
        m_text.text = m_option->spokenLineToSplit()->scriptText();
    // Old glyphs and bar must be reset here: updateGlyphs returns early for an empty text and
    // would leave those of the previous line.
    m_glyphs = {};
    m_actualTextFrame = {};
    m_splitIndicatorRect = {};
    updateGlyphs();
    update();
}

void ZNTextSplitPointSelectionView::updateGlyphs()
{
    // The resize below can re-enter through resizeEvent while a layout is under way; the flag
    // turns that inner call away.
    if (m_text.text.isEmpty() || m_laying)
        return;
    m_laying = true;
    m_layoutWidth = width() - 2 * kTextInset;
    if (const std::optional<NNTextFrame> frame =
            CTFrameCreateFromAttributedString(m_text, QRectF(0, 0, m_layoutWidth, kLayoutHeight))) {
        m_glyphs = NNCTFrameGetGlyphPathArrayWithFontMetricInfo(*frame, m_text, nullptr, true);
        m_actualTextFrame = NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(
            m_text, 0, m_text.text.size(), m_glyphs.characterIndexes, m_glyphs.glyphBoxes, true);
    }
    // Must follow the layout, because the bar is placed from the new glyph boxes.
    updateColourOfString();
    const QSizeF scroll = enclosingScrollViewSize();
    const qreal textHeight = NNIsNullRect(m_actualTextFrame) ? 0 : m_actualTextFrame.height();
    // The margin keeps the view narrower than its scroll area: an area 560 wide gives 544, while
    // one 300 wide gives 284 and so the minimum of 320. Text taller than the area makes the view
    // grow and scroll.
    resize(int(std::max(kMinimumWidth, scroll.width() - kScrollMargin)),
           int(std::max(scroll.height() - kScrollMargin, textHeight + 2 * kTextInset)));
    // Released before the second pass, which would otherwise return at once. The width taken
    // depends on the scroll area and not on the text, so that pass normally finds it unchanged and
    // the recursion ends.
    m_laying = false;
    // A new width changes where lines wrap: lay out once more at the size just taken.
    if (!qFuzzyCompare(m_layoutWidth, width() - 2 * kTextInset))
        updateGlyphs();
}

// Blue marks what stays in the old line, green what goes to the new one. For "one two three" and
// index 1, the second word starts at character 4: characters 0 to 3 turn blue, 4 to 12 green, and
// the bar stands at the left edge of character 4.
void ZNTextSplitPointSelectionView::updateColourOfString()
{
    if (!m_option || !m_option->spokenLineToSplit())
        return;
    const qsizetype length = m_text.text.size();
    const std::vector<ZNWord*> words = m_option->spokenLineToSplit()->sortedWordList();
    const quint64 k = m_option->indexOfFirstWordOfSplittedLine();
    const QColor blue(Qt::blue);
    const QColor green(0, 160, 0);
    // Every character gets its own style, starting from the default, so no colour of an earlier
    // choice survives.
    m_text.styles.assign(std::size_t(length), m_text.defaultStyle);
    const auto colour = [this](qsizetype from, qsizetype to, const QColor& c) {
        for (qsizetype i = from; i < to; ++i)
            m_text.styles[std::size_t(i)].foreground = c;
    };
    // The entries follow the glyphs, which a right-to-left run puts out of character order.
    const auto boxAt = [this](qsizetype character) -> std::optional<QRectF> {
        const std::size_t count = std::min(m_glyphs.glyphBoxes.size(), m_glyphs.characterIndexes.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (m_glyphs.characterIndexes[i] == character)
                return NNIsNullRect(m_glyphs.glyphBoxes[i]) ? std::nullopt
                                                            : std::optional<QRectF>(m_glyphs.glyphBoxes[i]);
        }
        return std::nullopt;
    };
    if (k < words.size()) {
        const qsizetype p = words[std::size_t(k)]->location().value_or(0);
        // A word's stored location can lie beyond the text; then everything is coloured as staying
        // and a warning is logged, so no style is written out of range.
        if (p < length) {
            colour(0, p, blue);
            colour(p, length, green);
        } else {
            colour(0, length, blue);
            qCWarning(lcSplitView, "Invalid string range (len=%lld, loc=%lld)", qlonglong(length), qlonglong(p));
        }
        if (const std::optional<QRectF> box = boxAt(p))
            m_splitIndicatorRect = QRectF(box->x(), box->y(), 2, box->height());
        return;
    }
    // An index at or past the word count sends no word to the new line: all is blue and the bar
    // goes to the right edge of the last word's last character.
    colour(0, length, blue);
    if (!words.empty()) {
        const ZNTextRange range = words.back()->range();
        if (const std::optional<QRectF> box = boxAt(range.location + range.length - 1))
            m_splitIndicatorRect = QRectF(box->right(), box->y(), 2, box->height());
    }
}

qint64 ZNTextSplitPointSelectionView::indexOfWordAt(const QPointF& point) const
{
    if (!m_option || !m_option->spokenLineToSplit())
        return kNotFound;
    const std::vector<ZNWord*> words = m_option->spokenLineToSplit()->sortedWordList();
    const qint64 n = qint64(words.size());
    qint64 index = kNotFound;
    const qsizetype limit = std::min<qsizetype>(m_text.text.size(), qsizetype(m_glyphs.glyphBoxes.size()));
    for (qsizetype i = 0; i < limit; ++i) {
        const QRectF& box = m_glyphs.glyphBoxes[std::size_t(i)];
        if (NNIsNullRect(box) || std::size_t(i) >= m_glyphs.characterIndexes.size() ||
            !m_glyphs.characterIndexes[std::size_t(i)])
            continue;
        // Glyph order may differ from character order, so the word is looked up by the character
        // the glyph stands for, not by i.
        const qsizetype character = *m_glyphs.characterIndexes[std::size_t(i)];
        // Generous to the left, where a word starts, so a click just before a word takes it.
        const QRectF hit(box.x() - 8, box.y() - 2, box.width() + 12, box.height() + 4);
        if (!hit.contains(point))
            continue;
        for (qint64 w = 0; w < n; ++w) {
            const ZNTextRange range = words[std::size_t(w)]->range();
            if (range.location <= character && character < range.location + range.length) {
                index = w;
                break;
            }
        }
        // The first box that holds the point decides, even where the widened boxes overlap. If its
        // character belongs to no word, as with a space, no word is found and later boxes aren't
        // tried.
        break;
    }
    // The default-language line must keep a word on each side of the cut. With 4 words, a click on
    // the first gives 1, not 0. With a single word the two steps lead from 0 to 1 and back to 0,
    // since no such cut exists.
    if (m_option->isMaster() && n > 0) {
        if (index == 0)
            index = 1;
        if (index >= n)
            index = n - 1;
    }
    return index;
}

void ZNTextSplitPointSelectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.fillRect(m_splitIndicatorRect, Qt::red);
    if (m_text.text.isEmpty() || m_glyphs.paths.empty())
        return;
    painter.save();
    painter.translate(kTextInset, kTextInset);
    NNCTDrawAttributedStringWithAdditionalStyle(painter, m_text, 0, m_text.text.size(), m_glyphs.paths,
                                                m_glyphs.characterIndexes, m_glyphs.glyphBoxes, false);
    painter.restore();
}

void ZNTextSplitPointSelectionView::mousePressEvent(QMouseEvent* event)
{
    pick(event->position());
}

void ZNTextSplitPointSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position());
}

void ZNTextSplitPointSelectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGlyphs();
    update();
}

void ZNTextSplitPointSelectionView::pick(const QPointF& point)
{
    if (!m_option || !m_option->spokenLineToSplit())
        return;
    qint64 index = indexOfWordAt(point);
    // When no word is found the index becomes the word count, which leaves the whole line as it is
    // and gives the new one nothing.
    if (index == kNotFound)
        index = qint64(m_option->spokenLineToSplit()->sortedWordList().size());
    // A drag reports many points within one word; only a changed index needs new colours and a
    // repaint.
    if (quint64(index) == m_option->indexOfFirstWordOfSplittedLine())
        return;
    m_option->setIndexOfFirstWordOfSplittedLine(quint64(index));
    updateColourOfString();
    update();
}

// Climbs through all ancestors because a scroll area puts its widget inside a viewport, so the
// direct parent is not the area. Without one the invalid size of -1 by -1 is returned, and
// updateGlyphs falls back to its minimum width and the text's height.
QSizeF ZNTextSplitPointSelectionView::enclosingScrollViewSize() const
{
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* scroll = qobject_cast<const QScrollArea*>(w))
            return scroll->size();
    }
    return {};
}

} // namespace zn
