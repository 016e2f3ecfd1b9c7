#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <functional>
#include <optional>

class QFont;

namespace zn {

// The text of an empty script line, which still has its one word.
inline const QString kZNEmptyLinePlaceholder = QStringLiteral("*");

// A font as styled text names it; views resolve it to a QFont.
struct ZNTextFont {
    QString family; // empty: the system font
    double pointSize = 0.0;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const ZNTextFont&, const ZNTextFont&) = default;
};

struct ZNTextAttributes {
    std::optional<ZNTextFont> font; // none: the view's default font
    bool underline = false;
    QColor underlineColour; // invalid: none
    QColor foregroundColour; // invalid: the view's default
    QColor backgroundColour; // invalid: none
    // Outline, as a percentage of the font size: negative strokes and fills, positive strokes
    // only; 0 none.
    double strokeWidth = 0.0;
    QColor strokeColour; // invalid: none

    bool isBold() const { return font && font->bold; }
    bool isItalic() const { return font && font->italic; }
    bool isUnderlined() const { return underline || underlineColour.isValid(); }
    friend bool operator==(const ZNTextAttributes&, const ZNTextAttributes&) = default;
};

struct ZNStyleRun {
    qsizetype start = 0;
    qsizetype length = 0;
    ZNTextAttributes attributes;
    friend bool operator==(const ZNStyleRun&, const ZNStyleRun&) = default;
};

// Text with style runs: the runs cover the whole text in order, none is empty, and neighbours
// differ in their attributes. Positions are UTF-16 units. A plain value, safe to use on any
// thread; views turn it into QTextLayout formats.
class ZNStyledText {
public:
    ZNStyledText() = default;
    explicit ZNStyledText(QString text, const ZNTextAttributes& attributes = {});

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QList<ZNStyleRun>& runs() const { return m_runs; }

    void append(QStringView text, const ZNTextAttributes& attributes);
    void append(const ZNStyledText& other);
    // Changes the attributes over a range (clipped to the text), splitting runs at its ends.
    void changeAttributes(qsizetype start, qsizetype length, const std::function<void(ZNTextAttributes&)>& change);
    ZNTextAttributes attributesAt(qsizetype index) const;
    ZNStyledText mid(qsizetype start, qsizetype length) const;

    // Formats for QTextLayout::setFormats; runs without a font keep the layout's own font.
    QList<QTextLayout::FormatRange> textLayoutFormats() const;
    static QFont qFont(const ZNTextFont& font);

    // Rich text from HTML (pasted or imported): bold, italic, underline, font and colours of
    // each fragment; paragraphs joined with line ends.
    static ZNStyledText fromHtml(const QString& html);

    friend bool operator==(const ZNStyledText&, const ZNStyledText&) = default;

private:
    QString m_text;
    QList<ZNStyleRun> m_runs;
};

} // namespace zn
