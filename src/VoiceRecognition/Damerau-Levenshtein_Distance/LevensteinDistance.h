#pragma once

#include <QStringView>

namespace zn {

// Optimal-string-alignment edit distance over UTF-16 code units: insertion, deletion,
// substitution and the transposition of two adjacent units each cost 1, and a transposed pair is
// not edited again ("ca" to "abc" is 3).

// The distance of two texts as they are.
qint64 levensteinStringDistance(QStringView a, QStringView b);

// The distance of two runs of code units. The common prefix and suffix are dropped first; three
// rows of aCount + 1 cells are kept instead of the whole table.
qint64 levensteinUniCharDistanceCore(const char16_t* a, qsizetype aCount, const char16_t* b, qsizetype bCount);

// The same distance when it is at most maximum, else maximum + 1, found in a band of
// 2 × maximum + 1 cells per row: cheap when only "close enough?" matters.
qint64 levensteinBoundedDistance(QStringView a, QStringView b, qint64 maximum);

} // namespace zn
