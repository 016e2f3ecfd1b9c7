#pragma once

#include "Platform/Layers/Layer.h"
#include "Platform/Layers/TextKit.h"

namespace zn {

class TextLayer;
using TextLayerPtr = std::shared_ptr<TextLayer>;

// A layer that draws styled text into its cached contents; redrawn when the text, its look or
// the bounds' size changes. Text starts at the top of the bounds.
class TextLayer : public Layer {
public:
    enum class Alignment { Natural, Left, Right, Center };

    TextLayer();
    static TextLayerPtr create() { return std::make_shared<TextLayer>(); }

    const StyledText& string() const { return m_string; }
    void setString(const StyledText& string);
    // Plain text in the layer's font, size and colour.
    void setText(const QString& text);
    QFont font() const { return m_string.font; }
    void setFont(const QFont& font);
    double fontSize() const { return m_string.font.pointSizeF(); }
    void setFontSize(double size);
    QColor foregroundColor() const { return m_string.color; }
    void setForegroundColor(const QColor& colour);
    Alignment alignmentMode() const { return m_alignment; }
    void setAlignmentMode(Alignment alignment);
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped);
    // How many times the text was drawn (for checks that nothing was redrawn).
    int displayCount() const { return m_displayCount; }

    LayerValue modelValue(LayerKey key) const override;

protected:
    void drawInContext(QPainter& painter) override;
    bool drawsContent() const override { return true; }
    bool restoreKeptContents() override;

private:
    // What the contents are drawn from.
    struct Look {
        StyledText string;
        Alignment alignment = Alignment::Natural;
        bool wrapped = false;
        QSizeF size;
        double scale = 1;
        bool operator==(const Look&) const = default;
    };
    Look look() const { return {m_string, m_alignment, m_wrapped, bounds().size(), contentsScale()}; }
    // Text that goes back to what it was (a countdown's number in a loop) takes its picture back.
    KeptContents<Look> m_kept;

    StyledText m_string;
    Alignment m_alignment = Alignment::Natural;
    bool m_wrapped = false;
    int m_displayCount = 0;
};

} // namespace zn
