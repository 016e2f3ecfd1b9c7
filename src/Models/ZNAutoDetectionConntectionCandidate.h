#pragma once

#include <QString>

#include <limits>

namespace zn {

// One proposal of a matcher pass before it becomes a link: a run of lines, a run of blocks and
// how alike their texts are. lengthWeight is the length of the compared script text, so among
// equally similar proposals the one covering more script ranks first.
struct ZNAutoDetectionConntectionCandidate {
    quint64 indexOfAudioBlock = quint64(std::numeric_limits<qint64>::max());
    quint64 indexOfScriptNode = quint64(std::numeric_limits<qint64>::max());
    quint64 numberOfAudioBlocks = 1;
    quint64 numberOfScriptNodes = 1;
    float similarity = 0.0f;
    float lengthWeight = 1.0f;

    float weightedSimilarity() const { return lengthWeight * similarity; }
    // Best first: weighted similarity, similarity (both descending), then script node, audio
    // block, number of blocks and number of lines (ascending). Negative: this sorts first.
    int compare(const ZNAutoDetectionConntectionCandidate& other) const;
    QString description() const;
};

} // namespace zn
