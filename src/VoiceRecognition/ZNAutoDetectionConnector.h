#pragma once

#include "Models/ZNAutoDetectionConnection.h"

#include <functional>
#include <memory>

namespace zn {

// A matcher of script lines to recognised speech blocks. It is made with std::make_shared: a
// run keeps it alive. Between the start of a run and its completion the matcher alone reads and
// changes the lists, the lines, the blocks and their links (the assistant's progress sheet keeps
// the user out), so nothing is locked.
class ZNAutoDetectionConnector : public std::enable_shared_from_this<ZNAutoDetectionConnector> {
public:
    using Completion = std::function<void(ZNConnectionList connections)>;
    using Progress = std::function<void(double fraction)>;

    virtual ~ZNAutoDetectionConnector() = default;

    // Main thread; returns at once and matches on the thread pool. Progress reports (0 to 1)
    // and then the completion, once, arrive on the main thread.
    virtual void beginGenerateConnectionWithCompletion(Completion completion, Progress progress) = 0;

    const ZNAudioBlockList& audioBlocks() const { return m_audioBlocks; }
    void setAudioBlocks(ZNAudioBlockList blocks) { m_audioBlocks = std::move(blocks); }
    const ZNScriptNodeList& scriptNodes() const { return m_scriptNodes; }
    void setScriptNodes(ZNScriptNodeList nodes) { m_scriptNodes = std::move(nodes); }
    double extremelyHighSimilarityThreshold() const { return m_extremelyHighSimilarityThreshold; }
    void setExtremelyHighSimilarityThreshold(double value) { m_extremelyHighSimilarityThreshold = value; }
    double highSimilarityThreshold() const { return m_highSimilarityThreshold; }
    void setHighSimilarityThreshold(double value) { m_highSimilarityThreshold = value; }
    // The fewest and the most blocks (or lines) one link may join.
    quint64 minNumberOfBlocksCanCombine() const { return m_minNumberOfBlocksCanCombine; }
    void setMinNumberOfBlocksCanCombine(quint64 value) { m_minNumberOfBlocksCanCombine = value; }
    quint64 maxNumberOfBlocksCanCombine() const { return m_maxNumberOfBlocksCanCombine; }
    void setMaxNumberOfBlocksCanCombine(quint64 value) { m_maxNumberOfBlocksCanCombine = value; }
    // When false, a link over several lines keeps to one character.
    bool canCombineScriptNodesWithOtherCharacters() const { return m_canCombineScriptNodesWithOtherCharacters; }
    void setCanCombineScriptNodesWithOtherCharacters(bool value) { m_canCombineScriptNodesWithOtherCharacters = value; }

protected:
    ZNAudioBlockList m_audioBlocks;
    ZNScriptNodeList m_scriptNodes;
    double m_extremelyHighSimilarityThreshold = 0.0;
    double m_highSimilarityThreshold = 0.0;
    quint64 m_minNumberOfBlocksCanCombine = 0;
    quint64 m_maxNumberOfBlocksCanCombine = 0;
    bool m_canCombineScriptNodesWithOtherCharacters = false;
};

} // namespace zn
