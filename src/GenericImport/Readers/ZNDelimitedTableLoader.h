#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

// A delimited script table read whole: the text the import sheet previews and its non-blank
// rows. Any thread.
struct ZNDelimitedTable {
    QString text; // the decoded text; tab-separated text as its CSV rewrite
    std::vector<QStringList> rows; // rows with at least one non-blank cell, in file order
    std::optional<QString> error; // the file could not be read; text and rows are empty
};

// Decodes the file (byte-order mark, UTF-16 without one, UTF-8, else Windows-1252) and splits it
// at the delimiter. A tab-separated file keeps every cell exactly as it stands between its tabs,
// quotes included, and a line beginning with "#" is a row; in other files such a line is a
// comment.
ZNDelimitedTable loadDelimitedTable(const QString& path, QChar delimiter);
ZNDelimitedTable splitDelimitedText(QString text, QChar delimiter);

// Tab-separated text as CSV in which every cell is quoted, so that quotes and "#" in cells survive
// the CSV reader.
QString rewriteTabSeparatedAsCSV(QString text);

bool isBlankRow(const QStringList& row);

} // namespace zn
