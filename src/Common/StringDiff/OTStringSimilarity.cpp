/*
 * Supplies the default batch for comparing two lists of texts. It keeps its own two lists and a
 * reference to the measure that made it, and works out each requested pair afresh through
 * similarityToString, so a measure with nothing to prepare per text needs to implement only that
 * one method.
 */
#include "Common/StringDiff/OTStringSimilarity.h"

namespace zn {

namespace {

class PlainBatch final : public OTStringSimilarity::Batch {
public:
    PlainBatch(const OTStringSimilarity& measure, QStringList left, QStringList right)
        : m_measure(measure), m_left(std::move(left)), m_right(std::move(right))
    {
    }

    std::optional<float> similarityAtLeast(std::size_t leftIndex, std::size_t rightIndex,
                                           float threshold) const override
    {
        const float similarity = m_measure.similarityToString(m_left.at(static_cast<qsizetype>(leftIndex)),
                                                              m_right.at(static_cast<qsizetype>(rightIndex)));
        // The bound is inclusive: with a threshold of 0.5, a similarity of 0.5 is returned and
        // 0.49 gives nothing.
        if (similarity >= threshold)
            return similarity;
        return std::nullopt;
    }

private:
    const OTStringSimilarity& m_measure;
    QStringList m_left;
    QStringList m_right;
};

} // namespace

OTStringSimilarity::~OTStringSimilarity() = default;
OTStringSimilarity::Batch::~Batch() = default;

std::unique_ptr<OTStringSimilarity::Batch> OTStringSimilarity::prepareBatch(const QStringList& left,
                                                                            const QStringList& right) const
{
    return std::make_unique<PlainBatch>(*this, left, right);
}

} // namespace zn
