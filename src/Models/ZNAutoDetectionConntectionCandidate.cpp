/*
 * Orders the proposals of a matcher and describes them as text. The comparison goes from one key
 * to the next only on a tie, so it answers 0 only when none of the six keys tells two proposals
 * apart.
 */
#include "Models/ZNAutoDetectionConntectionCandidate.h"

namespace zn {

namespace {

template <typename T> int ascending(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int ZNAutoDetectionConntectionCandidate::compare(const ZNAutoDetectionConntectionCandidate& other) const
{
    // The swapped arguments make this descending: weight 20 with similarity 0.8 gives 16 and sorts
    // before weight 10 with 0.9, which gives 9.
    if (const int c = ascending(other.weightedSimilarity(), weightedSimilarity()))
        return c;
    if (const int c = ascending(other.similarity, similarity))
        return c;
    // From here on the smaller value wins, so the earlier script line goes first.
    if (const int c = ascending(indexOfScriptNode, other.indexOfScriptNode))
        return c;
    if (const int c = ascending(indexOfAudioBlock, other.indexOfAudioBlock))
        return c;
    if (const int c = ascending(numberOfAudioBlocks, other.numberOfAudioBlocks))
        return c;
    return ascending(numberOfScriptNodes, other.numberOfScriptNodes);
}

QString ZNAutoDetectionConntectionCandidate::description() const
{
    return QStringLiteral("Similarity=%1(%2) ScriptNode:%3(%4nodes), AudioBlock:%5(%6blocks)")
        .arg(double(similarity), 0, 'f', 6)
        .arg(double(weightedSimilarity()), 0, 'f', 6)
        .arg(indexOfScriptNode)
        .arg(numberOfScriptNodes)
        .arg(indexOfAudioBlock)
        .arg(numberOfAudioBlocks);
}

} // namespace zn
