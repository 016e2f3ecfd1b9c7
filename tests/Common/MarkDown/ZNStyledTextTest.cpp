/*
 * Checks text that carries style runs: how edits split and merge the runs, how a part is cut out,
 * how the runs become Qt layout formats, and how HTML is read into them. Most tests change a range
 * through a callback and then look at runs by index, so the run count is asserted before indexing.
 * The runs are expected to cover the text without gaps and with no two equal neighbours.
 */
#include "Common/MarkDown/ZNStyledText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QUrl>

#include <gtest/gtest.h>

namespace zn {
namespace {

const ZNTextAttributes kBold{ZNTextFont{QString(), 12, true, false}};

TEST(ZNStyledText, RunsStayMaximalAndCoverTheText)
{
    // Appending an empty string in bold must leave no run behind; otherwise it would stand between
    // the two plain pieces and keep them from merging into one.
    ZNStyledText text;
    text.append(u"ab", {});
    text.append(u"", kBold);
    text.append(u"cd", {});
    ASSERT_EQ(text.runs().size(), 1);
    // Underlining the middle two of four characters cuts the single run into three: "a", "bc" and
    // "d".
    text.changeAttributes(1, 2, [](ZNTextAttributes& a) { a.underline = true; });
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs()[1], (ZNStyleRun{1, 2, ZNTextAttributes{std::nullopt, true}}));
    text.changeAttributes(0, 99, [](ZNTextAttributes& a) { a.underline = true; }); // clipped, then merged
    ASSERT_EQ(text.runs().size(), 1);
    EXPECT_EQ(text.runs()[0].length, 4);
    // This range covers positions -5 and -4, entirely before the text, so nothing may change.
    text.changeAttributes(-5, 2, [](ZNTextAttributes& a) { a.underline = false; });
    EXPECT_EQ(text.runs().size(), 1);
}

TEST(ZNStyledText, MidKeepsStyles)
{
    ZNStyledText text(QStringLiteral("hello"));
    text.changeAttributes(1, 3, [](ZNTextAttributes& a) { a = kBold; });
    // Characters 1 to 3 are bold. Cutting from 2 gives "llo", with the length of 10 clipped to the
    // end; run starts are counted from the new beginning, so bold "ll" is at 0 and plain "o" at 2.
    const ZNStyledText part = text.mid(2, 10);
    EXPECT_EQ(part.string(), QStringLiteral("llo"));
    ASSERT_EQ(part.runs().size(), 2);
    EXPECT_EQ(part.runs()[0], (ZNStyleRun{0, 2, kBold}));
    EXPECT_EQ(part.runs()[1], (ZNStyleRun{2, 1, ZNTextAttributes{}}));
}

TEST(ZNStyledText, LayoutFormatsCarryFontUnderlineAndColours)
{
    ZNStyledText text(QStringLiteral("ab"));
    text.changeAttributes(1, 1, [](ZNTextAttributes& a) {
        a.font = ZNTextFont{QStringLiteral("DejaVu Sans"), 20, true, true};
        a.underlineColour = Qt::blue;
        a.foregroundColour = Qt::red;
    });
    const QList<QTextLayout::FormatRange> formats = text.textLayoutFormats();
    // The plain "a" gets a format entry too, so the changed character is found at index 1.
    ASSERT_EQ(formats.size(), 2);
    EXPECT_FALSE(formats[0].format.hasProperty(QTextFormat::FontWeight)); // the layout's own font
    const QTextCharFormat& f = formats[1].format;
    EXPECT_EQ(formats[1].start, 1);
    EXPECT_EQ(formats[1].length, 1);
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_DOUBLE_EQ(f.fontPointSize(), 20);
    // The underline flag was never set: an underline colour alone is enough to draw one.
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(f.underlineColor(), QColor(Qt::blue));
    EXPECT_EQ(f.foreground().color(), QColor(Qt::red));
}

TEST(ZNStyledText, ReadsHtml)
{
    const ZNStyledText text = ZNStyledText::fromHtml(
        QStringLiteral("<p>a <b>b</b> <i>c</i> <u>d</u></p><p><span style=\"color:#ff0000\">e</span></p>"));
    // The paragraph break becomes one newline, at position 7, which puts the coloured "e" at 8.
    EXPECT_EQ(text.string(), QStringLiteral("a b c d\ne"));
    EXPECT_TRUE(text.attributesAt(2).isBold());
    EXPECT_FALSE(text.attributesAt(3).isBold());
    EXPECT_TRUE(text.attributesAt(4).isItalic());
    EXPECT_TRUE(text.attributesAt(6).isUnderlined());
    EXPECT_EQ(text.attributesAt(8).foregroundColour, QColor(255, 0, 0));
    EXPECT_FALSE(text.attributesAt(0).font.has_value()); // plain text keeps the view's font
}

TEST(ZNStyledText, HtmlReadsNoLocalFile)
{
    QTemporaryDir dir;
    const QString css = dir.filePath(QStringLiteral("bold.css"));
    QFile file(css);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("span { font-weight: bold }");
    // Closed so that the rule is on disk before the HTML is read; a missing or empty style sheet
    // would make the check below pass for the wrong reason.
    file.close();
    // The same rule inside the HTML applies: only the file is left unread.
    const ZNStyledText linked = ZNStyledText::fromHtml(
        QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head>"
                       "<body><span>x</span></body></html>")
            .arg(QUrl::fromLocalFile(css).toString()));
    // Serves as the control: it shows that this rule does yield bold when it is applied, so the
    // plain result above means the file was not used.
    const ZNStyledText embedded = ZNStyledText::fromHtml(QStringLiteral(
        "<html><head><style>span { font-weight: bold }</style></head><body><span>x</span></body></html>"));
    EXPECT_EQ(linked.string(), QStringLiteral("x"));
    EXPECT_FALSE(linked.attributesAt(0).isBold());
    EXPECT_TRUE(embedded.attributesAt(0).isBold());
}

} // namespace
} // namespace zn
