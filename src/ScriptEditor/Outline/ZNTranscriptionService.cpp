#include "ScriptEditor/Outline/ZNTranscriptionService.h"

namespace zn {

namespace {
ZNTranscriptionService* g_service = nullptr; // main thread only
} // namespace

ZNTranscriptionService* ZNTranscriptionService::shared()
{
    return g_service;
}

void ZNTranscriptionService::setShared(ZNTranscriptionService* service)
{
    g_service = service;
}

} // namespace zn
