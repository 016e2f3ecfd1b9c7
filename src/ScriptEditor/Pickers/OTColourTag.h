#pragma once

#include <QColor>
#include <QString>

#include <vector>

class QPainter;
class QRectF;

namespace zn {

// One of the colours a scene or a spoken line can be tagged with, drawn as a circle.
class OTColourTag {
public:
    static OTColourTag colourTagWithName(const QString& name, quint8 red, quint8 green, quint8 blue, quint8 alpha,
                                         quint8 borderRed, quint8 borderGreen, quint8 borderBlue, quint8 borderAlpha);
    // Six colours and, last, the transparent tag that removes a tag; made once and shared.
    static const std::vector<OTColourTag>& defaultColourTags();

    const QString& name() const { return m_name; }
    const QColor& colour() const { return m_colour; }
    const QColor& borderColour() const { return m_borderColour; }

    void drawInRect(QPainter& painter, const QRectF& rect) const;
    // At a quarter of the opacity, for a disabled menu item.
    void drawDisabledInRect(QPainter& painter, const QRectF& rect) const;

private:
    void draw(QPainter& painter, const QRectF& rect, qreal alphaFactor) const;

    QString m_name;
    QColor m_colour;
    QColor m_borderColour;
};

} // namespace zn
