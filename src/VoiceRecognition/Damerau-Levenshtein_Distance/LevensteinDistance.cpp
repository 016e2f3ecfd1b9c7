/*
 * Computes edit distances row by row over a table that is never held whole. The full and the
 * bounded variant both cut off what the texts share at their ends, then fill one row for each unit
 * of the second text from the previous row and the one before it, which a transposition reaches
 * back to. The bounded variant stays inside a diagonal band and gives up once the answer must
 * exceed the maximum.
 */
#include "VoiceRecognition/Damerau-Levenshtein_Distance/LevensteinDistance.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zn {

namespace {

struct Runs {
    const char16_t* a;
    qsizetype m;
    const char16_t* b;
    qsizetype n;
};

// The suffix loop runs on what the prefix loop left, so the two cuts cannot overlap: "aa" against
// "aaa" leaves nothing and "a", a distance of 1.
Runs withoutCommonEnds(const char16_t* a, qsizetype m, const char16_t* b, qsizetype n)
{
    while (m > 0 && n > 0 && *a == *b) {
        ++a;
        ++b;
        --m;
        --n;
    }
    while (m > 0 && n > 0 && a[m - 1] == b[n - 1]) {
        --m;
        --n;
    }
    return {a, m, b, n};
}

} // namespace

qint64 levensteinUniCharDistanceCore(const char16_t* a, qsizetype aCount, const char16_t* b, qsizetype bCount)
{
    const auto [s, m, t, n] = withoutCommonEnds(a, aCount, b, bCount);
    if (n == 0)
        return m;
    std::vector<qint64> twoBack(static_cast<std::size_t>(m + 1), 0);
    std::vector<qint64> previous(static_cast<std::size_t>(m + 1));
    std::vector<qint64> current(static_cast<std::size_t>(m + 1));
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = j;
    for (qsizetype i = 0; i < n; ++i) {
        current[0] = i + 1;
        for (qsizetype j = 0; j < m; ++j) {
            const qint64 cost = s[j] == t[i] ? 0 : 1;
            qint64 cell = std::min({current[j] + 1, previous[j + 1] + 1, previous[j] + cost});
            // For "ab" against "ba" single edits give 2 in the last cell, while the swap gives
            // twoBack[0] + 1 = 1.
            if (i >= 1 && j >= 1 && s[j] == t[i - 1] && s[j - 1] == t[i])
                cell = std::min(cell, twoBack[j - 1] + cost);
            current[j + 1] = cell;
        }
        // Rotates the buffers: the finished row becomes previous, which is why the result is read
        // from there, and the oldest row is overwritten next.
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

qint64 levensteinStringDistance(QStringView a, QStringView b)
{
    if (a.isEmpty())
        return b.size();
    if (b.isEmpty())
        return a.size();
    return levensteinUniCharDistanceCore(a.utf16(), a.size(), b.utf16(), b.size());
}

qint64 levensteinBoundedDistance(QStringView a, QStringView b, qint64 maximum)
{
    if (maximum < 0)
        return maximum + 1; // every distance is beyond a negative maximum
    const auto [s, m, t, n] = withoutCommonEnds(a.utf16(), a.size(), b.utf16(), b.size());
    const qint64 beyond = maximum + 1;
    if (std::abs(m - n) > maximum)
        return beyond;
    if (m == 0 || n == 0)
        return std::max(m, n);

    // A path of cost k never leaves the cells with |row − column| ≤ k, so cells outside that band
    // count as "beyond". Only the band and one cell either side of it are ever read.
    std::vector<qint64> twoBack(static_cast<std::size_t>(m + 1), beyond);
    std::vector<qint64> previous(static_cast<std::size_t>(m + 1), beyond);
    std::vector<qint64> current(static_cast<std::size_t>(m + 1), beyond);
    for (qsizetype j = 0; j <= std::min<qsizetype>(m, maximum); ++j)
        previous[j] = j;
    for (qsizetype i = 0; i < n; ++i) {
        // Cell columns of row i + 1 inside the band.
        const qsizetype lo = std::max<qsizetype>(0, i + 1 - maximum);
        const qsizetype hi = std::min<qsizetype>(m, i + 1 + maximum);
        // The buffers are reused, so the cells beside the band still hold an older row and must be
        // reset before the next row reads them.
        if (lo > 0)
            current[lo - 1] = beyond;
        else
            current[0] = std::min<qint64>(i + 1, beyond);
        qint64 rowMinimum = lo == 0 ? current[0] : beyond;
        for (qsizetype cell = std::max<qsizetype>(lo, 1); cell <= hi; ++cell) {
            const qsizetype j = cell - 1;
            const qint64 cost = s[j] == t[i] ? 0 : 1;
            qint64 value = std::min({current[j] + 1, previous[cell] + 1, previous[j] + cost});
            if (i >= 1 && j >= 1 && s[j] == t[i - 1] && s[j - 1] == t[i])
                value = std::min(value, twoBack[j - 1] + cost);
            value = std::min(value, beyond);
            current[cell] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (hi < m)
            current[hi + 1] = beyond;
        // Later cells grow out of this row or the one before it. A cell there that is cheap enough
        // to transpose from would have left a cell within the maximum here, so no later row can
        // get back under it.
        if (rowMinimum > maximum)
            return beyond;
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return std::min(previous[m], beyond);
}

} // namespace zn
