#pragma once

#include <QString>

#include <cstdint>

namespace zn {

// The folders Zarnel keeps its files in (XDG locations).
namespace AppPaths {
// ~/.local/share/oltodigital/Zarnel (or the test-mode equivalent); created on demand.
QString applicationSupport();
QString caches();
// A folder only this user can enter (mode 0700), for temporary files that must not be shared.
QString privateTemporary();
} // namespace AppPaths

// Monotonic time for timestamps and intervals (never goes back, unaffected by clock changes).
namespace HostClock {
std::int64_t nowNanoseconds();
inline double nowSeconds()
{
    return static_cast<double>(nowNanoseconds()) / 1e9;
}
} // namespace HostClock

} // namespace zn
