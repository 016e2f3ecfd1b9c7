#pragma once

#include "Reports/BackgroundTask/ZNBaseLoopCountReportGenerateTask.h"

namespace zn {

// The loop count report as HTML: an optional table of every recorded line, then for each
// character its tables of loop totals.
class ZNHTMLLoopCountReportGenerateTask : public ZNBaseLoopCountReportGenerateTask {
public:
    using ZNBaseLoopCountReportGenerateTask::ZNBaseLoopCountReportGenerateTask;

    struct Column {
        QString title;
        QString width;
        QString alignment;
    };

    bool taskMain() override;
    QString reportTitle() const { return QStringLiteral("Loop Count Report"); }
    QString innerHeadStringForProject() const;
    // The line table's columns for the layout in use (scenes or reels).
    const std::vector<Column>& bestMatchingHeaderInfoArray() const;

private:
    void appendLines();
    void appendLine(const QStringList& cells);
    void appendTotalLine(const QStringList& cells);
    void appendTotalLoopDataTableWithLines(const ZNLineInLoopList& lines, const QString& characterName,
                                           const QString& title);
    void appendTotalLoopDataForCharacterWithName(const QString& characterName, const std::optional<QString>& sceneUUID);
    void appendTotals();

    QString m_str;
    QString m_scriptCell; // the script text of the line being written, as HTML
};

} // namespace zn
