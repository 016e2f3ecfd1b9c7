/*
 * Scores how alike two texts are, for a single pair or for many pairs drawn from two lists. A
 * batch preprocesses each text once, then puts a pair through ever dearer tests: the threshold is
 * turned into a largest allowed distance, text lengths and bucket counts may already exceed it,
 * and only a surviving pair has its distance computed. The ratio divides by the length before
 * preprocessing, while the bounds on the distance use the length after it.
 */
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

#include "VoiceRecognition/Damerau-Levenshtein_Distance/DamerauLevenshtein.h"
#include "VoiceRecognition/Damerau-Levenshtein_Distance/LevensteinDistance.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace zn {

namespace {

// Tied to the shift in bucketOf: 32 − 26 leaves six bits, so indexes run from 0 to 63. Change both
// together.
constexpr std::size_t kBuckets = 64;

// A text as the distance sees it, with what the cheap lower bounds need.
struct PreparedText {
    QString processed;
    qsizetype originalLength = 0;
    // Code-unit counts per bucket, saturating at 255: the multiset difference of two texts is a
    // lower bound of their distance (a transposition keeps the multiset, the other edits change
    // it by one unit), and merging units into buckets or saturating only lowers it further.
    std::array<std::uint8_t, kBuckets> counts{};
};

std::size_t bucketOf(char16_t unit)
{
    // The unsigned product wraps and its top six bits pick the bucket; unit 1 lands in bucket 39.
    return (static_cast<std::uint32_t>(unit) * 0x9E3779B1u) >> 26;
}

PreparedText prepared(const QString& text, quint64 options)
{
    PreparedText out;
    // Taken before the preprocessing below, which changes the copy in place and may shorten it.
    out.originalLength = text.size();
    out.processed = text;
    preprocessStringForDistance(out.processed, options);
    for (const QChar c : std::as_const(out.processed)) {
        std::uint8_t& count = out.counts[bucketOf(c.unicode())];
        // Without this stop the byte would wrap to 0, and the bound could come out above the true
        // distance and reject a matching pair.
        if (count < 255)
            ++count;
    }
    return out;
}

// Takes the larger surplus, not the sum, because one substitution mends both sides: "aab" against
// "abc" has one spare a and one spare c, giving 1.
qint64 multisetDistance(const PreparedText& a, const PreparedText& b)
{
    qint64 onlyInA = 0;
    qint64 onlyInB = 0;
    for (std::size_t k = 0; k < kBuckets; ++k) {
        const int difference = int(a.counts[k]) - int(b.counts[k]);
        onlyInA += std::max(difference, 0);
        onlyInB += std::max(-difference, 0);
    }
    return std::max(onlyInA, onlyInB);
}

// The largest distance d whose similarity 1 − d / longer, in 32-bit floating point as the
// similarity computes it, still reaches the threshold; −1 when not even 0 does.
qint64 largestDistanceReaching(float threshold, qsizetype longer, qint64 largestPossible)
{
    // The same float expression as the final result in similarityAtLeast, so limit and result
    // round alike.
    const auto reaches = [&](qint64 d) {
        return 1.0f - static_cast<float>(d) / static_cast<float>(longer) >= threshold;
    };
    if (!reaches(0))
        return -1;
    // Only a starting point, since rounding may put it slightly off; the loops below settle the
    // exact limit. Threshold 0.75 with length 8 gives 2: 1 − 2/8 still reaches it, 1 − 3/8 does
    // not.
    const double estimate = (1.0 - static_cast<double>(threshold)) * static_cast<double>(longer);
    // Compared as doubles first, because casting an estimate too large for qint64 would be
    // undefined.
    qint64 d = estimate >= static_cast<double>(largestPossible) ? largestPossible
                                                                : std::max<qint64>(0, static_cast<qint64>(estimate));
    while (d > 0 && !reaches(d))
        --d;
    while (d < largestPossible && reaches(d + 1))
        ++d;
    return d;
}

// Holds its own prepared texts, so the lists need not outlive the constructor. Queries use the
// positions the texts had in those lists.
class PreparedBatch final : public OTStringSimilarity::Batch {
public:
    PreparedBatch(const QStringList& left, const QStringList& right, quint64 options)
    {
        m_left.reserve(static_cast<std::size_t>(left.size()));
        m_right.reserve(static_cast<std::size_t>(right.size()));
        for (const QString& text : left)
            m_left.push_back(prepared(text, options));
        for (const QString& text : right)
            m_right.push_back(prepared(text, options));
    }

    std::optional<float> similarityAtLeast(std::size_t leftIndex, std::size_t rightIndex,
                                           float threshold) const override
    {
        const PreparedText& a = m_left.at(leftIndex);
        const PreparedText& b = m_right.at(rightIndex);
        const qsizetype longer = std::max(a.originalLength, b.originalLength);
        // Two empty texts count as identical, which also keeps the divisor above zero.
        if (longer == 0)
            return 1.0f >= threshold ? std::optional<float>(1.0f) : std::nullopt;
        const qint64 largestPossible = std::max(a.processed.size(), b.processed.size());
        const qint64 allowed = largestDistanceReaching(threshold, longer, largestPossible);
        if (allowed < 0)
            return std::nullopt;
        // An insertion or deletion changes the length by one, so the difference in length is a
        // lower bound too.
        if (std::abs(a.processed.size() - b.processed.size()) > allowed || multisetDistance(a, b) > allowed)
            return std::nullopt;
        // A result above the limit only means too far; its exact value is not used.
        const qint64 distance = levensteinBoundedDistance(a.processed, b.processed, allowed);
        if (distance > allowed)
            return std::nullopt;
        return 1.0f - static_cast<float>(distance) / static_cast<float>(longer);
    }

private:
    std::vector<PreparedText> m_left;
    std::vector<PreparedText> m_right;
};

} // namespace

ZNDamerauLevenshteinSimilarity::ZNDamerauLevenshteinSimilarity(quint64 options) : m_options(options)
{
}

float ZNDamerauLevenshteinSimilarity::similarityToString(const QString& a, const QString& b) const
{
    // The qualifier is needed: the bare name would find this member, which takes no options.
    return zn::similarityToString(a, b, m_options);
}

std::unique_ptr<OTStringSimilarity::Batch> ZNDamerauLevenshteinSimilarity::prepareBatch(const QStringList& left,
                                                                                        const QStringList& right) const
{
    return std::make_unique<PreparedBatch>(left, right, m_options);
}

} // namespace zn
