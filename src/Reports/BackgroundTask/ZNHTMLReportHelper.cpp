#include "Reports/BackgroundTask/ZNHTMLReportHelper.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"

namespace zn::ZNHTMLReportHelper {

QString encodedInnerTextString(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString stringFromAttributes(const ZNHTMLAttributes& attributes)
{
    QString out;
    for (const auto& [name, value] : attributes)
        out += u' ' + name + QStringLiteral("=\"") + value + u'"';
    return out;
}

QString openTag(QStringView tag, const ZNHTMLAttributes& attributes)
{
    return u'<' + tag.toString() + stringFromAttributes(attributes) + u'>';
}

QString closeTag(QStringView tag)
{
    return QStringLiteral("</") + tag.toString() + u'>';
}

QString tableCellWithText(QStringView text, const ZNHTMLAttributes& attributes)
{
    QString out;
    appendHTMLStringWithTag(QStringLiteral("td"), attributes, text, out);
    return out;
}

void appendHTMLStringWithTag(QStringView tag, const ZNHTMLAttributes& attributes, QStringView innerString, QString& out)
{
    out += openTag(tag, attributes);
    out += innerString;
    out += closeTag(tag);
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
    return QStringLiteral("<meta http_equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
                          "<meta charset=\"UTF-8\"/>\n") +
           openTag(QStringLiteral("style"), {{QStringLiteral("type"), QStringLiteral("text/css")}}) + u'\n' +
           embeddedStyleString() + closeTag(QStringLiteral("style")) + u'\n';
}

QString htmlFromStyledText(const ZNStyledText& text)
{
    QString out;
    for (const ZNStyleBlock& block : ZNMarkDownHelper::sharedHelper().styleBlocksFrom(text)) {
        const QString body = encodedInnerTextString(block.string);
        if (block.underline)
            out += QStringLiteral("<u>");
        if (block.bold && block.italic)
            out += QStringLiteral("<i><b>") + body + QStringLiteral("</b></i>");
        else if (block.bold)
            out += QStringLiteral("<b>") + body + QStringLiteral("</b>");
        else if (block.italic)
            out += QStringLiteral("<i>") + body + QStringLiteral("</i>");
        else
            out += body;
        if (block.underline)
            out += QStringLiteral("</u>");
    }
    return out;
}

QString htmlFromScriptText(const QString& scriptText)
{
    return htmlFromStyledText(ZNMarkDownHelper::sharedHelper().styledTextFrom(scriptText));
}

} // namespace zn::ZNHTMLReportHelper
