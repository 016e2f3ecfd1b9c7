/*
 * Holds one maker slot per element kind in a single table, which registering fills and make()
 * calls from.
 */
#include "VideoOverlays/ZNVideoOverlayElement.h"

#include <array>

namespace zn::ZNVideoOverlayElements {

namespace {
std::array<Maker, kZNOverlayElementCount>& makers()
{
    // Built on first use, so even a registration during static initialisation finds the table
    // ready.
    static std::array<Maker, kZNOverlayElementCount> table;
    return table;
}
} // namespace

void registerMaker(ZNOverlayElementKind kind, Maker maker)
{
    makers()[std::size_t(kind)] = std::move(maker);
}

void unregisterMaker(ZNOverlayElementKind kind)
{
    makers()[std::size_t(kind)] = nullptr;
}

bool hasMaker(ZNOverlayElementKind kind)
{
    return bool(makers()[std::size_t(kind)]);
}

std::unique_ptr<ZNVideoOverlayElement> make(ZNOverlayElementKind kind)
{
    const Maker& maker = makers()[std::size_t(kind)];
    // Calling an empty std::function would throw, so an empty slot returns null.
    return maker ? maker() : nullptr;
}

} // namespace zn::ZNVideoOverlayElements
