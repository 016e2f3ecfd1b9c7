#pragma once

#include <QChar>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace zn::detail {

struct DelimitedTextOptions {
    bool commentLines = true; // a line that begins with '#' gives no row
    bool unicodeLineEnds = false; // U+0085, U+2028 and U+2029 end lines as LF does
};

// Rows of delimited text. A field that begins with a double quote is quoted when a closing quote
// (one not written twice) follows, with only blanks between it and the delimiter or the line's
// end: it loses its quotes, may hold the delimiter and line breaks, and writes a quote as two.
// Any other field, an unclosed quote included, is read as it stands. A blank line gives no row.
// Lines end with LF, CRLF or CR.
std::vector<QStringList> parseDelimitedRows(QStringView text, QChar delimiter, DelimitedTextOptions options = {});

} // namespace zn::detail
