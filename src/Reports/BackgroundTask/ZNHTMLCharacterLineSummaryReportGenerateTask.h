#pragma once

#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

namespace zn {

// Each character's line numbers and counts, then a totals table.
class ZNHTMLCharacterLineSummaryReportGenerateTask : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask;

    // Texts, times, notes and letter counts only.
    bool readsWords() const override { return false; }

    QString reportTitle() const override { return QStringLiteral("Character Line Report"); }
    static QStringList lineStatTitlesForCharacter(const ZNCharacter* character);

protected:
    QString htmlReportContentForProject(ZNProject* project) override;
};

} // namespace zn
