#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    for (qsizetype k = 0; k <= cell.size(); ++k) {
        if (k < cell.size() && !isTimecodeSeparator(cell[k]))
            continue;
        parts.append(cell.mid(start, k - start));
        start = k + 1;
    }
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

// Appends tables as CSV text, the cells encoded as UTF-8 into a small buffer handed to the sink
// whenever it fills: a long table never sits whole in memory, and the bytes stay in cache.
class CSVText {
public:
    explicit CSVText(const ZNCSVSink& sink) : m_sink(sink), m_buffer(kChunk) { m_at = m_buffer.data(); }

    void appendCell(qsizetype column, QStringView cell)
    {
        // Each unit takes at most three bytes, the quotes, the comma and the row's end four more.
        makeRoom(3 * cell.size() + 4);
        if (column > 0)
            *m_at++ = ',';
        char* const start = m_at;
        // Unquoted, a row's leading "#" would make the reader drop the row as a comment.
        bool quoted = column == 0 && cell.startsWith(u'#');
        if (quoted)
            *m_at++ = '"';
        const char16_t* const begin = cell.utf16();
        const char16_t* const end = begin + cell.size();
        const char16_t* from = begin;
        while (from < end) {
            from = copyPlainASCII(from, end);
            if (from == end)
                break;
            const char16_t unit = *from;
            const bool special = unit < 0x80 || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
            if (special && !quoted) {
                // Quoted after all: written again from its start (cheaper than moving what is written).
                m_at = start;
                *m_at++ = '"';
                quoted = true;
                from = begin;
                continue;
            }
            if (unit < 0x80) {
                if (unit == u'"')
                    *m_at++ = '"';
                *m_at++ = char(unit);
                ++from;
                continue;
            }
            from = appendNonASCII(from, end);
        }
        if (quoted)
            *m_at++ = '"';
    }
    void endRow()
    {
        makeRoom(1);
        *m_at++ = '\n';
    }
    // False when the sink refused a chunk.
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    static bool plain(char16_t unit)
    {
        return unit < 0x80 && unit != u'"' && unit != u',' && unit != u'\n' && unit != u'\r';
    }

    // Copies ASCII that needs no quoting up to the first unit that is not, eight units a step.
    const char16_t* copyPlainASCII(const char16_t* from, const char16_t* end)
    {
        char* out = m_at;
#if defined(__SSE2__)
        // The units that stop a plain run: past ASCII, a quote, a comma, a line break.
        auto stops = [](__m128i units) {
            const __m128i ascii16 = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7f)), _mm_setzero_si128());
            const int ascii = _mm_movemask_epi8(_mm_packs_epi16(ascii16, ascii16));
            // Right for the ASCII units, which are all that is kept of them.
            const __m128i bytes = _mm_packus_epi16(units, units);
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
            return std::pair{bytes, unsigned(_mm_movemask_epi8(special) | ~ascii) & 0xffu};
        };
        const char16_t* const first = from;
        while (end - from >= 8) {
            const auto [bytes, stop] = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            // A whole step of plain units goes on without waiting for where the run stops.
            if (stop == 0) {
                out += 8;
                from += 8;
                continue;
            }
            const int taken = __builtin_ctz(stop);
            m_at = out + taken;
            return from + taken;
        }
        // The last units, read as the eight that end the text when this run copied the ones
        // before them: those are written again as they were.
        const qsizetype left = end - from;
        if (left > 0 && from - first >= 8 - left) {
            const qsizetype again = 8 - left;
            const auto [bytes, stop] = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out - again), bytes);
            const int taken = __builtin_ctz((stop >> again) | 0x100u);
            m_at = out + std::min<qsizetype>(taken, left);
            return from + std::min<qsizetype>(taken, left);
        }
#endif
        while (from < end && plain(*from))
            *out++ = char(*from++);
        m_at = out;
        return from;
    }
    // Encodes the unit at from (two for a surrogate pair) past ASCII.
    const char16_t* appendNonASCII(const char16_t* from, const char16_t* end)
    {
        const char16_t unit = *from;
        if (unit < 0x800) {
            *m_at++ = char(0xc0 | (unit >> 6));
            *m_at++ = char(0x80 | (unit & 0x3f));
            return from + 1;
        }
        if (!QChar::isSurrogate(unit)) {
            *m_at++ = char(0xe0 | (unit >> 12));
            *m_at++ = char(0x80 | ((unit >> 6) & 0x3f));
            *m_at++ = char(0x80 | (unit & 0x3f));
            return from + 1;
        }
        if (QChar::isHighSurrogate(unit) && end - from >= 2 && QChar::isLowSurrogate(from[1])) {
            const char32_t code = QChar::surrogateToUcs4(unit, from[1]);
            *m_at++ = char(0xf0 | (code >> 18));
            *m_at++ = char(0x80 | ((code >> 12) & 0x3f));
            *m_at++ = char(0x80 | ((code >> 6) & 0x3f));
            *m_at++ = char(0x80 | (code & 0x3f));
            return from + 2;
        }
        // A lone surrogate: U+FFFD, as QStringEncoder writes it.
        *m_at++ = char(0xef);
        *m_at++ = char(0xbf);
        *m_at++ = char(0xbd);
        return from + 1;
    }
    void makeRoom(qsizetype bytes)
    {
        if (m_buffer.data() + m_buffer.size() - m_at >= bytes)
            return;
        flush();
        if (qsizetype(m_buffer.size()) < bytes) {
            m_buffer.resize(size_t(bytes));
            m_at = m_buffer.data();
        }
    }
    void flush()
    {
        const qsizetype size = m_at - m_buffer.data();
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

bool ZNSDIDataRefiner::writeRefinedCSV(const ZNTable& table, const ZNCSVSink& sink) const
{
    CSVText text(sink);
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
    return text.finish();
}

bool writeCSVText(const ZNTable& table, const ZNCSVSink& sink)
{
    CSVText text(sink);
    for (const QStringList& row : table) {
        for (qsizetype i = 0; i < row.size(); ++i)
            text.appendCell(i, row[i]);
        text.endRow();
    }
    return text.finish();
}

QByteArray csvTextOfTable(const ZNTable& table)
{
    return collected([&table](const ZNCSVSink& sink) { return writeCSVText(table, sink); });
}

bool ZNRawDataRefiner::writeRefinedCSV(const ZNTable& table, const ZNCSVSink& sink) const
{
    return writeCSVText(refinedRowsFromRawRows(table), sink);
}

QByteArray ZNRawDataRefiner::refinedCSVText(const ZNTable& table) const
{
    return collected([this, &table](const ZNCSVSink& sink) { return writeRefinedCSV(table, sink); });
}

std::optional<QString> ZNCSVWriter::writeTempCSVFileFromRawRows(const ZNTable& raw, const QString& fileName,
                                                                const QString& folder)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("zn_temp_csv") : fileName;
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
        m_lastError = ZNError(1, QStringLiteral("“%1” could not be written: %2").arg(path, file.errorString()));
        if (file.isOpen())
            file.remove();
        return std::nullopt;
    }
    if (!file.isOpen())
        return std::nullopt;
    return path;
}

} // namespace zn
