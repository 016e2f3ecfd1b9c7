#pragma once

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace zn {

class ZNStyledText;

// Attribute name and value pairs of an opening tag, written in this order. Values are written as
// they are: callers pass values that need no escaping (or escape them themselves).
using ZNHTMLAttributes = std::vector<std::pair<QString, QString>>;

// The HTML conventions every report shares: the document frame, the head with its style sheet,
// escaping and the tag helpers. Pure functions; any thread.
namespace ZNHTMLReportHelper {

// "&", "<", ">", '"' and "'" as entities, in this order (so not idempotent).
QString encodedInnerTextString(QStringView text);
QString stringFromAttributes(const ZNHTMLAttributes& attributes);
QString openTag(QStringView tag, const ZNHTMLAttributes& attributes = {});
QString closeTag(QStringView tag);
// A "td" element around text, which is not escaped.
QString tableCellWithText(QStringView text, const ZNHTMLAttributes& attributes = {});
void appendHTMLStringWithTag(QStringView tag, const ZNHTMLAttributes& attributes, QStringView innerString,
                             QString& out);
// The same written at the end of out, for reports that build one long text.
void appendEncodedInnerText(QStringView text, QString& out);
void appendAttribute(QStringView name, QStringView value, QString& out);
void appendOpenTag(QStringView tag, const ZNHTMLAttributes& attributes, QString& out);
void appendCloseTag(QStringView tag, QString& out);

// The fourteen rules, one a line.
const QString& embeddedStyleString();
// The document type line with its line feed.
const QString& documentTypeLine();
// The two meta elements and the style element, each line ending with a line feed.
QString metaAndStyleHead();
// A marked-up text as HTML: each run's text escaped, then wrapped in b, i and u as styled (plain
// with the mark-up off), so the result is valid HTML whatever the text holds.
QString htmlFromStyledText(const ZNStyledText& text);
void appendHTMLFromStyledText(const ZNStyledText& text, QString& out);
// The same from a script text through the application's mark-up.
QString htmlFromScriptText(const QString& scriptText);

} // namespace ZNHTMLReportHelper

} // namespace zn
