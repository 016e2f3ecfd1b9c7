#pragma once

#include "Common/StringDiff/OTStringSimilarity.h"
#include "VoiceRecognition/Damerau-Levenshtein_Distance/StringDistanceUtilities.h"

namespace zn {

// The text similarity the detection matchers and caption-sync use: 1 − the optimal-string-
// alignment distance of the preprocessed texts over the longer unprocessed length.
class ZNDamerauLevenshteinSimilarity final : public OTStringSimilarity {
public:
    explicit ZNDamerauLevenshteinSimilarity(quint64 options = DamerauLevenshteinOptions::matching);

    quint64 options() const { return m_options; }

    float similarityToString(const QString& a, const QString& b) const override;
    // Preprocesses every text once; a pair is then answered from its lengths and letter counts
    // when those already rule it out, and otherwise from a distance bounded by the threshold.
    // Answers exactly what similarityToString gives.
    std::unique_ptr<Batch> prepareBatch(const QStringList& left, const QStringList& right) const override;

private:
    quint64 m_options;
};

} // namespace zn
