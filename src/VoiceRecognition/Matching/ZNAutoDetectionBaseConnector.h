#pragma once

#include "Models/ZNAutoDetectionConntectionCandidate.h"
#include "Models/ZNAutoDetectionSubRangePair.h"
#include "VoiceRecognition/ZNAutoDetectionConnector.h"

#include <functional>
#include <optional>
#include <vector>

namespace zn {

// The matching passes: one line to one block, one line to several blocks, several lines to
// one block, several to several, and the filling of small gaps between links. Each pass
// proposes candidates in groups (one anchor each), ranks them and turns the best ones that
// neither share nor cross an earlier link into tentative links. Which passes run is a
// subclass's plan (doConnect), and so is the text similarity.
//
// Links the user confirmed stay fixed: a run starts from them, with their positions taken from
// where their blocks and lines now stand, and lines or blocks held by any link are not matched
// again.
class ZNAutoDetectionBaseConnector : public ZNAutoDetectionConnector {
public:
    using CandidateGroup = std::vector<ZNAutoDetectionConntectionCandidate>;
    using ProgressReport = std::function<void(double fraction)>;

    void beginGenerateConnectionWithCompletion(Completion completion, Progress progress) override;

    // The script text first; 1 for equal texts. The base answers 0.5 for anything.
    virtual float similarityBetweenString(const QString& script, const QString& recognized) const;
    // The plan, on the matching thread: the number of lines placed. progress is safe to call
    // from there (it queues to the main thread).
    virtual quint64 doConnectWithProgressReportBlock(const ProgressReport& progress);

    // Trimmed, then "$,.!?-;:" removed.
    static QString refinedStringForProcessing(const QString& text);
    // The range clamped to a list of count elements; none is the whole list.
    static ZNIndexRange safeSubRange(const std::optional<ZNIndexRange>& range, quint64 count);
    // The window without its leading and trailing blocks that carry no text; a window with
    // text in only one block trims to nothing.
    ZNIndexRange trimedAudioBlockRange(const ZNIndexRange& range) const;
    static QString combinedRecognisedTextFrom(const ZNAudioBlockList& blocks);
    static QString combinedScriptNodeStringIn(const ZNScriptNodeList& nodes);
    bool canCombineScriptNodes(const ZNScriptNodeList& nodes) const;
    quint64 createConnectionsFromCandidates(std::vector<CandidateGroup>& groups);
    bool canCreateConnectionWithCandidate(const ZNAutoDetectionConntectionCandidate& candidate,
                                          const ZNConnectionList& connections) const;

    quint64 doFillTheGapsWithMinSimilarity(float similarity, quint64 minLength, quint64 maxScriptNodeSize,
                                           quint64 maxAudioBlockSize);
    // Over the gaps between the links; with no gap to run over, over the whole lists.
    quint64 doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength);
    quint64 doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength);
    quint64 doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength);
    quint64 doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength);
    // Over given pairs; none or no pairs: over the whole lists.
    using Pairs = std::optional<std::vector<ZNAutoDetectionSubRangePair>>;
    quint64 doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength, const Pairs& pairs);
    quint64 doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength, const Pairs& pairs);
    quint64 doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength, const Pairs& pairs);
    quint64 doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength, const Pairs& pairs);
    // Over one pair of ranges; a missing range is the whole list.
    using Range = std::optional<ZNIndexRange>;
    quint64 doOneToOneMatchWithMinSimilarity(float similarity, quint64 minLength, const Range& scripts,
                                             const Range& blocks);
    quint64 doOneToManyMatchWithMinSimilarity(float similarity, quint64 minLength, const Range& scripts,
                                              const Range& blocks);
    quint64 doManyToOneMatchWithMinSimilarity(float similarity, quint64 minLength, const Range& scripts,
                                              const Range& blocks);
    quint64 doManyToManyMatchWithMinSimilarity(float similarity, quint64 minLength, const Range& scripts,
                                               const Range& blocks);

    // The links of the current or last run.
    const ZNConnectionList& connections() const { return m_connections; }
    quint64 numberOfNonEmptyScriptNodes() const { return m_numberOfNonEmptyScriptNodes; }

    // Runs a whole match on the calling thread (the work of beginGenerateConnection); progress
    // is called on this thread.
    ZNConnectionList generateConnections(const ProgressReport& progress);

protected:
    // The gap pairs of the current links, kept to those with at least the given numbers.
    Pairs gapPairs(quint64 minScriptNodes, quint64 minAudioBlocks) const;
    // Adds a link met on a block (confirmed by the user) unless it is there, with its positions
    // taken from the lists.
    void adoptConnection(const ZNConnectionRef& connection);
    // Adds a candidate for the lines and blocks when their texts are alike enough.
    bool proposeCandidate(CandidateGroup& group, const QString& script, const QString& heard, float similarity,
                          const ZNIndexRange& nodes, const ZNIndexRange& blocks, const char* kind) const;
    // The same for every window of size blocks from from to blockEnd, trimmed of silent blocks.
    void proposeBlockWindows(CandidateGroup& group, const QString& script, float similarity, const ZNIndexRange& nodes,
                             quint64 size, quint64 from, quint64 blockEnd, const char* kind) const;
    quint64 sumOverPairs(const Pairs& pairs, const std::function<quint64(const Range&, const Range&)>& pass);

    ZNConnectionList m_connections;
    quint64 m_numberOfNonEmptyScriptNodes = 1;
};

} // namespace zn
