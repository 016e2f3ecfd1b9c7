#include "DialogueRecording/ZNSpeechSynthesisAccess.h"

namespace zn {
namespace {

ZNSpeechSynthesisAccess* g_access = nullptr; // main thread only

} // namespace

ZNSpeechSynthesisAccess* ZNSpeechSynthesisAccess::shared()
{
    return g_access;
}

void ZNSpeechSynthesisAccess::setShared(ZNSpeechSynthesisAccess* access)
{
    g_access = access;
}

} // namespace zn
