#pragma once

#include "Platform/ZNError.h"

#include <vector>

namespace zn {

class ObjectContext;
class ZNDetectionAudioBlock;
class ZNDetectionProgress;
class ZNDetectionScriptNode;

// The saved state of a detection pass as the detection assistant reads it back and clears it:
// rows, audio blocks, connections and one progress record in the project's context.
class ZNDetectionState {
public:
    // Rows in the assistant's order (index ascending).
    static std::vector<ZNDetectionScriptNode*> scriptNodes(ObjectContext& context);
    // The blocks as first detected (original) or the working list, each by start ascending.
    static std::vector<ZNDetectionAudioBlock*> audioBlocks(ObjectContext& context, bool original);
    // The first progress record, or null.
    static ZNDetectionProgress* progress(ObjectContext& context);
    // A pass can be resumed only with its media file and the audio extracted from it.
    static bool hasDetectionProgress(ObjectContext& context);
    // Deletes every progress record, row, connection and block, in that order.
    [[nodiscard]] static bool resetProgressInContext(ObjectContext& context, ZNError* error);
};

} // namespace zn
