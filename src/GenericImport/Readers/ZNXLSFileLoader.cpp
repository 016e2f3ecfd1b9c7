/*
 * Reads the worksheets of an Excel 97–2003 workbook into flat tables of strings. workbookStream
 * takes the whole workbook stream out of the compound file, and readGlobals walks its first part
 * for formats, shared strings and the places of the sheets. parse then sets a RecordStream at each
 * worksheet and feeds the records to a SheetReader. The globals must be complete before a sheet is
 * read, because its cells hold only indexes into them. Records are views into the stream's bytes,
 * which therefore have to outlive all the readers.
 */
#include "GenericImport/Readers/ZNXLSFileLoader.h"

#include "GenericImport/Readers/ZNSpreadsheetNumberFormat.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace zn {

namespace {

Q_LOGGING_CATEGORY(lcReaders, "zn.genericimport")

enum RecordType : quint16 {
    // Record types not listed here are read past without effect.
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kMergedCells = 0x00E5,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};
// The version in the BOF record of an Excel 97–2003 workbook; readGlobals refuses others.
constexpr quint16 kBiff8 = 0x0600;

// Names the file without its folder, and what continues the sentence: “a.xls” is too large to be
// read.
ZNError fileError(const QString& path, const QString& what)
{
    return ZNError(1, QStringLiteral("“%1” %2").arg(QFileInfo(path).fileName(), what));
}

// One record, read in place; with CONTINUE records its parts are joined into `joined`, and
// `boundaries` are where each continuation began.
struct Record {
    quint16 type = 0;
    // Points into the stream, or into joined when there were continuations, so it holds only until
    // the next record is read into the same object.
    QByteArrayView data;
    QByteArray joined;
    // Offsets into data in ascending order, as the binary searches of Cursor require.
    std::vector<qsizetype> boundaries;
};

class RecordStream {
public:
    RecordStream(const QByteArray& stream, qsizetype position) : m_stream(stream), m_position(position) { }

    // False at the end of the stream, and also when a header announces more bytes than are left.
    // One Record can be passed again and again, which reuses its buffers.
    bool next(Record& record)
    {
        if (!header(record.type, m_length))
            return false;
        record.data = QByteArrayView(m_stream.constData() + m_position, m_length);
        // These must go even when no continuation follows, or the offsets of an earlier record
        // would cut the strings of this one.
        record.boundaries.clear();
        m_position += m_length;
        quint16 type = 0;
        quint16 length = 0;
        // Most often nothing continues the record, and it is used in place without a copy.
        if (!peek(type, length) || type != kContinue)
            return true;
        // The whole length first, so the parts are copied once (a shared string table runs on
        // through hundreds of continuations).
        qsizetype total = record.data.size();
        // continuationAt sets length for the body and for the step, whose 4 is the header. A
        // record of 8224 bytes with continuations of 8224 and 100 gives a total of 16548 and the
        // boundaries 8224 and 16448.
        for (qsizetype at = m_position; continuationAt(at, length); at += 4 + length)
            total += length;
        record.joined.resize(total);
        char* out = record.joined.data();
        std::memcpy(out, record.data.data(), size_t(record.data.size()));
        qsizetype filled = record.data.size();
        while (peek(type, length) && type == kContinue) {
            // Steps over the four header bytes, so the copy takes the body alone.
            header(type, length);
            record.boundaries.push_back(filled);
            std::memcpy(out + filled, m_stream.constData() + m_position, length);
            filled += length;
            m_position += length;
        }
        // Only now, since until the copy was made data was the view of the first part.
        record.data = record.joined;
        return true;
    }

private:
    bool peekAt(qsizetype at, quint16& type, quint16& length) const
    {
        // The header must lie within the stream before it is read, and then the body too, so a
        // record cut short ends the walk instead of being read in part.
        if (at + 4 > m_stream.size())
            return false;
        const auto* bytes = reinterpret_cast<const uchar*>(m_stream.constData() + at);
        // Little-endian: the bytes 09 08 are the type 0x0809.
        type = quint16(bytes[0] | bytes[1] << 8);
        length = quint16(bytes[2] | bytes[3] << 8);
        return at + 4 + length <= m_stream.size();
    }
    bool peek(quint16& type, quint16& length) const { return peekAt(m_position, type, length); }
    bool continuationAt(qsizetype at, quint16& length) const
    {
        quint16 type = 0;
        return peekAt(at, type, length) && type == kContinue;
    }
    bool header(quint16& type, quint16& length)
    {
        if (!peek(type, length))
            return false;
        m_position += 4;
        return true;
    }

    const QByteArray& m_stream;
    qsizetype m_position;
    quint16 m_length = 0;
};

// Little-endian reads that answer 0 past the end, so a short record reads as empty values.
class Cursor {
public:
    explicit Cursor(const Record& record, qsizetype position = 0) : m_record(record), m_position(position) { }

    bool atEnd() const { return m_position >= m_record.data.size(); }
    qsizetype position() const { return m_position; }
    // The sum is made in 64 bits and stops at the end, so a huge length from the file cannot move
    // the position out of range.
    void skip(qint64 bytes) { m_position = qsizetype(std::min<qint64>(m_position + bytes, m_record.data.size())); }
    // Moves on past the end as well, where byteAt answers 0; atEnd therefore compares with >=.
    quint8 u8() { return quint8(byteAt(m_position++)); }
    quint16 u16()
    {
        // The low half is read in a statement of its own, because C++ does not fix which operand
        // of | is evaluated first. The same holds for u32.
        const quint16 low = u8();
        return quint16(low | u8() << 8);
    }
    quint32 u32()
    {
        const quint32 low = u16();
        return low | quint32(u16()) << 16;
    }
    double f64()
    {
        quint64 bits = u32();
        bits |= quint64(u32()) << 32;
        double value;
        // Copying the bits is the defined way to turn them into a double.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // An XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count). Inside a shared
    // string table, character data that runs into a continuation starts there with a fresh
    // flags byte.
    QString unicodeString(bool shortCount)
    {
        // The counts of formatting runs and of extended data stand before the characters, the data
        // itself after them, so both have to be read here and skipped at the end.
        const quint32 count = shortCount ? u8() : u16();
        const quint8 flags = u8();
        const quint16 runs = (flags & 0x08) ? u16() : 0;
        const quint32 extended = (flags & 0x04) ? u32() : 0;
        QString text;
        bool wide = flags & 0x01;
        quint32 done = 0;
        // The usual string lies whole before the next continuation: made in one go.
        if (count > 0 && qint64(count) * (wide ? 2 : 1) <= nextBoundary(m_position) - m_position) {
            // Reading in place is allowed because the test above proved that all bytes of the
            // string lie before the next boundary or the record's end.
            const char* bytes = m_record.data.constData() + m_position;
            if (wide) {
                text.resize(qsizetype(count));
                QChar* out = text.data();
                for (quint32 k = 0; k < count; ++k)
                    out[k] = QChar(quint16(quint8(bytes[2 * k]) | quint8(bytes[2 * k + 1]) << 8));
            } else {
                text = QString::fromLatin1(bytes, qsizetype(count));
            }
            m_position += qsizetype(count) * (wide ? 2 : 1);
            done = count;
        } else {
            // The count comes from the file, so the room made ahead is capped; longer text still
            // grows as it is read.
            text.reserve(int(std::min<quint32>(count, 32768)));
        }
        // Also ends with the record: a string cut short gives the characters that were there.
        while (done < count && !atEnd()) {
            // The new flags byte may change the width in the middle of a string. With ten narrow
            // characters, six of them before the boundary, the first pass takes six, then the byte
            // is read, then the other four follow.
            if (done > 0 && isBoundary(m_position))
                wide = u8() & 0x01;
            // The characters up to the next continuation, in one piece.
            const qsizetype width = wide ? 2 : 1;
            const qsizetype take = std::min<qsizetype>(count - done, (nextBoundary(m_position) - m_position) / width);
            // Happens when a two-byte character has a single byte left before the boundary or the
            // end. Reading one character byte by byte makes sure the loop advances.
            if (take <= 0) {
                text += wide ? QChar(u16()) : QChar(u8());
                ++done;
                continue;
            }
            const char* bytes = m_record.data.constData() + m_position;
            if (wide) {
                const qsizetype start = text.size();
                text.resize(start + take);
                QChar* out = text.data() + start;
                for (qsizetype k = 0; k < take; ++k)
                    out[k] = QChar(quint16(quint8(bytes[2 * k]) | quint8(bytes[2 * k + 1]) << 8));
            } else {
                text.append(QLatin1StringView(bytes, take));
            }
            m_position += take * width;
            done += quint32(take);
        }
        // A formatting run takes four bytes and the extended size is in bytes already. In a shared
        // string table the next string starts right after them, so a wrong step here would garble
        // all that follow.
        skip(qint64(runs) * 4 + extended);
        return text;
    }

private:
    char byteAt(qsizetype at) const { return at < m_record.data.size() ? m_record.data[at] : '\0'; }
    bool isBoundary(qsizetype at) const
    {
        return std::binary_search(m_record.boundaries.begin(), m_record.boundaries.end(), at);
    }
    // The first continuation after at, else the record's end.
    qsizetype nextBoundary(qsizetype at) const
    {
        const auto next = std::upper_bound(m_record.boundaries.begin(), m_record.boundaries.end(), at);
        return next == m_record.boundaries.end() ? m_record.data.size() : qsizetype(*next);
    }

    const Record& m_record;
    qsizetype m_position;
};

// Unpacks a number stored in 32 bits. Bit 1 says that the upper 30 bits are a signed integer, else
// they are the top of a double whose other bits are 0; bit 0 says divide by 100. So 0xC0E7 is
// 12345 / 100 = 123.45, and 0x3FF00000 is 1.0.
double rkValue(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        // The shift is made on the signed type so that negative integers keep their sign.
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100.0 : value;
}

struct SheetEntry {
    // Counted from the start of the workbook stream, where the sheet's BOF record stands.
    quint32 position = 0;
    quint8 kind = 0; // 0 a worksheet
    QString name;
};

struct Globals {
    QStringList sharedStrings;
    // Cells refer to their format by position in this list, so each XF record must add one entry,
    // needed or not.
    std::vector<quint16> xfFormats; // the number format of each cell format, in order
    // Number formats whose cells are written as a clock time, whatever their exact code.
    std::set<quint16> timeFormats;
    std::map<quint16, QString> formatCodes;
    bool date1904 = false;
    std::vector<SheetEntry> sheets;
};

struct Merge {
    quint16 firstRow, lastRow, firstColumn, lastColumn;
};

// Gathers the cells of one sheet. read takes the records in the order of the file, and table hands
// the result over after the last. The globals are kept by reference and must outlive it.
class SheetReader {
public:
    SheetReader(const Globals& globals) : m_globals(globals) { }

    void put(quint32 row, quint32 column, QString text)
    {
        // The extent is kept up to date even once the sheet is too large, because the error
        // message reports its rows and columns. The limit applies to the whole rectangle: a lone
        // cell in row 65535 and column 255 counts as 65536 * 256 = 16777216 cells.
        m_lastRow = std::max<qint64>(m_lastRow, row);
        m_lastColumn = std::max<qint64>(m_lastColumn, column);
        // Past the allowed size nothing more is kept: the sheet is refused whole.
        if (m_tooLarge || (m_lastRow + 1) * (m_lastColumn + 1) > ZNXLSFileLoader::kMaxCells) {
            m_tooLarge = true;
            return;
        }
        if (row >= m_rows.size()) {
            // Rows mostly arrive one after the other; doubling the room keeps the number of moves
            // small.
            if (row >= m_rows.capacity())
                m_rows.reserve(std::max<size_t>(row + 1, m_rows.capacity() * 2));
            m_rows.resize(row + 1);
        }
        QStringList& cells = m_rows[row];
        if (column >= quint32(cells.size())) {
            // Rows are read cell by cell: room for as many as the widest row so far at once.
            if (cells.capacity() <= column)
                cells.reserve(qsizetype(m_lastColumn + 1));
            cells.resize(column + 1);
        }
        // A later value for the same cell replaces the earlier one, which the text results of
        // formulas rely on.
        cells[column] = std::move(text);
    }
    void putNumber(quint32 row, quint32 column, quint16 xf, double value)
    {
        // An index without a format still gives the number, in its plain form.
        if (xf >= m_globals.xfFormats.size()) {
            put(row, column, ZNXLSFileLoader::stringFromNumber(value, false));
            return;
        }
        const quint16 format = m_globals.xfFormats[xf];
        if (m_globals.timeFormats.count(format)) {
            put(row, column, ZNXLSFileLoader::stringFromNumber(value, true));
            return;
        }
        // Dates and numbers as the cell shows them.
        const auto code = m_globals.formatCodes.find(format);
        // A code from the file goes before the built-in one of the same id.
        put(row, column,
            ZNSpreadsheetNumberFormat::render(
                value,
                code != m_globals.formatCodes.end() ? code->second : ZNSpreadsheetNumberFormat::builtinCode(format),
                m_globals.date1904));
    }

    void read(const Record& record)
    {
        Cursor in(record);
        switch (record.type) {
        case kLabelSst: {
            const quint16 row = in.u16(), column = in.u16();
            // The cell format has no bearing on text, but it must be read to reach what follows.
            in.u16();
            const quint32 index = in.u32();
            // An index outside the table gives an empty cell that still counts towards the extent.
            put(row, column,
                index < quint32(m_globals.sharedStrings.size()) ? m_globals.sharedStrings[int(index)] : QString());
            break;
        }
        case kLabel:
        case kRString: {
            const quint16 row = in.u16(), column = in.u16();
            in.u16();
            // The formatting runs that may follow the text in an RSTRING record are not read.
            put(row, column, in.unicodeString(false));
            break;
        }
        case kNumber: {
            const quint16 row = in.u16(), column = in.u16(), xf = in.u16();
            putNumber(row, column, xf, in.f64());
            break;
        }
        case kRk: {
            const quint16 row = in.u16(), column = in.u16(), xf = in.u16();
            putNumber(row, column, xf, rkValue(in.u32()));
            break;
        }
        case kMulRk: {
            const quint16 row = in.u16(), first = in.u16();
            // Pairs of format and value up to the last column, which ends the record.
            const qsizetype pairs = (record.data.size() - 6) / 6;
            // Row, first and last column take 6 bytes and each pair 6 more: a record of 24 bytes
            // holds (24 - 6) / 6 = 3 cells. A record too short for a pair gives no cell.
            for (qsizetype i = 0; i < pairs; ++i) {
                const quint16 xf = in.u16();
                putNumber(row, quint32(first + i), xf, rkValue(in.u32()));
            }
            break;
        }
        case kBoolErr: {
            const quint16 row = in.u16(), column = in.u16();
            in.u16();
            const quint8 value = in.u8();
            // This second byte says whether the first is an error code or a truth value, so both
            // are read before choosing.
            const bool error = in.u8();
            put(row, column,
                error   ? QStringLiteral("*Error*")
                : value ? QStringLiteral("true")
                        : QStringLiteral("false"));
            break;
        }
        case kFormula: {
            const quint16 row = in.u16(), column = in.u16(), xf = in.u16();
            // The eight result bytes are either a double or, when the last two are 0xFFFF, a
            // tagged value. A second cursor looks at them first, so that in still stands at their
            // start for f64.
            Cursor result(record, in.position());
            const quint8 kind = result.u8();
            result.u8();
            const quint8 value = result.u8();
            result.skip(3);
            const quint16 marker = result.u16();
            // As a double those top bytes would be no number at all, so the marker cannot be
            // mistaken for an ordinary result.
            if (marker != 0xFFFF) {
                putNumber(row, column, xf, in.f64());
            } else if (kind == 0) {
                // The place is remembered until the next STRING record, whatever records stand
                // between. The empty text makes the cell exist should none follow.
                m_pendingString = {{row, column}};
                put(row, column, QString()); // the STRING record that follows holds the text
            } else if (kind == 1) {
                put(row, column, value ? QStringLiteral("true") : QStringLiteral("false"));
            } else if (kind == 2) {
                put(row, column, QStringLiteral("*Error*"));
            } else {
                put(row, column, QString());
            }
            break;
        }
        case kString:
            // Without a waiting formula the text belongs to no cell and is ignored; the reset
            // keeps a second STRING record from overwriting the first.
            if (m_pendingString)
                put(m_pendingString->first, m_pendingString->second, in.unicodeString(false));
            m_pendingString.reset();
            break;
        case kMergedCells: {
            const quint16 count = in.u16();
            for (quint16 i = 0; i < count && !in.atEnd(); ++i) {
                const quint16 firstRow = in.u16(), lastRow = in.u16(), firstColumn = in.u16(), lastColumn = in.u16();
                // Only collected here, since cells of the area may still be put by later records.
                m_merges.push_back({firstRow, lastRow, firstColumn, lastColumn});
            }
            break;
        }
        default:
            break;
        }
    }

    // Fails when the sheet would hold more cells than allowed.
    // Once: the cells go into the table.
    std::optional<ZNTable> table()
    {
        if (m_tooLarge)
            return std::nullopt;
        // The row counter is wider than the 16-bit limits, as a 16-bit one could never pass a last
        // row of 65535. Cells that were never put need no clearing, because the padding below adds
        // them empty.
        for (const Merge& merge : m_merges) {
            if (merge.lastRow > merge.firstRow)
                qCWarning(lcReaders,
                          "Warning: %d rows spanned at col=%d row=%d. The output will not match with the input file.",
                          merge.lastRow - merge.firstRow + 1, merge.firstColumn, merge.firstRow);
            // The area's value is its top-left cell's; the others read as empty.
            for (std::size_t row = merge.firstRow; row <= merge.lastRow && row < m_rows.size(); ++row) {
                QStringList& cells = m_rows[row];
                for (qsizetype column = merge.firstColumn; column <= merge.lastColumn && column < cells.size();
                     ++column)
                    if (row != merge.firstRow || column != merge.firstColumn)
                        cells[column].clear();
            }
        }
        // A sheet without cells is an empty table, not a failure.
        if (m_lastRow < 0)
            return ZNTable{};
        ZNTable table = std::move(m_rows);
        // Rows end at their own last cell until now; this brings them all to the width of the
        // widest.
        for (QStringList& row : table)
            row.resize(qsizetype(m_lastColumn + 1));
        return table;
    }
    // Taken from the extent and not from the rows held, so it is right for a sheet that was
    // refused too.
    qint64 rows() const { return m_lastRow + 1; }
    qint64 columns() const { return m_lastColumn + 1; }

private:
    const Globals& m_globals;
    std::vector<QStringList> m_rows;
    bool m_tooLarge = false;
    std::vector<Merge> m_merges;
    std::optional<std::pair<quint32, quint32>> m_pendingString;
    // -1 stands for no cell yet, so that rows() and columns() give 0.
    qint64 m_lastRow = -1;
    qint64 m_lastColumn = -1;
};

// The compound file's workbook stream, whole.
std::optional<QByteArray> workbookStream(const QString& path, std::optional<ZNError>& error)
{
    // Each gsf object taken here is released on every way out. On failure error is set and no data
    // is returned.
    GError* gerror = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &gerror);
    if (!input) {
        error = fileError(path,
                          QStringLiteral("cannot be opened: %1").arg(QString::fromUtf8(gerror ? gerror->message : "")));
        g_clear_error(&gerror);
        return std::nullopt;
    }
    GsfInfile* ole = gsf_infile_msole_new(input, &gerror);
    // The compound file holds a reference of its own to its input, so this one can go whether or
    // not opening it succeeded.
    g_object_unref(input);
    g_clear_error(&gerror);
    if (!ole) {
        error = fileError(path, QStringLiteral("is no Excel 97–2003 workbook."));
        return std::nullopt;
    }
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    if (!stream) {
        // Looked up only to tell an older workbook from a compound file of some other kind.
        GsfInput* older = gsf_infile_child_by_name(ole, "Book");
        error = fileError(
            path, older ? QStringLiteral("was written by Excel 95 or older, which cannot be read; save it again "
                                         "as an Excel 97–2003 or a current workbook.")
                        : QStringLiteral("holds no workbook."));
        if (older)
            g_object_unref(older);
        g_object_unref(ole);
        return std::nullopt;
    }
    const gsf_off_t size = gsf_input_size(stream);
    std::optional<QByteArray> data;
    // Checked before the buffer is made, since the size comes from the file.
    if (size > ZNXLSFileLoader::kMaxStreamBytes) {
        error = fileError(path, QStringLiteral("is too large to be read."));
    } else {
        data = QByteArray(qsizetype(size), Qt::Uninitialized);
        // An empty stream is not read and goes back as empty data, which readGlobals refuses.
        if (size > 0 && !gsf_input_read(stream, size_t(size), reinterpret_cast<guint8*>(data->data()))) {
            error = fileError(path, QStringLiteral("could not be read to its end."));
            // The buffer was never initialised, so it must not be handed on after a failed read.
            data.reset();
        }
    }
    g_object_unref(stream);
    g_object_unref(ole);
    return data;
}

// The globals: formats, shared strings and the sheets' places. Fails on a protected or older
// workbook.
std::optional<Globals> readGlobals(const QByteArray& stream, const QString& path, std::optional<ZNError>& error)
{
    Globals globals;
    // These built-in ids count as times without any FORMAT record in the file.
    globals.timeFormats = {20, 21, 45, 46, 47};
    RecordStream records(stream, 0);
    Record record;
    if (!records.next(record) || record.type != kBof || Cursor(record).u16() != kBiff8) {
        error = fileError(path, QStringLiteral("is no Excel 97–2003 workbook."));
        return std::nullopt;
    }
    // The first EOF record closes only the globals; the sheets follow in the same stream.
    while (records.next(record) && record.type != kEof) {
        Cursor in(record);
        switch (record.type) {
        case kFilePass:
            // The records after this one are encrypted, so reading stops before they could be
            // taken for content.
            error = fileError(
                path, QStringLiteral("is protected by a password. Remove the protection in Excel, then import it."));
            return std::nullopt;
        case kFormat: {
            const quint16 index = in.u16();
            const QString code = in.unicodeString(false);
            // Finds "[h]:mm:ss" as well as "HH:MM:SS"; putNumber then writes such cells as a clock
            // time and does not consult their code.
            if (code.contains(QLatin1String("mm:ss"), Qt::CaseInsensitive))
                globals.timeFormats.insert(index);
            globals.formatCodes[index] = code;
            break;
        }
        case kDateMode:
            globals.date1904 = in.u16() != 0;
            break;
        case kXf:
            // The first field, the font, is of no use here but stands before the number format.
            in.u16();
            globals.xfFormats.push_back(in.u16());
            break;
        case kSst: {
            // The number of uses in all sheets; only the count of different strings after it
            // matters.
            in.u32();
            const quint32 unique = in.u32();
            // Each string takes at least three bytes: a count past that is a damaged file.
            globals.sharedStrings.reserve(qsizetype(std::min<qint64>(unique, record.data.size() / 3)));
            // The end of the record stops the loop as well, or a damaged count would add empty
            // strings by the million.
            for (quint32 i = 0; i < unique && !in.atEnd(); ++i)
                globals.sharedStrings << in.unicodeString(false);
            break;
        }
        case kBoundSheet: {
            SheetEntry sheet;
            sheet.position = in.u32();
            // The byte that says whether the sheet is hidden is passed over, so hidden sheets are
            // imported like the others.
            in.u8();
            sheet.kind = in.u8();
            sheet.name = in.unicodeString(true);
            globals.sheets.push_back(sheet);
            break;
        }
        default:
            break;
        }
    }
    return globals;
}

} // namespace

// As a time, 1.75 days are 151200 seconds; taking off the whole day leaves 64800, written
// 18:00:00. Otherwise the shortest digits that read back as the same double are given, so 3.0 is
// "3" and 0.1 is "0.1". Values that are not finite or reach 1e9 take this second way even for a
// time format.
QString ZNXLSFileLoader::stringFromNumber(double value, bool timeFormat)
{
    if (timeFormat && std::isfinite(value) && std::fabs(value) < 1e9) {
        double seconds = value * 86400.0;
        seconds -= std::trunc(seconds / 86400.0) * 86400.0;
        const long hours = long(std::trunc(seconds / 3600.0));
        seconds -= double(hours) * 3600.0;
        const long minutes = long(std::trunc(seconds / 60.0));
        const long rest = long(std::round(seconds - double(minutes) * 60.0));
        return QString::asprintf("%02ld:%02ld:%02ld", hours, minutes, rest);
    }
    char text[32];
    // The shortest form of any double fits into these 32 characters.
    const auto [end, status] = std::to_chars(text, text + sizeof text, value);
    return status == std::errc() ? QString::fromLatin1(text, int(end - text)) : QString();
}

bool ZNXLSFileLoader::parse(const QString& path)
{
    // Cleared first, so a failed parse leaves no sheets of an earlier file behind.
    m_sheets.clear();
    m_lastError.reset();
    const std::optional<QByteArray> stream = workbookStream(path, m_lastError);
    if (!stream)
        return false;
    const std::optional<Globals> globals = readGlobals(*stream, path, m_lastError);
    if (!globals)
        return false;
    ZNTables tables;
    for (const SheetEntry& entry : globals->sheets) {
        // Charts and other sheets without cells are left out, as is a place beyond the end of the
        // stream.
        if (entry.kind != 0 || entry.position >= quint32(stream->size()))
            continue;
        SheetReader sheet(*globals);
        RecordStream records(*stream, qsizetype(entry.position));
        Record record;
        // A place that does not hold a BOF record is no start of a sheet; it is passed over and
        // the other sheets are still read.
        if (!records.next(record) || record.type != kBof)
            continue;
        // Without the stop at EOF the reader would run on into the records of the next sheet.
        while (records.next(record) && record.type != kEof)
            sheet.read(record);
        std::optional<ZNTable> table = sheet.table();
        // One sheet that is too large refuses the whole workbook; the tables gathered so far are
        // dropped.
        if (!table) {
            m_lastError =
                ZNError(1, QStringLiteral("The worksheet “%1” spans %2 rows and %3 columns; at most %4 cells can be "
                                          "imported.")
                               .arg(entry.name)
                               .arg(sheet.rows())
                               .arg(sheet.columns())
                               .arg(kMaxCells));
            return false;
        }
        tables.push_back(std::move(*table));
    }
    m_sheets = ZNMSOfficeImportUtil::paddedFlatTables(tables);
    return true;
}

} // namespace zn
