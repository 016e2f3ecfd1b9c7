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
    QString text; // the decoded text, as the rows were read from it
    std::vector<QStringList> rows; // rows with at least one non-blank cell, in file order
    std::optional<QString> error; // the file could not be read; text and rows are empty
};

// Decodes the file (byte-order mark, UTF-16 without one, UTF-8, else Windows-1252) and splits it
// at the delimiter. Quoted cells are read for every delimiter, as spreadsheets write them. In
// tab-separated text a line beginning with "#" is a row and every Unicode line end ends a row;
// in other files such a line is a comment.
ZNDelimitedTable loadDelimitedTable(const QString& path, QChar delimiter);
ZNDelimitedTable splitDelimitedText(QString text, QChar delimiter);

bool isBlankRow(const QStringList& row);

} // namespace zn
