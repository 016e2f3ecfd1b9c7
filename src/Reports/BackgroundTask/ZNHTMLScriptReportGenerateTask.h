#pragma once

#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

namespace zn {

// Every scene with its heading and its lines, with or without a duration column.
class ZNHTMLScriptReportGenerateTask : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask;

    // Texts, times, notes and letter counts only.
    bool readsWords() const override { return false; }

    QString reportTitle() const override;
    bool showDuration() const { return m_showDuration; }
    void setShowDuration(bool show) { m_showDuration = show; }

protected:
    QString htmlReportContentForProject(ZNProject* project) override;
    void appendReportContentForProject(ZNProject* project, QString& out) override;

private:
    bool m_showDuration = false;
};

} // namespace zn
