/*
 * Describes diff pairs and picks runs or kinds out of a finished diff list. Two templates do the
 * selecting, one stopping at the first pair that does not belong, the other going through the
 * whole list, and the public functions supply the test. Results are new lists whose pairs point to
 * the same elements as the input.
 */
#include "Common/StringDiff/OTStringDiffCommonPair.h"

#include "Common/StringDiff/OTComparingString.h"

#include <algorithm>

namespace zn {

namespace {

// An empty run differs from no run. For the list common, removed, added, common, asking for
// different pairs at 0 gives an empty list, at 1 two pairs and at 4 nothing, so a caller can tell
// the end from a pair of the other kind.
template <typename Predicate>
std::optional<OTStringDiffCommonPair::List> runFrom(const OTStringDiffCommonPair::List& pairs, std::size_t index,
                                                    Predicate belongs)
{
    if (index >= pairs.size())
        return std::nullopt;
    OTStringDiffCommonPair::List run;
    for (std::size_t i = index; i < pairs.size() && belongs(pairs[i]); ++i)
        run.push_back(pairs[i]);
    return run;
}

template <typename Predicate>
OTStringDiffCommonPair::List filtered(const OTStringDiffCommonPair::List& pairs, Predicate keep)
{
    OTStringDiffCommonPair::List out;
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(out), keep);
    return out;
}

} // namespace

QString OTStringDiffCommonPair::description() const
{
    if (isCommon())
        return QStringLiteral("  ") + left->comparingString();
    if (removedFromLeft())
        return QStringLiteral("- ") + left->comparingString();
    if (addedToRight())
        return QStringLiteral("+ ") + right->comparingString();
    return QString();
}

std::optional<OTStringDiffCommonPair::List> OTStringDiffCommonPair::commonPairsOf(const List& pairs, std::size_t index)
{
    return runFrom(pairs, index, [](const OTStringDiffCommonPair& p) { return p.isCommon(); });
}

std::optional<OTStringDiffCommonPair::List> OTStringDiffCommonPair::differentPairsOf(const List& pairs,
                                                                                     std::size_t index)
{
    // Negating isCommon also lets in a pair with neither side set, which the removed and added
    // filters leave out.
    return runFrom(pairs, index, [](const OTStringDiffCommonPair& p) { return !p.isCommon(); });
}

OTStringDiffCommonPair::List OTStringDiffCommonPair::removedDiffPairsIn(const List& pairs)
{
    return filtered(pairs, [](const OTStringDiffCommonPair& p) { return p.removedFromLeft(); });
}

OTStringDiffCommonPair::List OTStringDiffCommonPair::addedDiffPairsIn(const List& pairs)
{
    return filtered(pairs, [](const OTStringDiffCommonPair& p) { return p.addedToRight(); });
}

bool OTStringDiffCommonPair::diffPairsOnlyContainsRemoved(const List& pairs)
{
    return std::all_of(pairs.begin(), pairs.end(), [](const OTStringDiffCommonPair& p) { return p.removedFromLeft(); });
}

// An empty list passes here too, so it counts as only removed and only added at once.
bool OTStringDiffCommonPair::diffPairsOnlyContainsAdded(const List& pairs)
{
    return std::all_of(pairs.begin(), pairs.end(), [](const OTStringDiffCommonPair& p) { return p.addedToRight(); });
}

} // namespace zn
