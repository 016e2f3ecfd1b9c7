#pragma once

#include "VoiceRecognition/ZNAutoDetectionConnector.h"

#include <QString>

namespace zn {

// The one-pass matcher, for recalculating a restored pass: three walks over the lines in script
// order making tentative links, first one line to one block when both texts are nearly the same
// both ways, then runs of lines to one block, then one line to runs of blocks. Scores are
// word-wise edit costs: the lower, the more alike; a pair passes a threshold at or below it.
// Every confirmed link of the current blocks is carried into the result, and lines or blocks
// that hold a link are not linked again.
class ZNAutoDetectionConnectionGenerator final : public ZNAutoDetectionConnector {
public:
    ZNAutoDetectionConnectionGenerator();

    void beginGenerateConnectionWithCompletion(Completion completion, Progress progress) override;
    // The work of a run on the calling thread; progress called there.
    ZNConnectionList generateConnections(const std::function<void(double)>& progress);

    // Transliterated to Latin, without combining marks, half-width, composed, lower case;
    // not trimmed. Null for null.
    static QString refinedStringForCompare(const QString& text);
    static QString combinedScript(const ZNScriptNodeList& nodes);
    static QString scriptFromMergedAudioBlocks(const ZNAudioBlockList& blocks);
    static bool canCombineScript(const ZNScriptNodeList& nodes);
    static bool canCombineBlocks(const ZNAudioBlockList& blocks);
    // The earliest start a block may have to be matched to the line: the latest end of the
    // blocks linked to the lines before it; 0 when none is.
    double correctTimeAfterNode(const ZNScriptNodeRef& node) const;

    // The edit cost of two words (trimmed, lower case) over UTF-16 units: each matching unit
    // gains g, each other edit costs (c for a substitution, 1 otherwise); 0 when either is empty.
    static qint64 compareWithWord(const QString& word, const QString& other, qint64 gain, qint64 missingCost);
    // The mean over the words of text (split at every single space, line ends as spaces) of
    // each word's best cost among the words of other. Not symmetric.
    static double compareWithString(const QString& text, const QString& other, qint64 gain, qint64 missingCost);
};

} // namespace zn
