#include "ScriptEditor/Paste/ZNNoteExtracting.h"

namespace zn {

ZNNoteExtractorProvider* ZNNoteExtractorProvider::shared()
{
    // The registry keeps its copy, so the provider outlives this call.
    return part(kZNNoteExtractorProvider).get();
}

} // namespace zn
