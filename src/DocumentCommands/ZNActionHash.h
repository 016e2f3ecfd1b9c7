#pragma once

#include <QString>

#include <cstddef>

namespace zn {

// FNV-1a over a command's action name. The names are short and fixed, and every opening of a
// menu looks all of them up: Qt's seeded string hash was most of the cost of validating one.
struct ZNActionHash {
    std::size_t operator()(const QString& action) const noexcept
    {
        std::size_t hash = 14695981039346656037ull;
        for (const QChar ch : action)
            hash = (hash ^ ch.unicode()) * 1099511628211ull;
        return hash;
    }
};

} // namespace zn
