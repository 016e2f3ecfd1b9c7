// Compiled into every executable linked with mimalloc (see zn_use_allocator).
//
// Huge pages for the allocator's memory: reading a project makes hundreds of thousands of
// objects at once, and with 4 KiB pages the process spends more time faulting fresh memory in
// (most of all in a virtual machine) than building the graph. MIMALLOC_LARGE_OS_PAGES still
// decides when it is set.
//
// Freed memory goes back to the system after a second rather than 25 ms: a video decoder lets
// go of its tables at every seek and takes them again at once, and each time paid for fresh
// pages faulted in and cleared (a third of a seek's time). MIMALLOC_DECOMMIT_DELAY and
// MIMALLOC_SEGMENT_DECOMMIT_DELAY still decide when they are set.

#include <mimalloc.h>

#include <cstdlib>

namespace {

const bool kOptionsChosen = [] {
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES"))
        mi_option_set(mi_option_large_os_pages, 1);
    if (!std::getenv("MIMALLOC_DECOMMIT_DELAY") && !std::getenv("MIMALLOC_RESET_DELAY"))
        mi_option_set(mi_option_decommit_delay, 1000);
    if (!std::getenv("MIMALLOC_SEGMENT_DECOMMIT_DELAY"))
        mi_option_set(mi_option_segment_decommit_delay, 1000);
    return true;
}();

} // namespace
