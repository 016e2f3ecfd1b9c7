#include "Reports/AdvancedGenericExport/ZNDelimitedRowsText.h"

#include <utility>

namespace zn {

namespace {

bool needsQuotes(QStringView cell)
{
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case u',':
        case u'"':
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

// The UTF-8 of text at out, as QString::toUtf8 writes it: a half of a surrogate pair alone
// becomes '?' (an encoder's U+FFFD would change the bytes). Cells never split a pair, the
// separators between them being ASCII, so cell by cell gives the whole text's bytes.
char* appendUtf8(char* out, QStringView text)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char32_t u = *at++;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t point = QChar::surrogateToUcs4(char16_t(u), *at++);
            *out++ = char(0xF0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3F));
            *out++ = char(0x80 | ((point >> 6) & 0x3F));
            *out++ = char(0x80 | (point & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    return out;
}

} // namespace

void ZNDelimitedRowsText::addRow(const QStringList& row)
{
    const bool csv = m_format == Format::CSV;
    // At most three bytes a UTF-16 unit, two quotes and a separator a cell, and the line feed:
    // room made once for the row, written through a cursor.
    qsizetype room = 1;
    for (const QString& cell : row)
        room += 3 * cell.size() + 3;
    const qsizetype at = m_text.size();
    m_text.resize(at + room);
    char* out = m_text.data() + at;
    if (!csv && m_anyRow)
        *out++ = '\n';
    m_anyRow = true;
    for (qsizetype c = 0; c < row.size(); ++c) {
        if (c > 0)
            *out++ = csv ? ',' : '\t';
        const QStringView cell = row[c];
        if (!csv || !needsQuotes(cell)) {
            out = appendUtf8(out, cell);
            continue;
        }
        *out++ = '"';
        qsizetype from = 0;
        for (qsizetype quote; (quote = cell.indexOf(u'"', from)) >= 0; from = quote + 1) {
            out = appendUtf8(out, cell.sliced(from, quote - from));
            *out++ = '"';
            *out++ = '"';
        }
        out = appendUtf8(out, cell.sliced(from));
        *out++ = '"';
    }
    if (csv)
        *out++ = '\n';
    m_text.truncate(out - m_text.constData());
}

QByteArray ZNDelimitedRowsText::takeText()
{
    m_anyRow = false;
    return std::exchange(m_text, QByteArray());
}

} // namespace zn
