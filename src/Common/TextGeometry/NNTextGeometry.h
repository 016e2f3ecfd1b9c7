#pragma once

// Glyph geometry of laid-out text: per-character outlines and boxes, measuring with outline
// strokes and shadows, and drawing glyph by glyph, so that a text can be hit-tested per
// character and recoloured without being laid out again. Arrays hold ONE ENTRY PER CHARACTER;
// the second character of a ligature or composed sequence gets an empty entry.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

namespace zn {

struct NNTextShadow {
    QPointF offset;
    qreal blurRadius = 0;
    QColor colour = QColor(0, 0, 0, 85);
};

struct NNTextStyle {
    QColor foreground = Qt::black;
    // |width| is the outline's line width in points; negative strokes and fills, 0 no stroke.
    qreal strokeWidth = 0;
    QColor strokeColour = Qt::black;
    std::optional<NNTextShadow> shadow;
};

// A text with a font and a style per character (or one style for all when styles is empty).
struct NNStyledText {
    QString text;
    QFont font;
    NNTextStyle defaultStyle;
    std::vector<NNTextStyle> styles;

    const NNTextStyle& styleAt(qsizetype index) const
    {
        return index >= 0 && std::size_t(index) < styles.size() ? styles[std::size_t(index)] : defaultStyle;
    }
};

// The rectangle that stands for "no rectangle": it unites as nothing and contains no point.
QRectF NNNullRect();
bool NNIsNullRect(const QRectF& rect);
// Union in which the null rectangle is the identity.
QRectF NNRectUnion(const QRectF& a, const QRectF& b);

// A laid-out text in a rectangle: lines stacked from the top, wrapped to its width.
struct NNTextFrame {
    std::unique_ptr<QTextLayout> layout;
    QRectF rect;
    NNTextFrame();
    ~NNTextFrame();
    NNTextFrame(NNTextFrame&&) noexcept;
    NNTextFrame& operator=(NNTextFrame&&) noexcept;
};
std::optional<NNTextFrame> CTFrameCreateFromAttributedString(const NNStyledText& text, const QRectF& rect);

// Each line's baseline origin; flipped: top-down in the frame's rectangle, else bottom-up.
std::vector<QPointF> NNCTFrameGetLineOriginInArray(const NNTextFrame& frame, bool flip = true);

// The last line's origin; the zero point without lines.
QPointF NNCTFrameGetBottomMostLineOrigin(const NNTextFrame& frame, bool flip = true);

// Boxes of a whole frame, in the coordinates of the line origins: the union of the lines'
// typographic bounds (leading included), or of their glyph outlines; the zero rectangle for a
// frame without lines. Flipped: top-down, else bottom-up within the frame's height.
QRectF NNCTFrameGetTypographicBoundingBox(const NNTextFrame& frame, bool flip = true);
QRectF NNCTFrameGetBoundingBox(const NNTextFrame& frame, bool flip = true);
// Lays the text out in the rectangle (mapped by the transform) and answers the outline box of
// the frame; an empty box at the rectangle's origin without text.
QRectF NNCTGetBoundingBoxOfAttributedString(const NNStyledText& text, const QTransform* transform, const QRectF& rect);

// One entry per character: the glyph's box as the font gives it, or the glyph's origin, at the
// glyph's place; the null rectangle (or none) for a character without a glyph of its own, and
// the null rectangle for a glyph with an empty box (a space).
std::vector<QRectF> NNCTFrameGetGlyphBoundsInArray(const NNTextFrame& frame, bool flip = true);
std::vector<std::optional<QPointF>> NNCTFrameGetGlyphOriginsInArray(const NNTextFrame& frame, bool flip = true);

// Lines in order; within a line, runs (stretches of one direction and font) in order, except
// that a right-to-left run's entries go in front of those the line collected before it.
struct NNGlyphPathArrays {
    std::vector<std::optional<QPainterPath>> paths; // none: no outline (a space) or no glyph
    std::vector<std::optional<quint32>> glyphNumbers;
    std::vector<std::optional<qsizetype>> characterIndexes; // none: no glyph of its own
    std::vector<QPointF> glyphOrigins;
    // Frame level: the glyph's horizontal extent over its whole line, so every glyph of a line
    // is hit alike; the null rectangle (infinite x, never hit) where there is no outline.
    std::vector<QRectF> glyphBoxes;
    std::vector<QColor> colours;
    bool missingGlyph = false;
};
NNGlyphPathArrays NNCTFrameGetGlyphPathArrayWithFontMetricInfo(const NNTextFrame& frame, const NNStyledText& text,
                                                               const QTransform* transform, bool flip);

// Union of the glyph boxes of the range, each grown by its character's stroke and shadow; the
// zero rectangle for missing input, the null rectangle (logged) for inconsistent arrays.
QRectF
NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(const NNStyledText& text, qsizetype location, qsizetype length,
                                                         const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                         const std::vector<QRectF>& glyphBoxes, bool flipped,
                                                         std::vector<QRectF>* enlargedBoxes = nullptr);

// Fills (and, with stroke, strokes) every glyph of the range in its own character's colours.
void NNCTDrawAttributedStringWithAdditionalStyle(QPainter& painter, const NNStyledText& text, qsizetype location,
                                                 qsizetype length,
                                                 const std::vector<std::optional<QPainterPath>>& paths,
                                                 const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                 const std::vector<QRectF>& glyphBoxes, bool stroke,
                                                 QRectF* rect = nullptr, std::vector<QRectF>* enlargedBoxes = nullptr);
void NNCTDrawAttributedStringWithAdditionalStyleInternal(QPainter& painter, const NNStyledText& text,
                                                         qsizetype location, qsizetype length,
                                                         const std::vector<std::optional<QPainterPath>>& paths,
                                                         const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                         QPointF shadowAdjustment, qreal scale, bool drawShadow,
                                                         bool flipShadowY, bool stroke);

// The text drawn into a premultiplied image of its measured box at the scale; a null image
// (logged) when the box is empty.
QImage NNCTGetImageForAttributedStringWithAdditionalStyle(const NNStyledText& text, qsizetype location,
                                                          qsizetype length,
                                                          const std::vector<std::optional<QPainterPath>>& paths,
                                                          const std::vector<std::optional<qsizetype>>& characterIndexes,
                                                          const std::vector<QRectF>& glyphBoxes, qreal scale,
                                                          QRectF* rect = nullptr,
                                                          std::vector<QRectF>* enlargedBoxes = nullptr);

// The PostScript name from the font's 'name' table; none when the data is no font.
std::optional<QString> NNCTGetPostscriptNameFromFontData(const QByteArray& data);
// A leading "~" stands for the home folder.
std::optional<QString> NNCTGetPostscriptNameFromFontFile(const QString& path);

} // namespace zn
