/*
 * Reads a stored detection pass back through fetches on the caller's context and clears it one
 * entity type at a time, keeping no state between calls.
 */
#include "Models/ZNDetectionState.h"

#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"

namespace zn {

namespace {

template <typename T> bool deleteAll(ObjectContext& context, ZNError* error)
{
    // The fetched vector lives until the loop ends, so deleting objects does not disturb the walk.
    for (T* object : context.fetch<T>())
        if (!context.deleteObject(object, error))
            return false;
    return true;
}

} // namespace

std::vector<ZNDetectionScriptNode*> ZNDetectionState::scriptNodes(ObjectContext& context)
{
    return context.fetch<ZNDetectionScriptNode>({}, {SortDescriptor::by(ZNDetectionScriptNode::Index)});
}

std::vector<ZNDetectionAudioBlock*> ZNDetectionState::audioBlocks(ObjectContext& context, bool original)
{
    // A block without the flag belongs to neither list.
    return context.fetch<ZNDetectionAudioBlock>(
        [original](const ZNDetectionAudioBlock& b) { return b.isOriginal() == original; },
        {SortDescriptor::by(ZNDetectionAudioBlock::Start)});
}

ZNDetectionProgress* ZNDetectionState::progress(ObjectContext& context)
{
    // No order is asked for, so with several records the fetch decides which one is returned.
    const auto found = context.fetch<ZNDetectionProgress>({}, {}, 1);
    return found.empty() ? nullptr : found.front();
}

bool ZNDetectionState::hasDetectionProgress(ObjectContext& context)
{
    const ZNDetectionProgress* p = progress(context);
    if (!p || !p->progressMediaFile())
        return false;
    const auto audio = p->audioData();
    // Audio data that is present but empty counts as no progress.
    return audio && !audio->isEmpty();
}

bool ZNDetectionState::resetProgressInContext(ObjectContext& context, ZNError* error)
{
    // The first failure ends the chain: later types are not tried, and what was already deleted is
    // not restored here.
    return deleteAll<ZNDetectionProgress>(context, error) && deleteAll<ZNDetectionScriptNode>(context, error) &&
           deleteAll<ZNDetectionConnection>(context, error) && deleteAll<ZNDetectionAudioBlock>(context, error);
}

} // namespace zn
