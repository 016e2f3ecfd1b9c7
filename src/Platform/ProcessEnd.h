#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZN_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZN_SANITIZED
#endif
#endif

namespace zn {

// Ends the process with this status once everything it keeps is written, without the exit
// handlers: Qt Multimedia tears its PulseAudio connections down in them without holding their
// lock, so another process's stream change can abort the process at its very end. Under a
// sanitizer, which reports leaks and races from its own exit handlers, it returns the status.
inline int endProcess(int status)
{
#ifdef ZN_SANITIZED
    return status;
#else
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

} // namespace zn
