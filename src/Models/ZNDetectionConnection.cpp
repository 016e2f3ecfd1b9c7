/*
 * Passes the connection's links on to the object graph; the single links are replaced by setters,
 * while merge links are added one at a time.
 */
#include "Models/ZNDetectionConnection.h"

#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionScriptNode.h"

namespace zn {

ZNDetectionScriptNode* ZNDetectionConnection::scriptNode() const
{
    return get(ScriptNode);
}

void ZNDetectionConnection::setScriptNode(ZNDetectionScriptNode* node)
{
    set(ScriptNode, node);
}

ZNDetectionAudioBlock* ZNDetectionConnection::audioBlock() const
{
    return get(AudioBlock);
}

void ZNDetectionConnection::setAudioBlock(ZNDetectionAudioBlock* block)
{
    set(AudioBlock, block);
}

std::vector<ZNDetectionScriptNode*> ZNDetectionConnection::mergeNodes() const
{
    // The vector is returned by value, so changing it does not change the relationship;
    // addMergeNodes does.
    return get(MergeNodes);
}

void ZNDetectionConnection::addMergeNodes(ZNDetectionScriptNode* node)
{
    add(MergeNodes, node);
}

std::vector<ZNDetectionAudioBlock*> ZNDetectionConnection::mergeBlocks() const
{
    return get(MergeBlocks);
}

void ZNDetectionConnection::addMergeBlocks(ZNDetectionAudioBlock* block)
{
    add(MergeBlocks, block);
}

} // namespace zn
