// Compiled into every executable linked with mimalloc (see zn_use_allocator).
//
// Huge pages for the allocator's memory: reading a project makes hundreds of thousands of
// objects at once, and with 4 KiB pages the process spends more time faulting fresh memory in
// (most of all in a virtual machine) than building the graph. MIMALLOC_LARGE_OS_PAGES still
// decides when it is set.

#include <mimalloc.h>

#include <cstdlib>

namespace {

const bool kLargePagesChosen = [] {
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES"))
        mi_option_set(mi_option_large_os_pages, 1);
    return true;
}();

} // namespace
