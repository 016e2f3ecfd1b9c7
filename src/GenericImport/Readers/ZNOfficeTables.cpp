#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>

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

namespace {

bool isTimecodeSeparator(QChar ch)
{
    return ch == u'.' || ch == u',' || ch == u':' || ch == u';';
}

// A timecode cell as hh:mm:ss:ff into made; false when it is written as it stands (empty, or
// already four fields between colons). Split by hand: a regular expression per cell was most of
// the time of a long table.
bool widenedTimecode(QStringView cell, QString& made)
{
    if (cell.isEmpty())
        return false;
    QVarLengthArray<QStringView, 8> parts;
    bool colonsOnly = true;
    qsizetype start = 0;
    for (qsizetype k = 0; k <= cell.size(); ++k) {
        if (k < cell.size() && !isTimecodeSeparator(cell[k]))
            continue;
        if (k < cell.size() && cell[k] != u':')
            colonsOnly = false;
        parts.append(cell.mid(start, k - start));
        start = k + 1;
    }
    if (parts.size() == 4 && colonsOnly)
        return false;
    // hh:mm:ss:ff from three or four fields, mm:ss or ss padded with zeros.
    QVarLengthArray<QStringView, 4> fields;
    if (parts.size() >= 3)
        fields = {parts[0], parts[1], parts[2], parts.size() > 3 ? parts[3] : QStringView(u"00")};
    else if (parts.size() == 2)
        fields = {QStringView(u"00"), parts[0], parts[1], QStringView(u"00")};
    else
        fields = {QStringView(u"00"), QStringView(u"00"), parts[0], QStringView(u"00")};
    made.clear();
    made.reserve(cell.size() + 9);
    for (qsizetype f = 0; f < fields.size(); ++f) {
        if (f > 0)
            made += u':';
        made += fields[f];
    }
    return true;
}

std::vector<qsizetype> timecodeColumns(const QStringList& header)
{
    std::vector<qsizetype> columns;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header[i].startsWith(QLatin1String("Timecode")))
            columns.push_back(i);
    return columns;
}

bool blankCell(QStringView cell)
{
    for (const QChar ch : cell)
        if (!ch.isSpace())
            return false;
    return true;
}

bool blankRow(const QStringList& row)
{
    return std::all_of(row.begin(), row.end(), [](const QString& cell) { return blankCell(cell); });
}

// Appends tables as CSV text, the cells encoded as UTF-8 straight into one buffer.
class CSVText {
public:
    QByteArray bytes;

    void appendCell(qsizetype column, QStringView cell)
    {
        if (column > 0)
            bytes += ',';
        // Unquoted, a row's leading "#" would make the reader drop the row as a comment.
        bool quote = column == 0 && cell.startsWith(u'#');
        for (const QChar c : cell)
            if (c == u'"' || c == u',' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
                c == QChar(0x85)) {
                quote = true;
                break;
            }
        if (!quote) {
            appendEncoded(cell);
            return;
        }
        bytes += '"';
        qsizetype from = 0;
        for (qsizetype q = cell.indexOf(u'"'); q >= 0; q = cell.indexOf(u'"', from)) {
            appendEncoded(cell.mid(from, q + 1 - from));
            bytes += '"';
            from = q + 1;
        }
        appendEncoded(cell.mid(from));
        bytes += '"';
    }
    void endRow() { bytes += '\n'; }
    // Room for the table's text as it mostly is: its characters, a comma or LF after each.
    void reserveFor(const ZNTable& table)
    {
        qsizetype size = 0;
        for (const QStringList& row : table)
            for (const QString& cell : row)
                size += cell.size() + 1;
        bytes.reserve(size + size / 8);
    }

private:
    void appendEncoded(QStringView text)
    {
        const qsizetype at = bytes.size();
        bytes.resize(at + m_encoder.requiredSpace(text.size()));
        char* end = m_encoder.appendToBuffer(bytes.data() + at, text);
        bytes.resize(end - bytes.constData());
    }
    // Each piece whole: a lone surrogate is replaced, never held for the next piece.
    QStringEncoder m_encoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

} // namespace

ZNTable ZNSDIDataRefiner::refinedDataWithEasyToImportTimecodeFromRefinedData(ZNTable table)
{
    if (table.empty())
        return table;
    const std::vector<qsizetype> columns = timecodeColumns(table.front());
    QString made;
    for (size_t r = 1; r < table.size(); ++r) {
        QStringList& row = table[r];
        for (const qsizetype i : columns)
            if (i < row.size() && widenedTimecode(row[i], made))
                row[i] = made;
    }
    return table;
}

QByteArray ZNSDIDataRefiner::refinedCSVText(const ZNTable& table) const
{
    CSVText text;
    text.reserveFor(table);
    bool header = true;
    std::vector<qsizetype> columns;
    QString made;
    for (const QStringList& row : table) {
        if (blankRow(row))
            continue;
        if (header) {
            QStringList names = row;
            for (QString& cell : names)
                cell = refinedHeaderStringFrom(cell);
            columns = timecodeColumns(names);
            for (qsizetype i = 0; i < names.size(); ++i)
                text.appendCell(i, names[i]);
            text.endRow();
            header = false;
            continue;
        }
        auto timecode = columns.begin();
        for (qsizetype i = 0; i < row.size(); ++i) {
            const bool widen = timecode != columns.end() && *timecode == i;
            if (widen)
                ++timecode;
            text.appendCell(i, widen && widenedTimecode(row[i], made) ? QStringView(made) : QStringView(row[i]));
        }
        text.endRow();
    }
    return text.bytes;
}

QByteArray csvTextOfTable(const ZNTable& table)
{
    CSVText text;
    text.reserveFor(table);
    for (const QStringList& row : table) {
        for (qsizetype i = 0; i < row.size(); ++i)
            text.appendCell(i, row[i]);
        text.endRow();
    }
    return text.bytes;
}

std::optional<QString> ZNCSVWriter::writeTempCSVFileFromRawRows(const ZNTable& raw, const QString& fileName,
                                                                const QString& folder)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("zn_temp_csv") : fileName;
    // Refined as it is written: a refined copy of a long table cost more than the write.
    const QByteArray bytes = dataRefiner ? dataRefiner->refinedCSVText(raw) : csvTextOfTable(raw);
    if (bytes.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        m_lastError = ZNError(1, QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return path;
}

} // namespace zn
