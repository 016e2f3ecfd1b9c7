#pragma once

#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"

#include <QTransform>

namespace zn {

class ZNSpokenLine;

// Height of a text wrapped at a width: per line ascent + descent + leading + a fifth of
// ascent + descent, rounded up to whole points. Stops at a line that takes no character.
double linePreviewTextHeight(const StyledText& text, double width);
// The font size for a text area: a thirtieth of its larger side, held within the maximum and
// then the minimum (the minimum wins).
double linePreviewFontSize(const QSizeF& textArea, double maximum, double minimum);
// What a box says in plain text: contentMode 0 the line, 1 the comment, 2 both; the name heads it.
QString linePreviewPlainText(int contentMode, const QString& line, const QString& comment, const QString& name,
                             bool showName);

// One box of the line preview: a coloured container wrapped around the line's text.
class ZNLinePreviewLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNLinePreviewLayer();

    struct Look {
        bool showName = false;
        int contentMode = 0;
        double maxFontSize = 50, minFontSize = 10;
        double width = 0.8, xOffset = 0, yOffset = 0;
        double yShift = 0; // points up (positive) or down, by half of it and the own height
        double scale = 1; // about the box's centre
        bool styled = false;
        QString customFontName;
        bool operator==(const Look&) const = default;
    };
    void setSpokenLine(ZNSpokenLine* line) { m_line = line; }
    ZNSpokenLine* spokenLine() const { return m_line; }
    void setLook(const Look& look) { m_look = look; }
    const Look& look() const { return m_look; }
    void setBoxColour(const QColor& colour) { m_container->setBackgroundColor(colour); }

    // Rebuilds the text and places the container; typesets again only when the text, font or
    // area changed.
    void layoutBox();
    const LayerPtr& containerLayer() const { return m_container; }
    const TextLayerPtr& textLayer() const { return m_text; }
    double containerHeight() const { return m_container->frame().height(); }
    int typesetCount() const { return m_typesetCount; }

private:
    StyledText displayText(double fontSize) const;

    ZNSpokenLine* m_line = nullptr;
    Look m_look;
    LayerPtr m_container = ZNVideoOverlayBaseLayer::create();
    TextLayerPtr m_text = ZNVideoOverlayBaseTextLayer::create();
    StyledText m_measured;
    double m_measuredWidth = -1;
    double m_measuredHeight = 0;
    int m_typesetCount = 0;
};

} // namespace zn
