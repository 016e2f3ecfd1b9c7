#pragma once

#include "Reports/BackgroundTask/ZNBaseAdvancedReportGenerateTask.h"

namespace zn {

// HTML: a header table (title, statistics, logo), the data table and a footer table.
class ZNHTMLAdvancedReportGenerateTask : public ZNBaseAdvancedReportGenerateTask {
public:
    using ZNBaseAdvancedReportGenerateTask::ZNBaseAdvancedReportGenerateTask;

    bool taskMain() override;
    QString innerHeadStringForProject() const;
    const QString& str() const { return m_str; }
    // The logo's file beside the report; empty when embedded or not written.
    const QString& imageFilename() const { return m_imageFilename; }
    // The logo fitted into 256 by 256, as PNG.
    static QByteArray logoPNG(const QImage& image);

private:
    bool writeImageWithFilename(const QString& fileName, const QByteArray& png);
    void appendReportHeader();
    void appendReportLogoImageTag();
    void appendReportBody();
    void appendRow(const QStringList& row);
    void appendReportFooter();

    QString m_str;
    std::vector<QStringList> m_dataRows;
    QString m_imageFilename;
};

} // namespace zn
