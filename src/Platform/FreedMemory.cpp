#include "Platform/FreedMemory.h"

#include "Platform/MainQueue.h"

#include <malloc.h>
#include <mimalloc.h>

#include <mutex>

// Present only when mimalloc replaces the C library's malloc (weak references, null otherwise).
extern "C" void mi_collect(bool force) __attribute__((weak));
extern "C" long mi_option_get(mi_option_t option) __attribute__((weak));
extern "C" void mi_option_set(mi_option_t option, long value) __attribute__((weak));

namespace zn {

void releaseFreedMemory()
{
    Q_ASSERT(MainQueue::isMainThread());
    if (mi_collect)
        mi_collect(true);
    else
        malloc_trim(0);
}

namespace {

// The allocator's delay is process-wide: the first scope sets it to 0 and the last puts back
// what it was (MIMALLOC_DECOMMIT_DELAY's value, or the allocator's own).
std::mutex g_scopesMutex;
int g_scopes = 0;
long g_delay = 0;

} // namespace

FreedMemoryGoesBackAtOnce::FreedMemoryGoesBackAtOnce()
{
    if (!mi_option_get || !mi_option_set)
        return; // the C library's malloc has no such delay
    const std::lock_guard lock(g_scopesMutex);
    if (g_scopes++ == 0) {
        g_delay = mi_option_get(mi_option_decommit_delay);
        mi_option_set(mi_option_decommit_delay, 0);
    }
}

FreedMemoryGoesBackAtOnce::~FreedMemoryGoesBackAtOnce()
{
    if (!mi_option_get || !mi_option_set)
        return;
    const std::lock_guard lock(g_scopesMutex);
    if (--g_scopes == 0)
        mi_option_set(mi_option_decommit_delay, g_delay);
}

} // namespace zn
