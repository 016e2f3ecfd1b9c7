#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Platform/Layers/TextKit.h"

#include <QPainter>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zn {

ZNTimeCodeLayer::ZNTimeCodeLayer()
{
    setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::Contents});
    updateFont();
    // Drawn at each composition from a cached outline: no picture-sized image per new text.
    setPainter([](QPainter& painter, const Layer& layer) { static_cast<const ZNTimeCodeLayer&>(layer).paint(painter); });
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
    setTimeCodeString(timeCode ? timeCode->timeCodeString() : QString());
}

namespace {

// The outlines of the glyphs in layer points, baseline origin at (0, 0), y down.
QPainterPath textPath(const QString& text, const QFont& font)
{
    static const QImage device = TextKit::makeImage(QSize(1, 1));
    QTextLayout layout(text, font, &device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QPainterPath path;
    if (!line.isValid())
        return path;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            path.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    return path.translated(0, -line.ascent());
}

template <class T>
bool store(T& member, const T& value)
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
    if (m_fittedHeight != bounds().height())
        updateFont();
}

QSizeF ZNTimeCodeLayer::textSize() const
{
    if (m_text.isEmpty())
        return {};
    StyledText styled;
    styled.text = m_text;
    styled.font = m_font;
    const TextKit::LineMetrics m = TextKit::measureLine(styled);
    return {m.width, m.height() + m.leading};
}

QRectF ZNTimeCodeLayer::timeCodeRect() const
{
    const QSizeF t = textSize();
    const double freeW = bounds().width() - t.width();
    const double freeH = bounds().height() - t.height();
    double x = 0, y = 0;
    switch (m_position) {
    case TopRight: x = freeW - freeW * m_horizontal, y = freeH - freeH * m_altitude; break;
    case TopLeft: x = freeW * m_horizontal, y = freeH - freeH * m_altitude; break;
    case BottomRight: x = freeW - freeW * m_horizontal, y = freeH * m_altitude; break;
    case BottomLeft: x = freeW * m_horizontal, y = freeH * m_altitude; break;
    default: break;
    }
    return {std::trunc(x), std::trunc(y), t.width(), t.height()};
}

void ZNTimeCodeLayer::paint(QPainter& painter) const
{
    if (m_text.isEmpty())
        return;
    if (m_pathText != m_text || m_pathFont != m_font) {
        m_path = textPath(m_text, m_font);
        m_pathText = m_text;
        m_pathFont = m_font;
        ++m_displayCount;
    }
    const QRectF rect = timeCodeRect();
    // The rectangle's origin is the baseline origin (y up); the glyph outlines run y down.
    painter.save();
    painter.translate(rect.x(), rect.y());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_path, m_textColor.isValid() ? m_textColor : QColor(Qt::white));
    // An outline of 3 % of the font size, half of it over the glyphs' edge.
    QPen pen(m_borderColor.isValid() ? m_borderColor : QColor(Qt::black), 0.03 * m_font.pointSizeF());
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(m_path, pen);
    painter.restore();
}

} // namespace zn
