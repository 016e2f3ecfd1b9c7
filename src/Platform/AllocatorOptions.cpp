// Compiled into every executable linked with mimalloc (see zn_use_allocator).
//
// No huge pages: with them every thread's heap commits whole 32 MiB segments at once, and a
// movie export runs some thirty threads (encoder, decoders, converters), which added about
// 160 MB to its peak; reading a large project measured no faster with them.
//
// Freed memory goes back to the system after a second rather than 25 ms: a video decoder lets
// go of its tables at every seek and takes them again at once, and each time paid for fresh
// pages faulted in and cleared. MIMALLOC_DECOMMIT_DELAY and MIMALLOC_SEGMENT_DECOMMIT_DELAY
// still decide when they are set.

#include <mimalloc.h>

#include <cstdlib>

namespace {

const bool kOptionsChosen = [] {
    if (!std::getenv("MIMALLOC_DECOMMIT_DELAY") && !std::getenv("MIMALLOC_RESET_DELAY"))
        mi_option_set(mi_option_decommit_delay, 1000);
    if (!std::getenv("MIMALLOC_SEGMENT_DECOMMIT_DELAY"))
        mi_option_set(mi_option_segment_decommit_delay, 1000);
    return true;
}();

} // namespace
