/*
 * Turns fetched rows into delimited text appended to m_str. appendDataHeader has to run before the
 * first row, since it reads the delimiter from the settings and notes by position which columns
 * are quoted in any case; appendDataLineForRowAtIndex then relies on both. Column names and values
 * alike pass through appendField, which decides on the quoting.
 */
#include "Reports/BackgroundTask/ZNCSVAdvancedReportGenerateTask.h"

namespace zn {

// Absent text gives an empty field without quotes, while present but empty text gives a pair of
// quotes. Inner quotes are doubled, so a"b becomes "a""b".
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

namespace {

// The suffix test is case-sensitive: exportScriptText has a capital S and would not match it,
// hence the two comparisons by full name.
bool isTextColumn(const QString& keyPath)
{
    return keyPath.startsWith(QStringLiteral("character.")) || keyPath == u"note" ||
           keyPath.endsWith(QStringLiteral("scriptText")) || keyPath == u"exportScriptText" ||
           keyPath == u"scene.exportScriptText";
}

} // namespace

void ZNCSVAdvancedReportGenerateTask::appendField(const QString& text, bool alwaysQuoted)
{
    // One pass over the text for what would break the row; a delimiter of several characters is
    // looked for apart.
    const char16_t first = m_delimiter.isEmpty() ? u'"' : m_delimiter.front().unicode();
    bool quote = false, breaks = m_delimiter.size() > 1 && text.contains(m_delimiter);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"')
            quote = true;
        else if (u == u'\n' || u == u'\r' || (u == first && m_delimiter.size() == 1))
            breaks = true;
    }
    if (!alwaysQuoted && !quote && !breaks) {
        m_str += text;
        return;
    }
    m_str += u'"';
    if (quote)
        m_str += QString(text).replace(u'"', QStringLiteral("\"\""));
    else
        m_str += text;
    m_str += u'"';
}

void ZNCSVAdvancedReportGenerateTask::appendDataHeader()
{
    m_delimiter = delimiter();
    m_alwaysQuoted.clear();
    if (dataExtractor()) {
        bool first = true;
        for (const ZNScriptDataColumn& column : dataExtractor()->columns()) {
            if (!first)
                m_str += m_delimiter;
            first = false;
            appendField(column.name, false);
            m_alwaysQuoted.push_back(isTextColumn(column.extractingDataKeyPath));
        }
    }
    m_str += u'\n';
}

void ZNCSVAdvancedReportGenerateTask::appendDataLineForRowAtIndex(std::size_t index)
{
    const QStringList& row = m_dataRows[index];
    for (qsizetype j = 0; j < row.size(); ++j) {
        if (j)
            m_str += m_delimiter;
        // A row may hold more values than there are known columns; those beyond are quoted only
        // when their text needs it.
        appendField(row[j], std::size_t(j) < m_alwaysQuoted.size() && m_alwaysQuoted[std::size_t(j)]);
    }
    m_str += u'\n';
}

} // namespace zn
