/*
 * Draws one styled string into a layer's contents, wrapped or on a single line. The text, font,
 * size and colour setters each edit a copy of the string and pass it to setString, which announces
 * the change, stores it and asks for a redraw. Alignment and wrapping request their own redraw.
 * drawInContext paints from this stored state.
 */
#include "Platform/Layers/TextLayer.h"

#include <QPainter>

namespace zn {

TextLayer::TextLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    m_string.font.setPointSizeF(36);
}

void TextLayer::setString(const StyledText& string)
{
    if (string == m_string)
        return;
    // Changes are announced before m_string is assigned, so modelValue still answers with the old
    // size and colour during these calls.
    if (string.font.pointSizeF() != m_string.font.pointSizeF())
        willChange(LayerKey::FontSize, m_string.font.pointSizeF(), string.font.pointSizeF());
    if (string.color != m_string.color)
        willChange(LayerKey::ForegroundColor, m_string.color, string.color);
    willChange(LayerKey::Contents, {}, {});
    m_string = string;
    setNeedsDisplay();
}

void TextLayer::setText(const QString& text)
{
    StyledText s = m_string;
    s.text = text;
    // Format ranges are positions in the old text and would cover the wrong characters of the new
    // one.
    s.formats.clear();
    setString(s);
}

void TextLayer::setFont(const QFont& font)
{
    StyledText s = m_string;
    const double size = s.font.pointSizeF();
    s.font = font;
    s.font.setPointSizeF(size);
    setString(s);
}

void TextLayer::setFontSize(double size)
{
    StyledText s = m_string;
    // QFont takes no point size of zero or less.
    s.font.setPointSizeF(size > 0 ? size : 1);
    setString(s);
}

void TextLayer::setForegroundColor(const QColor& colour)
{
    StyledText s = m_string;
    s.color = colour;
    setString(s);
}

void TextLayer::setAlignmentMode(Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void TextLayer::setWrapped(bool wrapped)
{
    if (wrapped == m_wrapped)
        return;
    m_wrapped = wrapped;
    setNeedsDisplay();
}

LayerValue TextLayer::modelValue(LayerKey key) const
{
    if (key == LayerKey::FontSize)
        return m_string.font.pointSizeF();
    if (key == LayerKey::ForegroundColor)
        return m_string.color;
    return Layer::modelValue(key);
}

bool TextLayer::restoreKeptContents()
{
    return takeBack(m_kept, look());
}

void TextLayer::drawInContext(QPainter& painter)
{
    ++m_displayCount;
    if (m_string.isEmpty())
        return;
    const QRectF box(QPointF(0, 0), bounds().size());
    Qt::Alignment alignment = Qt::AlignLeft;
    if (m_alignment == Alignment::Center)
        alignment = Qt::AlignHCenter;
    else if (m_alignment == Alignment::Right)
        alignment = Qt::AlignRight;
    if (m_wrapped) {
        TextKit::drawWrapped(painter, m_string, box, alignment);
        return;
    }
    const TextKit::LineMetrics m = TextKit::measureLine(m_string);
    double x = 0;
    // A line wider than the box starts at a negative x: width 120 in a box of 100 gives -10
    // centred and -20 aligned right.
    if (alignment & Qt::AlignHCenter)
        x = (box.width() - m.width) / 2;
    else if (alignment & Qt::AlignRight)
        x = box.width() - m.width;
    // The baseline lies one ascent down, which puts the line's top at y = 0.
    TextKit::drawLine(painter, m_string, QPointF(x, m.ascent));
}

} // namespace zn
