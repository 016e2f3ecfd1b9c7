#include "VideoOverlays/RhythmoBand/ZNRhythmoBandLayers.h"

#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNWord.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"

#include <QPainter>

#include <algorithm>

namespace zn {

namespace {
const ZNPhonicMarkerCatalogue* g_catalogue = nullptr;

QString trimmedTrailing(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}
} // namespace

const ZNPhonicMarkerCatalogue* ZNPhonicMarkerCatalogue::shared()
{
    return g_catalogue;
}

void ZNPhonicMarkerCatalogue::setShared(const ZNPhonicMarkerCatalogue* catalogue)
{
    g_catalogue = catalogue;
}

// ------------------------------------------------------------------------------- band

void ZNRytmobandBackgroundLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    if (!symbolBandEnabled) {
        painter.fillRect(b, characterColor);
        return;
    }
    // y down here: the strip is the top of the image.
    const RhythmoBand::BandAreas areas = RhythmoBand::bandAreas(b.height(), true, symbolHeightRatio);
    const QRectF strip(b.x(), b.y(), b.width(), areas.stripHeight);
    painter.fillRect(QRectF(b.x(), b.y() + areas.stripHeight, b.width(), areas.wordHeight), characterColor);
    painter.fillRect(strip, QColor(192, 192, 192));
    QColor tint = characterColor;
    tint.setAlphaF(0.3f);
    painter.fillRect(strip, tint);
}

// ------------------------------------------------------------------------------- word

ZNWordLayer::ZNWordLayer()
{
    // Position is left out on purpose: words glide between ticks.
    setNullActions({LayerKey::Bounds, LayerKey::BackgroundColor, LayerKey::CornerRadius, LayerKey::Contents});
    setNeedsDisplayOnBoundsChange(true);
}

void ZNWordLayer::setWord(ZNWord* word)
{
    if (word == m_word)
        return;
    m_word = word;
    setNeedsDisplay();
}

void ZNWordLayer::setHighlight(bool highlight)
{
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    setNeedsDisplay();
}

void ZNWordLayer::setTextColor(const QColor& colour)
{
    m_textColor = colour;
    setNeedsDisplay();
}

void ZNWordLayer::setHighlightColor(const QColor& colour)
{
    m_highlightColor = colour;
    setNeedsDisplay();
}

void ZNWordLayer::setTextFont(const QFont& font)
{
    m_textFont = font;
    setNeedsDisplay();
}

void ZNWordLayer::setDetectionMode(bool on)
{
    if (on == m_detectionMode)
        return;
    m_detectionMode = on;
    setNeedsDisplay();
}

void ZNWordLayer::drawLine(QPainter& painter, const StyledText& text, const QRectF& rect)
{
    const TextKit::LineMetrics m = TextKit::measureLine(text);
    const double lineHeight = m.ascent + m.descent + m.leading;
    if (m.width <= 0 || lineHeight <= 0 || rect.isEmpty())
        return;
    painter.save();
    painter.translate(rect.x(), rect.bottom());
    painter.scale(rect.width() / (m.width + 2), rect.height() / lineHeight);
    // Baseline one descent above the bottom; the ink starts one unit in.
    TextKit::drawLine(painter, text, QPointF(1 - m.glyphBounds.x(), -m.descent));
    painter.restore();
}

void ZNWordLayer::drawWord(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                           const QRectF& b, bool detectionMode)
{
    StyledText styled;
    styled.font = font;
    if (styled.font.pointSizeF() <= 0)
        styled.font.setPointSizeF(32);
    styled.color = colour;
    if (!detectionMode) {
        styled.text = text;
        drawLine(painter, styled, b);
        return;
    }
    const QString trimmed = trimmedTrailing(text);
    if (trimmed.isEmpty())
        return;
    styled.text = text;
    const TextKit::LineMetrics whole = TextKit::measureLine(styled);
    const double lineHeight = whole.ascent + whole.descent + whole.leading;
    if (lineHeight <= 0)
        return;
    StyledText tilde = styled;
    tilde.text = QStringLiteral("~");
    // 2.5 times the scale at which the line height fills the band.
    const double s = 2.5 * b.height() / lineHeight;
    const double tw = whole.width;
    const double tt = TextKit::measureLine(tilde).width;
    if (b.width() <= (tw + tt) * s) {
        drawLine(painter, styled, b);
        return;
    }
    if (trimmed.size() == text.size()) {
        const double c = std::min(s * tw, b.width());
        drawLine(painter, styled, QRectF(b.x(), b.y(), c, b.height()));
        drawLine(painter, tilde, QRectF(b.x() + c, b.y(), b.width() - c, b.height()));
        return;
    }
    StyledText shortText = styled;
    shortText.text = trimmed;
    const double twTrimmed = TextKit::measureLine(shortText).width;
    const double reduced = tw > 0 ? b.width() * twTrimmed / tw : 0;
    const double c = std::min(s * twTrimmed, tw > 0 ? reduced * twTrimmed / tw : 0);
    drawLine(painter, shortText, QRectF(b.x(), b.y(), c, b.height()));
    drawLine(painter, tilde, QRectF(b.x() + c, b.y(), reduced - c, b.height()));
}

void ZNWordLayer::drawInContext(QPainter& painter)
{
    ++m_displayCount;
    if (!m_word || m_word->isDeleted())
        return;
    QString text = m_word->nonMarkdownVisibleText();
    if (text.isEmpty())
        text = m_word->name().value_or(QString());
    drawWord(painter, text, m_textFont, m_highlight ? m_highlightColor : m_textColor, bounds(), m_detectionMode);
}

// ------------------------------------------------------------------------------- marker

ZNDetectionSymbolLayer::ZNDetectionSymbolLayer()
{
    setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::Contents});
    setNeedsDisplayOnBoundsChange(true);
}

void ZNDetectionSymbolLayer::drawMarker(QPainter& painter, const ZNPhonicMarkerImage& image, const QColor& tint,
                                        const QRectF& bounds)
{
    const QImage picture = tint.isValid() ? image.imageWithTintColor(tint) : image.image();
    if (picture.isNull())
        return;
    const QRectF target = RhythmoBand::markerPictureRect(bounds, picture.size(), image.shouldStretch());
    if (!target.isEmpty())
        painter.drawImage(target, picture);
}

void ZNDetectionSymbolLayer::drawInContext(QPainter& painter)
{
    const ZNPhonicMarkerCatalogue* catalogue = ZNPhonicMarkerCatalogue::shared();
    if (!catalogue || !m_symbol || m_symbol->isDeleted())
        return;
    if (const ZNPhonicMarkerImage* image = catalogue->detectionSymbolForKey(m_symbol->symbolKey().value_or(QString())))
        drawMarker(painter, *image, m_tint, bounds());
}

} // namespace zn
