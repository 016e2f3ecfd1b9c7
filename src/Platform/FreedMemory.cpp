#include "Platform/FreedMemory.h"

#include "Platform/MainQueue.h"

#include <malloc.h>

// Present only when mimalloc replaces the C library's malloc (a weak reference, null otherwise).
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace zn {

void releaseFreedMemory()
{
    Q_ASSERT(MainQueue::isMainThread());
    if (mi_collect)
        mi_collect(true);
    else
        malloc_trim(0);
}

} // namespace zn
