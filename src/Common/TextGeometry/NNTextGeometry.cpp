/*
 * Lays out styled text with QTextLayout and turns the result into glyph outlines, origins and
 * boxes that can be measured and drawn without another layout. A frame is created first; the array
 * functions walk its lines character by character through glyphOfCharacter, and the measuring and
 * drawing functions take those arrays back together with the same text. The arrays are parallel,
 * and a null rectangle or an empty optional holds the place of a character with nothing to show.
 * The last two functions stand apart and read a font's PostScript name.
 */
#include "Common/TextGeometry/NNTextGeometry.h"

#include "Common/CommonLog.h"

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>

#include <cmath>
#include <iterator>
#include <limits>

namespace zn {

// These are defined here because destroying the layout through its unique_ptr needs the complete
// QTextLayout type, which the header only declares.
NNTextFrame::NNTextFrame() = default;
NNTextFrame::~NNTextFrame() = default;
NNTextFrame::NNTextFrame(NNTextFrame&&) noexcept = default;
NNTextFrame& NNTextFrame::operator=(NNTextFrame&&) noexcept = default;

namespace {

// An infinite position marks the null rectangle and keeps it apart from QRectF(), which is a real
// place at 0, 0.
constexpr qreal kInfinity = std::numeric_limits<qreal>::infinity();

bool isEmptyRect(const QRectF& rect)
{
    return NNIsNullRect(rect) || rect.width() <= 0 || rect.height() <= 0;
}

// Checks shared by measuring and drawing; logs what does not fit together.
bool arraysFit(qsizetype indexes, qsizetype others, qsizetype textLength)
{
    if (indexes != others) {
        qCWarning(lcCommon,
                  "Cannot get bounding box because the numbers of glyph indices (%lld) and image bounds (%lld) are "
                  "different",
                  qlonglong(indexes), qlonglong(others));
        return false;
    }
    // The text may be longer than the arrays but not shorter: 3 entries fit a text of 5
    // characters, while 5 entries for 3 characters are refused.
    if (textLength < others) {
        qCWarning(lcCommon,
                  "Cannot get bounding box because the number of glyph indices and bounds (%lld) and the length of "
                  "string(%lld) are different",
                  qlonglong(others), qlonglong(textLength));
        return false;
    }
    return true;
}

// What one character contributes, before the frame's offset is added. The glyph number, position,
// font and direction come from its first glyph, while path and fontBox gather all its glyphs, so a
// letter with a separate accent glyph stays one entry.
struct CharacterGlyph {
    quint32 glyph = 0;
    QPointF position;
    QPainterPath path; // every glyph of the character, at its position
    QRectF fontBox; // the font's boxes of those glyphs, at their positions
    QRawFont font;
    bool rightToLeft = false;
};

// The glyphs the layout made for one character, or none when the character shares the
// previous character's glyph (a ligature) or has none.
std::optional<CharacterGlyph> glyphOfCharacter(const QTextLine& line, qsizetype index,
                                               const std::optional<CharacterGlyph>& previous)
{
    std::optional<CharacterGlyph> found;
    for (const QGlyphRun& run : line.glyphRuns(int(index), 1)) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QRawFont font = run.rawFont();
        for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
            if (!found)
                found = CharacterGlyph{glyphs[g], positions[g], {}, NNNullRect(), font, run.isRightToLeft()};
            found->path.addPath(font.pathForGlyph(glyphs[g]).translated(positions[g]));
            const QRectF box = font.boundingRect(glyphs[g]);
            // Glyphs with an empty box, such as a space, are left out, so fontBox stays null when
            // no glyph has one.
            if (!box.isEmpty())
                found->fontBox = NNRectUnion(found->fontBox, box.translated(positions[g]));
        }
    }
    // A later character of a ligature yields the same glyph at the same place as the first, and
    // counting it again would draw the ligature twice. The position has to match as well, because
    // "ll" repeats a glyph number at a new place.
    if (found && previous && previous->glyph == found->glyph && previous->position == found->position)
        return std::nullopt;
    return found;
}

} // namespace

QRectF NNNullRect()
{
    return QRectF(kInfinity, kInfinity, 0, 0);
}

// One infinite coordinate is enough, so a box with infinite x but a real top and height is null
// too.
bool NNIsNullRect(const QRectF& rect)
{
    return std::isinf(rect.x()) || std::isinf(rect.y());
}

// Without the two null checks the infinite edge would make the union infinitely wide. Unlike
// QRectF::united, a zero-sized rectangle at a finite place still extends the result.
QRectF NNRectUnion(const QRectF& a, const QRectF& b)
{
    if (NNIsNullRect(a))
        return b;
    if (NNIsNullRect(b))
        return a;
    const qreal left = std::min(a.left(), b.left());
    const qreal top = std::min(a.top(), b.top());
    return QRectF(left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top);
}

// A width of 0 or less gives no frame. The height limits nothing here: lines go on below the
// rectangle's bottom until the text is used up.
std::optional<NNTextFrame> CTFrameCreateFromAttributedString(const NNStyledText& text, const QRectF& rect)
{
    if (rect.width() <= 0)
        return std::nullopt;
    NNTextFrame frame;
    frame.rect = rect;
    frame.layout = std::make_unique<QTextLayout>(text.text, text.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    frame.layout->setTextOption(option);
    // Keeps the complete layout data after endLayout, since the glyphs are read from the frame
    // later, often one character at a time.
    frame.layout->setCacheEnabled(true);
    frame.layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = frame.layout->createLine(); line.isValid(); line = frame.layout->createLine()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    frame.layout->endLayout();
    // Line and glyph positions still read relative to the rectangle, which is why the functions
    // below add its corner themselves.
    frame.layout->setPosition(rect.topLeft());
    return frame;
}

std::vector<QPointF> NNCTFrameGetLineOriginInArray(const NNTextFrame& frame, bool flip)
{
    std::vector<QPointF> origins;
    if (!frame.layout)
        return origins;
    for (int i = 0; i < frame.layout->lineCount(); ++i) {
        const QTextLine line = frame.layout->lineAt(i);
        // y() is the top of the line, so the ascent leads down to the baseline. In a frame at 0, 0
        // that is 100 high, a line at y 20 with ascent 15 has its origin at 35 flipped and at 65
        // otherwise.
        const qreal baseline = line.y() + line.ascent();
        origins.emplace_back(frame.rect.x() + line.x(),
                             flip ? frame.rect.y() + baseline : frame.rect.height() - baseline);
    }
    return origins;
}

QPointF NNCTFrameGetBottomMostLineOrigin(const NNTextFrame& frame, bool flip)
{
    const std::vector<QPointF> origins = NNCTFrameGetLineOriginInArray(frame, flip);
    return origins.empty() ? QPointF() : origins.back();
}

namespace {

// A top-down rectangle of the frame, turned bottom-up within its height when not flipped.
QRectF shownRect(const NNTextFrame& frame, const QRectF& rect, bool flip)
{
    // Turned over, the old bottom edge gives the new top: in a frame 100 high, a rectangle from 10
    // to 30 becomes one from 70 to 90.
    if (flip || NNIsNullRect(rect))
        return rect;
    return QRectF(rect.x(), frame.rect.height() - rect.bottom(), rect.width(), rect.height());
}

// Collects the lines' boxes top-down and turns only their union at the end. With outlines the box
// follows the drawn shapes, otherwise the lines' own measures.
QRectF frameBox(const NNTextFrame& frame, bool flip, bool outlines)
{
    if (!frame.layout || frame.layout->lineCount() == 0)
        return QRectF();
    const QPointF offset = frame.rect.topLeft();
    QRectF united = NNNullRect();
    for (int l = 0; l < frame.layout->lineCount(); ++l) {
        const QTextLine line = frame.layout->lineAt(l);
        QRectF bounds;
        if (outlines) {
            QPainterPath path;
            for (const QGlyphRun& run : line.glyphRuns()) {
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                    path.addPath(run.rawFont().pathForGlyph(glyphs[g]).translated(positions[g]));
            }
            bounds = path.boundingRect();
        } else {
            // The natural width covers the text in the line, not the whole width it was wrapped
            // to.
            bounds = QRectF(line.x(), line.y(), line.naturalTextWidth(), line.height());
        }
        // A line without any outline, such as one of spaces only, has a zero box. Uniting it would
        // stretch the result to the frame's top left corner.
        if (bounds.width() == 0 && bounds.height() == 0)
            continue;
        united = NNRectUnion(united, bounds.translated(offset));
    }
    // The null rectangle serves only for collecting; a caller gets the zero rectangle when no line
    // counted.
    return NNIsNullRect(united) ? QRectF() : shownRect(frame, united, flip);
}

} // namespace

QRectF NNCTFrameGetTypographicBoundingBox(const NNTextFrame& frame, bool flip)
{
    return frameBox(frame, flip, false);
}

QRectF NNCTFrameGetBoundingBox(const NNTextFrame& frame, bool flip)
{
    return frameBox(frame, flip, true);
}

QRectF NNCTGetBoundingBoxOfAttributedString(const NNStyledText& text, const QTransform* transform, const QRectF& rect)
{
    if (text.text.isEmpty())
        return QRectF(rect.topLeft(), QSizeF());
    // The transform changes the space the text wraps in, not the glyphs: a scale of 2 turns a
    // rectangle 100 wide into lines up to 200 wide at the same font size.
    const std::optional<NNTextFrame> frame =
        CTFrameCreateFromAttributedString(text, transform ? transform->mapRect(rect) : rect);
    return frame ? NNCTFrameGetBoundingBox(*frame) : QRectF(rect.topLeft(), QSizeF());
}

namespace {

// Visits each character of the frame with its own glyph, or none.
template <typename Visit> void forEachCharacterGlyph(const NNTextFrame& frame, Visit visit)
{
    if (!frame.layout)
        return;
    for (int l = 0; l < frame.layout->lineCount(); ++l) {
        const QTextLine line = frame.layout->lineAt(l);
        // Starts afresh on each line, so a line's first character is not compared with a glyph of
        // the line before.
        std::optional<CharacterGlyph> previous;
        // The index counts UTF-16 units, so a code point outside the BMP is visited twice.
        for (qsizetype c = line.textStart(); c < line.textStart() + line.textLength(); ++c) {
            const std::optional<CharacterGlyph> glyph = glyphOfCharacter(line, c, previous);
            // The last glyph found is kept across characters without one, so the third character
            // of an "ffi" ligature is still compared with the first.
            if (glyph)
                previous = glyph;
            visit(glyph);
        }
    }
}

} // namespace

std::vector<QRectF> NNCTFrameGetGlyphBoundsInArray(const NNTextFrame& frame, bool flip)
{
    std::vector<QRectF> boxes;
    const QPointF offset = frame.rect.topLeft();
    forEachCharacterGlyph(frame, [&](const std::optional<CharacterGlyph>& glyph) {
        boxes.push_back(glyph && !NNIsNullRect(glyph->fontBox)
                            ? shownRect(frame, glyph->fontBox.translated(offset), flip)
                            : NNNullRect());
    });
    return boxes;
}

std::vector<std::optional<QPointF>> NNCTFrameGetGlyphOriginsInArray(const NNTextFrame& frame, bool flip)
{
    std::vector<std::optional<QPointF>> origins;
    const QPointF offset = frame.rect.topLeft();
    forEachCharacterGlyph(frame, [&](const std::optional<CharacterGlyph>& glyph) {
        // Only a missing glyph leaves the entry empty; a space has an origin although its box is
        // null.
        if (!glyph) {
            origins.emplace_back();
            return;
        }
        const QPointF at = glyph->position + offset;
        origins.emplace_back(flip ? at : QPointF(at.x(), frame.rect.height() - at.y()));
    });
    return origins;
}

namespace {

// Appends the entries of one group of a line to the arrays, or puts them in front.
void placeGroup(NNGlyphPathArrays& line, NNGlyphPathArrays&& group, bool inFront)
{
    // The block keeps its inner order: [c d] put in front of [a b] gives [c d a b]. Every array of
    // the struct has to go through this, or entries at the same index would belong to different
    // characters.
    const auto place = [inFront](auto& into, auto& from) {
        into.insert(inFront ? into.begin() : into.end(), std::make_move_iterator(from.begin()),
                    std::make_move_iterator(from.end()));
    };
    place(line.paths, group.paths);
    place(line.glyphNumbers, group.glyphNumbers);
    place(line.characterIndexes, group.characterIndexes);
    place(line.glyphOrigins, group.glyphOrigins);
    place(line.glyphBoxes, group.glyphBoxes);
    place(line.colours, group.colours);
    line.missingGlyph = line.missingGlyph || group.missingGlyph;
}

} // namespace

// Builds the arrays in three levels: characters gather in a group, closed groups join their line,
// and finished lines are appended to the result. Whichever branch a character takes below, it must
// add exactly one entry to each array.
NNGlyphPathArrays NNCTFrameGetGlyphPathArrayWithFontMetricInfo(const NNTextFrame& frame, const NNStyledText& text,
                                                               const QTransform* transform, bool flip)
{
    NNGlyphPathArrays out;
    if (!frame.layout)
        return out;
    const QPointF offset = frame.rect.topLeft();
    const qreal height = frame.rect.height();
    for (int l = 0; l < frame.layout->lineCount(); ++l) {
        const QTextLine line = frame.layout->lineAt(l);
        const qreal lineTop = offset.y() + line.y();
        // The line's entries in groups of one direction and font (the runs): a right-to-left
        // group goes in front of those collected before it.
        NNGlyphPathArrays lineEntries;
        NNGlyphPathArrays group;
        bool groupRightToLeft = false;
        QRawFont groupFont;
        const auto closeGroup = [&] {
            // A left-to-right group A, a right-to-left B and a left-to-right C, met in this order,
            // give B A C.
            placeGroup(lineEntries, std::move(group), groupRightToLeft);
            // placeGroup moves the elements out but leaves the vectors at their old size, so
            // without a new group the next one would begin with the emptied leftovers.
            group = NNGlyphPathArrays();
        };
        std::optional<CharacterGlyph> previous;
        for (qsizetype c = line.textStart(); c < line.textStart() + line.textLength(); ++c) {
            const std::optional<CharacterGlyph> glyph = glyphOfCharacter(line, c, previous);
            // A character without a glyph has no direction or font of its own and stays in the
            // group that is open.
            if (glyph && (glyph->rightToLeft != groupRightToLeft || !(glyph->font == groupFont))) {
                // Closing has to come before the two variables change, because closeGroup reads
                // groupRightToLeft by reference and would place the old group by the new
                // direction. Colours are added for every character, so they tell whether the group
                // holds anything.
                if (!group.colours.empty())
                    closeGroup();
                groupRightToLeft = glyph->rightToLeft;
                groupFont = glyph->font;
            }
            group.colours.push_back(text.styleAt(c).foreground);
            if (!glyph) {
                group.paths.emplace_back();
                group.glyphNumbers.emplace_back();
                group.characterIndexes.emplace_back();
                group.glyphOrigins.emplace_back();
                // The infinite x alone makes this box null, while the top and height of the line
                // stay readable in it.
                group.glyphBoxes.push_back(QRectF(kInfinity, lineTop, 0, line.height()));
                group.missingGlyph = true;
                continue;
            }
            previous = glyph;
            group.characterIndexes.push_back(c);
            // A glyph without an outline, such as a space, keeps its character index but gets no
            // path or number. It does not count as a missing glyph.
            if (glyph->path.isEmpty()) {
                group.paths.emplace_back();
                group.glyphNumbers.emplace_back();
                group.glyphOrigins.emplace_back();
                group.glyphBoxes.push_back(QRectF(kInfinity, lineTop, 0, line.height()));
                continue;
            }
            const QPointF origin = glyph->position + offset;
            // The glyph paths are already at their positions: moving them by the origin of the
            // text and applying the caller's transform around the glyph's own origin.
            QTransform place = transform ? *transform : QTransform();
            place.translate(origin.x(), origin.y());
            // The path is first moved back to its own zero point; otherwise the glyph's position
            // would count twice, once in the path and once in the translation.
            QPainterPath path = place.map(glyph->path.translated(-glyph->position));
            QPointF shownOrigin = origin;
            if (!flip) {
                // y becomes height - y, so in a frame 100 high a point at 30 moves to 70. The
                // origin is turned the same way.
                path = QTransform(1, 0, 0, -1, 0, height).map(path);
                shownOrigin.setY(height - origin.y());
            }
            const QRectF box = path.boundingRect();
            group.paths.push_back(path);
            group.glyphNumbers.push_back(glyph->glyph);
            group.glyphOrigins.push_back(shownOrigin);
            // Over the whole line, from its top, so that every glyph of a line is hit alike.
            const qreal top = flip ? lineTop : height - lineTop - line.height();
            group.glyphBoxes.push_back(QRectF(box.x(), top, box.width(), std::max(line.height(), box.height())));
        }
        // The last group is still open when the characters run out. Finished lines are appended
        // whatever their direction, so reordering stays within a line.
        closeGroup();
        placeGroup(out, std::move(lineEntries), false);
    }
    return out;
}

QRectF
NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(const NNStyledText& text, qsizetype location, qsizetype length,
                                                         const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                         const std::vector<QRectF>& glyphBoxes, bool flipped,
                                                         std::vector<QRectF>* enlargedBoxes)
{
    if (characterIndexes.empty() || text.text.isEmpty() || glyphBoxes.empty())
        return QRectF();
    if (!arraysFit(qsizetype(characterIndexes.size()), qsizetype(glyphBoxes.size()), text.text.size()))
        return NNNullRect();
    // Starting from null keeps the point 0, 0 out of the union, and a range without a single
    // usable box gives the null rectangle.
    QRectF result = NNNullRect();
    for (std::size_t i = 0; i < glyphBoxes.size(); ++i) {
        const QRectF& box = glyphBoxes[i];
        const std::optional<qsizetype>& c = characterIndexes[i];
        if (isEmptyRect(box) || !c) {
            if (enlargedBoxes)
                enlargedBoxes->push_back(NNNullRect());
            continue;
        }
        // The range is half open and counts characters of the text: location 2 and length 3 take
        // 2, 3 and 4. It is tested on the character index, not on i, because right-to-left groups
        // can make the two differ.
        if (*c < location || *c >= location + length)
            continue;
        const NNTextStyle& style = text.styleAt(*c);
        QRectF grown = box;
        if (style.strokeWidth != 0) {
            // A stroke is centred on the outline, so half of it lies outside: a width of 3 or -3
            // adds 1.5 on each side.
            const qreal half = std::abs(style.strokeWidth) / 2;
            grown.adjust(-half, -half, half, half);
        }
        if (style.shadow) {
            const NNTextShadow& s = *style.shadow;
            // A positive y offset points up, which is towards smaller y in top-down boxes. The
            // shadow starts from the box already grown by the stroke: from 10 to 30 in x, with
            // offset 3 and blur 2, it reaches from 11 to 35.
            const qreal oy = flipped ? -s.offset.y() : s.offset.y();
            const QRectF shadow(grown.x() + s.offset.x() - s.blurRadius, grown.y() + oy - s.blurRadius,
                                grown.width() + 2 * s.blurRadius, grown.height() + 2 * s.blurRadius);
            grown = NNRectUnion(grown, shadow);
        }
        if (enlargedBoxes)
            enlargedBoxes->push_back(grown);
        result = NNRectUnion(result, grown);
    }
    return result;
}

void NNCTDrawAttributedStringWithAdditionalStyle(QPainter& painter, const NNStyledText& text, qsizetype location,
                                                 qsizetype length,
                                                 const std::vector<std::optional<QPainterPath>>& paths,
                                                 const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                 const std::vector<QRectF>& glyphBoxes, bool stroke, QRectF* rect,
                                                 std::vector<QRectF>* enlargedBoxes)
{
    // Measuring is done only when a result is asked for, and top-down, with the same turned shadow
    // offset as the drawing below.
    if (rect || enlargedBoxes) {
        const QRectF box = NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(
            text, location, length, characterIndexes, glyphBoxes, true, enlargedBoxes);
        if (rect)
            *rect = box;
    }
    // The drawing switches antialiasing on and leaves it on; restoring gives the caller its own
    // setting back.
    painter.save();
    // Our painter is top-down: a shadow offset that points up in the text's terms is drawn with
    // y turned over, as the measured box counts it.
    NNCTDrawAttributedStringWithAdditionalStyleInternal(painter, text, location, length, paths, characterIndexes,
                                                        QPointF(0, 0), 1.0, true, true, stroke);
    painter.restore();
}

// Finishes one glyph before the next, in the order shadow, stroke, fill. A glyph's shadow
// therefore lies under the glyph itself but can fall over the one drawn before it.
void NNCTDrawAttributedStringWithAdditionalStyleInternal(QPainter& painter, const NNStyledText& text,
                                                         qsizetype location, qsizetype length,
                                                         const std::vector<std::optional<QPainterPath>>& paths,
                                                         const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                         QPointF shadowAdjustment, qreal scale, bool drawShadow,
                                                         bool flipShadowY, bool stroke)
{
    if (characterIndexes.empty() || text.text.isEmpty() || paths.empty()) {
        qCWarning(lcCommon, "Some data is missing");
        return;
    }
    if (!arraysFit(qsizetype(characterIndexes.size()), qsizetype(paths.size()), text.text.size()))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<qsizetype>& c = characterIndexes[i];
        if (!paths[i] || !c || *c < location || *c >= location + length)
            continue;
        const QPainterPath& path = *paths[i];
        const NNTextStyle& style = text.styleAt(*c);
        painter.save();
        if (drawShadow && style.shadow) {
            // No blur in the painter: the shadow is the glyph moved by its offset, its edge
            // softened by a stroke as wide as the blur radius.
            const NNTextShadow& s = *style.shadow;
            const qreal oy = flipShadowY ? -s.offset.y() : s.offset.y();
            const QPainterPath shadow =
                path.translated(s.offset.x() * scale + shadowAdjustment.x(), oy * scale + shadowAdjustment.y());
            QColor soft = s.colour;
            // The soft edge gets half the shadow's opacity, 0.4 for a shadow of 0.8, and is drawn
            // before the full fill.
            soft.setAlphaF(soft.alphaF() * 0.5f);
            // Without this test a blur of 0 would still draw a line, as Qt takes a pen of width 0
            // for a cosmetic one that is one pixel wide.
            if (s.blurRadius > 0)
                painter.strokePath(shadow, QPen(soft, s.blurRadius * scale));
            painter.fillPath(shadow, s.colour);
        }
        if (stroke && style.strokeWidth != 0)
            painter.strokePath(path, QPen(style.strokeColour, std::abs(style.strokeWidth)));
        // Filling last covers the inner half of the stroke, so with an opaque colour a stroke of 4
        // shows 2 outside the glyph.
        painter.fillPath(path, style.foreground);
        painter.restore();
    }
}

QImage NNCTGetImageForAttributedStringWithAdditionalStyle(const NNStyledText& text, qsizetype location,
                                                          qsizetype length,
                                                          const std::vector<std::optional<QPainterPath>>& paths,
                                                          const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                          const std::vector<QRectF>& glyphBoxes, qreal scale,
                                                          QRectF* rect, std::vector<QRectF>* enlargedBoxes)
{
    const QRectF box = NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(
        text, location, length, characterIndexes, glyphBoxes, true, enlargedBoxes);
    // The null rectangle counts as size 0 here. Sizes are rounded up so that no edge is cut off: a
    // box 10.2 wide gives 11, and at scale 1.5 that is 16.5 and so 17 pixels.
    const qreal width = NNIsNullRect(box) ? 0 : std::ceil(box.width());
    const qreal height = NNIsNullRect(box) ? 0 : std::ceil(box.height());
    if (width <= 0 || height <= 0 || scale <= 0) {
        qCWarning(lcCommon, "Cannot create image with zero size");
        if (rect)
            *rect = NNNullRect();
        return QImage();
    }
    const int w = int(std::ceil(width * scale));
    const int h = int(std::ceil(height * scale));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated, and a painter could not begin on it.
    if (image.isNull()) {
        if (rect)
            *rect = NNNullRect();
        return image;
    }
    // A new QImage has undefined pixels, so it has to be cleared before glyphs are blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    // Coming after the scale, this move counts in text units, so the box's top left corner lands
    // on pixel 0, 0 at any scale.
    painter.translate(-box.x(), -box.y());
    NNCTDrawAttributedStringWithAdditionalStyleInternal(painter, text, location, length, paths, characterIndexes,
                                                        QPointF(0, 0), scale, true, true, false);
    painter.end();
    // Reports the rounded-up size, which is the area the image was made for, not the measured one.
    if (rect)
        *rect = QRectF(box.x(), box.y(), width, height);
    return image;
}

// Searches the records of the font's name table for the PostScript name. The first non-empty
// Unicode or Windows entry wins at once; a Macintosh entry is only remembered and used when the
// whole search finds no other.
std::optional<QString> NNCTGetPostscriptNameFromFontData(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The size is needed only to construct the font; the table does not depend on it.
    const QRawFont font(data, 10);
    if (!font.isValid())
        return std::nullopt;
    const QByteArray table = font.fontTable("name");
    // Reads two bytes without checking bounds, so each use must follow a test of the table's size.
    const auto u16 = [&table](qsizetype at) { return qFromBigEndian<quint16>(table.constData() + at); };
    if (table.size() < 6)
        return std::nullopt;
    const qsizetype count = u16(2);
    const qsizetype strings = u16(4);
    std::optional<QString> macRoman;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype record = 6 + i * 12;
        // The header takes 6 bytes and each record 12, so three records need 42. A table that ends
        // early stops the search but keeps a name already remembered.
        if (record + 12 > table.size())
            break;
        const quint16 platform = u16(record);
        const quint16 nameId = u16(record + 6);
        const qsizetype length = u16(record + 8);
        // Text offsets count from the start of the string area: with that at 42, a record offset
        // of 10 means byte 52.
        const qsizetype offset = strings + u16(record + 10);
        // A record whose text would run past the table is passed over, and later records can still
        // supply the name.
        if (nameId != 6 || offset + length > table.size())
            continue;
        const char* bytes = table.constData() + offset;
        if (platform == 3 || platform == 0) {
            QString name;
            // These platforms store big-endian UTF-16, so the bytes 00 41 make "A". An odd last
            // byte is dropped.
            for (qsizetype b = 0; b + 1 < length; b += 2)
                name += QChar(qFromBigEndian<quint16>(bytes + b));
            if (!name.isEmpty())
                return name;
        } else if (platform == 1 && !macRoman) {
            // Latin-1 serves for Mac Roman because the two agree in ASCII, which is all a
            // PostScript name may use.
            macRoman = QString::fromLatin1(bytes, length);
        }
    }
    if (macRoman && !macRoman->isEmpty())
        return macRoman;
    return std::nullopt;
}

std::optional<QString> NNCTGetPostscriptNameFromFontFile(const QString& path)
{
    QString expanded = path;
    // QFile does not expand "~" itself. "~/a.ttf" becomes the home path followed by "/a.ttf".
    if (expanded.startsWith(u'~'))
        expanded = QDir::homePath() + expanded.mid(1);
    QFile file(expanded);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return NNCTGetPostscriptNameFromFontData(file.readAll());
}

} // namespace zn
