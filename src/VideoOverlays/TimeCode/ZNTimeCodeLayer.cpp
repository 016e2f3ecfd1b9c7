/*
 * Draws a time code from pictures of its characters, each filled and outlined once and reused
 * until the font, a colour or the scale changes. Font setters and height changes refit m_font;
 * paint then prepares the glyph cache for the painter's scale, asks timeCodeRect for the place and
 * draws character by character. The cache is mutable and filled from const methods, measuring
 * included, so two threads must not use one layer at once. prepareGlyphs has to run before glyph,
 * which draws with whatever scale was last set.
 */
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Platform/Layers/TextKit.h"

#include <QPainter>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLine>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zn {

ZNTimeCodeLayer::ZNTimeCodeLayer()
{
    setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::Contents});
    updateFont();
    // Drawn at each composition from pictures of its characters: no picture-sized image per new text.
    setPainter(
        [](QPainter& painter, const Layer& layer) { static_cast<const ZNTimeCodeLayer&>(layer).paint(painter); });
}

void ZNTimeCodeLayer::setTimeCodeString(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void ZNTimeCodeLayer::setTime(double seconds, const std::shared_ptr<ZNTimeCodeOption>& option)
{
    const auto timeCode =
        ZNTimeCode::timeCodeFromTime(option ? option : ZNTimeCodeOption::defaultTimeCodeOption(), seconds);
    // A time that yields no time code clears the text, so nothing is drawn instead of a stale
    // value.
    setTimeCodeString(timeCode ? timeCode->timeCodeString() : QString());
}

namespace {

// Text is laid out against this one image, so its metrics follow a fixed device and not the screen
// in use. It is built on the first call and kept.
const QImage& layoutDevice()
{
    static const QImage device = TextKit::makeImage(QSize(1, 1));
    return device;
}

} // namespace

void ZNTimeCodeLayer::prepareGlyphs(double scale) const
{
    // The text is no part of the key: new digits reuse the cache, while a change to any of these
    // four drops every picture.
    if (m_glyphFont == m_font && m_glyphFill == m_textColor && m_glyphBorder == m_borderColor && m_glyphScale == scale)
        return;
    m_glyphs.clear();
    m_glyphFont = m_font;
    m_glyphFill = m_textColor;
    m_glyphBorder = m_borderColor;
    m_glyphScale = scale;
    // One digit stands for all characters, so the line height does not jump as the text changes.
    QTextLayout probe(QStringLiteral("0"), m_font, &layoutDevice());
    probe.beginLayout();
    const QTextLine line = probe.createLine();
    probe.endLayout();
    m_ascent = line.ascent();
    m_lineHeight = line.ascent() + line.descent() + line.leading();
}

// The reference points into m_glyphs and holds only until the next insertion or clearing, so use
// it before asking for another character.
const ZNTimeCodeLayer::Glyph& ZNTimeCodeLayer::glyph(QChar c) const
{
    auto found = m_glyphs.find(c);
    if (found != m_glyphs.end())
        return *found;
    // The character's outline, filled and outlined once, then reused for every text.
    Glyph g;
    QTextLayout layout(QString(c), m_font, &layoutDevice());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QPainterPath path;
    if (line.isValid()) {
        g.advance = line.naturalTextWidth();
        // A character missing from the font may come from a fallback font, so each run brings its
        // own raw font.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const auto indexes = run.glyphIndexes();
            const auto positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i)
                path.addPath(raw.pathForGlyph(indexes[i]).translated(positions[i]));
        }
        // Layout positions count from the top of the line; this puts the baseline at y = 0.
        path.translate(0, -line.ascent());
    }
    const double penWidth = 0.03 * m_font.pointSizeF(); // 3 % of the font size, half over the edge
    // At 50 points the pen is 1.5 wide and reaches 0.75 past the outline, so a margin of 1.5
    // leaves room for smoothing.
    g.rect = path.boundingRect().adjusted(-penWidth, -penWidth, penWidth, penWidth);
    // A space has no outline: its picture stays null, but its advance still counts.
    if (!path.isEmpty()) {
        const double s = m_glyphScale;
        g.image = TextKit::makeImage(QSize(int(std::ceil(g.rect.width() * s)), int(std::ceil(g.rect.height() * s))));
        // The size follows the rounded-up pixels, so the picture is not stretched: 10.3 wide at
        // scale 2 takes 21 pixels and becomes 10.5.
        g.rect.setSize(QSizeF(g.image.width() / s, g.image.height() / s));
        QPainter p(&g.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s, s);
        p.translate(-g.rect.topLeft());
        p.fillPath(path, m_textColor.isValid() ? m_textColor : QColor(Qt::white));
        QPen pen(m_borderColor.isValid() ? m_borderColor : QColor(Qt::black), penWidth);
        // Mitred joins could spike beyond the margin and be cut off.
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    return *m_glyphs.insert(c, g);
}

namespace {

// Tells whether the value changed. NaN never equals itself, so storing it counts as a change each
// time.
template <class T> bool store(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

void ZNTimeCodeLayer::setTextColor(const QColor& colour)
{
    if (store(m_textColor, colour))
        update();
}

void ZNTimeCodeLayer::setTextBorderColor(const QColor& colour)
{
    if (store(m_borderColor, colour))
        update();
}

void ZNTimeCodeLayer::setTextPosition(int corner)
{
    if (store(m_position, corner))
        update();
}

void ZNTimeCodeLayer::setHorizontal(double fraction)
{
    if (store(m_horizontal, fraction))
        update();
}

void ZNTimeCodeLayer::setAltitude(double fraction)
{
    if (store(m_altitude, fraction))
        update();
}

void ZNTimeCodeLayer::setFontSize(double size)
{
    if (!store(m_fontSize, size))
        return;
    updateFont();
    update();
}

void ZNTimeCodeLayer::setFontName(const QString& name)
{
    if (!store(m_fontName, name))
        return;
    updateFont();
    update();
}

double ZNTimeCodeLayer::fittedPointSize(double relativeSize, double layerHeight)
{
    // A damaged stored size (NaN passes the clamp) is the factory one, not a hidden time code.
    if (!std::isfinite(relativeSize))
        relativeSize = kFactoryFontSize;
    // A size of 0.5 gives 54 points at height 1080; at height 100 it would give 5 and is raised to
    // 10.
    return std::clamp(2 * relativeSize * (layerHeight / 20), 10.0, 100.0);
}

void ZNTimeCodeLayer::updateFont()
{
    const double size = fittedPointSize(m_fontSize, bounds().height());
    m_font = m_fontName.isEmpty() ? TextKit::boldSystemFont(size) : TextKit::fontNamed(m_fontName, size);
    m_fittedHeight = bounds().height();
}

void ZNTimeCodeLayer::layoutSublayers()
{
    // A change of width alone keeps the font, and with it the glyph cache.
    if (m_fittedHeight != bounds().height())
        updateFont();
}

QSizeF ZNTimeCodeLayer::textSize() const
{
    if (m_text.isEmpty())
        return {};
    // Asks for the scale already in use, since another one would throw away the pictures of the
    // last paint.
    prepareGlyphs(m_glyphScale);
    double width = 0;
    for (QChar c : m_text)
        width += glyph(c).advance;
    return {width, m_lineHeight};
}

// With y up, the top corners start from the full free height. For 1000 wide bounds, text 200 wide
// and a horizontal of 0.25, TopRight gives x = 800 - 200 = 600 and TopLeft gives 200.
QRectF ZNTimeCodeLayer::timeCodeRect() const
{
    const QSizeF t = textSize();
    const double freeW = bounds().width() - t.width();
    const double freeH = bounds().height() - t.height();
    double x = 0, y = 0;
    switch (m_position) {
    case TopRight:
        x = freeW - freeW * m_horizontal, y = freeH - freeH * m_altitude;
        break;
    case TopLeft:
        x = freeW * m_horizontal, y = freeH - freeH * m_altitude;
        break;
    case BottomRight:
        x = freeW - freeW * m_horizontal, y = freeH * m_altitude;
        break;
    case BottomLeft:
        x = freeW * m_horizontal, y = freeH * m_altitude;
        break;
    default:
        break;
    }
    return {std::trunc(x), std::trunc(y), t.width(), t.height()};
}

void ZNTimeCodeLayer::paint(QPainter& painter) const
{
    if (m_text.isEmpty())
        return;
    if (m_paintedText != m_text) {
        m_paintedText = m_text;
        ++m_displayCount;
    }
    const QTransform device = painter.deviceTransform();
    // The root of the determinant is the scale: doubling both axes gives 4, hence 2. A flip makes
    // it negative, hence abs. This precedes timeCodeRect, which measures at the scale set here.
    prepareGlyphs(std::max(1.0, std::sqrt(std::abs(device.determinant()))));
    const QRectF rect = timeCodeRect();
    // The rectangle's origin is the baseline origin (y up); the glyphs are pictures, y down.
    painter.save();
    painter.translate(rect.x(), rect.y());
    painter.scale(1, -1);
    // Pictures drawn at the device's own scale are only moved, to the nearest whole pixel with or
    // without smoothing, which then only costs Qt's slower path.
    const bool moved = painter.deviceTransform().type() <= QTransform::TxTranslate;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !moved);
    if (moved)
        painter.setRenderHint(QPainter::Antialiasing, false);
    // Placed at whole pixels here, a picture is a plain blit: through a transform, even a move,
    // Qt takes a path several times slower, and the time code is drawn on every frame.
    const QPointF origin = painter.combinedTransform().map(QPointF(0, 0));
    // The origin had to be mapped before this; from here on coordinates are device pixels.
    if (moved)
        painter.resetTransform();
    double x = 0;
    for (QChar c : m_text) {
        const Glyph& g = glyph(c);
        const QPointF at = (moved ? origin : QPointF()) + QPointF(x, 0);
        // Advanced before the null check, so that a space still takes its width.
        x += g.advance;
        if (g.image.isNull())
            continue;
        if (moved) {
            // Rounding starts from the running sum, so errors do not add up: advances of 10.4 land
            // at 0, 10 and 21.
            const QPointF corner = at + g.rect.topLeft();
            painter.drawImage(QPoint(qRound(corner.x()), qRound(corner.y())), g.image);
        } else {
            painter.drawImage(g.rect.translated(at), g.image);
        }
    }
    painter.restore();
}

} // namespace zn
