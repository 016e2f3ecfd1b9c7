/*
 * Builds the fixed palette of tags and paints a tag as a filled, outlined circle. The normal and
 * the disabled drawing both go through draw and differ only in the factor applied to the opacity.
 */
#include "ScriptEditor/Pickers/OTColourTag.h"

#include <QCoreApplication>
#include <QPainter>

namespace zn {

OTColourTag OTColourTag::colourTagWithName(const QString& name, quint8 red, quint8 green, quint8 blue, quint8 alpha,
                                           quint8 borderRed, quint8 borderGreen, quint8 borderBlue, quint8 borderAlpha)
{
    OTColourTag tag;
    tag.m_name = name;
    tag.m_colour = QColor::fromRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
    tag.m_borderColour =
        QColor::fromRgbF(borderRed / 255.0f, borderGreen / 255.0f, borderBlue / 255.0f, borderAlpha / 255.0f);
    return tag;
}

const std::vector<OTColourTag>& OTColourTag::defaultColourTags()
{
    // Built on the first call, so the names keep the translation in force at that moment. The
    // order matters: OTColourTagMenuItemView marks the last tag with a cross instead of a ring.
    static const std::vector<OTColourTag> tags = [] {
        const auto tr = [](const char* key) { return QCoreApplication::translate("OTColourTag", key); };
        return std::vector<OTColourTag>{
            colourTagWithName(tr("Red"), 248, 95, 94, 255, 246, 65, 64, 255),
            colourTagWithName(tr("Orange"), 243, 167, 71, 255, 240, 149, 38, 255),
            colourTagWithName(tr("Yellow"), 240, 208, 75, 255, 236, 199, 43, 255),
            colourTagWithName(tr("Green"), 115, 206, 82, 255, 89, 196, 50, 255),
            colourTagWithName(tr("Blue"), 100, 182, 242, 255, 71, 167, 239, 255),
            colourTagWithName(tr("Purple"), 207, 131, 224, 255, 197, 107, 218, 255),
            colourTagWithName(tr("Remove"), 0, 0, 0, 0, 128, 128, 128, 255),
        };
    }();
    return tags;
}

void OTColourTag::drawInRect(QPainter& painter, const QRectF& rect) const
{
    draw(painter, rect, 1.0);
}

void OTColourTag::drawDisabledInRect(QPainter& painter, const QRectF& rect) const
{
    draw(painter, rect, 0.25);
}

void OTColourTag::draw(QPainter& painter, const QRectF& rect, qreal alphaFactor) const
{
    QColor fill = m_colour;
    QColor border = m_borderColour;
    // Scales the colour's own alpha rather than replacing it, so the transparent fill of the last
    // default tag stays at 0 and only its grey outline shows. An opaque colour drawn disabled ends
    // at 1.0 * 0.25 = 0.25.
    fill.setAlphaF(fill.alphaF() * float(alphaFactor));
    border.setAlphaF(border.alphaF() * float(alphaFactor));
    // Pen, brush and render hint are restored below, so a caller can draw several tags with one
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1.0));
    painter.drawEllipse(rect);
    painter.restore();
}

} // namespace zn
