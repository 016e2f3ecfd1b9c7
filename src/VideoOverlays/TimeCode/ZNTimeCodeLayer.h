#pragma once

#include "Platform/Layers/Layer.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>

namespace zn {

class ZNTimeCodeOption;

// A timecode text, filled and outlined so that it reads on any picture, at one corner of the
// layer with offsets into the free space. The font follows the layer's height. Redraws only
// when the text or its look changes.
class ZNTimeCodeLayer : public Layer {
public:
    // Corners, as the settings number them.
    enum Corner { TopRight = 0, TopLeft = 1, BottomRight = 2, BottomLeft = 3 };

    ZNTimeCodeLayer();
    static std::shared_ptr<ZNTimeCodeLayer> create() { return std::make_shared<ZNTimeCodeLayer>(); }

    // The text drawn; empty draws nothing.
    QString timeCodeString() const { return m_text; }
    void setTimeCodeString(const QString& text);
    // The text of a time in the option's form (the default option when null).
    void setTime(double seconds, const std::shared_ptr<ZNTimeCodeOption>& option);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& colour);
    QColor textBorderColor() const { return m_borderColor; }
    void setTextBorderColor(const QColor& colour);
    int textPosition() const { return m_position; }
    void setTextPosition(int corner);
    // Fractions of the free width and height, measured from the corner.
    double horizontal() const { return m_horizontal; }
    void setHorizontal(double fraction);
    double altitude() const { return m_altitude; }
    void setAltitude(double fraction);
    // Relative size: 0.5 makes the font a twentieth of the layer's height.
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    // Empty: the bold system font.
    QString fontName() const { return m_fontName; }
    void setFontName(const QString& name);

    static constexpr double kFactoryFontSize = 0.5;
    // The fitted font: 2 × fontSize × height / 20 points, held within 10..100; a size that is no
    // number counts as the factory one.
    QFont font() const { return m_font; }
    static double fittedPointSize(double relativeSize, double layerHeight);
    // Where the text lies in the layer (y up); zero size without text.
    QRectF timeCodeRect() const;
    bool layerContainsPoint(const QPointF& point) const { return timeCodeRect().contains(point); }
    // How many different texts were painted.
    int displayCount() const { return m_displayCount; }

    // Draws the text into a painter in the layer's coordinates (y up).
    void paint(QPainter& painter) const;

protected:
    void layoutSublayers() override;

private:
    void update() { }
    void updateFont();
    QSizeF textSize() const;

    QString m_text;
    QColor m_textColor{255, 255, 255};
    QColor m_borderColor{0, 0, 0};
    int m_position = TopRight;
    double m_horizontal = 0;
    double m_altitude = 0;
    double m_fontSize = 0.5;
    QString m_fontName;
    QFont m_font;
    double m_fittedHeight = -1;
    // Each character drawn once (filled and outlined) for the font, colours and device scale.
    struct Glyph {
        QImage image;
        QRectF rect; // from the baseline origin, y down
        double advance = 0;
    };
    void prepareGlyphs(double scale) const;
    const Glyph& glyph(QChar c) const;
    mutable QHash<QChar, Glyph> m_glyphs;
    mutable QFont m_glyphFont;
    mutable QColor m_glyphFill, m_glyphBorder;
    mutable double m_glyphScale = 1;
    mutable double m_ascent = 0, m_lineHeight = 0;
    mutable QString m_paintedText;
    mutable int m_displayCount = 0;
};

} // namespace zn
