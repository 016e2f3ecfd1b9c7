#pragma once

#include "VoiceRecognition/Matching/ZNAutoDetectionConnectorUsingCommand.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

namespace zn {

// The matcher of a detection pass: the command plan with the Damerau-Levenshtein similarity.
class ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein final : public ZNAutoDetectionConnectorUsingCommand {
public:
    float similarityBetweenString(const QString& script, const QString& recognized) const override
    {
        return m_similarity.similarityToString(script, recognized);
    }

private:
    ZNDamerauLevenshteinSimilarity m_similarity{DamerauLevenshteinOptions::matching};
};

} // namespace zn
