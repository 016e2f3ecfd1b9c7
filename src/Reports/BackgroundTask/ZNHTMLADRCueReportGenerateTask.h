#pragma once

#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

namespace zn {

// One cue box per line, character by character, with empty take boxes to fill in by hand.
class ZNHTMLADRCueReportGenerateTask : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask;

    // Texts, times, notes and letter counts only.
    bool readsWords() const override { return false; }

    static constexpr int kTakeBoxCount = 13;

    QString reportTitle() const override { return QStringLiteral("ADR Cue List Report"); }
    void appendCueItemForLine(ZNFilmedLine* line, QString& out) const;

protected:
    QString htmlReportContentForProject(ZNProject* project) override;
};

} // namespace zn
