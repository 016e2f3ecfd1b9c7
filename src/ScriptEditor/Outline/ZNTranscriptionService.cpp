/*
 * Finds the service that is registered for transcription in the part registry.
 */
#include "ScriptEditor/Outline/ZNTranscriptionService.h"

namespace zn {

ZNTranscriptionService* ZNTranscriptionService::shared()
{
    return part(kZNTranscriptionService);
}

} // namespace zn
