#include "Models/ZNAutoDetectionImportScriptNode.h"

namespace zn {

void ZNAutoDetectionImportScriptNode::addScript(const std::optional<QString>& text, const std::optional<QString>& code)
{
    if (text && code)
        scripts[*code] = *text;
}

void ZNAutoDetectionImportScriptNode::addOnScreenNote(const std::optional<QString>& text,
                                                      const std::optional<QString>& code)
{
    if (text && code)
        onScreenNotes[*code] = *text;
}

} // namespace zn
