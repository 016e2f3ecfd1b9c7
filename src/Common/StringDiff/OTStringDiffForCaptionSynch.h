#pragma once

#include "Common/StringDiff/OTStringDiff.h"

#include <memory>

namespace zn {

class OTStringSimilarity;

// The tolerant diff of caption-sync: script lines against the captions (or words) an outside
// tool hands back. Texts that differ only by brackets, curly quotes or surrounding punctuation
// match outright; others match when the injected similarity of their refined forms reaches the
// threshold.
class OTStringDiffForCaptionSynch : public OTStringDiff {
public:
    // Without a similarity only the exact and refined comparisons are made.
    explicit OTStringDiffForCaptionSynch(std::shared_ptr<const OTStringSimilarity> similarity);
    ~OTStringDiffForCaptionSynch() override;

    float similarityThreshold() const { return m_similarityThreshold; }
    void setSimilarityThreshold(float threshold) { m_similarityThreshold = threshold; }

    // Lower-cased, quotes and dashes straightened, brackets removed, a U+0092 apostrophe made
    // plain, punctuation trimmed from both ends.
    static QString refineString(const QString& text);

protected:
    std::unique_ptr<ElementMatcher> makeElementMatcher(const QStringList& left,
                                                       const QStringList& right) const override;

private:
    std::shared_ptr<const OTStringSimilarity> m_similarity;
    float m_similarityThreshold = 0.8f;
};

} // namespace zn
