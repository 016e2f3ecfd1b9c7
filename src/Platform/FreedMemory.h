#pragma once

namespace zn {

// Hands the memory freed so far back to the system. Threads that ended (a movie encoder's, a
// software renderer's) leave their freed pages with the allocator until some thread collects
// them, which the application may not do for a long time. Main thread: only there are the
// ended threads' pages collected.
void releaseFreedMemory();

// While one lives, memory freed on any thread goes back to the system at once. The allocator
// otherwise gives a freed page back some 25 ms later, and only once the thread that freed it
// next takes a fresh page: what a worker lets go of before a long, steady task (a movie's
// demuxer index before the hour of audio read from it) stays resident for the whole task.
// Giving back at once costs a fault at a page's next use, which a full band reload pays for
// every page it frees and takes again, so it is for such tasks only. Any thread; they nest.
class FreedMemoryGoesBackAtOnce {
public:
    FreedMemoryGoesBackAtOnce();
    ~FreedMemoryGoesBackAtOnce();
    FreedMemoryGoesBackAtOnce(const FreedMemoryGoesBackAtOnce&) = delete;
    FreedMemoryGoesBackAtOnce& operator=(const FreedMemoryGoesBackAtOnce&) = delete;
};

} // namespace zn
