/*
 * Draws the band's pictures: the background with its marker strip, the stretched words and the
 * markers. Setters store a layer's state and mark it for redrawing; drawInContext then hands that
 * state to static functions that work on any painter. For a word, drawWord decides how much of the
 * rectangle the text and a tilde take, and drawLine stretches each piece into its share. Prepared
 * lines are cached per thread by font, height and text, and drawn as glyphs or as a filled outline
 * depending on their size on the device.
 */
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandLayers.h"

#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/Layers/LayerTransaction.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {
// Leading spaces stay. Text made of spaces alone comes back empty, which drawWord takes as nothing
// to draw.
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
    // Null until a catalogue is provided, so callers have to check.
    return part(kZNPhonicMarkerCatalogue);
}

// ------------------------------------------------------------------------------- band

void ZNRytmobandBackgroundLayer::syncLook()
{
    auto tx = LayerTransaction::disabled();
    // With a strip the picture paints the whole band, so the background is cleared with an invalid
    // colour.
    setBackgroundColor(symbolBandEnabled ? QColor() : characterColor);
    // An image left from the time with a strip would otherwise still cover the plain colour.
    if (!symbolBandEnabled)
        setContents(QImage());
    setNeedsDisplay();
}

void ZNRytmobandBackgroundLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    // y down here: the strip is the top of the image.
    const RhythmoBand::BandAreas areas = RhythmoBand::bandAreas(b.height(), true, symbolHeightRatio);
    const QRectF strip(b.x(), b.y(), b.width(), areas.stripHeight);
    painter.fillRect(QRectF(b.x(), b.y() + areas.stripHeight, b.width(), areas.wordHeight), characterColor);
    painter.fillRect(strip, QColor(192, 192, 192));
    // The character colour is laid at 30 % over the grey: pure red gives about (211, 134, 134), as
    // 0.3 × 255 + 0.7 × 192 = 210.9 and 0.7 × 192 = 134.4. Any alpha of the colour itself is
    // replaced here.
    QColor tint = characterColor;
    tint.setAlphaF(0.3f);
    painter.fillRect(strip, tint);
}

// ------------------------------------------------------------------------------- word

ZNWordLayer::ZNWordLayer()
{
    // Position is left out on purpose: words glide between ticks.
    setNullActions({LayerKey::Bounds, LayerKey::BackgroundColor, LayerKey::CornerRadius, LayerKey::Contents});
    // The text is stretched to the bounds, so a picture made for another size is stale.
    setNeedsDisplayOnBoundsChange(true);
}

void ZNWordLayer::setWord(ZNWord* word)
{
    // Ticks set the same word again and again, and this keeps its picture. A renamed word has the
    // same pointer, so the caller must ask for the redraw itself.
    if (word == m_word)
        return;
    m_word = word;
    setNeedsDisplay();
}

void ZNWordLayer::setHighlight(bool highlight)
{
    // layoutWord calls this at each layout; only a real change may cost a redraw.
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

namespace {

// A line measured at about the drawn height, so only the width is stretched: a small font blown
// up is hinted for its own size and costs far more to fill.
struct PreparedLine {
    StyledText text; // in the font sized for the height
    // Measured in the resized font, before drawLine stretches it.
    TextKit::LineMetrics metrics;
    QPainterPath outline;
    // Separate from an empty outline, because text without ink has an empty path as well.
    bool hasOutline = false;
};

// The point size is scaled by wanted height over estimated height: 32 pt with an estimate of 40
// becomes 48 pt for a height of 60. The estimate need not match the measured height; drawLine's
// vertical scale takes up the difference.
PreparedLine prepareLine(const StyledText& original, double height, bool withOutline)
{
    PreparedLine p;
    static const QImage device = TextKit::makeImage({1, 1}); // the text kit's resolution
    const QFontMetricsF estimate(original.font, &device);
    const double estimatedHeight = estimate.ascent() + estimate.descent() + estimate.leading();
    if (estimatedHeight <= 0)
        return p;
    p.text = original;
    p.text.font.setPointSizeF(original.font.pointSizeF() * height / estimatedHeight);
    if (!withOutline) {
        p.metrics = TextKit::measureLine(p.text);
        return p;
    }
    // One layout for the metrics and the outline.
    TextKit::LineOutline outlined = TextKit::outlineLine(p.text);
    p.metrics = outlined.metrics;
    p.outline = std::move(outlined.path);
    p.hasOutline = true;
    return p;
}

} // namespace

void ZNWordLayer::drawLine(QPainter& painter, const StyledText& original, const QRectF& rect)
{
    if (rect.isEmpty() || original.text.isEmpty())
        return;
    // Words come back (highlighted, scrolled in again, in another band of the same height):
    // redrawing one is then a fill of its kept outline.
    thread_local QCache<QString, PreparedLine> prepared(1024);
    // Formats are not part of the key, so formatted text is prepared anew for each call.
    const bool cacheable = original.formats.isEmpty();
    QString key;
    PreparedLine uncached;
    PreparedLine* line = nullptr;
    if (cacheable) {
        // Width and colour are left out because they are applied while drawing. Seventeen digits
        // tell any two heights apart, and the separator keeps neighbouring fields from running
        // together.
        key = original.font.key() + QChar(0x1f) + QString::number(rect.height(), 'g', 17) + QChar(0x1f) + original.text;
        line = prepared.object(key);
    }
    // Glyphs larger than the painter caches as images it fills from outlines, which it reads
    // and hints anew for every word: those words are filled from the kept outline instead.
    constexpr double kLargestCachedGlyph = 64.0;
    // The root of the area scale, a mean of both axes: a stretch of 4 by 9 counts as 6. It reads
    // the painter's transform at the time of the call, so it gives a larger or smaller value once
    // the stretch below is applied.
    const auto deviceScale = [&painter] { return std::sqrt(std::abs(painter.deviceTransform().determinant())); };
    if (!line) {
        uncached = prepareLine(original, rect.height(), rect.height() * deviceScale() > kLargestCachedGlyph);
        line = &uncached;
        if (cacheable) {
            line = new PreparedLine(std::move(uncached));
            prepared.insert(key, line); // takes it; the cache stays far above one call's lines
        }
    }
    const TextKit::LineMetrics& m = line->metrics;
    const double lineHeight = m.ascent + m.descent + m.leading;
    if (m.width <= 0 || lineHeight <= 0)
        return;
    painter.save();
    // From here the origin is the rectangle's bottom left corner and y still points down.
    painter.translate(rect.x(), rect.bottom());
    painter.scale(rect.width() / (m.width + 2), rect.height() / lineHeight);
    // Baseline one descent above the bottom; the ink starts one unit in.
    const QPointF baseline(1 - m.glyphBounds.x(), -m.descent);
    if ((m.ascent + m.descent) * deviceScale() <= kLargestCachedGlyph) {
        // A copy, since the cached line carries the colour of the call that prepared it.
        StyledText text = line->text;
        text.color = original.color;
        TextKit::drawLine(painter, text, baseline);
    } else {
        // A wide stretch can pass the limit that the height alone did not reach when the line was
        // prepared. The outline made now stays with a cached line.
        if (!line->hasOutline) {
            line->outline = TextKit::outlineLine(line->text).path;
            line->hasOutline = true;
        }
        painter.translate(baseline);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(line->outline, original.color);
    }
    painter.restore();
}

void ZNWordLayer::drawWord(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                           const QRectF& b, bool detectionMode)
{
    StyledText styled;
    styled.font = font;
    // Qt reports -1 for a font sized in pixels, and prepareLine needs a positive size to scale.
    if (styled.font.pointSizeF() <= 0)
        styled.font.setPointSizeF(32);
    styled.color = colour;
    if (!detectionMode) {
        styled.text = text;
        drawLine(painter, styled, b);
        return;
    }
    // Blank text draws no tilde either.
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
    // With s = 2, a word 60 wide and a tilde 20 wide, a rectangle up to 160 wide goes to the word
    // alone.
    if (b.width() <= (tw + tt) * s) {
        drawLine(painter, styled, b);
        return;
    }
    if (trimmed.size() == text.size()) {
        // In the same example at a width of 200, the word takes 120 and the tilde is stretched
        // over the remaining 80.
        const double c = std::min(s * tw, b.width());
        drawLine(painter, styled, QRectF(b.x(), b.y(), c, b.height()));
        drawLine(painter, tilde, QRectF(b.x() + c, b.y(), b.width() - c, b.height()));
        return;
    }
    StyledText shortText = styled;
    shortText.text = trimmed;
    const double twTrimmed = TextKit::measureLine(shortText).width;
    // Trailing space keeps its share of the width free. If 50 of the 60 units are ink, a width of
    // 200 gives reduced = 166.7; the word takes 100, the tilde 66.7, and 33.3 stay empty.
    const double reduced = tw > 0 ? b.width() * twTrimmed / tw : 0;
    const double c = std::min(s * twTrimmed, tw > 0 ? reduced * twTrimmed / tw : 0);
    drawLine(painter, shortText, QRectF(b.x(), b.y(), c, b.height()));
    drawLine(painter, tilde, QRectF(b.x() + c, b.y(), reduced - c, b.height()));
}

QString ZNWordLayer::visibleText() const
{
    if (!m_word || m_word->isDeleted())
        return QString();
    QString text = m_word->nonMarkdownVisibleText();
    // A word without visible text falls back to its raw name.
    if (text.isEmpty())
        text = m_word->name().value_or(QString());
    const ZNSpokenLine* line = m_word->spokenLine();
    const ZNLanguage* language = line ? line->language() : nullptr;
    if (!language || !language->useDelimeterBetweenWords().value_or(false))
        return text;
    const QString delimiter = language->delimiter().value_or(QString());
    if (delimiter.isEmpty())
        return text;
    // The last word gets no delimiter: with a space as delimiter, a line of two words gives "one "
    // and "two".
    const std::vector<ZNWord*> words = line->sortedWordList();
    if (!words.empty() && words.back() != m_word)
        text += delimiter;
    return text;
}

ZNWordLayer::Look ZNWordLayer::look() const
{
    // Whatever drawInContext draws from must appear here, or a kept picture could be taken back
    // after its input has changed.
    return {visibleText(),   m_textFont,      m_highlight ? m_highlightColor : m_textColor,
            m_detectionMode, bounds().size(), contentsScale()};
}

bool ZNWordLayer::restoreKeptContents()
{
    return takeBack(m_kept, look());
}

void ZNWordLayer::drawInContext(QPainter& painter)
{
    // Counted before the check, so a display without a word counts too.
    ++m_displayCount;
    if (!m_word || m_word->isDeleted())
        return;
    drawWord(painter, visibleText(), m_textFont, m_highlight ? m_highlightColor : m_textColor, bounds(),
             m_detectionMode);
}

// ------------------------------------------------------------------------------- marker

ZNDetectionSymbolLayer::ZNDetectionSymbolLayer()
{
    // Position is included here, unlike for words, so markers jump from place to place.
    setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::Contents});
    setNeedsDisplayOnBoundsChange(true);
}

void ZNDetectionSymbolLayer::drawMarker(QPainter& painter, const ZNPhonicMarkerImage& image, const QColor& tint,
                                        const QRectF& bounds)
{
    // An invalid tint means the picture in its own colours.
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
    // A key the catalogue does not know leaves the marker blank.
    if (const ZNPhonicMarkerImage* image = catalogue->detectionSymbolForKey(m_symbol->symbolKey().value_or(QString())))
        drawMarker(painter, *image, m_tint, bounds());
}

} // namespace zn
