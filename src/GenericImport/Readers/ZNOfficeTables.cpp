/*
 * Pads and refines tables and writes them out as CSV. Refining drops blank rows, renames known
 * header cells and widens the timecodes under headers starting with "Timecode"; one version builds
 * new tables, a streaming one sends bytes to a sink. The streaming one leans on the facts and
 * offsets a ZNFlatTable recorded, so rows needing no change are passed on as stretches of its
 * text. The CSV writer supplies a sink that opens the file at the first bytes, and a false from
 * that sink travels back as the failure.
 */
#include "GenericImport/Readers/ZNOfficeTables.h"

#include "GenericImport/Readers/ZNCSVFieldEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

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

ZNFlatTables paddedFlatTables(const ZNTables& tables)
{
    ZNFlatTables out;
    // As paddedMultipleTableData, padded as they are copied in.
    for (const ZNTable& table : tables)
        if (const qsizetype columns = maxColumnInRows(table); columns > 0)
            out.emplace_back(table, columns);
    return out;
}

} // namespace ZNMSOfficeImportUtil

// Runs from the inside out, and the order matters: with empty rows gone the first row is the
// header, and with the header renamed a column headed "TC" is found as "Timecode In" by the
// timecode step.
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
    // Case is ignored but the whole cell must match, spaces included: "tc" becomes "Timecode In",
    // while "TC 2" stays as it is.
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
    // Most cells are already hh:mm:ss:ff: told apart without splitting them.
    qsizetype colons = 0;
    bool others = false;
    for (const QChar ch : cell)
        if (ch == u':')
            ++colons;
        else if (isTimecodeSeparator(ch))
            others = true;
    if (colons == 3 && !others)
        return false;
    QVarLengthArray<QStringView, 8> parts;
    qsizetype start = 0;
    // One step past the end closes the last part, so "01:02" gives two parts and a trailing
    // separator adds an empty one.
    for (qsizetype k = 0; k <= cell.size(); ++k) {
        if (k < cell.size() && !isTimecodeSeparator(cell[k]))
            continue;
        parts.append(cell.mid(start, k - start));
        start = k + 1;
    }
    // hh:mm:ss:ff from three or four fields, mm:ss or ss padded with zeros.
    QVarLengthArray<QStringView, 4> fields;
    // Fields are kept as written, not padded to two digits: "1.02.03" gives "1:02:03:00", "02:03"
    // gives "00:02:03:00" and "45" gives "00:00:45:00".
    if (parts.size() >= 3)
        fields = {parts[0], parts[1], parts[2], parts.size() > 3 ? parts[3] : QStringView(u"00")};
    else if (parts.size() == 2)
        fields = {QStringView(u"00"), parts[0], parts[1], QStringView(u"00")};
    else
        fields = {QStringView(u"00"), QStringView(u"00"), parts[0], QStringView(u"00")};
    // The fields are views into the cell, so made must not be the string that cell views.
    made.clear();
    // Nine is the most that padding adds: two leading "00:" and a closing ":00".
    made.reserve(cell.size() + 9);
    for (qsizetype f = 0; f < fields.size(); ++f) {
        if (f > 0)
            made += u':';
        made += fields[f];
    }
    return true;
}

// The indices ascend, which writeRefinedCSV relies on when it walks them along with the cells. The
// match is case-sensitive and on the start of the name.
std::vector<qsizetype> timecodeColumns(const QStringList& header)
{
    std::vector<qsizetype> columns;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header[i].startsWith(QLatin1String("Timecode")))
            columns.push_back(i);
    return columns;
}

// CSV text handed to a sink in chunks: cells encoded into a small buffer handed on whenever it
// fills, long runs of a table's text handed on as they stand.
class CSVText {
public:
    explicit CSVText(const ZNCSVSink& sink) : m_sink(sink), m_buffer(kChunk) { m_at = m_buffer.data(); }

    void appendCell(qsizetype column, QStringView cell)
    {
        // Room for the longest possible field and its comma has to be free beforehand, as encode()
        // does not check.
        makeRoom(ZNCSVFieldEncoder::fieldRoom(cell.size()) + 2);
        if (column > 0)
            *m_at++ = ',';
        bool quoted = false;
        m_at = ZNCSVFieldEncoder::encode(m_at, cell, column == 0, quoted);
    }
    // A field as the table's text holds it.
    void appendField(qsizetype column, QByteArrayView field)
    {
        makeRoom(field.size() + 2);
        if (column > 0)
            *m_at++ = ',';
        m_at = std::copy(field.begin(), field.end(), m_at);
    }
    void endRow()
    {
        makeRoom(1);
        *m_at++ = '\n';
    }
    // Text that is CSV already; a long run goes to the sink without being copied.
    void appendText(QByteArrayView text)
    {
        // Applies from 16384 bytes on. What is buffered goes first, or the run would overtake it
        // in the output.
        if (text.size() >= kChunk / 4) {
            flush();
            if (m_ok)
                m_ok = m_sink(text.data(), text.size());
            return;
        }
        makeRoom(text.size());
        m_at = std::copy(text.begin(), text.end(), m_at);
    }
    // False when the sink refused a chunk.
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    void makeRoom(qsizetype bytes)
    {
        if (m_buffer.data() + m_buffer.size() - m_at >= bytes)
            return;
        // Emptied before it may grow, so the resize has no pending bytes to keep and m_at can go
        // back to the start.
        flush();
        if (qsizetype(m_buffer.size()) < bytes) {
            m_buffer.resize(size_t(bytes));
            m_at = m_buffer.data();
        }
    }
    void flush()
    {
        const qsizetype size = m_at - m_buffer.data();
        // After a refusal nothing more is sent, but m_at still goes back, so later appends keep
        // having room and finish() reports the failure.
        if (size > 0 && m_ok)
            m_ok = m_sink(m_buffer.data(), size);
        m_at = m_buffer.data();
    }

    const ZNCSVSink& m_sink;
    std::vector<char> m_buffer;
    char* m_at = nullptr;
    bool m_ok = true;
};

QByteArray collected(const std::function<bool(const ZNCSVSink&)>& write)
{
    QByteArray bytes;
    write([&bytes](const char* data, qsizetype size) {
        bytes.append(data, size);
        return true;
    });
    return bytes;
}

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

// Gives the result of refinedRowsFromRawRows as CSV in one pass, without a second table. Unchanged
// rows gather in a run, which is handed on before a rewritten row so that the order holds.
bool ZNSDIDataRefiner::writeRefinedCSV(const ZNFlatTable& table, const ZNCSVSink& sink) const
{
    CSVText text(sink);
    const QByteArrayView all = table.text();
    // The rows left as they are, not yet handed on: one run of the table's text.
    qsizetype runStart = 0, runEnd = 0;
    auto handRun = [&] {
        if (runEnd > runStart)
            text.appendText(all.sliced(runStart, runEnd - runStart));
        runStart = runEnd = 0;
    };
    auto keepRows = [&](qsizetype first, qsizetype end) {
        // A run grows while rows adjoin: rows 2 and 3 make one, and with row 4 blank, row 5 starts
        // another. The 0 left by handRun matches no kept row, since the header's bytes come before
        // them.
        if (runEnd != table.rowStart(first)) {
            handRun();
            runStart = table.rowStart(first);
        }
        runEnd = table.rowStart(end);
    };
    // From there on every row is left as it is: no blank row, no timecode to widen.
    qsizetype settledFrom = table.rowCount();
    bool header = true;
    std::vector<qsizetype> columns;
    QString made;
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        if (table.rowIsBlank(r))
            continue;
        const qsizetype cells = table.columnCount(r);
        if (header) {
            handRun();
            QStringList names = table.row(r);
            for (QString& cell : names)
                cell = refinedHeaderStringFrom(cell);
            columns = timecodeColumns(names);
            for (qsizetype i = 0; i < names.size(); ++i)
                text.appendCell(i, names[i]);
            text.endRow();
            header = false;
            // With the last blank row at 4 and the last cell lacking the timecode fact in row 7,
            // this ends at 8. A -1 from both would give 0, so every row after the header
            // qualifies.
            settledFrom = table.lastBlankRow();
            for (const qsizetype i : columns)
                settledFrom = std::max(settledFrom, table.lastRowWithoutFourFieldTimecode(i));
            ++settledFrom;
            continue;
        }
        if (r >= settledFrom) {
            keepRows(r, table.rowCount());
            break;
        }
        // Widened only where a timecode is not hh:mm:ss:ff already, which the reader noted.
        bool kept = true;
        for (const qsizetype i : columns) {
            // The columns ascend, so the later ones are past the row's end too. facts() does not
            // check its column and would read a cell of the next row.
            if (i >= cells)
                break;
            // The fact is also absent for cells of more than 24 units, whose colons were not
            // counted; widenedTimecode decides on those below.
            if (!(table.facts(r, i) & ZNFlatTable::FourFieldTimecode)) {
                kept = false;
                break;
            }
        }
        if (kept) {
            keepRows(r, r + 1);
            continue;
        }
        handRun();
        auto timecode = columns.begin();
        for (qsizetype i = 0; i < cells; ++i) {
            const bool widen = timecode != columns.end() && *timecode == i;
            if (widen)
                ++timecode;
            // A cell that is not widened keeps its field's bytes, quotes included, with no
            // decoding and encoding.
            if (widen && widenedTimecode(table.cell(r, i), made))
                text.appendCell(i, made);
            else
                text.appendField(i, table.field(r, i));
        }
        text.endRow();
    }
    handRun();
    return text.finish();
}

bool writeCSVText(const ZNFlatTable& table, const ZNCSVSink& sink)
{
    // An empty table counts as written without the sink being called, which is how the CSV writer
    // comes to leave no file.
    return table.text().isEmpty() || sink(table.text().data(), table.text().size());
}

QByteArray csvTextOfTable(const ZNFlatTable& table)
{
    return table.text().toByteArray();
}

bool ZNRawDataRefiner::writeRefinedCSV(const ZNFlatTable& table, const ZNCSVSink& sink) const
{
    return writeCSVText(ZNFlatTable(refinedRowsFromRawRows(table.rows())), sink);
}

QByteArray ZNRawDataRefiner::refinedCSVText(const ZNFlatTable& table) const
{
    return collected([this, &table](const ZNCSVSink& sink) { return writeRefinedCSV(table, sink); });
}

std::optional<QString> ZNCSVWriter::writeTempCSVFileFromRawRows(const ZNFlatTable& raw, const QString& fileName,
                                                                const QString& folder)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("zn_temp_csv") : fileName;
    // Folder parts and the last extension of the name are dropped: "in/ep.1.xlsx" gives "ep.1.csv"
    // in the given folder.
    const QString path = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".csv"));
    QFile file(path);
    // Opened at the first bytes: a table of blank rows leaves no file. Written as it is encoded, in
    // chunks, without the whole text in memory or a refined copy of the table.
    const ZNCSVSink sink = [&file](const char* data, qsizetype size) {
        if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return false;
        return file.write(data, size) == size;
    };
    const bool written = dataRefiner ? dataRefiner->writeRefinedCSV(raw, sink) : writeCSVText(raw, sink);
    if (!written) {
        // The error string is taken before remove(), which may replace it.
        m_lastError = ZNError(1, QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString()));
        if (file.isOpen())
            file.remove();
        return std::nullopt;
    }
    // No bytes came and nothing failed: no path is returned, and m_lastError is not set here.
    if (!file.isOpen())
        return std::nullopt;
    return path;
}

} // namespace zn
