/*
 * Builds the pieces of HTML that reports are put together from: escaped text, attributes, tags,
 * the document head and styled runs. The append functions write at the end of the caller's string,
 * and most functions that return a string start an empty one and call their append counterpart.
 * Escaping happens only for text that goes through appendEncodedInnerText, so inner strings given
 * to the tag functions must already be HTML. Nothing is kept between calls except constant
 * strings.
 */
#include "Reports/BackgroundTask/ZNHTMLReportHelper.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"

namespace zn::ZNHTMLReportHelper {

QString encodedInnerTextString(QStringView text)
{
    QString out;
    appendEncodedInnerText(text, out);
    return out;
}

// The loop reads the source and not the output, so the ampersand of an entity just written is not
// escaped again. The view must not point into out, whose buffer may move as it grows.
void appendEncodedInnerText(QStringView text, QString& out)
{
    // Runs without a character to escape go in whole: most texts have none.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QStringView entity;
        switch (text[i].unicode()) {
        case u'&':
            entity = u"&amp;";
            break;
        case u'<':
            entity = u"&lt;";
            break;
        case u'>':
            entity = u"&gt;";
            break;
        case u'"':
            entity = u"&quot;";
            break;
        case u'\'':
            entity = u"&apos;";
            break;
        default:
            // Leaves plainFrom alone, so the run waiting to be copied grows by this character.
            continue;
        }
        // With "a<b" the match is at index 1: "a" is copied, then "&lt;", and plainFrom becomes 2,
        // which leaves "b" for the copy after the loop. Two special characters side by side give a
        // run of length zero.
        out += text.mid(plainFrom, i - plainFrom);
        out += entity;
        plainFrom = i + 1;
    }
    out += text.mid(plainFrom);
}

// The leading space lets attributes follow a tag name or one another directly. A double quote
// inside value would end the attribute early, so it has to arrive as an entity.
void appendAttribute(QStringView name, QStringView value, QString& out)
{
    out += u' ';
    out += name;
    out += u"=\"";
    out += value;
    out += u'"';
}

// The pairs width, 10% and class, bold give ' width="10%" class="bold"', ready to go straight
// after a tag name; no pairs give an empty string.
QString stringFromAttributes(const ZNHTMLAttributes& attributes)
{
    QString out;
    for (const auto& [name, value] : attributes)
        appendAttribute(name, value, out);
    return out;
}

void appendOpenTag(QStringView tag, const ZNHTMLAttributes& attributes, QString& out)
{
    out += u'<';
    out += tag;
    for (const auto& [name, value] : attributes)
        appendAttribute(name, value, out);
    out += u'>';
}

void appendCloseTag(QStringView tag, QString& out)
{
    out += u"</";
    out += tag;
    out += u'>';
}

QString openTag(QStringView tag, const ZNHTMLAttributes& attributes)
{
    QString out;
    appendOpenTag(tag, attributes, out);
    return out;
}

QString closeTag(QStringView tag)
{
    QString out;
    appendCloseTag(tag, out);
    return out;
}

QString tableCellWithText(QStringView text, const ZNHTMLAttributes& attributes)
{
    QString out;
    appendHTMLStringWithTag(u"td", attributes, text, out);
    return out;
}

void appendHTMLStringWithTag(QStringView tag, const ZNHTMLAttributes& attributes, QStringView innerString, QString& out)
{
    appendOpenTag(tag, attributes, out);
    out += innerString;
    appendCloseTag(tag, out);
}

const QString& embeddedStyleString()
{
    // "align:center;" in the cue box is no CSS property; browsers ignore it, and so do we.
    static const QString sheet = QStringLiteral(
        "h1 {font: bold 16pt arial;}\n"
        "h1.breaker {page-break-before: always;}\n"
        "h2 {font: bold 12pt arial; margin-top: 0pt; margin-bottom: 20pt;}\n"
        "div.content {text-align: left; font: 10pt arial;}\n"
        "div.cue_line {width: 500pt; align:center; border: 1px solid black; margin-right:auto; margin-left:auto;}\n"
        "div.cue_line_left {float: left; width:150pt; margin-left: 5pt;}\n"
        "div.cue_line_right {margin-left: 160pt;}\n"
        "span.pref_take {padding:3pt 15pt; border:1px solid black;}\n"
        "span.cue_box {padding:3pt 9pt; border:1px solid black;}\n"
        "table.scene {font: bold 10pt arial; margin-top: 10pt;}\n"
        "table.character_lines {margin-left: auto; margin-right: auto; margin-top: 10pt; margin-bottom: 10pt; "
        "border: 1px solid black; text-align: center; table-layout: fixed;}\n"
        "td {vertical-align: top; line-height:18pt;}\n"
        "td.bold {font: bold 10pt arial;}\n"
        "p.character_name {font: bold 10pt arial;}\n");
    return sheet;
}

const QString& documentTypeLine()
{
    static const QString line = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n");
    return line;
}

QString metaAndStyleHead()
{
    // The sheet ends with its own line feed, so the closing style tag starts a new line.
    return QStringLiteral("<meta http_equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                          "<meta charset=\"UTF-8\"/>\n") +
           openTag(QStringLiteral("style"), {{QStringLiteral("type"), QStringLiteral("text/css")}}) + u'\n' +
           embeddedStyleString() + closeTag(QStringLiteral("style")) + u'\n';
}

QString htmlFromStyledText(const ZNStyledText& text)
{
    QString out;
    appendHTMLFromStyledText(text, out);
    return out;
}

void appendHTMLFromStyledText(const ZNStyledText& text, QString& out)
{
    for (const ZNStyleBlock& block : ZNMarkDownHelper::sharedHelper().styleBlocksFrom(text)) {
        const bool both = block.bold && block.italic;
        // Opening and closing strings mirror each other and u goes outside both, so the elements
        // nest properly: an underlined bold "A&B" becomes "<u><b>A&amp;B</b></u>". Each run closes
        // what it opened, so no element reaches into the next run.
        const QStringView open = both ? u"<i><b>" : block.bold ? u"<b>" : block.italic ? u"<i>" : u"";
        const QStringView close = both ? u"</b></i>" : block.bold ? u"</b>" : block.italic ? u"</i>" : u"";
        if (block.underline)
            out += u"<u>";
        out += open;
        appendEncodedInnerText(block.string, out);
        out += close;
        if (block.underline)
            out += u"</u>";
    }
}

QString htmlFromScriptText(const QString& scriptText)
{
    // The mark-up is read from the raw script text and escaping follows run by run. Escaping first
    // would put entities in front of the mark-up parser.
    return htmlFromStyledText(ZNMarkDownHelper::sharedHelper().styledTextFrom(scriptText));
}

} // namespace zn::ZNHTMLReportHelper
