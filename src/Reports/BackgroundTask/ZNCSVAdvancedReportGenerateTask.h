#pragma once

#include "Reports/BackgroundTask/ZNTextAdvancedReportGenerateTask.h"

#include <vector>

namespace zn {

// CSV with the preset's delimiter. Script text, character and note values are always quoted, and
// so is any value or column name holding the delimiter, a double quote or a line break, so that
// no value shifts the columns after it.
class ZNCSVAdvancedReportGenerateTask : public ZNTextAdvancedReportGenerateTask {
public:
    using ZNTextAdvancedReportGenerateTask::ZNTextAdvancedReportGenerateTask;

    static QString escapeStringForCSV(const std::optional<QString>& text);
    QString delimiter() const;

protected:
    void appendDataHeader() override;
    void appendDataLineForRowAtIndex(std::size_t index) override;

private:
    void appendField(const QString& text, bool alwaysQuoted);

    // Learnt with the column names, before the rows.
    QString m_delimiter = QStringLiteral(",");
    std::vector<bool> m_alwaysQuoted; // by column
};

} // namespace zn
