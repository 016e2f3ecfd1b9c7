#include "Reports/BackgroundTask/ZNCSVAdvancedReportGenerateTask.h"

namespace zn {

QString ZNCSVAdvancedReportGenerateTask::escapeStringForCSV(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    QString value = *text;
    value.replace(u'"', QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

QString ZNCSVAdvancedReportGenerateTask::delimiter() const
{
    const QString d = settings().csvDelimiter.value_or(QString());
    return d.isEmpty() ? QStringLiteral(",") : d;
}

QString ZNCSVAdvancedReportGenerateTask::field(const QString& text, bool alwaysQuoted) const
{
    const bool breaks =
        text.contains(delimiter()) || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    return alwaysQuoted || breaks ? escapeStringForCSV(text) : text;
}

void ZNCSVAdvancedReportGenerateTask::appendDataHeader()
{
    QStringList names;
    if (dataExtractor())
        for (const ZNScriptDataColumn& column : dataExtractor()->columns())
            names << field(column.name, false);
    m_str += names.join(delimiter()) + u'\n';
}

void ZNCSVAdvancedReportGenerateTask::appendDataLineForRowAtIndex(std::size_t index)
{
    const QStringList& row = m_dataRows[index];
    const std::vector<ZNScriptDataColumn> columns =
        dataExtractor() ? dataExtractor()->columns() : std::vector<ZNScriptDataColumn>();
    QStringList fields;
    for (qsizetype j = 0; j < row.size(); ++j) {
        const QString keyPath =
            std::size_t(j) < columns.size() ? columns[std::size_t(j)].extractingDataKeyPath : QString();
        const bool textColumn = keyPath.startsWith(QStringLiteral("character.")) || keyPath == u"note" ||
                                keyPath.endsWith(QStringLiteral("scriptText")) || keyPath == u"exportScriptText" ||
                                keyPath == u"scene.exportScriptText";
        fields << field(row[j], textColumn);
    }
    m_str += fields.join(delimiter()) + u'\n';
}

} // namespace zn
