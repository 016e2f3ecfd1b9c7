#pragma once

namespace zn {

// Hands the memory freed so far back to the system. Threads that ended (a movie encoder's, a
// software renderer's) leave their freed pages with the allocator until some thread collects
// them, which the application may not do for a long time. Main thread: only there are the
// ended threads' pages collected.
void releaseFreedMemory();

} // namespace zn
