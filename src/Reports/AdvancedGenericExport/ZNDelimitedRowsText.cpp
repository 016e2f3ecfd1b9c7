#include "Reports/AdvancedGenericExport/ZNDelimitedRowsText.h"

#include "Reports/AdvancedGenericExport/ZNUtf8Text.h"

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

} // namespace

void ZNDelimitedRowsText::addRow(const QStringList& row)
{
    const bool csv = m_format == Format::CSV;
    // Cells never split a surrogate pair, the separators between them being ASCII, so cell by
    // cell gives the whole text's bytes. At most three bytes a UTF-16 unit, two quotes and a separator a cell, and the
    // line feed: room made once for the row, written through a cursor.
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
            out = znAppendUtf8(out, cell);
            continue;
        }
        *out++ = '"';
        qsizetype from = 0;
        for (qsizetype quote; (quote = cell.indexOf(u'"', from)) >= 0; from = quote + 1) {
            out = znAppendUtf8(out, cell.sliced(from, quote - from));
            *out++ = '"';
            *out++ = '"';
        }
        out = znAppendUtf8(out, cell.sliced(from));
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
