#pragma once

#include <QChar>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace zn::detail {

// Rows of delimited text. A field in double quotes loses them, may hold the delimiter and line
// breaks, and writes a quote as two; text after its closing quote is kept as it stands. A line
// that begins with '#' is a comment and a blank line gives no row. Lines end with LF, CRLF or CR.
std::vector<QStringList> parseDelimitedRows(QStringView text, QChar delimiter);

} // namespace zn::detail
