/*
 * Builds the whole report in m_str and writes it in one go at the end. The rows are fetched first
 * and kept in m_dataRows, from which the line step reads by index. The column header and the data
 * line are virtual, so a subclass can change the row format and keep the sequence, header and
 * footer.
 */
#include "Reports/BackgroundTask/ZNTextAdvancedReportGenerateTask.h"

namespace zn {

bool ZNTextAdvancedReportGenerateTask::taskMain()
{
    m_str.clear();
    m_dataRows = fetchRows();
    updateProgress(0.1);
    updateMessage(QStringLiteral("Writing report..."));
    appendHeaderIfRequired();
    updateProgress(0.2);
    appendDataHeader();
    for (std::size_t i = 0; i < m_dataRows.size(); ++i) {
        appendDataLineForRowAtIndex(i);
        // Rows cover 0.2 to 0.8: with four rows the first ends at 0.35. Without rows the loop is
        // skipped, so nothing is divided by zero.
        updateProgress(0.2 + 0.6 * double(i + 1) / double(m_dataRows.size()));
    }
    updateProgress(0.8);
    appendFooterIfRequired();
    updateProgress(0.9);
    return writeReport(m_str);
}

void ZNTextAdvancedReportGenerateTask::appendHeaderIfRequired()
{
    const ZNAdvancedReportBuildSetting& s = settings();
    if (s.includeHeader)
        m_str += emptyStringIfNil(s.headerTitle) + u'\n' + emptyStringIfNil(s.headerSubTitle) + u'\n';
    if (s.includeStatsInHeader) {
        // Separates titles from statistics only when both are present; the block as a whole ends
        // with one more blank line before the column names.
        if (s.includeHeader)
            m_str += u'\n';
        m_str += stringByFillingPlaceHoldersForProjectExtraInformation() + u'\n';
    }
    if (s.includeHeader || s.includeStatsInHeader)
        m_str += u'\n';
}

void ZNTextAdvancedReportGenerateTask::appendFooterIfRequired()
{
    const ZNAdvancedReportBuildSetting& s = settings();
    if (!s.includeFooter)
        return;
    // Commas in the CSV report too, whatever its delimiter.
    m_str += u'\n' + emptyStringIfNil(s.footerLeft) + u',' + emptyStringIfNil(s.footerCentre) + u',' +
             emptyStringIfNil(s.footerRight) + u'\n';
}

void ZNTextAdvancedReportGenerateTask::appendDataHeader()
{
    QStringList names;
    if (dataExtractor())
        for (const ZNScriptDataColumn& column : dataExtractor()->columns())
            names << column.name;
    // Without an extractor the names are empty and a bare line feed is still written.
    m_str += names.join(u'\t') + u'\n';
}

void ZNTextAdvancedReportGenerateTask::appendDataLineForRowAtIndex(std::size_t index)
{
    m_str += m_dataRows[index].join(u'\t') + u'\n';
}

} // namespace zn
