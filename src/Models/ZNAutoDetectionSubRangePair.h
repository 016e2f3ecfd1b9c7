#pragma once

#include "Models/ZNAutoDetectionConnection.h"

#include <QString>

#include <optional>
#include <vector>

namespace zn {

// A range of list positions: location and length, as unsigned 64-bit values.
struct ZNIndexRange {
    quint64 location = 0;
    quint64 length = 0;
    quint64 end() const { return location + length; }
    friend bool operator==(const ZNIndexRange&, const ZNIndexRange&) = default;
};

// A stretch of lines and a stretch of blocks that lie between two links (or before the first,
// or after the last).
struct ZNAutoDetectionSubRangePair {
    ZNIndexRange scriptNodeSubRange;
    ZNIndexRange audioBlockSubRange;

    QString description() const;
    friend bool operator==(const ZNAutoDetectionSubRangePair&, const ZNAutoDetectionSubRangePair&) = default;

    // The unmatched stretches in script order, read from the links' first and last indexes;
    // none without lines or without blocks. Links that cross give lengths past the lists: the
    // users of a pair clamp it.
    static std::optional<std::vector<ZNAutoDetectionSubRangePair>>
    subRangePairsForScriptNodes(const ZNScriptNodeList& scriptNodes, const ZNAudioBlockList& audioBlocks,
                                const ZNConnectionList& connections);
    static std::vector<ZNAutoDetectionSubRangePair>
    filteredSubRangePairsWithMax(const std::vector<ZNAutoDetectionSubRangePair>& pairs, quint64 maxScriptNodes,
                                 quint64 maxAudioBlocks);
    static std::vector<ZNAutoDetectionSubRangePair>
    filteredSubRangePairsWithMin(const std::vector<ZNAutoDetectionSubRangePair>& pairs, quint64 minScriptNodes,
                                 quint64 minAudioBlocks);
};

} // namespace zn
