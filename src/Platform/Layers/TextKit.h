#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace zn {

// Text with one font and colour, and optional overrides over ranges of it.
struct StyledText {
    QString text;
    QFont font;
    QColor color{255, 255, 255};
    QList<QTextLayout::FormatRange> formats;

    bool operator==(const StyledText& other) const;
    bool isEmpty() const { return text.isEmpty(); }
};

// Measuring and drawing text in layer points: a font's point size is its size in points of the
// layer tree (laid out for a 72 dpi device), whatever the screen.
namespace TextKit {

struct LineMetrics {
    double width = 0; // typographic advance width
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    QRectF glyphBounds; // inked area, relative to the baseline origin, y down
    double height() const { return ascent + descent; }
};

// One line, no wrapping.
LineMetrics measureLine(const StyledText& text);
// The line's metrics and its glyphs' outlines (one colour, no decorations), baseline origin at
// (0, 0): for text drawn large under a transform, which the painter would otherwise draw from
// outlines read anew (and hinted) every time. Glyph outlines are kept per face and size.
struct LineOutline {
    LineMetrics metrics;
    QPainterPath path;
};
LineOutline outlineLine(const StyledText& text);
// Height of the text wrapped at the width (sum of line heights).
double wrappedHeight(const StyledText& text, double width);

// The line stretched into a rectangle: its typographic box (width × ascent + descent) scaled
// separately along x and y so that it fills the rectangle.
struct LineFit {
    double scaleX = 1;
    double scaleY = 1;
};
LineFit fitLine(const StyledText& text, const QRectF& rect);

// Drawing on a y-down painter in points.
void drawLine(QPainter& painter, const StyledText& text, const QPointF& baselineOrigin);
void drawFittedLine(QPainter& painter, const StyledText& text, const QRectF& rect);
// Wrapped at the rectangle's width from its top; horizontal alignment from the flags.
void drawWrapped(QPainter& painter, const StyledText& text, const QRectF& rect, Qt::Alignment alignment);

// The font of that family (or "Family-Style" name) at the size when it is installed; else, and
// for names beginning ".SFNS", the bold system font.
QFont fontNamed(const QString& name, double size);
QFont boldSystemFont(double size);
// Whether a font of exactly that family or "Family-Style" name is installed.
bool isFontInstalled(const QString& name);

// A transparent image for layer drawing at the text kit's resolution.
QImage makeImage(const QSize& pixels);

} // namespace TextKit
} // namespace zn
