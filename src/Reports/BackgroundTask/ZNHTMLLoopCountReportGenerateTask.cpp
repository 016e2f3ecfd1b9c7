/*
 * Writes the loop count of the chosen characters as an HTML page. taskMain has the shared
 * generator count first, or reuses a count already made, then appends head, optional line table
 * and totals to m_str and writes the file at the end. The line table follows one of two column
 * layouts, for scenes or for reels, and its cells must be in the same order as the layout. The
 * totals read lines sorted out per character by the base class, so they too need the finished
 * count.
 */
#include "Reports/BackgroundTask/ZNHTMLLoopCountReportGenerateTask.h"

#include "Reports/BackgroundTask/ZNHTMLReportHelper.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"

namespace zn {

using namespace ZNHTMLReportHelper;

namespace {

// Lets the calls below write attribute names as plain literals; the pairs keep their order.
ZNHTMLAttributes attributes(std::initializer_list<std::pair<const char*, QString>> pairs)
{
    ZNHTMLAttributes out;
    for (const auto& [name, value] : pairs)
        out.emplace_back(QString::fromLatin1(name), value);
    return out;
}

} // namespace

// Each layout's widths add up to 100%: the reel layout has one column fewer and gives its 10% to
// the line text, 40% instead of 30%. Without a generator the scene layout is used. The statics are
// built once, so the returned reference stays valid. The title "Line" is more than a label, as
// appendLine finds the script column by it.
const std::vector<ZNHTMLLoopCountReportGenerateTask::Column>&
ZNHTMLLoopCountReportGenerateTask::bestMatchingHeaderInfoArray() const
{
    static const std::vector<Column> scenes{
        {QStringLiteral("character"), QStringLiteral("10%"), QStringLiteral("left")},
        {QStringLiteral("Scene"), QStringLiteral("15%"), QStringLiteral("left")},
        {QStringLiteral("Scene No."), QStringLiteral("10%"), QStringLiteral("center")},
        {QStringLiteral("Loop"), QStringLiteral("10%"), QStringLiteral("center")},
        {QStringLiteral("Completed"), QStringLiteral("5%"), QStringLiteral("center")},
        {QStringLiteral("In"), QStringLiteral("10%"), QStringLiteral("center")},
        {QStringLiteral("Line"), QStringLiteral("30%"), QStringLiteral("left")},
        {QStringLiteral("# of Loops"), QStringLiteral("10%"), QStringLiteral("right")}};
    static const std::vector<Column> reels{
        {QStringLiteral("character"), QStringLiteral("10%"), QStringLiteral("left")},
        {QStringLiteral("Reel"), QStringLiteral("15%"), QStringLiteral("left")},
        {QStringLiteral("Loop"), QStringLiteral("10%"), QStringLiteral("center")},
        {QStringLiteral("Completed"), QStringLiteral("5%"), QStringLiteral("center")},
        {QStringLiteral("In"), QStringLiteral("10%"), QStringLiteral("center")},
        {QStringLiteral("Line"), QStringLiteral("40%"), QStringLiteral("left")},
        {QStringLiteral("# of Loops"), QStringLiteral("10%"), QStringLiteral("right")}};
    return generator() && generator()->useReel() ? reels : scenes;
}

QString ZNHTMLLoopCountReportGenerateTask::innerHeadStringForProject() const
{
    return metaAndStyleHead() + QStringLiteral("<title>Report for ") + encodedInnerTextString(projectNameForPrint()) +
           QStringLiteral("</title>\n");
}

bool ZNHTMLLoopCountReportGenerateTask::taskMain()
{
    updateProgress(0.0);
    // Without a count there is nothing to print, so the method returns before touching the file.
    if (!generateLoopIfRequired())
        return false;
    m_str.clear();
    updateMessage(QStringLiteral("Fetching..."));
    updateProgress(0.1);
    updateMessage(QStringLiteral("Writing report..."));
    m_str += documentTypeLine() + QStringLiteral("<html>\n<head>\n") + innerHeadStringForProject() +
             QStringLiteral("</head>\n");
    updateProgress(0.2);
    m_str += QStringLiteral("<body>\n<h1>") + encodedInnerTextString(reportTitle()) + QStringLiteral("</h1>\n<h2>") +
             encodedInnerTextString(QStringLiteral("For ") + projectNameForPrint()) + QStringLiteral("</h2>\n");
    // The line table is optional, the totals are not.
    if (includeLines)
        appendLines();
    updateProgress(0.75);
    appendTotals();
    updateProgress(0.9);
    m_str += QStringLiteral("</body>\n</html>");
    updateMessage(QStringLiteral("Saving report..."));
    // Asked after the whole text is built and just before the write, the step here that replaces
    // the report on disk.
    if (cancelled())
        return false; // the file stays as it was
    ZNError error;
    if (!znWriteReportFile(fileURL(), m_str.toUtf8(), &error)) {
        setLastError(error);
        return false;
    }
    updateProgress(1.0);
    return true;
}

void ZNHTMLLoopCountReportGenerateTask::appendLines()
{
    m_str += QStringLiteral("<h3>Line</h3>\n");
    m_str += openTag(u"table", attributes({{"width", QStringLiteral("100%")}, {"class", QStringLiteral("hdr")}})) +
             u'\n' + openTag(u"tr", attributes({{"valign", QStringLiteral("middle")}})) + u'\n';
    for (const Column& column : bestMatchingHeaderInfoArray())
        m_str += openTag(u"th", attributes({{"align", QStringLiteral("center")}, {"width", column.width}})) +
                 encodedInnerTextString(column.title) + closeTag(u"th") + u'\n';
    m_str += closeTag(u"tr") + u'\n';
    const bool reels = generator()->useReel();
    for (const auto& line : generator()->sortedAllLoopLines()) {
        // Cells are added in layout order. Scenes give 8 cells: character, scene name, scene
        // number, loop, done mark, start, text and count. Reels give 7, as the name is left out
        // and the number lands under "Reel".
        QStringList cells{refinedString(line->characterName())};
        if (!reels)
            cells << refinedString(line->sceneName());
        cells << QString::number(line->sceneNumber) << line->loopNumberString()
              << (line->done ? QStringLiteral("X") : QString()) << line->startRealTimeString()
              << QString() // the script text, already HTML: see appendLine
              << QString::number(line->loopNumbers() ? line->loopNumbers()->size() : 0);
        // Has to be set before appendLine, which prints m_scriptCell in place of the empty cell
        // pushed above. Passed as a normal cell, the HTML would have its tags escaped.
        m_scriptCell = htmlFromScriptText(line->scriptText);
        appendLine(cells);
        m_str += u'\n';
    }
    m_str += closeTag(u"table") + QStringLiteral("\n<br>\n<br>\n<br>\n");
}

void ZNHTMLLoopCountReportGenerateTask::appendLine(const QStringList& cells)
{
    const std::vector<Column>& columns = bestMatchingHeaderInfoArray();
    m_str += openTag(u"tr", attributes({{"valign", QStringLiteral("middle")}}));
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // The conditional yields a temporary copy, and the reference keeps it alive to the end of
        // the loop body. Cells beyond the layout get an empty alignment.
        const QString& alignment = std::size_t(i) < columns.size() ? columns[i].alignment : QString();
        // The script text keeps its mark-up: each run escaped, then styled.
        const bool scriptCell = std::size_t(i) < columns.size() && columns[i].title == u"Line";
        appendHTMLStringWithTag(u"td", attributes({{"align", alignment}}),
                                scriptCell ? m_scriptCell : encodedInnerTextString(cells[i]), m_str);
    }
    m_str += closeTag(u"tr");
}

void ZNHTMLLoopCountReportGenerateTask::appendTotalLine(const QStringList& cells)
{
    static const char* const alignments[] = {"center", "center", "center", "right"};
    m_str += openTag(u"tr", attributes({{"valign", QStringLiteral("middle")}}));
    // The bound of 4 matches the alignments array; a fifth cell would be left out rather than read
    // past its end.
    for (qsizetype i = 0; i < cells.size() && i < 4; ++i)
        appendHTMLStringWithTag(u"td", attributes({{"align", QString::fromLatin1(alignments[i])}}),
                                encodedInnerTextString(cells[i]), m_str);
    m_str += closeTag(u"tr");
}

void ZNHTMLLoopCountReportGenerateTask::appendTotalLoopDataTableWithLines(const ZNLineInLoopList& lines,
                                                                          const QString& characterName,
                                                                          const QString& title)
{
    // When no loop numbers come back the cell shows a dash; the row is written all the same.
    const QString numbers =
        ZNLineInLoop::scenesLoopNumberStringWithLoopLineList(lines, sceneNumberFollowedByLoopNumberWhenExport, true);
    appendTotalLine({refinedString(characterName), refinedString(title),
                     refinedString(numbers.isEmpty() ? QStringLiteral("-") : numbers),
                     QString::number(ZNLineInLoop::numberOnLoopNumbersFromLines(lines))});
    m_str += u'\n';
}

// Writes one table for a character: for a single scene when a uuid is given, over all chosen
// scenes when it is nullopt. The title of the second column tells which, and the options decide
// which of the three rows follow.
void ZNHTMLLoopCountReportGenerateTask::appendTotalLoopDataForCharacterWithName(const QString& characterName,
                                                                                const std::optional<QString>& sceneUUID)
{
    const bool reels = generator()->useReel();
    // Both calls return references of the same type, so lines is bound to the stored lists without
    // a copy.
    const CharacterLines& lines =
        sceneUUID ? linesOfCharacterInScene(characterName, *sceneUUID) : linesOfCharacter(characterName);
    QString heading;
    if (sceneUUID) {
        heading = reels ? QStringLiteral("Reel %1").arg(generator()->sceneNumberWithUUID(*sceneUUID))
                        : QStringLiteral("Scene %1: %2")
                              .arg(generator()->sceneNumberWithUUID(*sceneUUID))
                              .arg(generator()->sceneNameWithUUID(*sceneUUID).value_or(QString()));
    } else if (reels) {
        QStringList numbers;
        // The reels are taken from the character's own lines: numbers 1 and 3 give "Reel: 1, 3 (2
        // Reels)".
        const std::vector<quint64> scenes = ZNLineInLoop::sortedSceneNumbersFromLines(lines.all);
        for (const quint64 n : scenes)
            numbers << QString::number(n);
        heading = QStringLiteral("Reel: %1 (%2 Reels)").arg(numbers.join(QStringLiteral(", "))).arg(scenes.size());
    } else {
        // Counts the generator's scenes, not those in which the character has lines, so the figure
        // is the same for each character.
        heading = QStringLiteral("Total %1 Scenes").arg(generator()->sceneUUIDs().size());
    }
    m_str += openTag(u"table", attributes({{"width", QStringLiteral("60%")}, {"class", QStringLiteral("hdr")}})) +
             u'\n' + openTag(u"tr", attributes({{"valign", QStringLiteral("middle")}})) + u'\n';
    const std::pair<QString, const char*> titles[] = {{QStringLiteral("Character"), "20%"},
                                                      {heading, "20%"},
                                                      {QStringLiteral("Loop Number(s)"), "40%"},
                                                      {QStringLiteral("Number of Loops"), "20%"}};
    for (const auto& [title, width] : titles)
        m_str +=
            openTag(u"th", attributes({{"align", QStringLiteral("center")}, {"width", QString::fromLatin1(width)}})) +
            encodedInnerTextString(title) + closeTag(u"th") + u'\n';
    // The header row is left open, as the report has always written it; parsers close it.
    if (includeCompleted)
        appendTotalLoopDataTableWithLines(lines.completed, characterName, QStringLiteral("Completed"));
    if (includeUncompleted)
        appendTotalLoopDataTableWithLines(lines.uncompleted, characterName, QStringLiteral("Uncompleted"));
    // The total has a list of its own, so it covers both groups even when neither of their rows is
    // shown.
    if (includeGrandTotal)
        appendTotalLoopDataTableWithLines(lines.all, characterName, QStringLiteral("Total"));
    m_str += closeTag(u"table") + u'\n';
}

void ZNHTMLLoopCountReportGenerateTask::appendTotals()
{
    m_str += QStringLiteral("<h3>Total Loop Count</h3>\n");
    for (const QString& name : characterNames()) {
        // With per-scene reporting and 2 scenes a character gets 3 tables, one for each scene and
        // the overall one last; otherwise just the overall one.
        if (reportPerScene) {
            m_str += QStringLiteral("<h3>") + encodedInnerTextString(QStringLiteral("Loop Count of %1").arg(name)) +
                     QStringLiteral("</h3>\n");
            for (const QString& uuid : generator()->sceneUUIDs()) {
                appendTotalLoopDataForCharacterWithName(name, uuid);
                m_str += QStringLiteral("<br>\n");
            }
        }
        appendTotalLoopDataForCharacterWithName(name, std::nullopt);
        m_str += QStringLiteral("<br>\n<br>\n");
    }
}

} // namespace zn
