#include "Document/detail/DelimitedText.h"

namespace zn::detail {

std::vector<QStringList> parseDelimitedRows(QStringView text, QChar delimiter)
{
    std::vector<QStringList> rows;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // At the start of a line.
        const QChar first = text[i];
        if (first == u'\n' || first == u'\r') {
            i += (first == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            continue;
        }
        if (first == u'#') {
            while (i < n && text[i] != u'\n' && text[i] != u'\r')
                ++i;
            continue;
        }
        QStringList row;
        QString field;
        bool lineEnded = false;
        while (i < n && !lineEnded) {
            if (text[i] == u'"' && field.isEmpty()) {
                ++i;
                while (i < n) {
                    if (text[i] == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
                continue;
            }
            const QChar c = text[i];
            if (c == delimiter) {
                row.append(field);
                field.clear();
                ++i;
            } else if (c == u'\n' || c == u'\r') {
                i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
                lineEnded = true;
            } else {
                field += c;
                ++i;
            }
        }
        row.append(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace zn::detail
