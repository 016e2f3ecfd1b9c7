#pragma once

#include "Reports/BackgroundTask/ZNBaseLoopCountReportGenerateTask.h"

namespace zn {

// The loop count report as delimited text: tab-separated as it is, or CSV with every data field
// quoted. A line per recorded script line (optional), then each character's totals.
class ZNTextLoopCountReportGenerateTask : public ZNBaseLoopCountReportGenerateTask {
public:
    using ZNBaseLoopCountReportGenerateTask::ZNBaseLoopCountReportGenerateTask;

    bool taskMain() override;
    QString refinedString(const std::optional<QString>& text) const override;

    QString delimiter = QStringLiteral("\t");
    bool encloseQuotation = false;
    bool includeHeader = false;
    const QStringList& reportLines() const { return m_reportLines; }

private:
    void appendLines();
    void appendTotalNumberOfLoopsLines();
    QStringList rowDataForTotalLines(const QString& characterName, const ZNLineInLoopList& loopLines,
                                     const std::vector<quint64>& sceneNumbers, const QString& sceneTitleField,
                                     const QString& completedField, const QString& lineField,
                                     bool addSceneNumberToLoopNumbers, bool firstLoopNumberOnly) const;
    QStringList attributeFields(const ZNLineInLoop* line) const;

    QStringList m_reportLines;
};

} // namespace zn
