/*
 * Turns links between script lines and audio blocks into the gaps that lie between them. One pass
 * over the links, sorted by script position, moves a cursor along both lists and emits a pair
 * where both sides have something left over. The two filters then copy out the pairs that fit a
 * size limit and leave their input unchanged.
 */
#include "Models/ZNAutoDetectionSubRangePair.h"

#include "Models/ModelsLog.h"

#include <algorithm>

namespace zn {

QString ZNAutoDetectionSubRangePair::description() const
{
    return QStringLiteral("Script: {%1, %2}, Audio: {%3, %4}")
        .arg(scriptNodeSubRange.location)
        .arg(scriptNodeSubRange.length)
        .arg(audioBlockSubRange.location)
        .arg(audioBlockSubRange.length);
}

std::optional<std::vector<ZNAutoDetectionSubRangePair>> ZNAutoDetectionSubRangePair::subRangePairsForScriptNodes(
    const ZNScriptNodeList& scriptNodes, const ZNAudioBlockList& audioBlocks, const ZNConnectionList& connections)
{
    const quint64 nodeCount = scriptNodes.size();
    const quint64 blockCount = audioBlocks.size();
    if (nodeCount == 0 || blockCount == 0) {
        qCInfo(lcModels, "Script is empty (%llu) or no audio blocks (%llu)", nodeCount, blockCount);
        return std::nullopt;
    }
    // A link whose members are not in the lists has no place among them (its last index + 1
    // would wrap to 0).
    ZNConnectionList sorted;
    std::copy_if(connections.begin(), connections.end(), std::back_inserter(sorted), [](const ZNConnectionRef& c) {
        return c->indexOfFirstScriptNode != ZNAutoDetectionConnection::kIndexNotSet &&
               c->indexOfFirstAudioBlock != ZNAutoDetectionConnection::kIndexNotSet;
    });
    // With no usable link the whole script faces the whole audio as one pair.
    if (sorted.empty())
        return std::vector<ZNAutoDetectionSubRangePair>{{{0, nodeCount}, {0, blockCount}}};
    std::stable_sort(sorted.begin(), sorted.end(), [](const ZNConnectionRef& a, const ZNConnectionRef& b) {
        if (a->indexOfFirstScriptNode != b->indexOfFirstScriptNode)
            return a->indexOfFirstScriptNode < b->indexOfFirstScriptNode;
        return a->indexOfFirstAudioBlock < b->indexOfFirstAudioBlock;
    });
    std::vector<ZNAutoDetectionSubRangePair> pairs;
    ZNIndexRange script;
    ZNIndexRange audio;
    for (const ZNConnectionRef& connection : sorted) {
        // A link that starts at position 0 in either list has nothing before it on that side, so
        // it yields no pair.
        if (connection->indexOfFirstScriptNode != 0 && connection->indexOfFirstAudioBlock != 0) {
            script.length = connection->indexOfFirstScriptNode - script.location;
            audio.length = connection->indexOfFirstAudioBlock - audio.location;
            if (script.length != 0 && audio.length != 0)
                pairs.push_back({script, audio});
        }
        // The cursors move even when no pair was pushed, so a gap on one side only is skipped and
        // not joined to the next one.
        script.location = connection->indexOfLastScriptNode() + 1;
        audio.location = connection->indexOfLastAudioBlock() + 1;
    }
    // The tail needs leftovers on both sides; the tests also keep the unsigned subtractions from
    // wrapping.
    if (script.location < nodeCount && audio.location < blockCount)
        pairs.push_back(
            {{script.location, nodeCount - script.location}, {audio.location, blockCount - audio.location}});
    return pairs;
}

std::vector<ZNAutoDetectionSubRangePair>
ZNAutoDetectionSubRangePair::filteredSubRangePairsWithMax(const std::vector<ZNAutoDetectionSubRangePair>& pairs,
                                                          quint64 maxScriptNodes, quint64 maxAudioBlocks)
{
    std::vector<ZNAutoDetectionSubRangePair> kept;
    // Both limits are inclusive and both must hold: with limits 5 and 10, lengths 5 and 10 stay,
    // while 6 and 1 are dropped.
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(kept), [&](const ZNAutoDetectionSubRangePair& pair) {
        return pair.scriptNodeSubRange.length <= maxScriptNodes && pair.audioBlockSubRange.length <= maxAudioBlocks;
    });
    return kept;
}

std::vector<ZNAutoDetectionSubRangePair>
ZNAutoDetectionSubRangePair::filteredSubRangePairsWithMin(const std::vector<ZNAutoDetectionSubRangePair>& pairs,
                                                          quint64 minScriptNodes, quint64 minAudioBlocks)
{
    std::vector<ZNAutoDetectionSubRangePair> kept;
    // The lower limits are inclusive too, so two zeros keep the whole list.
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(kept), [&](const ZNAutoDetectionSubRangePair& pair) {
        return pair.scriptNodeSubRange.length >= minScriptNodes && pair.audioBlockSubRange.length >= minAudioBlocks;
    });
    return kept;
}

} // namespace zn
