/*
 * Keeps a string and its attribute runs in step, converts them to Qt fonts and layout formats, and
 * builds them from HTML. Nearly all building goes through append, which drops empty pieces and
 * joins equal neighbours; changeAttributes rebuilds the run list and joins it again itself. Code
 * that reads the runs depends on this: they start at 0, leave no gaps and are in order. Positions
 * outside the text are clipped or answered with default attributes.
 */
#include "Common/MarkDown/ZNStyledText.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>

namespace zn {

namespace {

// Pasted and imported HTML may name local files (style sheets): they are never read. A path such
// as /dev/zero would never end, and any other would pull a file of the user's into the text.
class DocumentWithoutResources final : public QTextDocument {
protected:
    // The invalid value tells Qt that nothing was found, whatever the resource type, so images are
    // not loaded either.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

ZNStyledText::ZNStyledText(QString text, const ZNTextAttributes& attributes) : m_text(std::move(text))
{
    // Empty text gets no run, since a run must not be empty; the attributes passed with it are
    // dropped.
    if (!m_text.isEmpty())
        m_runs.append({0, m_text.size(), attributes});
}

void ZNStyledText::append(QStringView text, const ZNTextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    // The start is the old length, so it has to be read before the text grows.
    const qsizetype start = m_text.size();
    m_text.append(text);
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().length += text.size();
    else
        m_runs.append({start, text.size(), attributes});
}

// Going run by run lets the first run of other join the last one here when their attributes are
// equal, and places the rest after the present text.
void ZNStyledText::append(const ZNStyledText& other)
{
    for (const ZNStyleRun& run : other.m_runs)
        append(QStringView(other.m_text).mid(run.start, run.length), run.attributes);
}

void ZNStyledText::changeAttributes(qsizetype start, qsizetype length,
                                    const std::function<void(ZNTextAttributes&)>& change)
{
    // The end is computed from the unclipped start, so a start before the text shortens the range:
    // start -2 and length 5 cover 0 to 3. A negative length counts as 0 and changes nothing.
    const qsizetype begin = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), begin, m_text.size());
    if (begin == end)
        return;
    QList<ZNStyleRun> runs;
    // Splitting can add at most two runs, one at each end of the range.
    runs.reserve(m_runs.size() + 2);
    for (const ZNStyleRun& run : m_runs) {
        const qsizetype runEnd = run.start + run.length;
        // a and b bound the part of this run inside the range; when a >= b the run lies outside it
        // and is kept whole. A run 0 to 10 with the range 3 to 6 is split into 0 to 3, 3 to 6 with
        // the change, and 6 to 10.
        const qsizetype a = std::max(run.start, begin);
        const qsizetype b = std::min(runEnd, end);
        if (a >= b) {
            runs.append(run);
            continue;
        }
        if (run.start < a)
            runs.append({run.start, a - run.start, run.attributes});
        ZNStyleRun changed{a, b - a, run.attributes};
        // Called once for each run the range touches, on a copy, so one call may see other
        // attributes than the next.
        change(changed.attributes);
        runs.append(changed);
        if (b < runEnd)
            runs.append({b, runEnd - b, run.attributes});
    }
    // Merge neighbours that have become equal.
    m_runs.clear();
    // Underlining the middle of a run that is already underlined, for instance, makes three equal
    // pieces, which become one run again here.
    for (const ZNStyleRun& run : runs) {
        if (!m_runs.isEmpty() && m_runs.last().attributes == run.attributes)
            m_runs.last().length += run.length;
        else
            m_runs.append(run);
    }
}

// An index outside the text, -1 included, gives default attributes; fromHtml relies on this while
// its result is still empty.
ZNTextAttributes ZNStyledText::attributesAt(qsizetype index) const
{
    for (const ZNStyleRun& run : m_runs) {
        if (index >= run.start && index < run.start + run.length)
            return run.attributes;
    }
    return {};
}

// Clips like changeAttributes. Positions in the result start again at 0: from "abcdef" with "abcd"
// bold, mid(2, 3) gives "cd" bold at 0 and "e" at 2.
ZNStyledText ZNStyledText::mid(qsizetype start, qsizetype length) const
{
    const qsizetype begin = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), begin, m_text.size());
    ZNStyledText result;
    for (const ZNStyleRun& run : m_runs) {
        const qsizetype a = std::max(run.start, begin);
        const qsizetype b = std::min(run.start + run.length, end);
        if (a < b)
            result.append(QStringView(m_text).mid(a, b - a), run.attributes);
    }
    return result;
}

QFont ZNStyledText::qFont(const ZNTextFont& font)
{
    // An empty family or a size of 0 leaves what the base font has, while bold and italic are set
    // either way. The system font can be asked for only with a GUI application.
    QFont result = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                       ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                       : QFont();
    if (!font.family.isEmpty())
        result.setFamilies({font.family});
    if (font.pointSize > 0.0)
        result.setPointSizeF(font.pointSize);
    result.setBold(font.bold);
    result.setItalic(font.italic);
    return result;
}

QList<QTextLayout::FormatRange> ZNStyledText::textLayoutFormats() const
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(m_runs.size());
    for (const ZNStyleRun& run : m_runs) {
        const ZNTextAttributes& a = run.attributes;
        QTextCharFormat format;
        // The font has to be set first: with FontPropertiesAll it also writes the underline style,
        // and would switch off an underline set before it.
        if (a.font)
            format.setFont(qFont(*a.font), QTextCharFormat::FontPropertiesAll);
        // A run with only an underline colour is underlined too. Colours are set only when valid,
        // so that the view's own apply otherwise.
        if (a.isUnderlined())
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        if (a.underlineColour.isValid())
            format.setUnderlineColor(a.underlineColour);
        if (a.foregroundColour.isValid())
            format.setForeground(a.foregroundColour);
        if (a.backgroundColour.isValid())
            format.setBackground(a.backgroundColour);
        formats.append({int(run.start), int(run.length), format});
    }
    return formats;
}

ZNStyledText ZNStyledText::fromHtml(const QString& html)
{
    DocumentWithoutResources document;
    document.setHtml(html);
    const QFont defaultFont = document.defaultFont();
    ZNStyledText result;
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The line end takes the attributes of the character before it and so joins that run.
        // "<p>a</p><p>b</p>" gives "a\nb", with no line end after the last paragraph.
        if (!firstBlock)
            result.append(u"\n", result.attributesAt(result.length() - 1));
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            ZNTextAttributes attributes;
            const QStringList families = format.fontFamilies().toStringList();
            ZNTextFont font;
            // Only the first family is kept. The document's default family is stored as empty, so
            // text that names no font follows the system font instead of a fixed name.
            font.family = families.isEmpty() ? QString() : families.first();
            if (font.family == defaultFont.family())
                font.family.clear();
            font.pointSize = format.fontPointSize();
            font.bold = format.fontWeight() >= QFont::DemiBold;
            font.italic = format.fontItalic();
            // A fragment with no family, size, bold or italic of its own keeps no font, which
            // leaves the choice to the view.
            if (font != ZNTextFont{})
                attributes.font = font;
            attributes.underline = format.fontUnderline();
            // The property is tested because an unset brush still reports black, a valid colour
            // that would override the view's text colour.
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                attributes.foregroundColour = format.foreground().color();
            if (format.hasProperty(QTextFormat::BackgroundBrush))
                attributes.backgroundColour = format.background().color();
            QString text = fragment.text();
            // A line break inside a paragraph arrives as a line separator. Text that is empty once
            // embedded objects are removed is ignored by append.
            text.replace(QChar::LineSeparator, u'\n');
            text.remove(QChar::ObjectReplacementCharacter); // images and other embedded objects
            result.append(text, attributes);
        }
    }
    return result;
}

} // namespace zn
