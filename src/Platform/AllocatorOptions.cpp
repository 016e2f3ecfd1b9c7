// Compiled into every executable linked with mimalloc (see zn_use_allocator).
//
// Freed memory goes back to the system at once rather than 25 ms later. The delay only ends when
// the thread that freed the memory next takes a fresh page from the same segment, so what a
// worker lets go of before a long, steady task stays resident for the whole task: reading an
// hour of detection audio kept some 10 MiB of the demuxer's index, built and thrown away at the
// file's open, beside the 110 MiB of samples. Reading a large project and playing a movie
// measured no slower; seeking in a movie took about 5 % more processor time per seek (its wall
// time the same within the noise). MIMALLOC_DECOMMIT_DELAY still decides when it is set.

#include <mimalloc.h>

#include <cstdlib>

namespace {

const bool kOptionsChosen = [] {
    if (!std::getenv("MIMALLOC_DECOMMIT_DELAY") && !std::getenv("MIMALLOC_RESET_DELAY"))
        mi_option_set(mi_option_decommit_delay, 0);
    return true;
}();

} // namespace
