#include "Document/detail/DelimitedText.h"

#include <utility>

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
            // Text is copied a run at a time: up to the closing quote, or to the field's end.
            if (text[i] == u'"' && field.isEmpty()) {
                ++i;
                while (i < n) {
                    const qsizetype quote = text.indexOf(u'"', i);
                    if (quote < 0) {
                        field += text.sliced(i);
                        i = n;
                        break;
                    }
                    field += text.sliced(i, quote - i);
                    if (quote + 1 < n && text[quote + 1] == u'"') {
                        field += u'"';
                        i = quote + 2;
                        continue;
                    }
                    i = quote + 1;
                    break;
                }
                continue;
            }
            qsizetype end = i;
            while (end < n && text[end] != delimiter && text[end] != u'\n' && text[end] != u'\r')
                ++end;
            if (end > i) {
                field += text.sliced(i, end - i);
                i = end;
                continue;
            }
            const QChar c = text[i];
            if (c == delimiter) {
                row.append(std::exchange(field, QString()));
                ++i;
            } else {
                i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
                lineEnded = true;
            }
        }
        row.append(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace zn::detail
