/*
 * Lays out, measures and draws styled text with Qt's text layout, and turns font names into fonts.
 * One-line and wrapped text both go through layOut, where a negative width selects the single
 * line, and both use the same 72 dpi device so that measuring and drawing agree on sizes.
 * Measuring and outlining a line share lineMetrics, and fitting derives its scales from those
 * metrics. Font lookup tries a whole family name, then a family and style split at the last dash,
 * and ends at the bold system font.
 */
#include "Platform/Layers/TextKit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLine>

#include <cmath>
#include <algorithm>
#include <limits>
#include <optional>

namespace zn {

// Formats are compared in order, so the same ranges listed differently make unequal texts. The
// list sizes are compared first, which keeps the index into the other list in range.
bool StyledText::operator==(const StyledText& other) const
{
    if (text != other.text || font != other.font || color != other.color || formats.size() != other.formats.size())
        return false;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const auto& a = formats[i];
        const auto& b = other.formats[i];
        if (a.start != b.start || a.length != b.length || a.format != b.format)
            return false;
    }
    return true;
}

namespace TextKit {

namespace {

constexpr int kDotsPerMeter72 = 2835; // 72 dpi: a point of the layer tree is a device pixel

// Qt turns point sizes into pixels through the device's density: 2835 dots per metre is about 72
// per inch, so a 12 point font is laid out at 12 pixels. The image is static, so the pointer stays
// valid for layouts that use it.
const QPaintDevice* layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter72);
        image.setDotsPerMeterY(kDotsPerMeter72);
        return image;
    }();
    return &device;
}

// Lays the text out; a width below zero means one line without wrapping.
void layOut(QTextLayout& layout, const StyledText& text, double width)
{
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats = text.formats;
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = int(text.text.size());
    all.format.setForeground(text.color);
    // The base colour goes in front because later ranges override earlier ones: a range with its
    // own foreground keeps it, and the remaining text takes text.color.
    formats.prepend(all);
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width < 0 ? std::numeric_limits<float>::max() / 4 : width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // A line separator in the text would start another line even without wrapping, so stop
        // after the first.
        if (width < 0)
            break;
    }
    layout.endLayout();
}

} // namespace

QImage makeImage(const QSize& pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter72);
    image.setDotsPerMeterY(kDotsPerMeter72);
    // QImage leaves new pixels uninitialised, so they must be cleared before anything is blended
    // onto them.
    image.fill(Qt::transparent);
    return image;
}

namespace {

struct GlyphKey {
    QString family;
    QString style;
    double pixelSize;
    quint32 glyph;
    bool operator==(const GlyphKey&) const = default;
};
size_t qHash(const GlyphKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.style, key.pixelSize, key.glyph);
}

// A glyph's outline, read once per face and size: reading one runs the font's hinting program,
// and words share most of their letters.
const QPainterPath& glyphOutline(const QRawFont& font, quint32 glyph)
{
    thread_local QHash<GlyphKey, QPainterPath> outlines;
    GlyphKey key{font.familyName(), font.styleName(), font.pixelSize(), glyph};
    auto it = outlines.constFind(key);
    if (it == outlines.constEnd()) {
        // The cache is emptied whole at 16384 outlines, before the insertion, so the returned
        // reference is valid. A later call may invalidate it; lineMetrics makes a translated copy
        // at once.
        if (outlines.size() >= 16384)
            outlines.clear();
        it = outlines.insert(std::move(key), font.pathForGlyph(glyph));
    }
    return *it;
}

// The first line's metrics; with an outline, its glyphs' outlines too, baseline origin at 0.
LineMetrics lineMetrics(const StyledText& text, QPainterPath* outline)
{
    LineMetrics m;
    QTextLayout layout(text.text, text.font, layoutDevice());
    layOut(layout, text, -1);
    if (layout.lineCount() == 0)
        return m;
    const QTextLine line = layout.lineAt(0);
    m.width = line.naturalTextWidth();
    m.ascent = line.ascent();
    m.descent = line.descent();
    m.leading = line.leading();
    QRectF ink;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Glyph positions are relative to the line's top; report them from the baseline.
            const QPointF origin = positions[i] - QPointF(0, m.ascent);
            const QRectF box = font.boundingRect(glyphs[i]).translated(origin);
            // Glyphs without ink, such as spaces, do not widen the bounds. The first real box
            // replaces the null rectangle.
            if (!box.isEmpty())
                ink = ink.isNull() ? box : ink.united(box);
            if (outline)
                outline->addPath(glyphOutline(font, glyphs[i]).translated(origin));
        }
    }
    m.glyphBounds = ink;
    return m;
}

} // namespace

LineMetrics measureLine(const StyledText& text)
{
    return lineMetrics(text, nullptr);
}

LineOutline outlineLine(const StyledText& text)
{
    LineOutline o;
    o.metrics = lineMetrics(text, &o.path);
    return o;
}

double wrappedHeight(const StyledText& text, double width)
{
    // Qt lays out one line even for an empty string, and its height would be counted here.
    if (text.text.isEmpty())
        return 0;
    QTextLayout layout(text.text, text.font, layoutDevice());
    // A negative width would switch layOut to a single unwrapped line, so it is clamped to zero.
    layOut(layout, text, std::max(width, 0.0));
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
}

LineFit fitLine(const StyledText& text, const QRectF& rect)
{
    const LineMetrics m = measureLine(text);
    LineFit fit;
    // A 100 wide line in a 50 wide rectangle gets scaleX 0.5. A line without width or height keeps
    // the default scale on that axis, which avoids dividing by zero.
    if (m.width > 0)
        fit.scaleX = rect.width() / m.width;
    if (m.height() > 0)
        fit.scaleY = rect.height() / m.height();
    return fit;
}

void drawLine(QPainter& painter, const StyledText& text, const QPointF& baselineOrigin)
{
    QTextLayout layout(text.text, text.font, layoutDevice());
    layOut(layout, text, -1);
    if (layout.lineCount() == 0)
        return;
    // The layout is drawn from its top, so the ascent is taken off: a baseline at y 20 with an
    // ascent of 12 puts the top at 8.
    layout.draw(&painter, baselineOrigin - QPointF(0, layout.lineAt(0).ascent()));
}

void drawFittedLine(QPainter& painter, const StyledText& text, const QRectF& rect)
{
    const LineMetrics m = measureLine(text);
    if (m.width <= 0 || m.height() <= 0 || rect.isEmpty())
        return;
    painter.save();
    painter.translate(rect.topLeft());
    // The axes scale independently, so the line fills the rectangle and may be distorted: 80 by 16
    // into 40 by 32 gives 0.5 and 2. The baseline below is given in unscaled units, because the
    // painter scales it too.
    painter.scale(rect.width() / m.width, rect.height() / m.height());
    drawLine(painter, text, QPointF(0, m.ascent));
    painter.restore();
}

void drawWrapped(QPainter& painter, const StyledText& text, const QRectF& rect, Qt::Alignment alignment)
{
    QTextLayout layout(text.text, text.font, layoutDevice());
    layOut(layout, text, std::max(rect.width(), 0.0));
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        // Lines are laid out from the left and then shifted by the room left over: a 60 wide line
        // in a 100 wide rectangle moves by 20 when centred and by 40 when aligned right.
        const double free = rect.width() - line.naturalTextWidth();
        double x = 0;
        if (alignment & Qt::AlignHCenter)
            x = free / 2;
        else if (alignment & Qt::AlignRight)
            x = free;
        line.setPosition(QPointF(x, line.position().y()));
    }
    layout.draw(&painter, rect.topLeft());
}

QFont boldSystemFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Qt rejects point sizes of zero or less, so those become 1.
    font.setPointSizeF(size > 0 ? size : 1);
    return font;
}

namespace {

// The installed font a name stands for: a family, or "Family-Style" as PostScript names go.
std::optional<QFont> installedFont(const QString& name, double size)
{
    if (name.isEmpty())
        return std::nullopt;
    const int pointSize = std::max(1, int(std::lround(size)));
    if (QFontDatabase::hasFamily(name)) {
        QFont font(name);
        font.setPointSizeF(size > 0 ? size : 1);
        // Qt silently substitutes another font when it cannot match one, so the family it resolved
        // to is checked against the name.
        if (QFontInfo(font).family().compare(name, Qt::CaseInsensitive) == 0)
            return font;
    }
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    // A dash in first place would leave an empty family, so it does not count as a separator.
    if (dash > 0) {
        QString family = name.left(dash);
        const QString style = name.mid(dash + 1);
        // "DejaVuSans" for "DejaVu Sans": PostScript names drop the spaces.
        for (const QString& candidate : QFontDatabase::families()) {
            if (QString(candidate).remove(QLatin1Char(' ')).compare(family, Qt::CaseInsensitive) == 0) {
                family = candidate;
                break;
            }
        }
        if (QFontDatabase::hasFamily(family)) {
            for (const QString& s : QFontDatabase::styles(family)) {
                // Spaces are ignored in styles as well, so "BoldOblique" finds "Bold Oblique".
                if (QString(s).remove(QLatin1Char(' ')).compare(style, Qt::CaseInsensitive) == 0) {
                    QFont font = QFontDatabase::font(family, s, pointSize);
                    // QFontDatabase::font takes whole points only, so the exact size is set
                    // afterwards: 12.4 is looked up as 12 and then restored.
                    font.setPointSizeF(size > 0 ? size : 1);
                    return font;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool isFontInstalled(const QString& name)
{
    // The size does not affect whether a name is found; 12 is just a valid one.
    return installedFont(name, 12).has_value();
}

QFont fontNamed(const QString& name, double size)
{
    // These names skip the lookup, so the bold system font is used even if a family of that name
    // is installed.
    if (name.startsWith(QLatin1String(".SFNS")))
        return boldSystemFont(size);
    if (auto font = installedFont(name, size))
        return *font;
    return boldSystemFont(size);
}

} // namespace TextKit
} // namespace zn
