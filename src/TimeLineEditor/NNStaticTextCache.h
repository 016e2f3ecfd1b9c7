#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace zn {

// Texts drawn once into pictures and then only copied: scrolling redraws the same labels every
// frame, and copying a label's picture costs a fraction of shaping it, or even of drawing its
// glyphs one by one. A picture belongs to its text, font, colour and pixel ratio together, so a
// changed text or style makes a new one and none is ever shown stale. The cache is emptied when
// it grows past its capacity.
class NNStaticTextCache {
public:
    explicit NNStaticTextCache(qsizetype capacity = 512) : m_capacity(capacity) { }

    // A text's box (its advance and the font's height) and its picture.
    struct Text {
        QSizeF size;
        QImage image;
        double margin = 0; // the picture reaches this far left of the box and right of it, for overhangs
    };
    // The pictures of one font and colour; valid until the next style() call.
    class Style {
    public:
        const Text& text(const QString& string);
        const QFont& font() const { return m_font; }
        double height() const { return m_height; }

    private:
        friend class NNStaticTextCache;
        QFont m_font;
        QRgb m_colour = 0;
        qreal m_ratio = 1;
        double m_height = 0;
        double m_ascent = 0;
        NNStaticTextCache* m_owner = nullptr;
        QHash<QString, Text> m_texts;
    };
    // ratio: the device pixel ratio the pictures are drawn for.
    Style& style(const QFont& font, const QColor& colour, qreal ratio);
    // Draws text with its box's top-left corner at topLeft.
    static void draw(QPainter& painter, const QPointF& topLeft, const Text& text);

    qsizetype size() const { return m_count; }

private:
    qsizetype m_capacity;
    qsizetype m_count = 0;
    std::vector<std::unique_ptr<Style>> m_styles;
};

} // namespace zn
