#pragma once

#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"

namespace zn {

// Each character's lines not done yet, with their numbers and counts, then a totals table.
class ZNHTMLCharacterLineProgressReportGenerateTask : public ZNBaseHTMLReportGenerateTask {
public:
    using ZNBaseHTMLReportGenerateTask::ZNBaseHTMLReportGenerateTask;

    // Letters, times and done states: the counts it refreshes are read for their letters only.
    bool readsWords() const override { return false; }

    QString reportTitle() const override { return QStringLiteral("Character Progress Report"); }
    // In start order; a line without a default-language spoken line counts as not done.
    std::vector<ZNFilmedLine*> incompleteLinesOfChatacter(const ZNCharacter* character) const;
    static QStringList lineStatTitlesForCharacter(const ZNCharacter* character);

protected:
    QString htmlReportContentForProject(ZNProject* project) override;
};

} // namespace zn
