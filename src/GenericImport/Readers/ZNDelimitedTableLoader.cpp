/*
 * Turns a file's bytes into decoded text and non-blank rows: loadDelimitedTable reads and decodes,
 * then hands on to splitDelimitedText, which adjusts tab-separated text before parsing it and
 * drops the rows isBlankRow finds empty.
 */
#include "GenericImport/Readers/ZNDelimitedTableLoader.h"

#include "Document/detail/DelimitedText.h"
#include "Common/Files/ZNTextDecoding.h"

#include <QFile>

namespace zn {

bool isBlankRow(const QStringList& row)
{
    for (const QString& cell : row)
        for (const QChar c : cell)
            if (!c.isSpace())
                return false;
    // Reached for a row without cells too, which therefore counts as blank.
    return true;
}

ZNDelimitedTable splitDelimitedText(QString text, QChar delimiter)
{
    detail::DelimitedTextOptions options;
    if (delimiter == u'\t') {
        // Tab-separated scripts come from word processors and hand-made exports as often as from
        // spreadsheets: "#" opens a cue number there, not a comment.
        text = text.normalized(QString::NormalizationForm_C);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.remove(QChar(0x0B));
        options.commentLines = false;
        options.unicodeLineEnds = true;
    }
    ZNDelimitedTable table;
    std::vector<QStringList> rows = detail::parseDelimitedRows(text, delimiter, options);
    table.rows.reserve(rows.size());
    for (QStringList& row : rows)
        if (!isBlankRow(row))
            table.rows.push_back(std::move(row));
    // Moved only after parsing, which reads it. The text kept is the adjusted one, so it matches
    // the rows.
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
    // readAll() returns an empty or short array on failure without saying so; the error state
    // tells a failed read from an empty file.
    if (file.error() != QFileDevice::NoError) {
        ZNDelimitedTable table;
        table.error = QStringLiteral("The file “%1” couldn’t be read: %2").arg(path, file.errorString());
        return table;
    }
    return splitDelimitedText(decodeUnlabelledText(bytes).text, delimiter);
}

} // namespace zn
