/*
 * Draws teleprompter lines as boxes of wrapped text and places them in a column with a trigger
 * bar. ZNTelepromptLayer takes a box from its pool in setLine(), gives it content and stores its
 * offset and height, which layoutSublayers() turns into a frame. The box then picks a font size
 * for its scroll mode when it paints. Measuring and painting wrap text by the same rules, which is
 * what lets a measured fit hold on screen.
 */
#include "VideoOverlays/Teleprompter/ZNTelepromptLayer.h"

#include "Platform/Layers/LayerTransaction.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Both layouts use this one device, so their font metrics agree.
const QImage& measuringDevice()
{
    static const QImage device = TextKit::makeImage(QSize(1, 1));
    return device;
}

// Size of the text wrapped at the width (the widest line and the lines' height).
QString withLineBreaks(QString text)
{
    // The text engine breaks lines at line separators only.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Lays the text out without painting it. Spacing goes between lines and not after the last: three
// lines of 20 with a spacing of 5 measure 70, not 75. Text without any line measures 0.
QSizeF wrappedSize(const QString& text, const QFont& font, double width, double lineSpacing = 0)
{
    QTextLayout layout(withLineBreaks(text), font, &measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0, widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A box narrower than its margins gives a width of zero or less, so at least one point is
        // kept.
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, height));
        height += line.height() + lineSpacing;
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height > 0 ? height - lineSpacing : 0};
}

// Draws the text wrapped at the rectangle's width from its top; lines further apart by spacing.
void drawWrappedText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                     const QRectF& rect, double lineSpacing)
{
    QTextLayout layout(withLineBreaks(text), font, &measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(rect.width(), 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
    }
    layout.endLayout();
    painter.setPen(colour);
    layout.draw(&painter, rect.topLeft());
}

} // namespace

double telepromptFontSize(double stored)
{
    return stored > 0 && stored <= 200 ? stored : 30;
}

QFont telepromptFont(const QString& fontName, double size)
{
    QFont font = fontName.isEmpty() || !TextKit::isFontInstalled(fontName)
                     ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                     : TextKit::fontNamed(fontName, size);
    // The system font arrives with its own size, so the size is set for both branches.
    font.setPointSizeF(size);
    return font;
}

int telepromptFittingFontSize(const QString& text, const QString& fontName, int minimum, int maximum,
                              const QSizeF& size)
{
    // Walks down from the largest size, so the first fit is the largest one. Each step lays out
    // the whole text, which makes a miss in the caller's cache costly.
    for (int s = maximum; s >= minimum; --s) {
        const QSizeF measured = wrappedSize(text, telepromptFont(fontName, s), size.width());
        // The width is checked too, because a single character can be wider than the box even when
        // wrapping is allowed anywhere.
        if (measured.height() <= size.height() && measured.width() <= size.width())
            return s;
    }
    return minimum;
}

ZNTelepromptLineLayer::ZNTelepromptLineLayer()
{
    setAnchorPoint({0, 0});
    // Moves follow the layout's transaction; size, colour and content jump.
    setNullActions({LayerKey::Bounds, LayerKey::BackgroundColor, LayerKey::CornerRadius, LayerKey::Contents});
    // The fitted size and the separators depend on the box, so a stretched old picture would be
    // wrong.
    setNeedsDisplayOnBoundsChange(true);
}

void ZNTelepromptLineLayer::setContent(const Content& content)
{
    if (content == m_content)
        return;
    m_content = content;
    setNeedsDisplay();
}

void ZNTelepromptLineLayer::drawInContext(QPainter& painter)
{
    const Content& c = m_content;
    // Leaves the last drawn font size as it was.
    if (c.scrollMode < 0 || c.scrollMode > 2)
        return;
    const QRectF box(QPointF(0, 0), bounds().size());
    painter.fillRect(box, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f));
    const QColor separator = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.38f);
    painter.fillRect(QRectF(0, box.height() - 1, box.width(), 1), separator);
    painter.fillRect(QRectF(0, 0, box.width(), 1), separator);
    const int maximum = int(telepromptFontSize(c.fontSize));
    // Keeps the search range from turning over: a maximum of 30 is searched down to 5, while a
    // maximum of 4 is tried alone.
    const int minimum = maximum < 6 ? maximum : 5;
    const QRectF inset = box.adjusted(20, 20, -20, -20);
    auto searched = [&](const QSizeF& size) {
        // The key holds the whole content and the box size, so repainting an unchanged box reuses
        // the answer, and a change of colour alone searches again.
        const SearchKey key{c, size};
        if (m_searchKey != key) {
            m_searchAnswer = telepromptFittingFontSize(c.text, c.fontName, minimum, maximum, size);
            m_searchKey = key;
        }
        return m_searchAnswer;
    };
    painter.save();
    // Text can be taller than the box, at a constant size or when even the minimum does not fit.
    painter.setClipRect(box);
    switch (c.scrollMode) {
    case 0:
        m_drawnSize = searched(inset.size());
        drawWrappedText(painter, c.text, telepromptFont(c.fontName, m_drawnSize), c.textColor, inset, 0);
        break;
    case 1: {
        const QRectF rect = box.adjusted(20, 0, -20, 0);
        m_drawnSize = searched(rect.size());
        const QFont font = telepromptFont(c.fontName, m_drawnSize);
        const double t = wrappedSize(c.text, font, rect.width()).height();
        double spacing = 0;
        // Spare height is used up by stretching the glyphs to at most 1.5 times, then by spacing
        // the lines. For a box of 200, text of 100 and lines of 25: n is 4, s is 1.5 and the
        // spacing 50 / 3 / 1.5, about 11.1.
        if (rect.height() > t && t > 0) {
            // The huge width keeps the first paragraph from wrapping, so this is the height of one
            // line.
            const double l = wrappedSize(c.text.section(QLatin1Char('\n'), 0, 0), font, 1e9).height();
            const int n = l > 0 ? int(std::ceil(t / l)) : 1;
            const double s = std::min(1.5, rect.height() / t);
            // Stretches about the top left corner of the box, so the text's top edge stays in
            // place.
            painter.translate(rect.left(), rect.top());
            painter.scale(1, s);
            painter.translate(-rect.left(), -rect.top());
            // Divided by s because the painter's scale enlarges the gaps as well. A single line
            // has no gap, and n - 1 would be zero.
            if (n >= 2)
                spacing = std::max(0.0, (rect.height() - n * l * s) / (n - 1) / s);
        }
        drawWrappedText(painter, c.text, font, c.textColor, rect, spacing);
        break;
    }
    default:
        m_drawnSize = maximum;
        drawWrappedText(painter, c.text, telepromptFont(c.fontName, maximum), c.textColor, inset, 0);
        break;
    }
    painter.restore();
}

ZNTelepromptLayer::ZNTelepromptLayer()
{
    setAnchorPoint({0, 0});
    m_triggerBar->setAnchorPoint({0, 0});
    m_triggerBar->setBackgroundColor(Qt::red);
    addSublayer(m_triggerBar);
}

void ZNTelepromptLayer::setTriggerPosition(double fromTop)
{
    if (fromTop == m_fromTop)
        return;
    m_fromTop = fromTop;
    setNeedsLayout();
}

void ZNTelepromptLayer::setLine(const QString& identifier, double offset, double height,
                                const ZNTelepromptLineLayer::Content& content)
{
    bool reposition = false;
    const auto line = m_pool.dequeue(*this, identifier, &reposition);
    // Kept on the box, since layoutSublayers() works out its frame again from these whenever the
    // width changes.
    line->offset = offset;
    line->boxHeight = height;
    line->setContent(content);
    setNeedsLayout();
    if (reposition) {
        // Without this, a box just taken from the pool could glide in from its former place.
        auto tx = LayerTransaction::disabled();
        line->setFrame(QRectF(0, offset, bounds().width(), height));
    }
}

void ZNTelepromptLayer::setVisibleLineIdentifiers(const QStringList& identifiers)
{
    m_pool.keepOnly(identifiers);
    setNeedsLayout();
}

void ZNTelepromptLayer::layoutSublayers()
{
    const double w = bounds().width(), h = bounds().height();
    // The y axis runs up here, so a bar at 0.25 from the top of an 800 high layer gets y = 600.
    m_triggerBar->setFrame(QRectF(0, h * (1 - m_fromTop), w, 1));
    // Moves follow the transaction the element's layout opened (gliding while playing).
    for (const auto& line : m_pool.visible())
        line->setFrame(QRectF(0, line->offset, w, line->boxHeight));
}

} // namespace zn
