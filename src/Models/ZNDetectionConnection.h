/*
 * Models a match as a status plus links to script nodes and audio blocks, one single link and one
 * merge list for each kind. The links are independent here: no accessor fills a merge list from
 * the single link or the reverse.
 */
#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <optional>
#include <vector>

namespace zn {

// Only pointers to these types are needed here, which keeps the three headers free of include
// cycles.
class ZNDetectionAudioBlock;
class ZNDetectionScriptNode;

// A match between script and audio of a saved detection pass.
class ZNDetectionConnection : public ManagedObject {
public:
    static inline const Attribute<qint64> Status{"status"}; // unsigned 32-bit values
    static inline const ToOne<ZNDetectionScriptNode> ScriptNode{"scriptNode"};
    static inline const ToOne<ZNDetectionAudioBlock> AudioBlock{"audioBlock"};
    static inline const ToMany<ZNDetectionScriptNode> MergeNodes{"mergeNodes"};
    static inline const ToMany<ZNDetectionAudioBlock> MergeBlocks{"mergeBlocks"};

    std::optional<qint64> status() const { return get(Status); }
    void setStatus(std::optional<qint64> v) { set(Status, v); }

    ZNDetectionScriptNode* scriptNode() const;
    void setScriptNode(ZNDetectionScriptNode* node);
    ZNDetectionAudioBlock* audioBlock() const;
    void setAudioBlock(ZNDetectionAudioBlock* block);
    std::vector<ZNDetectionScriptNode*> mergeNodes() const;
    void addMergeNodes(ZNDetectionScriptNode* node);
    std::vector<ZNDetectionAudioBlock*> mergeBlocks() const;
    void addMergeBlocks(ZNDetectionAudioBlock* block);
};

} // namespace zn
