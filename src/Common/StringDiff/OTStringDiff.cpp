/*
 * Diffs two sequences by turning each element's comparing string into an integer key, filling a
 * table of directions row by row and tracing it back from the last cell into a list of pairs. What
 * counts as equal is decided by makeElementMatcher, which subclasses can replace; matchBetween
 * asks the same matcher, so a single comparison follows the same rule as a whole diff. diffBetween
 * runs the stages in order and reports progress from 0 to 1. When the stages are called
 * separately, both need the same sequences.
 */
#include "Common/StringDiff/OTStringDiff.h"

#include "Common/CommonLog.h"
#include "Common/StringDiff/OTComparingString.h"
#include "Common/StringDiff/OTStringDiffProgressReporter.h"

#include <QHash>

#include <algorithm>

namespace zn {

namespace {

constexpr std::size_t kProgressRowStep = 20;
constexpr double kTraceBackLimit = 0.95;

QStringList comparingStringsOf(OTStringDiff::Sequence elements)
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(elements.size()));
    for (const OTComparingString* element : elements) {
        Q_ASSERT(element);
        // Where asserts are compiled out, a null element still adds a string, so indexes into this
        // list keep matching indexes into the sequence.
        out.append(element ? element->comparingString() : QString());
    }
    return out;
}

} // namespace

OTStringDiff::~OTStringDiff() = default;

bool OTStringDiff::ElementMatcher::similar(std::size_t, std::size_t) const
{
    return false;
}

// Index 20 of 100 between 0.1 and 0.7 gives 0.1 + 0.21 × 0.6 = 0.226. totalCount must not be zero;
// the calls here sit in loops that run only when there is a left element.
double OTStringDiff::progressFor(quint64 index, quint64 totalCount, double from, double to)
{
    return from + (static_cast<double>(index) + 1.0) / static_cast<double>(totalCount) * (to - from);
}

void OTStringDiff::report(double progress) const
{
    if (m_progressReporter)
        m_progressReporter->updateStringDiffProgress(progress);
}

QString OTStringDiff::comparisonKey(const QString& comparingString) const
{
    return comparingString;
}

// One hash serves both sides, and a new key is numbered by how many came before it: left a, b, a
// and right b, c become 0, 1, 0 and 1, 2.
void OTStringDiff::assignKeys(ElementMatcher& matcher, const QStringList& leftKeys, const QStringList& rightKeys)
{
    QHash<QString, int> ids;
    ids.reserve(leftKeys.size() + rightKeys.size());
    const auto idOf = [&ids](const QString& key) {
        auto found = ids.find(key);
        if (found == ids.end())
            found = ids.insert(key, static_cast<int>(ids.size()));
        return *found;
    };
    matcher.leftKeys.clear();
    matcher.rightKeys.clear();
    matcher.leftKeys.reserve(static_cast<std::size_t>(leftKeys.size()));
    matcher.rightKeys.reserve(static_cast<std::size_t>(rightKeys.size()));
    for (const QString& key : leftKeys)
        matcher.leftKeys.push_back(idOf(key));
    for (const QString& key : rightKeys)
        matcher.rightKeys.push_back(idOf(key));
}

std::unique_ptr<OTStringDiff::ElementMatcher> OTStringDiff::makeElementMatcher(const QStringList& left,
                                                                               const QStringList& right) const
{
    QStringList leftKeys;
    QStringList rightKeys;
    leftKeys.reserve(left.size());
    rightKeys.reserve(right.size());
    for (const QString& s : left)
        leftKeys.append(comparisonKey(s));
    for (const QString& s : right)
        rightKeys.append(comparisonKey(s));
    auto matcher = std::make_unique<ElementMatcher>();
    assignKeys(*matcher, leftKeys, rightKeys);
    return matcher;
}

bool OTStringDiff::matchBetween(const OTComparingString& a, const OTComparingString& b) const
{
    const auto matcher = makeElementMatcher(QStringList{a.comparingString()}, QStringList{b.comparingString()});
    return matcher->leftKeys[0] == matcher->rightKeys[0] || (matcher->hasSimilarity && matcher->similar(0, 0));
}

std::optional<OTLCSTable> OTStringDiff::populateLCSTable(Sequence left, Sequence right) const
{
    const auto matcher = makeElementMatcher(comparingStringsOf(left), comparingStringsOf(right));
    double lastReport = 0.0;
    return fill(*matcher, left.size(), right.size(), &lastReport);
}

std::optional<OTLCSTable> OTStringDiff::fill(const ElementMatcher& matcher, std::size_t n, std::size_t m,
                                             double* lastReport) const
{
    std::optional<OTLCSTable> table = OTLCSTable::prepare(m + 1, n + 1);
    if (!table) {
        qCWarning(lcCommon, "No room for a diff table of %zu by %zu elements", n, m);
        return std::nullopt;
    }
    // Only two rows of counts are alive at a time; the table keeps the directions.
    std::vector<std::size_t> previous(m + 1, 0);
    std::vector<std::size_t> current(m + 1, 0);
    const int* rightKeys = matcher.rightKeys.data();
    for (std::size_t i = 1; i <= n; ++i) {
        const int leftKey = matcher.leftKeys[i - 1];
        current[0] = 0;
        for (std::size_t j = 1; j <= m; ++j) {
            // A match can take the diagonal without looking at its neighbours, because neither can
            // exceed previous[j - 1] by more than one. No origin is written for it, as a prepared
            // cell already reads as diagonal.
            if (leftKey == rightKeys[j - 1] || (matcher.hasSimilarity && matcher.similar(i - 1, j - 1))) {
                current[j] = previous[j - 1] + 1;
            } else if (current[j - 1] < previous[j]) {
                current[j] = previous[j];
                table->setOrigin(j, i, OTLCSTable::Origin::previousRow);
            } else {
                // Ties land here. With a on the left and b on the right both neighbours are 0, so
                // the trace-back takes b first and then a, and after the reversal the removed a
                // stands before the added b.
                current[j] = current[j - 1];
                table->setOrigin(j, i, OTLCSTable::Origin::previousColumn);
            }
        }
        if (i % kProgressRowStep == 0 && m_progressReporter) {
            *lastReport = progressFor(i, n, 0.1, 0.7);
            report(*lastReport);
        }
        // The finished row becomes the row above. The counts left in the other buffer are
        // overwritten before the next row reads them.
        std::swap(previous, current);
    }
    return table;
}

OTStringDiffCommonPair::List OTStringDiff::buildLCSPairs(const OTLCSTable& table, Sequence left, Sequence right) const
{
    // Origins are read without a bounds check, so the table must have been filled for sequences of
    // exactly these lengths.
    Q_ASSERT(table.rowCount() == left.size() + 1 && table.columnCount() == right.size() + 1);
    const std::size_t n = left.size();
    OTStringDiffCommonPair::List pairs;
    pairs.reserve(left.size() + right.size());
    // Collected from the end and reversed once, which reads as inserting each pair at the front.
    std::size_t i = n;
    std::size_t j = right.size();
    while (i > 0 && j > 0) {
        switch (table.origin(j, i)) {
        case OTLCSTable::Origin::previousColumn:
            --j;
            pairs.push_back({nullptr, right[j], 0, j});
            // The row has not moved, so the report is skipped; otherwise a run of added elements
            // at a row divisible by 20 would send the same value again and again.
            continue;
        case OTLCSTable::Origin::previousRow:
            --i;
            pairs.push_back({left[i], nullptr, i, 0});
            break;
        case OTLCSTable::Origin::diagonal:
            --i;
            --j;
            pairs.push_back({left[i], right[j], i, j});
            break;
        }
        // At the last step (n − i + 1) / n exceeds 1, which for one to three left elements
        // would overshoot the closing 0.95 (1.1 for one); such a report is held at 0.95.
        if (i % kProgressRowStep == 0)
            report(std::min(progressFor(n - i, n, 0.7, 0.9), kTraceBackLimit));
    }
    // The walk above stops at the first edge it meets, so at most one of these two loops has work.
    // If one side was empty from the start, they produce the whole result.
    while (i > 0) {
        --i;
        pairs.push_back({left[i], nullptr, i, 0});
    }
    while (j > 0) {
        --j;
        pairs.push_back({nullptr, right[j], 0, j});
    }
    std::reverse(pairs.begin(), pairs.end());
    report(kTraceBackLimit);
    return pairs;
}

std::optional<OTStringDiffCommonPair::List> OTStringDiff::diffBetween(Sequence left, Sequence right) const
{
    report(0.0);
    const auto matcher = makeElementMatcher(comparingStringsOf(left), comparingStringsOf(right));
    double lastReport = 0.0;
    const std::optional<OTLCSTable> table = fill(*matcher, left.size(), right.size(), &lastReport);
    if (!table) {
        // A refused table also ends at 1.0, so whoever follows the progress still sees the call
        // finish.
        report(1.0);
        return std::nullopt;
    }
    // The trace-back reports from 0.7 on; the fill's last row can report a little above that
    // (0.706 for 100 rows), and progress should never step back.
    report(std::max(0.7, lastReport));
    OTStringDiffCommonPair::List pairs = buildLCSPairs(*table, left, right);
    report(1.0);
    return pairs;
}

} // namespace zn
