#pragma once

#include "Reports/BackgroundTask/ZNBaseAdvancedReportGenerateTask.h"

namespace zn {

// Tab-separated text: the header, the column names, a line per row, the footer.
class ZNTextAdvancedReportGenerateTask : public ZNBaseAdvancedReportGenerateTask {
public:
    using ZNBaseAdvancedReportGenerateTask::ZNBaseAdvancedReportGenerateTask;

    bool taskMain() override;
    const std::vector<QStringList>& dataRows() const { return m_dataRows; }
    const QString& str() const { return m_str; }

protected:
    void appendHeaderIfRequired();
    void appendFooterIfRequired();
    virtual void appendDataHeader();
    virtual void appendDataLineForRowAtIndex(std::size_t index);

    std::vector<QStringList> m_dataRows;
    QString m_str;
};

} // namespace zn
