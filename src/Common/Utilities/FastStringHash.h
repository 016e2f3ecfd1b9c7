#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace zn {

// FNV-1a over the UTF-16 units: for sets of short keys filled in bulk (identifiers of a whole
// project), where it is several times cheaper than QHash's seeded hashing.
struct FastStringHash {
    std::size_t operator()(const QString& s) const noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        for (const QChar c : s) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

using FastStringSet = std::unordered_set<QString, FastStringHash>;

} // namespace zn
