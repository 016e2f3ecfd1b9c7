/*
 * Writes the loop count as delimited text: an optional header, an optional row for each recorded
 * line, then summary rows for each character. Loops are generated first, since the rows are read
 * from the generator; rows collect in m_reportLines and reach the file in a single write. Line
 * rows and summary rows share one column order, so a column added to one must be added to the
 * other and to the header titles.
 */
#include "Reports/BackgroundTask/ZNTextLoopCountReportGenerateTask.h"

#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"

namespace zn {

QString ZNTextLoopCountReportGenerateTask::refinedString(const std::optional<QString>& text) const
{
    QString value = text.value_or(QString());
    if (!encloseQuotation)
        return value;
    // Inner quotes are doubled before the outer pair goes on, otherwise the outer pair would be
    // doubled too: say "hi" becomes "say ""hi""". With encloseQuotation off the text goes out
    // unchanged, and a missing value is an empty field.
    value.replace(u'"', QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

bool ZNTextLoopCountReportGenerateTask::taskMain()
{
    updateProgress(0.0);
    // A false result ends the task before any row is built or any file touched.
    if (!generateLoopIfRequired())
        return false;
    updateProgress(0.25);
    updateMessage(QStringLiteral("Building..."));
    // Rows are appended from here on, so a second run would otherwise repeat those of the first.
    m_reportLines.clear();
    if (includeHeader)
        m_reportLines << headerTitles().join(delimiter);
    if (includeLines)
        appendLines();
    updateProgress(0.9);
    appendTotalNumberOfLoopsLines();
    updateMessage(QStringLiteral("Writing..."));
    if (cancelled())
        return false; // the file stays as it was
    ZNError error;
    // Line feeds stand between rows only; the last row has none after it.
    const bool written = znWriteReportFile(fileURL(), m_reportLines.join(u'\n').toUtf8(), &error);
    if (!written)
        setLastError(error);
    updateProgress(1.0);
    return written;
}

// The include flags decide which fields appear, not the data: a null line still yields one empty
// field per flag, so the columns after them stay in place.
QStringList ZNTextLoopCountReportGenerateTask::attributeFields(const ZNLineInLoop* line) const
{
    QStringList fields;
    const auto field = [&](const QString& (ZNLineInLoop::*member)() const) {
        fields << refinedString(line ? (line->*member)() : QString());
    };
    if (includeCharacterActor)
        field(&ZNLineInLoop::characterActor);
    if (includeCharacterGender)
        field(&ZNLineInLoop::characterGender);
    if (includeCharacterDescription)
        field(&ZNLineInLoop::characterDesc);
    if (includeCharacterTalent)
        field(&ZNLineInLoop::characterTalent);
    return fields;
}

void ZNTextLoopCountReportGenerateTask::appendLines()
{
    const ZNLineInLoopList lines = generator()->sortedAllLoopLines();
    const bool reels = generator()->useReel();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ZNLineInLoop& line = *lines[i];
        QStringList fields{refinedString(line.characterName())};
        fields << attributeFields(&line);
        // With reels the scene name column is dropped, here and in the summary rows alike, while
        // the number column stays.
        if (!reels)
            fields << refinedString(line.sceneName());
        fields << refinedString(QString::number(line.sceneNumber)) << refinedString(line.loopNumberString())
               << refinedString(line.done ? QStringLiteral("X") : QString())
               << refinedString(line.startRealTimeString()) << refinedString(line.scriptText)
               << refinedString(QString::number(line.loopNumbers() ? line.loopNumbers()->size() : 0));
        m_reportLines << fields.join(delimiter);
        // Lines cover 0.25 to 0.9, so with two lines the first ends at 0.575.
        updateProgress(0.25 + 0.65 * double(i + 1) / double(lines.size()));
    }
}

// Makes one summary row for a set of lines that may be empty. Character attributes are taken from
// the first line, so the set is expected to belong to a single character.
QStringList ZNTextLoopCountReportGenerateTask::rowDataForTotalLines(
    const QString& characterName, const ZNLineInLoopList& loopLines, const std::vector<quint64>& sceneNumbers,
    const QString& sceneTitleField, const QString& completedField, const QString& lineField,
    bool addSceneNumberToLoopNumbers, bool firstLoopNumberOnly) const
{
    // front() on an empty list is undefined, hence the check here and the null passed to
    // attributeFields below.
    if (!loopLines.empty())
        qCDebug(lcReports) << loopLines.front()->description();
    QStringList numbers;
    for (const quint64 n : sceneNumbers)
        numbers << QString::number(n);
    QStringList fields{refinedString(characterName)};
    fields << attributeFields(loopLines.empty() ? nullptr : loopLines.front().get());
    if (!generator()->useReel())
        fields << refinedString(sceneTitleField);
    fields << refinedString(numbers.join(QStringLiteral(", ")))
           << refinedString(ZNLineInLoop::scenesLoopNumberStringWithLoopLineList(loopLines, addSceneNumberToLoopNumbers,
                                                                                 firstLoopNumberOnly))
           << refinedString(completedField);
    // These two fields sit under the start time and script text of the line rows. They are left
    // out together with those rows, which keeps the loop count in the last column either way.
    if (includeLines)
        fields << QString() << refinedString(lineField); // the In field stays bare
    fields << refinedString(QString::number(ZNLineInLoop::numberOnLoopNumbersFromLines(loopLines)));
    return fields;
}

void ZNTextLoopCountReportGenerateTask::appendTotalNumberOfLoopsLines()
{
    const QString done = QStringLiteral("X");
    const QString completedTitle = QStringLiteral("Completed Lines"),
                  uncompletedTitle = QStringLiteral("Uncompleted Lines"), allTitle = QStringLiteral("All Lines");
    const QStringList& names = characterNames();
    for (qsizetype j = 0; j < names.size(); ++j) {
        const QString& name = names[j];
        // Captures name by reference and is used only within this pass of the loop, so each row
        // gets the current character.
        const auto add = [&](const ZNLineInLoopList& lines, const std::vector<quint64>& scenes, const QString& title,
                             const QString& mark, const QString& lineField, bool addScene, bool firstOnly) {
            m_reportLines << rowDataForTotalLines(name, lines, scenes, title, mark, lineField, addScene, firstOnly)
                                 .join(delimiter);
        };
        if (reportPerScene) {
            // Scene rows come before the character's overall rows. A scene without lines for this
            // character still gets its rows, with empty attributes, and the grand total's mark
            // stays blank here.
            for (const QString& uuid : generator()->sceneUUIDs()) {
                const std::vector<quint64> scenes{generator()->sceneNumberWithUUID(uuid)};
                const QString title = generator()->sceneNameWithUUID(uuid).value_or(QString());
                const CharacterLines& inScene = linesOfCharacterInScene(name, uuid);
                if (includeCompleted)
                    add(inScene.completed, scenes, title, done, completedTitle, false, false);
                if (includeUncompleted)
                    add(inScene.uncompleted, scenes, title, QString(), uncompletedTitle, false, false);
                if (includeGrandTotal)
                    add(inScene.all, scenes, title, QString(), allTitle, false, false);
            }
        }
        const CharacterLines& lines = linesOfCharacter(name);
        const ZNLineInLoopList& completed = lines.completed;
        const ZNLineInLoopList& uncompleted = lines.uncompleted;
        const ZNLineInLoopList& all = lines.all;
        // Taken from all of the character's lines and used for the three rows below, so the
        // completed row also lists scenes where nothing is completed yet.
        const std::vector<quint64> scenes = ZNLineInLoop::sortedSceneNumbersFromLines(all);
        // Counts the generator's scenes, not the character's: with 12 scenes the field reads "12
        // scenes" even for a character who appears in two.
        const QString title = QStringLiteral("%1 scenes").arg(generator()->sceneUUIDs().size());
        const bool prefixed = sceneNumberFollowedByLoopNumberWhenExport;
        if (includeCompleted)
            add(completed, scenes, title, done, completedTitle, prefixed, true);
        if (includeUncompleted)
            add(uncompleted, scenes, title, QString(), uncompletedTitle, prefixed, true);
        if (includeGrandTotal) {
            // Three completed and no uncompleted lines give "X"; two completed and one uncompleted
            // give a blank. A dash means there are lines but both lists are empty, and a character
            // without lines gets a blank.
            const QString mark = !completed.empty() && uncompleted.empty()                  ? done
                                 : !all.empty() && completed.empty() && uncompleted.empty() ? QStringLiteral("-")
                                                                                            : QString();
            add(all, scenes, title, mark, allTitle, prefixed, true);
        }
        // Characters cover the last tenth: with four of them the first ends at 0.925.
        updateProgress(0.9 + 0.1 * double(j + 1) / double(names.size()));
    }
}

} // namespace zn
