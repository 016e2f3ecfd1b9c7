#pragma once

#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

namespace zn {

// Each character's name and lines; one file, or one per character.
class ZNHTMLCharacterScriptReportGenerateTask : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask;

    // Texts, times, notes and letter counts only.
    bool readsWords() const override { return false; }

    QString reportTitle() const override { return QStringLiteral("Character Script Report"); }

protected:
    QString htmlReportContentForProject(ZNProject* project) override;
};

} // namespace zn
