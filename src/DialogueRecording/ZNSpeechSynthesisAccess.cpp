/*
 * Looks up the registered speech synthesis provider in the part registry.
 */
#include "DialogueRecording/ZNSpeechSynthesisAccess.h"

namespace zn {

ZNSpeechSynthesisAccess* ZNSpeechSynthesisAccess::shared()
{
    return part(kZNSpeechSynthesisAccess);
}

} // namespace zn
