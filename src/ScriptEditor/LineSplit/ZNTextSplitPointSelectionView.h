#pragma once

#include "Common/TextGeometry/NNTextGeometry.h"

#include <QWidget>

#include <limits>

namespace zn {

class ZNLineSplitOption;

// One spoken line's text, drawn glyph by glyph: blue what stays on the line, green what goes to
// the new one, a red bar at the cut. Clicking or dragging over a word moves the cut there
// without laying the text out again.
class ZNTextSplitPointSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr qreal kTextInset = 4;

    explicit ZNTextSplitPointSelectionView(QWidget* parent = nullptr);

    ZNLineSplitOption* splitOption() const { return m_option; }
    void setSplitOption(ZNLineSplitOption* option);

    // The word under the point (view coordinates), kNotFound when none; for the default-language
    // line kept within [1, n - 1] so that both cues keep a word.
    qint64 indexOfWordAt(const QPointF& point) const;
    void updateGlyphs();
    void updateColourOfString();

    const NNStyledText& attributedString() const { return m_text; }
    const std::vector<QRectF>& glyphBounds() const { return m_glyphs.glyphBoxes; }
    // For tests and the benchmark: boxes as hit-tested, independent of a laid-out text.
    // Entries in glyph order with the character each stands for; none given: entry i is character i.
    void setGlyphBoundsForTesting(std::vector<QRectF> bounds, std::vector<std::optional<qsizetype>> characters = {})
    {
        if (characters.empty())
            for (std::size_t i = 0; i < bounds.size(); ++i)
                characters.emplace_back(qsizetype(i));
        m_glyphs.glyphBoxes = std::move(bounds);
        m_glyphs.characterIndexes = std::move(characters);
    }
    QRectF actualTextFrame() const { return m_actualTextFrame; }
    QRectF splitIndicatorRect() const { return m_splitIndicatorRect; }
    // The text's layout width: the view's width less the insets on both sides.
    qreal layoutWidth() const { return m_layoutWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pick(const QPointF& point);
    QSizeF enclosingScrollViewSize() const;

    ZNLineSplitOption* m_option = nullptr;
    NNStyledText m_text;
    NNGlyphPathArrays m_glyphs;
    QRectF m_actualTextFrame;
    QRectF m_splitIndicatorRect;
    qreal m_layoutWidth = 0;
    bool m_laying = false;
};

} // namespace zn
