#include "GenericImport/Readers/ZNDelimitedTableLoader.h"

#include "Document/detail/DelimitedText.h"
#include "Document/detail/TextDecoding.h"

#include <QFile>

namespace zn {

namespace {

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

bool isBlankRow(const QStringList& row)
{
    for (const QString& cell : row)
        for (const QChar c : cell)
            if (!c.isSpace())
                return false;
    return true;
}

QString rewriteTabSeparatedAsCSV(QString text)
{
    text = text.normalized(QString::NormalizationForm_C);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.remove(QChar(0x0B));
    QString out;
    out.reserve(text.size() + text.size() / 4);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            out += QLatin1String("\"\"");
        } else if (c == u'\t') {
            out += QLatin1String("\",\"");
        } else if (isLineTerminator(c)) {
            out += QLatin1String("\"\n\"");
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

ZNDelimitedTable splitDelimitedText(QString text, QChar delimiter)
{
    ZNDelimitedTable table;
    if (delimiter == u'\t') {
        text = rewriteTabSeparatedAsCSV(std::move(text));
        delimiter = u',';
    }
    std::vector<QStringList> rows = detail::parseDelimitedRows(text, delimiter);
    table.rows.reserve(rows.size());
    for (QStringList& row : rows)
        if (!isBlankRow(row))
            table.rows.push_back(std::move(row));
    table.text = std::move(text);
    return table;
}

ZNDelimitedTable loadDelimitedTable(const QString& path, QChar delimiter)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZNDelimitedTable table;
        table.error = QStringLiteral("The file “%1” couldn’t be opened: %2").arg(path, file.errorString());
        return table;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ZNDelimitedTable table;
        table.error = QStringLiteral("The file “%1” couldn’t be read: %2").arg(path, file.errorString());
        return table;
    }
    return splitDelimitedText(detail::decodeText(bytes).text, delimiter);
}

} // namespace zn
