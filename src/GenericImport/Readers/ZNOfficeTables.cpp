#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVarLengthArray>

namespace zn {

namespace ZNMSOfficeImportUtil {

qsizetype maxColumnInRows(const ZNTable& table)
{
    qsizetype most = 0;
    for (const QStringList& row : table)
        most = std::max(most, row.size());
    return most;
}

std::optional<ZNTable> paddedTableData(const ZNTable& table)
{
    const qsizetype columns = maxColumnInRows(table);
    if (columns == 0)
        return std::nullopt;
    ZNTable padded = table;
    for (QStringList& row : padded)
        while (row.size() < columns)
            row.append(QString());
    return padded;
}

ZNTables paddedMultipleTableData(const ZNTables& tables)
{
    ZNTables out;
    for (const ZNTable& table : tables)
        if (std::optional<ZNTable> padded = paddedTableData(table); padded && !padded->empty())
            out.push_back(std::move(*padded));
    return out;
}

bool rowIsEmpty(const QStringList& row)
{
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

ZNTable removeEmptyRows(const ZNTable& table)
{
    ZNTable out;
    for (const QStringList& row : table)
        if (!rowIsEmpty(row))
            out.push_back(row);
    return out;
}

} // namespace ZNMSOfficeImportUtil

ZNTable ZNSDIDataRefiner::refinedRowsFromRawRows(const ZNTable& table) const
{
    return refinedDataWithEasyToImportTimecodeFromRefinedData(
        refineHeader(ZNMSOfficeImportUtil::removeEmptyRows(table)));
}

ZNTable ZNSDIDataRefiner::refineHeader(ZNTable table)
{
    if (!table.empty())
        for (QString& cell : table.front())
            cell = refinedHeaderStringFrom(cell);
    return table;
}

QString ZNSDIDataRefiner::refinedHeaderStringFrom(const QString& cell)
{
    const QString upper = cell.toUpper();
    if (upper == QLatin1String("TC"))
        return QStringLiteral("Timecode In");
    if (upper == QLatin1String("TC OUT") || upper == QLatin1String("TC_OUT"))
        return QStringLiteral("Timecode Out");
    if (upper == QLatin1String("F2"))
        return QStringLiteral("Character");
    if (upper == QLatin1String("F3") || upper == QLatin1String("TEXT"))
        return QStringLiteral("Dialogue");
    return cell;
}

ZNTable ZNSDIDataRefiner::refinedDataWithEasyToImportTimecodeFromRefinedData(ZNTable table)
{
    if (table.empty())
        return table;
    std::vector<qsizetype> columns;
    for (qsizetype i = 0; i < table.front().size(); ++i)
        if (table.front()[i].startsWith(QLatin1String("Timecode")))
            columns.push_back(i);
    const auto separator = [](QChar ch) { return ch == u'.' || ch == u',' || ch == u':' || ch == u';'; };
    // Split by hand: a regular expression per cell was most of the time of a long table.
    QVarLengthArray<QStringView, 8> parts;
    for (size_t r = 1; r < table.size(); ++r) {
        QStringList& row = table[r];
        for (const qsizetype i : columns) {
            if (i >= row.size() || row[i].isEmpty())
                continue;
            const QStringView cell(row[i]);
            parts.clear();
            bool colonsOnly = true;
            qsizetype start = 0;
            for (qsizetype k = 0; k <= cell.size(); ++k) {
                if (k < cell.size() && !separator(cell[k]))
                    continue;
                if (k < cell.size() && cell[k] != u':')
                    colonsOnly = false;
                parts.append(cell.mid(start, k - start));
                start = k + 1;
            }
            // Already four fields between colons: written as it stands.
            if (parts.size() == 4 && colonsOnly)
                continue;
            // hh:mm:ss:ff from three or four fields, mm:ss or ss padded with zeros.
            QVarLengthArray<QStringView, 4> fields;
            if (parts.size() >= 3)
                fields = {parts[0], parts[1], parts[2], parts.size() > 3 ? parts[3] : QStringView(u"00")};
            else if (parts.size() == 2)
                fields = {QStringView(u"00"), parts[0], parts[1], QStringView(u"00")};
            else
                fields = {QStringView(u"00"), QStringView(u"00"), parts[0], QStringView(u"00")};
            QString made;
            made.reserve(cell.size() + 9);
            for (qsizetype f = 0; f < fields.size(); ++f) {
                if (f > 0)
                    made += u':';
                made += fields[f];
            }
            row[i] = made;
        }
    }
    return table;
}

QByteArray csvTextOfTable(const ZNTable& table)
{
    QString text;
    for (const QStringList& row : table) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            const QString& cell = row[i];
            // Unquoted, a row's leading "#" would make the reader drop the row as a comment.
            bool quote = i == 0 && cell.startsWith(u'#');
            for (const QChar c : cell)
                if (c == u'"' || c == u',' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
                    c == QChar(0x85)) {
                    quote = true;
                    break;
                }
            if (quote) {
                QString escaped = cell;
                escaped.replace(u'"', QLatin1String("\"\""));
                text += u'"' + escaped + u'"';
            } else {
                text += cell;
            }
        }
        text += u'\n';
    }
    return text.toUtf8();
}

std::optional<QString> ZNCSVWriter::writeTempCSVFileFromRawRows(const ZNTable& raw, const QString& fileName,
                                                                const QString& folder)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("zn_temp_csv") : fileName;
    const ZNTable table = dataRefiner ? dataRefiner->refinedRowsFromRawRows(raw) : raw;
    if (table.empty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".csv"));
    QFile file(path);
    const QByteArray bytes = csvTextOfTable(table);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        m_lastError = ZNError(1, QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return path;
}

} // namespace zn
