/*
 * Lays out a box with a spoken line's text, note and character name over the picture. layoutBox()
 * insets the bounds, derives a font size from the area left, has displayText() build the text at
 * that size and measures its height, then fits the box to it. The size depends on the area and not
 * on the amount of text, so a longer text makes the box taller. The last text, width and height
 * are kept, and typesetting runs again only when the text or the width differs.
 */
#include "VideoOverlays/LinePreview/ZNLinePreviewLayer.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/LayerTransaction.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"

#include <QFontDatabase>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zn {

double linePreviewTextHeight(const StyledText& text, double width)
{
    if (text.text.isEmpty() || width <= 0)
        return 0;
    // Font metrics follow this image's resolution instead of the screen's. Nothing is painted on
    // it, so one shared pixel is enough.
    static const QImage device = TextKit::makeImage(QSize(1, 1));
    QString plain = text.text;
    // One character replaces one character, so the format ranges still point at the same text.
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, text.font, &device);
    QList<QTextLayout::FormatRange> formats = text.formats;
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    float height = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (line.textLength() == 0)
            break; // a line that takes nothing would repeat for ever
        const float ad = float(line.ascent() + line.descent());
        // Each line gets a fifth of its ascent and descent as extra spacing: 20 with no leading
        // adds 24, so three lines make 72.
        height += ad + float(line.leading()) + ad * 0.2f;
    }
    layout.endLayout();
    return std::ceil(double(height));
}

// The longer side divided by 30, capped first and raised last, so the minimum wins if the limits
// conflict. With limits 12 and 24, a side of 900 gives 30 and then 24; a side of 240 gives 8 and
// then 12.
double linePreviewFontSize(const QSizeF& area, double maximum, double minimum)
{
    double s = std::max(area.width(), area.height()) / 30;
    s = std::min(s, maximum);
    return std::max(minimum, s);
}

// Mode 2 puts the comment above the line and drops the break if either is empty. An unknown mode
// leaves the text empty, yet the name can still appear, then without its colon.
QString linePreviewPlainText(int contentMode, const QString& line, const QString& comment, const QString& name,
                             bool showName)
{
    QString text;
    switch (contentMode) {
    case 0:
        text = line;
        break;
    case 1:
        text = comment;
        break;
    case 2:
        if (!comment.isEmpty() && !line.isEmpty())
            text = comment + QLatin1Char('\n') + line;
        else
            text = comment.isEmpty() ? line : comment;
        break;
    default:
        break;
    }
    if (showName && !name.isEmpty())
        text = text.isEmpty() ? name : name + QStringLiteral(":\n") + text;
    return text;
}

ZNLinePreviewLayer::ZNLinePreviewLayer()
{
    setAnchorPoint({0, 0});
    setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::Contents});
    m_container->setBackgroundColor(QColor(0, 0, 255));
    m_text->setName(QStringLiteral("text"));
    m_text->setWrapped(true);
    m_text->setForegroundColor(Qt::white);
    m_text->setText(QStringLiteral("N/A"));
    // The box is added before the text so that the text lies on top of it.
    addSublayer(m_container);
    addSublayer(m_text);
}

// Without a line the result has a font and colour but no text, which measures as height 0.
// Markdown is removed only in the styled form; the plain one takes the line as stored.
StyledText ZNLinePreviewLayer::displayText(double size) const
{
    StyledText out;
    out.color = Qt::white;
    out.font = m_look.customFontName.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                               : TextKit::fontNamed(m_look.customFontName, size);
    out.font.setPointSizeF(size);
    if (!m_line)
        return out;
    const QString name = ZNCueLines::characterName(m_line);
    const QString comment = m_line->onScreenNote().value_or(QString());
    const QString line = m_line->name().value_or(QString());
    if (!m_look.styled) {
        out.text = linePreviewPlainText(m_look.contentMode, line, comment, name, m_look.showName);
        // The text engine breaks lines at line separators only.
        out.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return out;
    }
    auto append = [&out](const QString& text, bool bold, bool italic) {
        QTextLayout::FormatRange range;
        // The start must be read before the text is appended. After "AB:" and a break, the next
        // range starts at 4.
        range.start = int(out.text.size());
        range.length = int(text.size());
        range.format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        range.format.setFontItalic(italic);
        out.text += text;
        out.formats.append(range);
    };
    if (m_look.showName && !name.isEmpty())
        append(name + QStringLiteral(":\n"), true, false);
    if ((m_look.contentMode == 1 || m_look.contentMode == 2) && !comment.isEmpty())
        append(comment + QLatin1Char('\n'), true, true);
    const QString visible = ZNMarkDownHelper::sharedHelper().removeMarkdownFrom(line);
    if ((m_look.contentMode == 0 || m_look.contentMode == 2) && !visible.isEmpty())
        append(visible, false, false);
    // A comment with no line after it would otherwise end in a break and could add an empty row to
    // the height.
    if (out.text.endsWith(QLatin1Char('\n')))
        out.text.chop(1);
    out.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

void ZNLinePreviewLayer::layoutBox()
{
    auto tx = LayerTransaction::disabled();
    const QRectF b(QPointF(0, 0), bounds().size());
    // The inset comes from the width but applies to all four sides: a width of 0.8 in 1000 by 500
    // gives 100, leaving 800 by 300.
    const double d = (b.width() - m_look.width * b.width()) / 2;
    QRectF container = b.adjusted(d, d, -d, -d);
    if (container.width() <= 0 || container.height() <= 0)
        container = QRectF(container.center(), QSizeF(0, 0)); // inset to nothing: no box, never a negative one
    QRectF text = container.adjusted(10, 10, -10, -10);
    if (text.width() < 0 || text.height() < 0)
        text = QRectF(container.center(), QSizeF(0, 0));
    const double size = linePreviewFontSize(text.size(), m_look.maxFontSize, m_look.minFontSize);
    const StyledText styled = displayText(size);
    if (!(styled == m_measured) || text.width() != m_measuredWidth) {
        m_measured = styled;
        m_measuredWidth = text.width();
        m_measuredHeight = linePreviewTextHeight(styled, text.width());
        ++m_typesetCount;
    }
    m_text->setString(styled);
    const QPointF centre = text.center();
    // The measured height replaces the available one around the same centre, and the box is
    // rebuilt 10 points outside it: a text 72 high gets a box 92 high.
    text = QRectF(text.left(), centre.y() - m_measuredHeight / 2, text.width(), m_measuredHeight);
    container = text.adjusted(-10, -10, 10, 10);
    const QPointF shift(m_look.xOffset * b.width(), m_look.yOffset * b.height());
    text.translate(shift);
    container.translate(shift);
    if (m_look.yShift != 0) {
        const double ch = container.height();
        // Half the box height is added in the direction of the shift, so the near edge ends half
        // the shift from the old centre. With a shift of 40 and a height of 92 the box moves 66,
        // and its edge lies 66 - 46 = 20 away.
        const double up = m_look.yShift > 0 ? (m_look.yShift + ch) / 2 : (m_look.yShift - ch) / 2;
        text.translate(0, up);
        container.translate(0, up);
    }
    m_container->setFrame(container);
    m_text->setFrame(text);
    // Scaling comes as a transform on both layers, so the font size and the cached height stay
    // those of the unscaled text.
    const QTransform scale = QTransform::fromScale(m_look.scale, m_look.scale);
    m_container->setTransform(scale);
    m_text->setTransform(scale);
}

} // namespace zn
