#pragma once

#include <QStringView>

namespace zn::ZNCSVFieldEncoder {

// The most bytes a cell of that many UTF-16 units takes as a field: three a unit, two quotes.
constexpr qsizetype fieldRoom(qsizetype units)
{
    return 3 * units + 2;
}

// Writes a cell as its CSV field at out (fieldRoom bytes free) and returns its end: UTF-8, in
// quotes (quotes inside doubled) when it holds a quote, a comma or a line break, or starts with
// "#" in the first column. A lone surrogate becomes U+FFFD. quoted says whether it was quoted.
char* encode(char* out, QStringView cell, bool firstColumn, bool& quoted);

} // namespace zn::ZNCSVFieldEncoder
