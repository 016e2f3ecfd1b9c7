/*
 * Draws a text into a picture at its first use and hands the same picture back afterwards. style()
 * finds or makes the entry for a font, colour and pixel ratio, Style::text() looks the string up
 * there or draws it, and draw() copies the picture out. The styles share one count of texts, kept
 * in the cache that owns them.
 */
#include "TimeLineEditor/NNStaticTextCache.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zn {

NNStaticTextCache::Style& NNStaticTextCache::style(const QFont& font, const QColor& colour, qreal ratio)
{
    const QRgb rgba = colour.rgba();
    for (const auto& style : m_styles)
        if (style->m_colour == rgba && style->m_ratio == ratio && style->m_font == font)
            return *style;
    // Dropping the styles destroys the Style objects, so a reference from an earlier style() call
    // dangles after this; the count restarts because their texts went too.
    if (m_styles.size() >= 16) {
        m_styles.clear();
        m_count = 0;
    }
    auto style = std::make_unique<Style>();
    style->m_font = font;
    style->m_colour = rgba;
    style->m_ratio = ratio;
    const QFontMetricsF metrics(font);
    style->m_height = metrics.height();
    style->m_ascent = metrics.ascent();
    style->m_owner = this;
    m_styles.push_back(std::move(style));
    return *m_styles.back();
}

const NNStaticTextCache::Text& NNStaticTextCache::Style::text(const QString& string)
{
    auto it = m_texts.find(string);
    if (it != m_texts.end())
        return *it;
    // The capacity is shared by all styles. The Style objects stay here, as the caller is still
    // using this one.
    if (m_owner->m_count >= m_owner->m_capacity) {
        for (const auto& style : m_owner->m_styles)
            style->m_texts.clear();
        m_owner->m_count = 0;
    }
    ++m_owner->m_count;
    Text text;
    const QFontMetricsF metrics(m_font);
    text.size = QSizeF(metrics.horizontalAdvance(string), m_height);
    // Italics and some glyphs reach past their advance.
    text.margin = std::ceil(m_height / 4);
    // Device pixels, rounded up: a box of 30 by 16 has margin 4 and at ratio 2 makes a picture of
    // 76 by 32.
    const QSize pixels(int(std::ceil((text.size.width() + 2 * text.margin) * m_ratio)),
                       int(std::ceil(text.size.height() * m_ratio)));
    // An empty string keeps its box but gets no picture, which draw() then skips.
    if (!string.isEmpty() && !pixels.isEmpty()) {
        text.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        text.image.setDevicePixelRatio(m_ratio);
        text.image.fill(Qt::transparent);
        QPainter painter(&text.image);
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgba(m_colour));
        painter.drawText(QPointF(text.margin, m_ascent), string);
    }
    return *m_texts.insert(string, std::move(text));
}

void NNStaticTextCache::draw(QPainter& painter, const QPointF& topLeft, const Text& text)
{
    if (!text.image.isNull())
        painter.drawImage(QPointF(topLeft.x() - text.margin, topLeft.y()), text.image);
}

} // namespace zn
