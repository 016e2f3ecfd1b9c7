/*
 * Builds the body of a cue sheet as HTML: characters in sorted order, a block for each of their
 * lines, and a break after each character. A block has a left half with start time, first word of
 * the name, cue number and take field, and a right half with spoken texts, note and empty boxes.
 * The pieces are appended to one string passed by reference, so the order of calls is the order on
 * the page.
 */
#include "Reports/BackgroundTask/ZNHTMLADRCueReportGenerateTask.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

using namespace ZNHTMLReportHelper;

namespace {

// Cuts at the first space or line break, so "Anna Maria" gives "Anna"; a name that starts with a
// space gives empty text.
QString firstWordOf(const QString& name)
{
    qsizetype end = 0;
    while (end < name.size() && name[end] != u' ' && name[end] != u'\n' && name[end] != u'\r')
        ++end;
    return name.left(end);
}

ZNHTMLAttributes classed(const char* name)
{
    return {{QStringLiteral("class"), QString::fromLatin1(name)}};
}

} // namespace

QString ZNHTMLADRCueReportGenerateTask::htmlReportContentForProject(ZNProject*)
{
    QString out;
    for (const ZNCharacter* character : sortedCharacters()) {
        for (ZNFilmedLine* line : linesOfCharacter(character))
            appendCueItemForLine(line, out);
        out += QStringLiteral("\n<br/>");
    }
    return out;
}

void ZNHTMLADRCueReportGenerateTask::appendCueItemForLine(ZNFilmedLine* line, QString& out) const
{
    out += openTag(QStringLiteral("div"), classed("cue_line")) + u'\n';
    out += openTag(QStringLiteral("div"), classed("cue_line_left")) + u'\n';
    // A line without a default spoken line is still printed, just with no time in front of the
    // name.
    const ZNSpokenLine* spoken = defaultSpokenLineOf(line);
    const QString startTimeCode = spoken ? spoken->startTimeCode() : QString();
    const QString name = line->character() ? line->character()->name().value_or(QString()) : QString();
    appendHTMLStringWithTag(QStringLiteral("p"), {},
                            encodedInnerTextString(startTimeCode) + u' ' + encodedInnerTextString(firstWordOf(name)),
                            out);
    appendHTMLStringWithTag(QStringLiteral("p"), {}, QStringLiteral("Cue: %1").arg(line->lineNumber()), out);
    // The span is built apart and passed on as content, which places it inside the paragraph.
    QString take;
    appendHTMLStringWithTag(QStringLiteral("span"), classed("pref_take"), QStringLiteral("&nbsp;"), take);
    appendHTMLStringWithTag(QStringLiteral("p"), {}, QStringLiteral("PERF TAKE: ") + take, out);
    out += closeTag(QStringLiteral("div")) + u'\n';
    out += openTag(QStringLiteral("div"), classed("cue_line_right")) + u'\n';
    for (ZNSpokenLine* each : defaultLanugageFirstSortedSpokenLinesFor(line)) {
        appendHTMLStringWithTag(QStringLiteral("p"), {},
                                htmlFromStyledText(ZNScriptNode::visibleTextFrom(each->scriptText())), out);
        out += u'\n';
    }
    const std::optional<QByteArray> archived = line->note();
    // A missing note and one that cannot be unarchived both print a non-breaking space; from a
    // readable one only the plain text is taken, without its styles.
    const std::optional<ZNStyledText> note = archived ? ZNNoteArchive::unarchive(*archived) : std::nullopt;
    appendHTMLStringWithTag(QStringLiteral("p"), {},
                            QStringLiteral("<i>") +
                                (note ? encodedInnerTextString(note->string()) : QStringLiteral("&nbsp;")) +
                                QStringLiteral("</i>"),
                            out);
    out += u'\n' + openTag(QStringLiteral("p"));
    for (int i = 0; i < kTakeBoxCount; ++i) {
        appendHTMLStringWithTag(QStringLiteral("span"), classed("cue_box"), QStringLiteral("&nbsp;"), out);
        out += u'\n';
    }
    out += closeTag(QStringLiteral("p")) + u'\n';
    out += closeTag(QStringLiteral("div")) + u'\n' + closeTag(QStringLiteral("div")) + u'\n';
}

} // namespace zn
